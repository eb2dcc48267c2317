// Maker notes of a few makers' layouts, made here, and the interoperability IFD, moved as they
// are into and out of a TIFF file: every value a reader finds through their offsets stays the
// same.
#include "relief/metadata/maker_note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "relief/metadata/ifd_toolkit.h"

namespace {

enum class Layout {
  // An IFD at once, its values at offsets from the TIFF header (Canon).
  Canon,
  // A name, then such an IFD (Sony, Panasonic).
  Sony,
  // A name and a TIFF header of its own, the IFD's offsets from that header (Nikon).
  Nikon,
};

// A maker note of `layout` that stands at `at` of a block of `bigEndian` order, holding one
// ASCII value too long for its entry: the firmware's name.
std::vector<uint8_t> MakerNote(Layout layout, uint32_t at, bool bigEndian) {
  std::vector<uint8_t> note;
  size_t origin = 0;  // what the IFD's offsets count from, as an offset of the block
  if (layout == Layout::Sony) note.assign({'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0});
  if (layout == Layout::Nikon) {
    note.assign({'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8});
    bigEndian = true;
    origin = at + 10;
  }
  const size_t ifd = note.size();
  note.resize(ifd + 2 + 12 + 4 + 16);
  ExifTiff view{note.data(), note.size(), bigEndian};
  view.Write16(ifd, 1);
  view.Write16(ifd + 2, 0x0007);  // firmware version
  view.Write16(ifd + 4, 2);
  view.Write32(ifd + 6, 16);
  const size_t value = ifd + 2 + 12 + 4;
  view.Write32(ifd + 10, static_cast<uint32_t>(at + value - origin));
  std::memcpy(&note[value], "Firmware 1.0.4\0\0", 16);
  return note;
}

// The firmware's name found through the IFD of `note`, which stands at `at`; empty when an
// offset leads elsewhere.
std::string Firmware(Layout layout, const std::vector<uint8_t>& note, uint32_t at, bool bigEndian) {
  size_t ifd = 0;
  size_t origin = 0;
  if (layout == Layout::Sony) ifd = 12;
  if (layout == Layout::Nikon) {
    ifd = 18;
    origin = at + 10;
    bigEndian = true;
  }
  const ExifTiff view{const_cast<uint8_t*>(note.data()), note.size(), bigEndian};
  const uint64_t offset = view.Read32(ifd + 10) + origin;
  if (offset < at || offset - at + 16 > note.size()) return "";
  return std::string(reinterpret_cast<const char*>(&note[offset - at]));
}

const IfdEntry* Find(const std::vector<IfdEntry>& entries, uint16_t tag) {
  for (const IfdEntry& entry : entries) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// The EXIF IFD's entries of a camera's block: the maker note, the date and the interoperability
// IFD (its index R03, as cameras mark Adobe RGB).
std::vector<uint8_t> CameraBlock(Layout layout, bool bigEndian) {
  const IfdEntry make(0x010f, 2, 6, {'C', 'a', 'm', 'e', 'r', 'a'});
  IfdEntry interop(kInteropIfdTag, kLongType, 1, std::vector<uint8_t>(4));
  interop.ifd = {IfdEntry(0x0001, 2, 4, {'R', '0', '3', 0})};
  const auto build = [&](const std::vector<uint8_t>& note) {
    return BuildExif(
        {make},
        {IfdEntry(0x9003, 2, 4, {'2', '0', '2', 0}),
         IfdEntry(kMakerNoteTag, 7, static_cast<uint32_t>(note.size()), note), interop},
        {}, bigEndian);
  };
  // Laid out once to learn where the note stands, then with a note made for that place.
  const std::vector<uint8_t> placed = build(MakerNote(layout, 0, bigEndian));
  const uint32_t at = Find(ExifIfdEntries(placed, kExifIfdTag), kMakerNoteTag)->offset;
  return build(MakerNote(layout, at, bigEndian));
}

TEST(MakerNotes, KeepTheirValuesIntoAndOutOfATiffFile) {
  for (const Layout layout : {Layout::Canon, Layout::Sony, Layout::Nikon}) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(static_cast<int>(layout) * 2 + bigEndian);
      const std::vector<uint8_t> block = CameraBlock(layout, bigEndian);
      const std::vector<IfdEntry> exif = ExifIfdEntries(block, kExifIfdTag);
      const IfdEntry* note = Find(exif, kMakerNoteTag);
      ASSERT_NE(note, nullptr);
      ASSERT_EQ(Firmware(layout, note->value, note->offset, bigEndian), "Firmware 1.0.4");
      // Into a TIFF file: the EXIF IFD laid out at the file's end, far from where it was.
      const uint32_t fileAt = 70001 + 1;
      const std::vector<uint8_t> laidOut = LayOutIfd(exif, fileAt, bigEndian);
      std::vector<uint8_t> file(fileAt + laidOut.size());
      std::copy(laidOut.begin(), laidOut.end(), file.begin() + fileAt);
      const ExifSource source = [&file](uint64_t at, size_t size, uint8_t* bytes) {
        if (at > file.size() || size > file.size() - at) return false;
        std::memcpy(bytes, file.data() + at, size);
        return true;
      };
      const std::vector<IfdEntry> inFile = ReadIfdEntries(source, bigEndian, fileAt);
      const IfdEntry* filed = Find(inFile, kMakerNoteTag);
      ASSERT_NE(filed, nullptr);
      EXPECT_EQ(Firmware(layout, filed->value, filed->offset, bigEndian), "Firmware 1.0.4");
      // And out of it again, into a block of its own.
      const std::vector<uint8_t> back = BuildExif(ExifIfdEntries(block, 0), inFile, {}, bigEndian);
      const std::vector<IfdEntry> exifBack = ExifIfdEntries(back, kExifIfdTag);
      const IfdEntry* noteBack = Find(exifBack, kMakerNoteTag);
      ASSERT_NE(noteBack, nullptr);
      EXPECT_EQ(Firmware(layout, noteBack->value, noteBack->offset, bigEndian), "Firmware 1.0.4");
      if (layout == Layout::Nikon) {
        EXPECT_EQ(noteBack->value, note->value);
      }
      // The interoperability IFD both ways.
      for (const std::vector<IfdEntry>* entries : {&inFile, &exifBack}) {
        const IfdEntry* interop = Find(*entries, kInteropIfdTag);
        ASSERT_NE(interop, nullptr);
        ASSERT_EQ(interop->ifd.size(), 1u);
        EXPECT_EQ(std::string(interop->ifd[0].value.begin(), interop->ifd[0].value.end() - 1),
                  "R03");
      }
    }
  }
}

// A note that is no IFD, or whose offsets count from the note itself, moves as it is.
TEST(MakerNotes, OthersMoveAsTheyAre) {
  std::vector<uint8_t> text = {'n', 'o', ' ', 'I', 'F', 'D', ' ', 'h', 'e', 'r', 'e'};
  const std::vector<uint8_t> kept = text;
  RelocateMakerNote(&text, 1000, 5000, false);
  EXPECT_EQ(text, kept);
  // Offsets from the note: its value lies 18 bytes in, wherever the note is.
  std::vector<uint8_t> relative = MakerNote(Layout::Canon, 0, false);
  const std::vector<uint8_t> before = relative;
  RelocateMakerNote(&relative, 1000, 5000, false);
  EXPECT_EQ(relative, before);
}

}  // namespace
