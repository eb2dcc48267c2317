// Small TIFF files written byte by byte, for layouts and damage the image tools do not write:
// one IFD of the tags given, its pixel data in one strip, little- or big-endian.
#pragma once

#include <cstdint>
#include <vector>

struct TiffTag {
  uint16_t tag;
  uint16_t type;  // 3 SHORT or 4 LONG
  std::vector<uint32_t> values;
};

struct TiffFile {
  bool bigEndian = false;
  // Width, height, photometric and the rest; StripOffsets, StripByteCounts and
  // RowsPerStrip are added to these for the strip.
  std::vector<TiffTag> tags;
  std::vector<uint8_t> strip;
  // Where the IFD's next-IFD offset points: 0 ends the chain; kLoopToItself points back to
  // the IFD itself.
  uint32_t nextIfd = 0;
  static constexpr uint32_t kLoopToItself = 0xffffffffu;

  std::vector<uint8_t> Bytes() const;
};

// The usual tags of a `width` x `height` picture of `samples` samples of `bits` bits each,
// in `photometric` and uncompressed.
std::vector<TiffTag> PictureTags(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits,
                                 uint32_t photometric);
