/*
 * Writes a TIFF file as header, pixel strip, IFD and then the values too long for their IFD
 * entries. Offsets are computed before the bytes they point to are written, so the layout
 * arithmetic and the order of writes in Bytes must change together. Writer applies the chosen byte
 * order to each number, while strip bytes are copied unchanged.
 */
#include "tests/support/tiff_file.h"

#include <algorithm>

namespace {

constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kImageLength = 257;

class Writer {
 public:
  explicit Writer(bool bigEndian) : big_(bigEndian) {}
  void Put(uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // Picks which byte of the value comes next: 42 in two bytes is 2a 00 little-endian and 00 2a
      // big-endian.
      const int shift = 8 * (big_ ? bytes - 1 - i : i);
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  bool big_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<TiffTag> PictureTags(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits,
                                 uint32_t photometric) {
  return {{256, 4, {width}},
          {kImageLength, 4, {height}},
          {258, 3, std::vector<uint32_t>(samples, bits)},
          {259, 3, {1}},
          {262, 3, {photometric}},
          {277, 3, {samples}},
          {284, 3, {1}}};
}

std::vector<uint8_t> TiffFile::Bytes() const {
  std::vector<TiffTag> all = tags;
  // Used for RowsPerStrip when the tags have no image length.
  uint32_t rows = 1;
  for (const TiffTag& t : tags) {
    if (t.tag == kImageLength) rows = t.values.at(0);
  }
  // Header, then the strip, then the IFD with the values that do not fit in their entries.
  const uint32_t stripAt = 8;
  // Rounds up to an even offset, as TIFF requires for an IFD: strips of 5 and 6 bytes both put it
  // at 14. The resize below adds the zero padding byte.
  const uint32_t ifdAt = (stripAt + static_cast<uint32_t>(strip.size()) + 1) & ~1u;
  all.push_back({kStripOffsets, 4, {stripAt}});
  all.push_back({kRowsPerStrip, 4, {rows}});
  all.push_back({kStripByteCounts, 4, {static_cast<uint32_t>(strip.size())}});
  // TIFF wants IFD entries in ascending tag order, and the three strip tags were appended at the
  // end.
  std::sort(all.begin(), all.end(),
            [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });
  Writer out(bigEndian);
  out.bytes() = {static_cast<uint8_t>(bigEndian ? 'M' : 'I'),
                 static_cast<uint8_t>(bigEndian ? 'M' : 'I')};
  out.Put(42, 2);
  out.Put(ifdAt, 4);
  out.bytes().insert(out.bytes().end(), strip.begin(), strip.end());
  out.bytes().resize(ifdAt);
  // The first byte after the IFD: a 2-byte count, 12 bytes per entry and a 4-byte next offset. The
  // seven picture tags plus three strip tags take 126 bytes.
  uint32_t extraAt = ifdAt + 2 + static_cast<uint32_t>(all.size()) * 12 + 4;
  out.Put(static_cast<uint32_t>(all.size()), 2);
  for (const TiffTag& t : all) {
    const int size = t.type == 3 ? 2 : 4;
    const uint32_t count = static_cast<uint32_t>(t.values.size());
    out.Put(t.tag, 2);
    out.Put(t.type, 2);
    out.Put(count, 4);
    // Values of up to four bytes sit in the entry itself, padded with zeros. Three SHORTs take 6
    // bytes, so the entry holds an offset instead.
    if (count * size <= 4) {
      for (uint32_t v : t.values) out.Put(v, size);
      for (uint32_t i = count * size; i < 4; ++i) out.Put(0, 1);
    } else {
      out.Put(extraAt, 4);
      extraAt += count * size;
    }
  }
  out.Put(nextIfd == kLoopToItself ? ifdAt : nextIfd, 4);
  // Must visit the tags in the same order and with the same size test as the loop above, or the
  // values would not land at the offsets already written.
  for (const TiffTag& t : all) {
    const int size = t.type == 3 ? 2 : 4;
    if (t.values.size() * size <= 4) continue;
    for (uint32_t v : t.values) out.Put(v, size);
  }
  return out.bytes();
}
