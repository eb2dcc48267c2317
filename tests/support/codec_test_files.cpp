/*
 * Supplies the codec tests with file bytes, either read from fixtures or encoded on the spot,
 * edits those bytes, and measures how far decoded pixels stray from a reference. The edits take
 * their bytes by value and return the changed copy, so one fixture can serve several cases.
 */
#include "tests/support/codec_test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/png_file.h"

std::string CodecFixturePath(const std::string& name) {
  return ZY_FIXTURES_DIR "codecs/" + name;
}

std::vector<uint8_t> CodecFixtureBytes(const std::string& name) {
  std::ifstream in(CodecFixturePath(name), std::ios::binary);
  // Stream buffer iterators keep whitespace bytes, and a file that cannot be opened yields an
  // empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Reference ReadNetpbm(const std::string& name) {
  return ReadNetpbmReference(CodecFixturePath(name));
}

std::string Mismatch(const PictureFile& decoded, const Reference& colour, const Reference* alpha,
                     int tolerance, bool premultiplied) {
  const int channels = alpha ? 4 : 3;
  if (decoded.info.width != colour.width || decoded.info.height != colour.height ||
      decoded.info.channels != channels) {
    return "decoded as " + std::to_string(decoded.info.width) + "x" +
           std::to_string(decoded.info.height) + "x" + std::to_string(decoded.info.channels);
  }
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < colour.width; ++x) {
      const size_t index = static_cast<size_t>(y) * colour.width + x;
      const uint8_t* got = decoded.pixels.data() + index * channels;
      const int a = alpha ? alpha->samples[index] : 255;
      // Multiplying by a small alpha loses colour steps, so the allowance grows as alpha falls:
      // with tolerance 1 and alpha 10 it is 1 + 255 / 20 + 1 = 14. At alpha 0 it is 255, which
      // accepts any colour; alpha itself must match exactly.
      const int allowed = a == 0 ? 255 : premultiplied ? tolerance + 255 / (2 * a) + 1 : tolerance;
      for (int c = 0; c < channels; ++c) {
        const int want =
            c == 3 ? a : colour.samples[index * colour.depth + (colour.depth == 3 ? c : 0)];
        if (std::abs(got[c] - want) > (c == 3 ? 0 : allowed)) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(c) + " is " + std::to_string(got[c]) + ", not " +
                 std::to_string(want);
        }
      }
    }
  }
  return "";
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int strideA,
                      int strideB, int channels) {
  double total = 0;
  // The pixel count comes from a, so b must hold at least as many pixels. Separate strides let
  // RGBA be compared with RGB.
  const size_t pixels = a.size() / strideA;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < channels; ++c) total += std::abs(a[i * strideA + c] - b[i * strideB + c]);
  }
  return total / (pixels * channels);
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> PngWithOrientation(std::vector<uint8_t> bytes, uint8_t orientation,
                                        ExifPlace place, uint8_t type) {
  // The length, 26, covers the TIFF data alone, not the chunk's type or CRC. The data is
  // little-endian ("II"), so an orientation in byte 26 reads the same as a short or a long.
  std::vector<uint8_t> chunk = {0, 0, 0, 26, 'e', 'X', 'I',  'f',  'I', 'I', 42, 0,
                                8, 0, 0, 0,  1,   0,   0x12, 0x01, 3,   0,   1,  0,
                                0, 0, 0, 0,  0,   0,   0,    0,    0,   0};
  chunk[20] = type;
  chunk[26] = orientation;
  chunk.resize(chunk.size() + 4);
  // The CRC covers type and data, 4 + 26 = 30 bytes, so it must be computed after the two edits
  // above.
  PutBig32(&chunk, chunk.size() - 4, Crc32(chunk.data() + 4, chunk.size() - 8));
  // The signature takes 8 bytes and the IHDR chunk 25, hence 33; the closing IEND chunk takes 12.
  const size_t at = place == ExifPlace::AfterHeader ? 33 : bytes.size() - 12;
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), chunk.begin(), chunk.end());
  return bytes;
}

size_t JpegMarker(const std::vector<uint8_t>& bytes, uint8_t code, bool after) {
  for (size_t i = 2; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == code) {
      // A segment's length counts its own two bytes but not the marker: at 20 with length 17, the
      // segment ends at 20 + 2 + 17 = 39.
      return after ? i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]) : i;
    }
  }
  return bytes.size();
}

std::vector<uint8_t> Encoded(ImageFormat format, const ImageInfo& info,
                             const std::vector<uint8_t>& pixels) {
  TemporaryFile output;
  std::string error;
  const std::unique_ptr<RowWriter> writer =
      OpenRowWriter(output.file, format, info, WriteOptions(), &error);
  for (int32_t y = 0; writer && y < info.height; ++y) {
    writer->WriteRow(pixels.data() + y * info.RowBytes(), &error);
  }
  if (writer) writer->Finish(&error);
  // The position after Finish is taken as the file's length; if no writer opened, it is 0 and the
  // result is empty.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(output.file)));
  std::rewind(output.file);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), output.file));
  return bytes;
}
