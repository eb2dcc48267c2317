#include "relief/metadata/exif_orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "relief/codecs/file_stream.h"
#include "relief/metadata/png_chunks.h"

namespace {

constexpr char kExifHeader[] = "Exif\0\0";
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;

// Most bytes read for one EXIF block: a JPEG segment's; larger blocks hold thumbnails, which
// come after the first IFD.
constexpr size_t kMaxExifBytes = 65535;
// Most IFD entries a TIFF's first IFD is read for.
constexpr uint32_t kMaxTiffEntries = 4096;

uint32_t Big(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

uint32_t Little(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = count; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// The orientation in the `size` bytes at `at` of `file`, an EXIF block.
int32_t BlockOrientation(std::FILE* file, long at, uint32_t size) {
  std::vector<uint8_t> block(std::min<size_t>(size, kMaxExifBytes));
  if (!ReadAt(file, at, block.data(), block.size())) return 1;
  return ExifOrientation(block.data(), block.size());
}

int32_t JpegOrientation(std::FILE* file) {
  long at = 2;
  uint8_t marker[4];
  // Up to the first scan: the segments before it hold the metadata.
  while (ReadAt(file, at, marker, sizeof marker) && marker[0] == 0xff && marker[1] != 0xda) {
    const uint32_t length = Big(marker + 2, 2);
    if (length < 2) return 1;
    uint8_t name[6];
    if (marker[1] == 0xe1 && length >= 8 && ReadAt(file, at + 4, name, sizeof name) &&
        std::memcmp(name, kExifHeader, kExifHeaderSize) == 0) {
      return BlockOrientation(file, at + 4, length - 2);
    }
    at += 2 + static_cast<long>(length);
  }
  return 1;
}

int32_t PngOrientation(std::FILE* file) {
  const std::vector<uint8_t> exif = PngExifChunk(file, FileSize(file));
  return ExifOrientation(exif.data(), exif.size());
}

int32_t WebpOrientation(std::FILE* file) {
  long at = 12;
  uint8_t chunk[8];
  while (ReadAt(file, at, chunk, sizeof chunk)) {
    const uint32_t length = Little(chunk + 4, 4);
    if (length > 0x7fffffffu) return 1;
    if (std::memcmp(chunk, "EXIF", 4) == 0) return BlockOrientation(file, at + 8, length);
    at += 8 + static_cast<long>(length) + (length & 1);
  }
  return 1;
}

// A TIFF file is an EXIF block itself, but its first IFD may lie anywhere: the header and that
// IFD are read into one small block.
int32_t TiffOrientation(std::FILE* file, const uint8_t* header) {
  const bool big = header[0] == 'M';
  const uint32_t ifd = big ? Big(header + 4, 4) : Little(header + 4, 4);
  uint8_t count[2];
  if (ifd > 0x7fffffffu || !ReadAt(file, static_cast<long>(ifd), count, 2)) return 1;
  const uint32_t entries = std::min(big ? Big(count, 2) : Little(count, 2), kMaxTiffEntries);
  std::vector<uint8_t> block(8 + 2 + 12 * size_t{entries} + 4);
  std::memcpy(block.data(), header, 4);
  block[big ? 7 : 4] = 8;
  std::memcpy(block.data() + 8, count, 2);
  // An IFD cut off by the file's end keeps the entries before it.
  if (std::fseek(file, static_cast<long>(ifd) + 2, SEEK_SET) != 0) return 1;
  const size_t got = std::fread(block.data() + 10, 1, 12 * size_t{entries}, file);
  block.resize(10 + got);
  return ExifOrientation(block.data(), block.size());
}

}  // namespace

int32_t FileExifOrientation(std::FILE* file) {
  uint8_t head[12] = {};
  const size_t got =
      std::fseek(file, 0, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, file) : 0;
  int32_t orientation = 1;
  if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
    orientation = JpegOrientation(file);
  } else if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    orientation = PngOrientation(file);
  } else if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
             std::memcmp(head + 8, "WEBP", 4) == 0) {
    orientation = WebpOrientation(file);
  } else if (got >= 8 &&
             (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
    orientation = TiffOrientation(file, head);
  }
  std::fseek(file, 0, SEEK_SET);
  return orientation;
}

bool HasExifHeader(const uint8_t* exif, size_t size) {
  return size >= kExifHeaderSize && std::memcmp(exif, kExifHeader, kExifHeaderSize) == 0;
}

bool OpenExifTiff(uint8_t* exif, size_t size, ExifTiff* tiff) {
  if (HasExifHeader(exif, size)) {
    exif += kExifHeaderSize;
    size -= kExifHeaderSize;
  }
  if (size < 8) return false;
  tiff->data = exif;
  tiff->size = size;
  if (exif[0] == 'M' && exif[1] == 'M') {
    tiff->bigEndian = true;
  } else if (exif[0] == 'I' && exif[1] == 'I') {
    tiff->bigEndian = false;
  } else {
    return false;
  }
  if (tiff->Read16(2) != 42) return false;
  tiff->firstIfd = tiff->Read32(4);
  return true;
}

int32_t ExifOrientation(const uint8_t* exif, size_t size) {
  ExifTiff tiff;
  // Only read: the Write calls that would need the bytes writable are never made.
  if (!OpenExifTiff(const_cast<uint8_t*>(exif), size, &tiff)) return 1;
  const uint32_t ifd = tiff.firstIfd;
  if (ifd > tiff.size - 2) return 1;
  const uint16_t entries = tiff.Read16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (entry > tiff.size - 12) return 1;
    if (tiff.Read16(entry) != kOrientationTag) continue;
    // Some writers store it as a LONG, which viewers read all the same.
    const uint16_t type = tiff.Read16(entry + 2);
    if ((type != kShortType && type != kLongType) || tiff.Read32(entry + 4) != 1) return 1;
    const uint32_t value = type == kShortType ? tiff.Read16(entry + 8) : tiff.Read32(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int32_t>(value) : 1;
  }
  return 1;
}
