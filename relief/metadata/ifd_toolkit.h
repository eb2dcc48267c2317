// The IFDs of a TIFF structure, as an EXIF block holds them and a TIFF file is made of: walking
// an IFD's table inside a block with every offset checked, reading its entries from a block or
// a file, and laying entries out as a new block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "relief/metadata/exif_orientation.h"

constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;
constexpr uint16_t kInteropIfdTag = 0xa005;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;
constexpr uint16_t kRationalType = 5;
constexpr uint16_t kIfdType = 13;
constexpr size_t kEntryBytes = 12;

// Bytes a value of TIFF `type` takes; 0 for a type this code does not know.
uint64_t TypeBytes(uint16_t type);

// An IFD's table of entries, all of them inside the block.
struct Ifd {
  size_t first = 0;
  uint16_t count = 0;

  size_t Entry(size_t index) const { return first + index * kEntryBytes; }
  size_t End() const { return Entry(count); }
};

// The IFD at `offset` of `tiff`; false when its table does not lie inside the block.
bool FindIfd(const ExifTiff& tiff, uint64_t offset, Ifd* ifd);
// Whether `entry` holds one value of tag `tag` in one of the two types.
bool IsSingle(const ExifTiff& tiff, size_t entry, uint16_t tag, uint16_t type, uint16_t otherType);
// The offset the sub-IFD entry `tag` of `ifd` gives, or 0.
uint32_t SubIfd(const ExifTiff& tiff, const Ifd& ifd, uint16_t tag);
// One past the last byte `ifd` and the values it points at take; the whole block when one of
// them is of a type whose size is unknown.
uint64_t IfdExtent(const ExifTiff& tiff, const Ifd& ifd);

// TIFF keeps EXIF as IFDs of the file itself: these move them between such a file and a block.
// One IFD entry, its value's bytes in the byte order of the file or block it came from.
struct IfdEntry {
  IfdEntry() = default;
  IfdEntry(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> value)
      : tag(tag), type(type), count(count), value(std::move(value)) {}

  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
  // Where a value too large for its entry stood (0 when not known): a maker note follows
  // its values from there to wherever it is laid out (RelocateMakerNote).
  uint32_t offset = 0;
  // The entries of the IFD this one points at, for the interoperability IFD inside the EXIF
  // IFD, which is laid out with it.
  std::vector<IfdEntry> ifd;
};

// Reads `size` bytes at `offset` of a file or block into `bytes`; false where it has none.
using ExifSource = std::function<bool(uint64_t offset, size_t size, uint8_t* bytes)>;

// The entries of the IFD at `offset` in `source`, values of a known type included, and the
// interoperability IFD's with its entry; entries whose values `source` does not hold, or that
// point at other IFDs, are left out.
std::vector<IfdEntry> ReadIfdEntries(const ExifSource& source, bool bigEndian, uint64_t offset);

// Whether `exif` (a valid block) is big-endian, and the entries of its first IFD
// (`pointerTag` 0) or of the sub-IFD IFD0's entry `pointerTag` points at.
bool ExifBigEndian(const std::vector<uint8_t>& exif);
std::vector<IfdEntry> ExifIfdEntries(const std::vector<uint8_t>& exif, uint16_t pointerTag);

// `entries` (in tag order) as an IFD that stands at offset `at`, each value that does not fit
// in its entry behind the table, then the IFDs entries point at, and no next IFD.
std::vector<uint8_t> LayOutIfd(const std::vector<IfdEntry>& entries, uint32_t at, bool bigEndian);

// An EXIF block of `first` (IFD0's entries) and the EXIF and GPS IFDs' entries, either of them
// left out when empty.
std::vector<uint8_t> BuildExif(std::vector<IfdEntry> first, const std::vector<IfdEntry>& exif,
                               const std::vector<IfdEntry>& gps, bool bigEndian);
