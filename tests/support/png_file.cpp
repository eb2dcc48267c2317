/*
 * Takes PNG files apart into chunks and builds them again, and makes a tiny grey PNG without a
 * compressor. PngChunks drops the stored checksums and PngOf computes new ones, so a test can edit
 * chunks between the two and still get matching checksums. Grey16Png feeds its one row through
 * StoredZlib and then PngOf.
 */
#include "tests/support/png_file.h"

#include <algorithm>
#include <iterator>

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBig32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<PngChunk> PngChunks(const std::vector<uint8_t>& png) {
  std::vector<PngChunk> chunks;
  // Starts after the 8-byte signature; a chunk takes 12 bytes besides its data: length, type and
  // checksum.
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    // Subtracting from the known size avoids overflow in `at + length`; a chunk cut short ends the
    // list.
    if (length > png.size() - at - 12) break;
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

std::vector<uint8_t> PngOf(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const PngChunk& chunk : chunks) {
    const size_t at = png.size();
    png.resize(at + 4);
    PutBig32(&png, at, static_cast<uint32_t>(chunk.data.size()));
    png.insert(png.end(), chunk.type.begin(), chunk.type.end());
    png.insert(png.end(), chunk.data.begin(), chunk.data.end());
    png.resize(png.size() + 4);
    // The checksum covers type and data but not the length, hence the start at `at + 4`. The type
    // must have four characters.
    PutBig32(&png, png.size() - 4, Crc32(png.data() + at + 4, chunk.data.size() + 4));
  }
  return png;
}

std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  // The 11 extra bytes are 2 of zlib header, 5 of block header and 4 of checksum. For 5 data bytes
  // the block header is 01 05 00 fa ff: final block, length, then its complement.
  std::vector<uint8_t> stream(data.size() + 11);
  const size_t size = data.size();
  const uint8_t head[] = {0x78,
                          0x01,
                          0x01,
                          static_cast<uint8_t>(size),
                          static_cast<uint8_t>(size >> 8),
                          static_cast<uint8_t>(~size),
                          static_cast<uint8_t>(~size >> 8)};
  std::copy(std::begin(head), std::end(head), stream.begin());
  std::copy(data.begin(), data.end(), stream.begin() + 7);
  // Adler-32 over the uncompressed data, stored big-endian although the block length is
  // little-endian.
  uint32_t a = 1;
  uint32_t b = 0;
  for (const uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(&stream, stream.size() - 4, b << 16 | a);
  return stream;
}

std::vector<uint8_t> Grey16Png(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> header(13);
  PutBig32(&header, 0, static_cast<uint32_t>(samples.size()));
  PutBig32(&header, 4, 1);
  header[8] = 16;  // bit depth; colour type 0, grey
  // The row starts with filter type 0, so its samples are stored unchanged, high byte first:
  // 0x1234 becomes 12 34.
  std::vector<uint8_t> filtered = {0};
  for (const uint16_t sample : samples) {
    filtered.push_back(static_cast<uint8_t>(sample >> 8));
    filtered.push_back(static_cast<uint8_t>(sample));
  }
  return PngOf({{"IHDR", header}, {"IDAT", StoredZlib(filtered)}, {"IEND", {}}});
}
