#include "relief/metadata/carried_metadata.h"

#include <algorithm>
#include <cstring>

#include "relief/metadata/exif_orientation.h"

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kXResolutionTag = 0x011a;
constexpr uint16_t kYResolutionTag = 0x011b;
constexpr uint16_t kResolutionUnitTag = 0x0128;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;
constexpr uint16_t kThumbnailLengthTag = 0x0202;
constexpr uint16_t kInteropIfdTag = 0xa005;
constexpr uint16_t kPixelXDimensionTag = 0xa002;
constexpr uint16_t kPixelYDimensionTag = 0xa003;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;
constexpr uint16_t kRationalType = 5;
constexpr uint16_t kIfdType = 13;
constexpr uint16_t kInchUnit = 2;
constexpr uint16_t kCentimetreUnit = 3;
constexpr size_t kEntryBytes = 12;
// More value bytes than this in one IFD are no camera's (a maker note takes a few
// kilobytes, and JPEG holds 64 KB of EXIF at most): the entries past it are left out, so a
// file whose entries all point at the same large stretch cannot take the memory.
constexpr uint64_t kMaxIfdValueBytes = 1 << 20;

// Bytes a value of TIFF `type` takes; 0 for a type this code does not know.
uint64_t TypeBytes(uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// An IFD's table of entries, all of them inside the block.
struct Ifd {
  size_t first = 0;
  uint16_t count = 0;

  size_t Entry(size_t index) const { return first + index * kEntryBytes; }
  size_t End() const { return Entry(count); }
};

bool FindIfd(const ExifTiff& tiff, uint64_t offset, Ifd* ifd) {
  if (offset < 8 || offset > tiff.size - 2) return false;
  ifd->count = tiff.Read16(static_cast<size_t>(offset));
  ifd->first = static_cast<size_t>(offset) + 2;
  return ifd->End() <= tiff.size;
}

// Whether `entry` holds one value of tag `tag` in one of the two types.
bool IsSingle(const ExifTiff& tiff, size_t entry, uint16_t tag, uint16_t type, uint16_t otherType) {
  const uint16_t stored = tiff.Read16(entry + 2);
  return tiff.Read16(entry) == tag && (stored == type || stored == otherType) &&
         tiff.Read32(entry + 4) == 1;
}

// The offset the sub-IFD entry `tag` of `ifd` gives, or 0.
uint32_t SubIfd(const ExifTiff& tiff, const Ifd& ifd, uint16_t tag) {
  for (size_t i = 0; i < ifd.count; ++i) {
    if (IsSingle(tiff, ifd.Entry(i), tag, kLongType, kIfdType)) {
      return tiff.Read32(ifd.Entry(i) + 8);
    }
  }
  return 0;
}

// One past the last byte `ifd` and the values it points at take; the whole block when one of
// them is of a type whose size is unknown.
uint64_t IfdExtent(const ExifTiff& tiff, const Ifd& ifd) {
  uint64_t end = ifd.End() + 4;
  for (size_t i = 0; i < ifd.count; ++i) {
    const size_t entry = ifd.Entry(i);
    const uint64_t size = TypeBytes(tiff.Read16(entry + 2));
    if (size == 0) return tiff.size;
    const uint64_t bytes = size * tiff.Read32(entry + 4);
    if (bytes > 4) end = std::max(end, tiff.Read32(entry + 8) + bytes);
  }
  return end;
}

// The thumbnail IFD and its JPEG are cut off the block when they come after everything else
// (where cameras put them), and the JPEG's bytes cleared otherwise.
void DropThumbnail(const ExifTiff& tiff, const Ifd& first, uint32_t thumbnailOffset,
                   std::vector<uint8_t>* block) {
  Ifd thumbnail;
  if (!FindIfd(tiff, thumbnailOffset, &thumbnail)) return;
  uint32_t jpeg = 0;
  uint32_t length = 0;
  for (size_t i = 0; i < thumbnail.count; ++i) {
    const size_t entry = thumbnail.Entry(i);
    if (IsSingle(tiff, entry, kThumbnailOffsetTag, kLongType, kLongType)) {
      jpeg = tiff.Read32(entry + 8);
    } else if (IsSingle(tiff, entry, kThumbnailLengthTag, kLongType, kLongType)) {
      length = tiff.Read32(entry + 8);
    }
  }
  const bool hasJpeg = length > 0 && jpeg >= 8 && jpeg <= tiff.size && length <= tiff.size - jpeg;
  const size_t start = hasJpeg ? std::min<size_t>(thumbnailOffset, jpeg) : thumbnailOffset;
  uint64_t used = IfdExtent(tiff, first);
  Ifd sub;
  if (FindIfd(tiff, SubIfd(tiff, first, kExifIfdTag), &sub)) {
    used = std::max(used, IfdExtent(tiff, sub));
    Ifd interop;
    if (FindIfd(tiff, SubIfd(tiff, sub, kInteropIfdTag), &interop)) {
      used = std::max(used, IfdExtent(tiff, interop));
    }
  }
  if (FindIfd(tiff, SubIfd(tiff, first, kGpsIfdTag), &sub)) {
    used = std::max(used, IfdExtent(tiff, sub));
  }
  const size_t offset = static_cast<size_t>(tiff.data - block->data());
  if (start >= used) {
    block->resize(offset + start);
  } else if (hasJpeg) {
    std::memset(tiff.data + jpeg, 0, length);
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Sets every value XMP gives the property `name`, as an attribute (name="6") or an element
// (<name>6</name>), to `value`; a value that is no number is left alone.
void SetXmpNumber(std::string* xmp, const std::string& name, int32_t value) {
  const std::string text = std::to_string(value);
  for (size_t at = xmp->find(name); at != std::string::npos; at = xmp->find(name, at + 1)) {
    // A start tag or an attribute, not a closing tag or a longer name ending the same way.
    if (at == 0 || ((*xmp)[at - 1] != '<' && !IsSpace((*xmp)[at - 1]))) continue;
    size_t next = at + name.size();
    while (next < xmp->size() && IsSpace((*xmp)[next])) ++next;
    if (next >= xmp->size()) return;
    size_t begin = 0;
    char close = '<';
    if ((*xmp)[next] == '=') {
      ++next;
      while (next < xmp->size() && IsSpace((*xmp)[next])) ++next;
      if (next >= xmp->size()) return;
      close = (*xmp)[next];
      if (close != '"' && close != '\'') continue;
      begin = next + 1;
    } else if ((*xmp)[next] == '>') {
      begin = next + 1;
    } else {
      continue;
    }
    const size_t end = xmp->find(close, begin);
    if (end == std::string::npos) return;
    size_t digitsBegin = begin;
    size_t digitsEnd = end;
    while (digitsBegin < digitsEnd && IsSpace((*xmp)[digitsBegin])) ++digitsBegin;
    while (digitsEnd > digitsBegin && IsSpace((*xmp)[digitsEnd - 1])) --digitsEnd;
    if (digitsBegin == digitsEnd || xmp->find_first_not_of("0123456789", digitsBegin) < digitsEnd) {
      continue;
    }
    xmp->replace(digitsBegin, digitsEnd - digitsBegin, text);
  }
}

}  // namespace

std::vector<uint8_t> CarriedExif(const std::vector<uint8_t>& exif, int32_t orientation,
                                 int32_t width, int32_t height) {
  const size_t header = HasExifHeader(exif.data(), exif.size()) ? kExifHeaderSize : 0;
  std::vector<uint8_t> block(exif.begin() + static_cast<std::ptrdiff_t>(header), exif.end());
  ExifTiff tiff;
  Ifd first;
  if (!OpenExifTiff(block.data(), block.size(), &tiff) || !FindIfd(tiff, tiff.firstIfd, &first) ||
      first.End() > tiff.size - 4) {
    return {};
  }
  for (size_t i = 0; i < first.count; ++i) {
    const size_t entry = first.Entry(i);
    if (IsSingle(tiff, entry, kOrientationTag, kShortType, kShortType)) {
      tiff.Write16(entry + 8, static_cast<uint16_t>(orientation));
    }
  }
  Ifd sub;
  if (FindIfd(tiff, SubIfd(tiff, first, kExifIfdTag), &sub)) {
    for (size_t i = 0; i < sub.count; ++i) {
      const size_t entry = sub.Entry(i);
      const uint16_t tag = tiff.Read16(entry);
      if (tag != kPixelXDimensionTag && tag != kPixelYDimensionTag) continue;
      if (!IsSingle(tiff, entry, tag, kShortType, kLongType)) continue;
      // A LONG fits where the SHORT was, and holds any side.
      tiff.Write16(entry + 2, kLongType);
      tiff.Write32(entry + 8, static_cast<uint32_t>(tag == kPixelXDimensionTag ? width : height));
    }
  }
  const uint32_t thumbnail = tiff.Read32(first.End());
  tiff.Write32(first.End(), 0);
  DropThumbnail(tiff, first, thumbnail, &block);
  return block;
}

std::string CarriedXmp(std::string xmp, int32_t orientation, int32_t width, int32_t height) {
  SetXmpNumber(&xmp, "tiff:Orientation", orientation);
  SetXmpNumber(&xmp, "exif:PixelXDimension", width);
  SetXmpNumber(&xmp, "exif:PixelYDimension", height);
  return xmp;
}

bool ExifResolution(const uint8_t* exif, size_t size, double* x, double* y) {
  ExifTiff tiff;
  Ifd first;
  // Only read: the Write calls that would need the bytes writable are never made.
  if (!OpenExifTiff(const_cast<uint8_t*>(exif), size, &tiff) ||
      !FindIfd(tiff, tiff.firstIfd, &first)) {
    return false;
  }
  double values[2] = {0, 0};
  uint16_t unit = kInchUnit;
  for (size_t i = 0; i < first.count; ++i) {
    const size_t entry = first.Entry(i);
    const uint16_t tag = tiff.Read16(entry);
    if (IsSingle(tiff, entry, kResolutionUnitTag, kShortType, kShortType)) {
      unit = tiff.Read16(entry + 8);
    } else if ((tag == kXResolutionTag || tag == kYResolutionTag) &&
               IsSingle(tiff, entry, tag, kRationalType, kRationalType)) {
      const uint32_t at = tiff.Read32(entry + 8);
      if (at < 8 || at > tiff.size - 8) continue;
      const uint32_t denominator = tiff.Read32(at + 4);
      if (denominator == 0) continue;
      values[tag == kYResolutionTag] = static_cast<double>(tiff.Read32(at)) / denominator;
    }
  }
  if (unit != kInchUnit && unit != kCentimetreUnit) return false;
  const double perInch = unit == kCentimetreUnit ? 2.54 : 1.0;
  if (values[0] <= 0 || values[1] <= 0) return false;
  *x = values[0] * perInch;
  *y = values[1] * perInch;
  return true;
}

std::vector<IfdEntry> ReadIfdEntries(const ExifSource& source, bool bigEndian, uint64_t offset) {
  uint8_t countBytes[2];
  if (offset < 8 || !source(offset, 2, countBytes)) return {};
  ExifTiff count{countBytes, 2, bigEndian};
  std::vector<uint8_t> table(count.Read16(0) * kEntryBytes);
  if (table.empty() || !source(offset + 2, table.size(), table.data())) return {};
  const ExifTiff tiff{table.data(), table.size(), bigEndian};
  std::vector<IfdEntry> entries;
  uint64_t taken = 0;
  for (size_t at = 0; at < table.size(); at += kEntryBytes) {
    IfdEntry entry;
    entry.tag = tiff.Read16(at);
    entry.type = tiff.Read16(at + 2);
    entry.count = tiff.Read32(at + 4);
    const uint64_t bytes = TypeBytes(entry.type) * entry.count;
    if (bytes == 0 || bytes > kMaxIfdValueBytes - taken || entry.tag == kInteropIfdTag ||
        entry.tag == kExifIfdTag || entry.tag == kGpsIfdTag || entry.type == kIfdType) {
      continue;
    }
    entry.value.resize(static_cast<size_t>(bytes));
    if (bytes <= 4) {
      std::memcpy(entry.value.data(), &table[at + 8], entry.value.size());
    } else if (!source(tiff.Read32(at + 8), entry.value.size(), entry.value.data())) {
      continue;
    }
    taken += bytes;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool ExifBigEndian(const std::vector<uint8_t>& exif) {
  ExifTiff tiff;
  return OpenExifTiff(const_cast<uint8_t*>(exif.data()), exif.size(), &tiff) && tiff.bigEndian;
}

std::vector<IfdEntry> ExifIfdEntries(const std::vector<uint8_t>& exif, uint16_t pointerTag) {
  ExifTiff tiff;
  Ifd first;
  // Only read: the Write calls that would need the bytes writable are never made.
  if (!OpenExifTiff(const_cast<uint8_t*>(exif.data()), exif.size(), &tiff) ||
      !FindIfd(tiff, tiff.firstIfd, &first)) {
    return {};
  }
  const uint64_t offset = pointerTag == 0 ? tiff.firstIfd : SubIfd(tiff, first, pointerTag);
  const ExifSource block = [&tiff](uint64_t at, size_t size, uint8_t* bytes) {
    if (at > tiff.size || size > tiff.size - at) return false;
    std::memcpy(bytes, tiff.data + at, size);
    return true;
  };
  return ReadIfdEntries(block, tiff.bigEndian, offset);
}

std::vector<uint8_t> LayOutIfd(const std::vector<IfdEntry>& entries, uint32_t at, bool bigEndian) {
  std::vector<uint8_t> out(2 + entries.size() * kEntryBytes + 4);
  auto view = [&out, bigEndian] { return ExifTiff{out.data(), out.size(), bigEndian}; };
  view().Write16(0, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const IfdEntry& entry = entries[i];
    const size_t field = 2 + i * kEntryBytes;
    view().Write16(field, entry.tag);
    view().Write16(field + 2, entry.type);
    view().Write32(field + 4, entry.count);
    if (entry.value.size() <= 4) {
      std::memcpy(&out[field + 8], entry.value.data(), entry.value.size());
      continue;
    }
    // Values start on a word boundary, as TIFF asks.
    if (out.size() % 2 != 0) out.push_back(0);
    view().Write32(field + 8, at + static_cast<uint32_t>(out.size()));
    out.insert(out.end(), entry.value.begin(), entry.value.end());
  }
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

std::vector<uint8_t> BuildExif(std::vector<IfdEntry> first, const std::vector<IfdEntry>& exif,
                               const std::vector<IfdEntry>& gps, bool bigEndian) {
  std::vector<uint8_t> block = {static_cast<uint8_t>(bigEndian ? 'M' : 'I'),
                                static_cast<uint8_t>(bigEndian ? 'M' : 'I'),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0};
  ExifTiff header{block.data(), block.size(), bigEndian};
  header.Write16(2, 42);
  header.Write32(4, 8);
  // The pointers first hold 0 and are set once the sub-IFDs' places are known.
  const std::pair<uint16_t, const std::vector<IfdEntry>*> subs[] = {{kExifIfdTag, &exif},
                                                                    {kGpsIfdTag, &gps}};
  for (const auto& [tag, entries] : subs) {
    if (!entries->empty()) first.push_back({tag, kLongType, 1, std::vector<uint8_t>(4)});
  }
  std::sort(first.begin(), first.end(),
            [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> laidOut = LayOutIfd(first, 8, bigEndian);
  for (const auto& [tag, entries] : subs) {
    if (entries->empty()) continue;
    const uint32_t at = static_cast<uint32_t>(block.size() + laidOut.size());
    const size_t index =
        static_cast<size_t>(std::find_if(first.begin(), first.end(),
                                         [tag = tag](const IfdEntry& e) { return e.tag == tag; }) -
                            first.begin());
    ExifTiff{laidOut.data(), laidOut.size(), bigEndian}.Write32(2 + index * kEntryBytes + 8, at);
    const std::vector<uint8_t> sub = LayOutIfd(*entries, at, bigEndian);
    laidOut.insert(laidOut.end(), sub.begin(), sub.end());
  }
  block.insert(block.end(), laidOut.begin(), laidOut.end());
  return block;
}
