// EXIF and XMP made true of the filtered picture: orientation, stored size and thumbnail, with
// every offset into a block from outside checked.
#include "relief/metadata/carried_metadata.h"

#include <gtest/gtest.h>

#include <cstring>

#include "relief/metadata/exif_orientation.h"
#include "relief/metadata/ifd_toolkit.h"

namespace {

// A little-endian EXIF block as cameras lay it out: IFD0 (orientation 6, resolution 300/1
// inch, the EXIF IFD), the EXIF IFD (19x13 as SHORTs), then the thumbnail's IFD and its bytes.
class ExifBlock {
 public:
  // `orientationType` 3 (SHORT), as EXIF has it, or 4 (LONG), as some writers store it.
  explicit ExifBlock(uint16_t orientationType = 3) {
    Put({'I', 'I', 42, 0, 8, 0, 0, 0});
    Put16(5);  // IFD0 at 8
    Entry(0x0112, orientationType, 1, 6);
    Entry(0x011a, 5, 1, kRationalAt);
    Entry(0x011b, 5, 1, kRationalAt);
    Entry(0x0128, 3, 1, 2);
    Entry(0x8769, 4, 1, kExifIfdAt);
    Put32(kThumbnailIfdAt);
    Put32(300);  // the resolution, at kRationalAt
    Put32(1);
    Put16(2);  // the EXIF IFD, at kExifIfdAt
    Entry(0xa002, 3, 1, 19);
    Entry(0xa003, 3, 1, 13);
    Put32(0);
    Put16(2);  // the thumbnail's IFD, at kThumbnailIfdAt
    Entry(0x0201, 4, 1, kThumbnailAt);
    Entry(0x0202, 4, 1, 4);
    Put32(0);
    Put({0xff, 0xd8, 0xff, 0xd9});
  }
  std::vector<uint8_t> bytes;

  static constexpr uint32_t kRationalAt = 8 + 2 + 5 * 12 + 4;
  static constexpr uint32_t kExifIfdAt = kRationalAt + 8;
  static constexpr uint32_t kThumbnailIfdAt = kExifIfdAt + 2 + 2 * 12 + 4;
  static constexpr uint32_t kThumbnailAt = kThumbnailIfdAt + 2 + 2 * 12 + 4;

