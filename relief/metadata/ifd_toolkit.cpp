/*
 * Turns an IFD into entries that own their value bytes, and lays such entries out again with
 * offsets worked out for their new place. Reading goes through an ExifSource callback, so one
 * routine serves blocks in memory and files alike; ExifIfdEntries supplies the callback for a
 * block. BuildExif puts a header before the first IFD, lays the EXIF and GPS IFDs behind it and
 * then patches the pointers to them. Value bytes are copied without swapping, so entries must be
 * laid out in the byte order they were read in.
 */
#include "relief/metadata/ifd_toolkit.h"

#include <algorithm>
#include <cstring>

#include "relief/metadata/maker_note.h"

namespace {

// More value bytes than this in one IFD are no camera's (a maker note takes a few
// kilobytes, and JPEG holds 64 KB of EXIF at most): the entries past it are left out, so a
// file whose entries all point at the same large stretch cannot take the memory.
constexpr uint64_t kMaxIfdValueBytes = 1 << 20;

}  // namespace

// Sixty-four bits wide so that a size times a 32-bit count cannot overflow: 8 * 4294967295 still
// fits. Callers must handle the 0 themselves: ReadIfd drops such an entry, IfdExtent gives up on
// measuring.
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

bool FindIfd(const ExifTiff& tiff, uint64_t offset, Ifd* ifd) {
  // An offset below 8 would lie in the TIFF header, and 0 means no IFD. The subtraction relies on
  // a block of at least 2 bytes, which OpenExifTiff ensures by asking for 8.
  if (offset < 8 || offset > tiff.size - 2) return false;
  ifd->count = tiff.Read16(static_cast<size_t>(offset));
  ifd->first = static_cast<size_t>(offset) + 2;
  // The link to the next IFD is not counted: three entries at offset 8 end at 10 + 36 = 46, and a
  // block of 46 bytes passes. Whoever reads the link must check its 4 bytes.
  return ifd->End() <= tiff.size;
}

bool IsSingle(const ExifTiff& tiff, size_t entry, uint16_t tag, uint16_t type, uint16_t otherType) {
  const uint16_t stored = tiff.Read16(entry + 2);
  return tiff.Read16(entry) == tag && (stored == type || stored == otherType) &&
         tiff.Read32(entry + 4) == 1;
}

// The offset is returned as stored, unchecked; FindIfd or ReadIfd rejects a bad one, the 0 for a
// missing entry included.
uint32_t SubIfd(const ExifTiff& tiff, const Ifd& ifd, uint16_t tag) {
  for (size_t i = 0; i < ifd.count; ++i) {
    if (IsSingle(tiff, ifd.Entry(i), tag, kLongType, kIfdType)) {
      return tiff.Read32(ifd.Entry(i) + 8);
    }
  }
  return 0;
}

uint64_t IfdExtent(const ExifTiff& tiff, const Ifd& ifd) {
  // The 4 bytes are the next IFD's link. Neither they nor the values are checked against the
  // block, so the result can exceed `tiff.size`.
  uint64_t end = ifd.End() + 4;
  for (size_t i = 0; i < ifd.count; ++i) {
    const size_t entry = ifd.Entry(i);
    const uint64_t size = TypeBytes(tiff.Read16(entry + 2));
    if (size == 0) return tiff.size;
    const uint64_t bytes = size * tiff.Read32(entry + 4);
    // Up to 4 bytes sit in the entry itself, where the field is no offset. One RATIONAL at offset
    // 26 gives 26 + 8 = 34.
    if (bytes > 4) end = std::max(end, tiff.Read32(entry + 8) + bytes);
  }
  return end;
}

