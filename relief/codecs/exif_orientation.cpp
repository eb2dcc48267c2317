/*
 * Looks up the orientation in the first directory of a TIFF block, in whichever byte order its
 * first two bytes declare. A missing tag or an unusable value gives 1.
 */
#include "relief/codecs/exif_orientation.h"

#include <cstring>

namespace {

constexpr char kExifHeader[] = "Exif\0\0";
// Stated apart because sizeof the literal would be 7, counting its terminator.
constexpr size_t kExifHeaderSize = 6;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct TiffBytes {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  uint16_t Read16(size_t at) const {
    return bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                     : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
  }
  uint32_t Read32(size_t at) const {
    return bigEndian ? static_cast<uint32_t>(Read16(at)) << 16 | Read16(at + 2)
                     : static_cast<uint32_t>(Read16(at + 2)) << 16 | Read16(at);
  }
};

}  // namespace

int32_t ExifOrientation(const uint8_t* exif, size_t size) {
  const bool prefixed =
      size >= kExifHeaderSize && std::memcmp(exif, kExifHeader, kExifHeaderSize) == 0;
  // Offsets inside the block count from the TIFF header, so the prefix has to go first.
  const uint8_t* tiff = prefixed ? exif + kExifHeaderSize : exif;
  if (prefixed) size -= kExifHeaderSize;
  if (size < 8) return 1;
  TiffBytes bytes{tiff, size, false};
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bytes.bigEndian = true;
  } else if (tiff[0] != 'I' || tiff[1] != 'I') {
    return 1;
  }
  if (bytes.Read16(2) != 42) return 1;
  const uint32_t ifd = bytes.Read32(4);
  if (ifd > size - 2) return 1;
  const uint16_t entries = bytes.Read16(ifd);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (entry > size - 12) return 1;
    if (bytes.Read16(entry) != kOrientationTag) continue;
    if (bytes.Read16(entry + 2) != kShortType || bytes.Read32(entry + 4) != 1) return 1;
    // A single short sits in the first two bytes of the four-byte value field, in either order.
    // Big-endian 00 06 00 00 reads as 6 here; Read32 would give 393216.
    const uint16_t value = bytes.Read16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}