 private:
  void Put(std::initializer_list<uint8_t> values) { bytes.insert(bytes.end(), values); }
  void Put16(uint32_t value) { Put({uint8_t(value), uint8_t(value >> 8)}); }
  void Put32(uint32_t value) {
    Put16(value & 0xffff);
    Put16(value >> 16);
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(tag);
    Put16(type);
    Put32(count);
    // A SHORT sits in the first two bytes of the value field.
    Put32(value);
  }
};

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

TEST(CarriedMetadata, ExifTurnsUprightTakesTheSizeAndDropsTheThumbnail) {
  const ExifBlock block;
  ASSERT_EQ(ExifOrientation(block.bytes.data(), block.bytes.size()), 6);
  std::vector<uint8_t> prefixed = {'E', 'x', 'i', 'f', 0, 0};
  prefixed.insert(prefixed.end(), block.bytes.begin(), block.bytes.end());
  for (const std::vector<uint8_t>& given : {block.bytes, prefixed}) {
    const std::vector<uint8_t> carried = CarriedExif(given, 1, 13, 19);
    // The thumbnail came last, so the block ends where its IFD began.
    ASSERT_EQ(carried.size(), ExifBlock::kThumbnailIfdAt);
    EXPECT_EQ(ExifOrientation(carried.data(), carried.size()), 1);
    EXPECT_EQ(Le32At(carried, 8 + 2 + 5 * 12), 0u) << "the thumbnail's IFD is still linked";
    const size_t pixelX = ExifBlock::kExifIfdAt + 2;
    EXPECT_EQ(carried[pixelX + 2], 4) << "PixelXDimension is not a LONG";
    EXPECT_EQ(Le32At(carried, pixelX + 8), 13u);
    EXPECT_EQ(Le32At(carried, pixelX + 12 + 8), 19u);
    double x = 0;
    double y = 0;
    ASSERT_TRUE(ExifResolution(carried.data(), carried.size(), &x, &y));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
  }
}

TEST(CarriedMetadata, OrientationStoredAsALongIsReadAndResetAsAShort) {
  const ExifBlock block(4);
  ASSERT_EQ(ExifOrientation(block.bytes.data(), block.bytes.size()), 6);
  const std::vector<uint8_t> carried = CarriedExif(block.bytes, 1, 13, 19);
  const size_t orientation = 8 + 2;
  EXPECT_EQ(carried[orientation + 2], 3) << "the orientation is not a SHORT";
  EXPECT_EQ(Le32At(carried, orientation + 8), 1u);
  EXPECT_EQ(ExifOrientation(carried.data(), carried.size()), 1);
}

TEST(CarriedMetadata, ThumbnailBeforeOtherDataIsClearedInPlace) {
  ExifBlock block;
  // XResolution's rational moved behind the thumbnail: nothing can be cut off.
  const uint32_t movedAt = static_cast<uint32_t>(block.bytes.size());
  block.bytes.insert(block.bytes.end(), {44, 1, 0, 0, 1, 0, 0, 0});
  std::memcpy(&block.bytes[8 + 2 + 12 + 8], &movedAt, 4);
  const std::vector<uint8_t> carried = CarriedExif(block.bytes, 1, 13, 19);
  ASSERT_EQ(carried.size(), block.bytes.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(carried[ExifBlock::kThumbnailAt + i], 0);
  double x = 0;
  double y = 0;
  ASSERT_TRUE(ExifResolution(carried.data(), carried.size(), &x, &y));
  EXPECT_EQ(x, 300);
}

TEST(CarriedMetadata, DamagedExifIsDroppedAndNeverReadPastItsEnd) {
  const ExifBlock block;
  // Every length the block can be cut to, and every byte of it made 0xff in turn: nothing is
  // read outside the block (the sanitizer build checks), and what comes back is no longer.
  for (size_t size = 0; size <= block.bytes.size(); ++size) {
    const std::vector<uint8_t> cut(block.bytes.begin(), block.bytes.begin() + size);
    EXPECT_LE(CarriedExif(cut, 1, 13, 19).size(), size);
    double x = 0;
    double y = 0;
    ExifResolution(cut.data(), cut.size(), &x, &y);
  }
  for (size_t at = 0; at < block.bytes.size(); ++at) {
    std::vector<uint8_t> broken = block.bytes;
    broken[at] = 0xff;
    EXPECT_LE(CarriedExif(broken, 1, 13, 19).size(), broken.size());
  }
  EXPECT_TRUE(CarriedExif({'M', 'M', 0, 42, 0, 0, 0, 8}, 1, 1, 1).empty());
  EXPECT_TRUE(CarriedExif({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 1).empty());
}

TEST(CarriedMetadata, IfdsLaidOutAgainReadTheSame) {
  // The way EXIF goes into and comes out of a TIFF file: the IFDs taken apart, laid out anew.
  const ExifBlock block;
  const std::vector<IfdEntry> first = ExifIfdEntries(block.bytes, 0);
  const std::vector<IfdEntry> exif = ExifIfdEntries(block.bytes, kExifIfdTag);
  ASSERT_EQ(first.size(), 4u) << "IFD0 without its EXIF pointer";
  ASSERT_EQ(exif.size(), 2u);
  EXPECT_TRUE(ExifIfdEntries(block.bytes, kGpsIfdTag).empty());
  for (const bool bigEndian : {false, true}) {
    const std::vector<uint8_t> built = BuildExif(first, exif, {}, bigEndian);
    EXPECT_EQ(ExifBigEndian(built), bigEndian);
    const std::vector<IfdEntry> firstAgain = ExifIfdEntries(built, 0);
    ASSERT_EQ(firstAgain.size(), first.size());
    const std::vector<IfdEntry> exifAgain = ExifIfdEntries(built, kExifIfdTag);
    ASSERT_EQ(exifAgain.size(), exif.size());
    for (size_t i = 0; i < exif.size(); ++i) EXPECT_EQ(exifAgain[i].tag, exif[i].tag);
    // Byte order aside, the values read alike.
    double x = 0;
    double y = 0;
    if (!bigEndian) {
      EXPECT_EQ(ExifOrientation(built.data(), built.size()), 6);
      ASSERT_TRUE(ExifResolution(built.data(), built.size(), &x, &y));
      EXPECT_EQ(x, 300);
    }
  }
}

TEST(CarriedMetadata, XmpPropertiesSetAsAttributesAndElements) {
  struct Case {
    const char* given;
    const char* carried;
  };
  const Case cases[] = {
      {"<rdf:Description tiff:Orientation=\"6\" exif:PixelXDimension='19'/>",
       "<rdf:Description tiff:Orientation=\"1\" exif:PixelXDimension='13'/>"},
      {"<tiff:Orientation> 8 </tiff:Orientation><exif:PixelYDimension>13</exif:PixelYDimension>",
       "<tiff:Orientation> 1 </tiff:Orientation><exif:PixelYDimension>19</exif:PixelYDimension>"},
      // Not numbers, or not these names: left alone.
      {"<tiff:Orientation><rdf:Seq/></tiff:Orientation>",
       "<tiff:Orientation><rdf:Seq/></tiff:Orientation>"},
      {"x:tiff:Orientation=\"6\" tiff:Orientation", "x:tiff:Orientation=\"6\" tiff:Orientation"},
      {"tiff:Orientation=\"6", "tiff:Orientation=\"6"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CarriedXmp(c.given, 1, 13, 19), c.carried) << c.given;
}

// What holds the original's pixels goes, as attributes or elements, whatever its prefix; what
// still describes the picture stays as it was written.
TEST(CarriedMetadata, XmpLosesWhatHoldsTheOriginalsPixels) {
  const std::string kept =
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
      " xmlns:GPano='http://ns.google.com/photos/1.0/panorama/' GPano:ProjectionType='cylindrical'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Tower</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description>";
  const std::string portrait =
      "<rdf:Description rdf:about='' xmlns:gi='http://ns.google.com/photos/1.0/image/'"
      " xmlns:GDepth='http://ns.google.com/photos/1.0/depthmap/'"
      " xmlns:GCamera='http://ns.google.com/photos/1.0/camera/'"
      " gi:Mime='image/jpeg' gi:Data='/9j/4AAQ' GCamera:BurstID='7'"
      " GCamera:MicroVideoOffset='4000'><GDepth:Data>/9j/4AAQ</GDepth:Data>"
      "<GDepth:Near>1.5</GDepth:Near></rdf:Description>";
  const std::string thumbnails =
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
      " xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/' xmp:CreateDate='2024-05-06'>"
      "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType='Resource'><xmpGImg:image>/9j/4AAQ"
      "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails><xmp:Rating>4</xmp:Rating>"
      "</rdf:Description>";
  const std::string packet =
      "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF"
      " xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
      kept + portrait + thumbnails + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  const std::string carried = CarriedXmp(packet, 1, 13, 19);
  EXPECT_EQ(carried.find("/9j/"), std::string::npos) << carried;
  for (const char* gone : {"gi:Mime", "GDepth:Near", "MicroVideo", "xmp:Thumbnails"}) {
    EXPECT_EQ(carried.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(carried.find(kept), std::string::npos) << carried;
  for (const char* stays :
       {"GCamera:BurstID='7'", "xmp:CreateDate='2024-05-06'", "<xmp:Rating>4</xmp:Rating>"}) {
    EXPECT_NE(carried.find(stays), std::string::npos) << stays;
  }
  // A packet this code cannot follow is left whole rather than cut wrong.
  const std::string broken = "<x:xmpmeta><rdf:RDF><rdf:Description gi:Data='1'>";
  EXPECT_EQ(CarriedXmp(broken, 1, 13, 19), broken);
}

// A big-endian block stored 19x13 in `orientation`: IFD0's ImageWidth and ImageLength, and the
// EXIF IFD's SubjectArea (a rectangle centred on 15,3, 6 across and 2 down, behind the IFDs)
// and SubjectLocation (the point 15,3, in its entry).
std::vector<uint8_t> SubjectBlock(uint16_t orientation) {
  std::vector<uint8_t> bytes = {'M', 'M', 0, 42, 0, 0, 0, 8};
  // Room for the whole block up front, which also keeps gcc 12 from a false -Warray-bounds on
  // the first push_back past the initial eight bytes.
  bytes.reserve(128);
  const auto put16 = [&bytes](uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  };
  const auto put32 = [&](uint32_t value) {
    put16(value >> 16);
    put16(value & 0xffff);
  };
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    put32(value);
  };
  constexpr uint32_t kExifAt = 8 + 2 + 4 * 12 + 4;
  constexpr uint32_t kAreaAt = kExifAt + 2 + 2 * 12 + 4;
  put16(4);
  entry(0x0100, 3, 1, 19 << 16);  // a SHORT sits in the first two bytes
  entry(0x0101, 3, 1, 13 << 16);
  entry(0x0112, 3, 1, uint32_t{orientation} << 16);
  entry(0x8769, 4, 1, kExifAt);
  put32(0);
  put16(2);
  entry(0x9214, 3, 4, kAreaAt);
  entry(0xa214, 3, 2, 15 << 16 | 3);
  put32(0);
  for (const uint32_t value : {15, 3, 6, 2}) put16(value);
  return bytes;
}

uint32_t Be16At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 8 | bytes[at + 1];
}

// The sizes are the written picture's, and the subject lies where it now is in the rows.
TEST(CarriedMetadata, SizesAndSubjectFollowTheTurn) {
  constexpr size_t kLocationAt = 8 + 2 + 4 * 12 + 4 + 2 + 12 + 8;
  constexpr size_t kAreaAt = kLocationAt + 4 + 4;
  const struct {
    uint16_t stored;
    int32_t written;
    uint32_t x, y, across, down;
  } cases[] = {
      {1, 1, 15, 3, 6, 2},
      {2, 1, 3, 3, 6, 2},
      {3, 1, 3, 9, 6, 2},
      {4, 1, 15, 9, 6, 2},
      {5, 1, 3, 15, 2, 6},
      {6, 1, 9, 15, 2, 6},
      {7, 1, 9, 3, 2, 6},
      {8, 1, 3, 3, 2, 6},
      // Filtered as stored: the rows have not moved.
      {6, 6, 15, 3, 6, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const bool turned = c.stored >= 5 && c.written == 1;
    const int32_t width = turned ? 13 : 19;
    const int32_t height = turned ? 19 : 13;
    const std::vector<uint8_t> carried =
        CarriedExif(SubjectBlock(c.stored), c.written, width, height);
    ASSERT_EQ(carried.size(), SubjectBlock(c.stored).size());
    const size_t imageWidth = 8 + 2;
    EXPECT_EQ(Be16At(carried, imageWidth + 2), 4u) << "ImageWidth is not a LONG";
    EXPECT_EQ(Be16At(carried, imageWidth + 10), static_cast<uint32_t>(width));
    EXPECT_EQ(Be16At(carried, imageWidth + 12 + 10), static_cast<uint32_t>(height));
    EXPECT_EQ(Be16At(carried, kLocationAt), c.x);
    EXPECT_EQ(Be16At(carried, kLocationAt + 2), c.y);
    EXPECT_EQ(Be16At(carried, kAreaAt), c.x);
    EXPECT_EQ(Be16At(carried, kAreaAt + 2), c.y);
    EXPECT_EQ(Be16At(carried, kAreaAt + 4), c.across);
    EXPECT_EQ(Be16At(carried, kAreaAt + 6), c.down);
  }
  EXPECT_EQ(CarriedXmp("<x tiff:ImageWidth='19' tiff:ImageLength='13'/>", 1, 13, 19),
            "<x tiff:ImageWidth='13' tiff:ImageLength='19'/>");
}

// Past what JPEG holds, the maker note goes first and the rest stays; what still does not fit
// goes whole; each time with a note.
TEST(CarriedMetadata, ExifTooLargeLosesItsMakerNoteFirst) {
  const IfdEntry make = {0x010f, 2, 7, {'R', 'e', 'l', 'i', 'e', 'f', 0}};
  const IfdEntry makerNote = {0x927c, 7, 70000, std::vector<uint8_t>(70000, 'm')};
  const IfdEntry date = {0x9003, 2, 20, std::vector<uint8_t>(20, '2')};
  const IfdEntry comment = {0x9286, 7, 70000, std::vector<uint8_t>(70000, 'c')};
  const std::vector<uint8_t> small = BuildExif({make}, {date}, {}, false);
  std::string note = "stale";
  EXPECT_EQ(ExifWithin(small, 65527, &note), small);
  EXPECT_EQ(note, "");
  const std::vector<uint8_t> fitted =
      ExifWithin(BuildExif({make}, {date, makerNote}, {}, true), 65527, &note);
  EXPECT_NE(note.find("maker note (69 KB) left out"), std::string::npos) << note;
  EXPECT_LE(fitted.size(), 65527u);
  EXPECT_EQ(ExifIfdEntries(fitted, 0).size(), 1u);
  const std::vector<IfdEntry> sub = ExifIfdEntries(fitted, kExifIfdTag);
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].tag, 0x9003);
  EXPECT_TRUE(
      ExifWithin(BuildExif({make}, {date, makerNote, comment}, {}, false), 65527, &note).empty());
  EXPECT_NE(note.find("its EXIF (137 KB) left out"), std::string::npos) << note;
}

}  // namespace
