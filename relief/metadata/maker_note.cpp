#include "relief/metadata/maker_note.h"

#include <algorithm>
#include <cstddef>

#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/ifd_toolkit.h"

namespace {

// Where makers' notes put their IFD: at once (Canon, Minolta), or after a name of their own
// ("SONY DSC \0\0\0", "Panasonic\0\0\0", "Nikon\0\1\0", ...).
constexpr size_t kIfdStarts[] = {0, 8, 10, 12, 14};
// More entries than any maker writes: a table claiming more is no table.
constexpr uint16_t kMostEntries = 1000;

// The offsets of the IFD at `start` of `note` that point outside their entries, when the IFD
// is plausible in `note`'s byte order `tiff` reads it in; false when it is not.
bool ValueOffsets(const ExifTiff& tiff, size_t start, std::vector<size_t>* fields, uint64_t* lowest,
                  uint64_t* highestEnd) {
  if (start + 2 > tiff.size) return false;
  const uint16_t count = tiff.Read16(start);
  if (count == 0 || count > kMostEntries || start + 2 + count * kEntryBytes > tiff.size) {
    return false;
  }
  fields->clear();
  *lowest = UINT64_MAX;
  *highestEnd = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = start + 2 + i * kEntryBytes;
    const uint64_t size = TypeBytes(tiff.Read16(entry + 2));
    if (size == 0) return false;
    const uint64_t bytes = size * tiff.Read32(entry + 4);
    if (bytes <= 4) continue;
    const uint64_t offset = tiff.Read32(entry + 8);
    fields->push_back(entry + 8);
    *lowest = std::min(*lowest, offset);
    *highestEnd = std::max(*highestEnd, offset + bytes);
  }
  return !fields->empty();
}

}  // namespace

void RelocateMakerNote(std::vector<uint8_t>* note, uint32_t from, uint32_t to, bool bigEndian) {
  if (from == to || note->empty()) return;
  for (const bool order : {bigEndian, !bigEndian}) {
    const ExifTiff tiff{note->data(), note->size(), order};
    for (const size_t start : kIfdStarts) {
      std::vector<size_t> fields;
      uint64_t lowest = 0;
      uint64_t highestEnd = 0;
      if (!ValueOffsets(tiff, start, &fields, &lowest, &highestEnd)) continue;
      const uint64_t tableEnd = start + 2 + tiff.Read16(start) * kEntryBytes;
      // Offsets from the TIFF header put every value inside the note, behind its table, as
      // it stood; offsets from the note itself would have them far from where the note was.
      if (lowest >= from + tableEnd && highestEnd <= uint64_t{from} + note->size()) {
        ExifTiff writable{note->data(), note->size(), order};
        for (const size_t field : fields) {
          writable.Write32(field, writable.Read32(field) - from + to);
        }
      }
      return;
    }
  }
}