namespace {

std::vector<IfdEntry> ReadIfd(const ExifSource& source, bool bigEndian, uint64_t offset,
                              bool withInterop) {
  uint8_t countBytes[2];
  if (offset < 8 || !source(offset, 2, countBytes)) return {};
  ExifTiff count{countBytes, 2, bigEndian};
  // A 16-bit count bounds the table at 65535 * 12 = 786420 bytes, whatever a damaged file claims.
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
    if (entry.tag == kInteropIfdTag && withInterop && bytes == 4) {
      // Its own IFD, read once: an interoperability IFD holds no further pointers.
      entry.ifd = ReadIfd(source, bigEndian, tiff.Read32(at + 8), false);
      if (entry.ifd.empty()) continue;
      // Four zero bytes hold the pointer's place inside the entry until LayOutIfd knows where the
      // nested IFD stands.
      entry.value.resize(4);
      entries.push_back(std::move(entry));
      continue;
    }
    // Pointers to other IFDs are dropped because their offsets would mean nothing in a new layout;
    // BuildExif makes its own for EXIF and GPS. `taken` never exceeds the limit, so the
    // subtraction cannot wrap.
    if (bytes == 0 || bytes > kMaxIfdValueBytes - taken || entry.tag == kInteropIfdTag ||
        entry.tag == kExifIfdTag || entry.tag == kGpsIfdTag || entry.type == kIfdType) {
      continue;
    }
    entry.value.resize(static_cast<size_t>(bytes));
    if (bytes <= 4) {
      // Small values are left-aligned in the field in either byte order, so a SHORT is its first
      // two bytes.
      std::memcpy(entry.value.data(), &table[at + 8], entry.value.size());
    } else if (!source(tiff.Read32(at + 8), entry.value.size(), entry.value.data())) {
      continue;
    } else {
      entry.offset = tiff.Read32(at + 8);
    }
    taken += bytes;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<IfdEntry> ReadIfdEntries(const ExifSource& source, bool bigEndian, uint64_t offset) {
  return ReadIfd(source, bigEndian, offset, true);
}

bool ExifBigEndian(const std::vector<uint8_t>& exif) {
  ExifTiff tiff;
  // A block that does not open also yields false, the same answer as little-endian.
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
    // `at` is tested first so that the subtraction cannot wrap.
    if (at > tiff.size || size > tiff.size - at) return false;
    std::memcpy(bytes, tiff.data + at, size);
    return true;
  };
  return ReadIfdEntries(block, tiff.bigEndian, offset);
}

std::vector<uint8_t> LayOutIfd(const std::vector<IfdEntry>& entries, uint32_t at, bool bigEndian) {
  // Zero-filled, which leaves the next IFD's link 0 and pads values shorter than 4 bytes.
  std::vector<uint8_t> out(2 + entries.size() * kEntryBytes + 4);
  // Made anew for each write, since growing `out` may move its bytes and leave an older view
  // dangling.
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
    // Offsets count from the TIFF header, hence `at`. With two entries at 8 the table takes 2 + 24
    // + 4 = 30 bytes, so the first outside value stands at 38. Even places in `out` are even in
    // the block only if `at` is even.
    const uint32_t place = at + static_cast<uint32_t>(out.size());
    view().Write32(field + 8, place);
    const size_t value = out.size();
    out.insert(out.end(), entry.value.begin(), entry.value.end());
    if (entry.tag == kMakerNoteTag && entry.offset != 0) {
      std::vector<uint8_t> note(out.begin() + static_cast<std::ptrdiff_t>(value), out.end());
      RelocateMakerNote(&note, entry.offset, place, bigEndian);
      // Copied back over the same bytes, so the note must not have grown.
      std::copy(note.begin(), note.end(), out.begin() + static_cast<std::ptrdiff_t>(value));
    }
  }
  // An even length keeps whatever is appended next, a nested IFD here or a sub-IFD in BuildExif,
  // on a word boundary.
  if (out.size() % 2 != 0) out.push_back(0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].ifd.empty()) continue;
    const uint32_t place = at + static_cast<uint32_t>(out.size());
    view().Write32(2 + i * kEntryBytes + 8, place);
    const std::vector<uint8_t> ifd = LayOutIfd(entries[i].ifd, place, bigEndian);
    out.insert(out.end(), ifd.begin(), ifd.end());
  }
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
  // TIFF wants entries in ascending tag order, and the pointers were added at the end.
  std::sort(first.begin(), first.end(),
            [](const IfdEntry& a, const IfdEntry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> laidOut = LayOutIfd(first, 8, bigEndian);
  for (const auto& [tag, entries] : subs) {
    if (entries->empty()) continue;
    // `block` is still just the 8-byte header here, so this is where the sub-IFD will stand once
    // `laidOut` is appended.
    const uint32_t at = static_cast<uint32_t>(block.size() + laidOut.size());
    const size_t index =
        static_cast<size_t>(std::find_if(first.begin(), first.end(),
                                         [tag = tag](const IfdEntry& e) { return e.tag == tag; }) -
                            first.begin());
    // `laidOut` starts at the IFD's count, so the pointer's field is found without adding the
    // header's 8 bytes.
    ExifTiff{laidOut.data(), laidOut.size(), bigEndian}.Write32(2 + index * kEntryBytes + 8, at);
    const std::vector<uint8_t> sub = LayOutIfd(*entries, at, bigEndian);
    laidOut.insert(laidOut.end(), sub.begin(), sub.end());
  }
  block.insert(block.end(), laidOut.begin(), laidOut.end());
  return block;
}
