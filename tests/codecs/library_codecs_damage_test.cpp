// The codecs on the formats' own libraries given damaged, cut, odd or hostile files: refused
// with a cause where pixels would be lost, read on where none is, and within what the file can
// hold in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "relief/codecs/image_codec.h"
#include "relief/picture/upright_reader.h"
#include "tests/support/codec_test_files.h"
#include "tests/support/picture_file.h"
#include "tests/support/png_file.h"
#include "tests/support/process_posix.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tiff_file.h"

namespace {

TEST(LibraryCodecs, ReadersHonourThePixelLimit) {
  ReadLimits limits;
  limits.maxPixels = 19 * 13 - 1;
  for (const char* name :
       {"baseline.jpg", "progressive.jpg", "rgb16.png", "interlaced.png", "strips_lzw.tif",
        "tiles_lzw.tif", "lossy.webp", "lossless.webp", "animated.webp", "rgb.gif",
        "interlaced.gif", "lossy.heic", "lossy.avif", "lossy.jxl", "alpha.jxl"}) {
    const PictureFile decoded = ReadPictureBytes(CodecFixtureBytes(name), limits);
    EXPECT_FALSE(decoded.ok) << name;
    EXPECT_NE(decoded.error.find("too large"), std::string::npos) << name << ": " << decoded.error;
  }
}

// The PNG with its IHDR giving `width` x `height`, the chunk's checksum made to match.
std::vector<uint8_t> PngOfSize(const char* name, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = CodecFixtureBytes(name);
  PutBig32(&bytes, 16, width);
  PutBig32(&bytes, 20, height);
  PutBig32(&bytes, 29, Crc32(bytes.data() + 12, 17));
  return bytes;
}

// The JPEG with its frame header giving `width` x `height`.
std::vector<uint8_t> JpegOfSize(const char* name, uint16_t width, uint16_t height) {
  std::vector<uint8_t> bytes = CodecFixtureBytes(name);
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return bytes;
}

// The little-endian TIFF with the SHORT values of its width and height tags replaced.
std::vector<uint8_t> TiffOfSize(const char* name, uint16_t width, uint16_t height) {
  std::vector<uint8_t> bytes = CodecFixtureBytes(name);
  const size_t ifd =
      bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<size_t>(bytes[7]) << 24;
  const size_t entries = bytes[ifd] | bytes[ifd + 1] << 8;
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    const int tag = bytes[entry] | bytes[entry + 1] << 8;
    if (tag != 256 && tag != 257) continue;
    const uint16_t value = tag == 256 ? width : height;
    bytes[entry + 8] = static_cast<uint8_t>(value);
    bytes[entry + 9] = static_cast<uint8_t>(value >> 8);
  }
  return bytes;
}

// The lossless WebP with its VP8L header giving `width` x `height`.
std::vector<uint8_t> WebpOfSize(const char* name, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = CodecFixtureBytes(name);
  const uint32_t rest = (bytes[24] >> 4) & 0x0f;  // the alpha bit and the version
  const uint32_t bits = (width - 1) | (height - 1) << 14 | rest << 28;
  for (int i = 0; i < 4; ++i) bytes[21 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

// Damage libpng passes over without losing a pixel reads as the file would without it.
TEST(LibraryCodecs, PngDamageRefusesOnlyWhereDataIsLost) {
  const std::vector<PngChunk> chunks = PngChunks(CodecFixtureBytes("rgb16.png"));
  ASSERT_EQ(chunks[1].type, "IDAT");
  const std::string name = "profile";
  std::vector<uint8_t> iccp(name.begin(), name.end());
  iccp.insert(iccp.end(), {0, 0});
  const std::vector<uint8_t> notAProfile = StoredZlib(std::vector<uint8_t>(200, 7));
  iccp.insert(iccp.end(), notAProfile.begin(), notAProfile.end());
  std::vector<PngChunk> badProfile = chunks;
  badProfile.insert(badProfile.begin() + 1, {"iCCP", iccp});
  std::vector<PngChunk> extraData = chunks;
  extraData[1].data.insert(extraData[1].data.end(), {1, 2, 3, 4, 5, 6});
  std::vector<PngChunk> ancillaryChecksum = chunks;
  ancillaryChecksum.insert(ancillaryChecksum.begin() + 1, {"tEXt", {'a', 0, 'b'}});
  std::vector<uint8_t> badChecksum = PngOf(ancillaryChecksum);
  badChecksum[33 + 8 + 3 + 1] ^= 1;  // the tEXt chunk's checksum, after IHDR and its data
  // A length of 1.5 GB in a file of a few hundred bytes: refused before anything takes that much.
  std::vector<uint8_t> textPastTheEnd = PngOf(ancillaryChecksum);
  const uint8_t hugeLength[] = {0x59, 0x68, 0x2f, 0x00};
  std::copy(std::begin(hugeLength), std::end(hugeLength), textPastTheEnd.begin() + 33);
  const PictureFile whole = ReadPictureBytes(PngOf(chunks));
  ASSERT_TRUE(whole.ok) << whole.error;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool read;
  };
  const Case cases[] = {
      {"bad ICC profile", PngOf(badProfile), true},
      {"extra compressed data", PngOf(extraData), true},
      {"ancillary chunk's checksum", badChecksum, true},
      {"cut short", CutTo(PngOf(chunks), 200), false},
      {"chunk longer than the file", textPastTheEnd, false},
  };
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    EXPECT_EQ(decoded.ok, c.read) << c.what << ": " << decoded.error;
    if (!c.read) {
      EXPECT_NE(decoded.error.find("cut short"), std::string::npos) << decoded.error;
    }
    if (decoded.ok) {
      EXPECT_EQ(decoded.pixels, whole.pixels) << c.what;
      EXPECT_TRUE(decoded.info.iccProfile.empty()) << c.what;
    }
  }
}

std::vector<uint8_t> Inserted(std::vector<uint8_t> bytes, size_t at,
                              const std::vector<uint8_t>& insert) {
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), insert.begin(), insert.end());
  return bytes;
}

// A JPEG marker segment: the marker, its length and `payload`.
std::vector<uint8_t> JpegSegment(uint8_t code, const std::string& payload) {
  const size_t length = payload.size() + 2;
  std::vector<uint8_t> segment(payload.size() + 4);
  segment[0] = 0xff;
  segment[1] = code;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  std::copy(payload.begin(), payload.end(), segment.begin() + 4);
  return segment;
}

TEST(LibraryCodecs, RefuseDamagedFilesWithACause) {
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (const char* name :
       {"baseline.jpg", "progressive.jpg", "cmyk.jpg", "rgb16.png", "interlaced.png",
        "palette_trns.png", "strips_lzw.tif", "tiles_deflate.tif", "strips_jpeg.tif",
        "lossless.webp", "lossy.webp", "animated.webp"}) {
    const std::vector<uint8_t> bytes = CodecFixtureBytes(name);
    for (const size_t size : {size_t{0}, size_t{12}, size_t{40}, bytes.size() / 4, bytes.size() / 2,
                              bytes.size() * 3 / 4, bytes.size() - 1}) {
      cases.push_back({std::string(name) + " cut to " + std::to_string(size), CutTo(bytes, size)});
    }
  }
  std::vector<uint8_t> badCrc = CodecFixtureBytes("rgb16.png");
  badCrc[20] ^= 1;
  cases.push_back({"PNG header checksum", badCrc});
  std::vector<uint8_t> badMarker = CodecFixtureBytes("baseline.jpg");
  // The quantisation table's marker broken: libjpeg steps over the table, then lacks it.
  badMarker[JpegMarker(badMarker, 0xdb) + 1] = 0x01;
  cases.push_back({"JPEG marker", badMarker});
  cases.push_back({"PNG of no width", PngOfSize("rgb16.png", 0, 13)});
  cases.push_back({"JPEG of no height", JpegOfSize("baseline.jpg", 19, 0)});
  cases.push_back({"TIFF of no width", TiffOfSize("strips_lzw.tif", 0, 13)});
  // Headers that promise huge pictures from small files.
  cases.push_back({"huge PNG", PngOfSize("rgb16.png", 1000000, 1000000)});
  cases.push_back({"huge interlaced PNG", PngOfSize("interlaced.png", 1000000, 1000000)});
  cases.push_back({"huge JPEG", JpegOfSize("baseline.jpg", 65000, 65000)});
  cases.push_back({"huge progressive JPEG", JpegOfSize("progressive.jpg", 65000, 65000)});
  cases.push_back({"huge TIFF", TiffOfSize("strips_lzw.tif", 65000, 65000)});
  cases.push_back({"huge tiled TIFF", TiffOfSize("tiles_deflate.tif", 65000, 65000)});
  cases.push_back({"huge WebP", WebpOfSize("lossless.webp", 16383, 16383)});
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    EXPECT_FALSE(decoded.ok) << c.what;
    EXPECT_FALSE(decoded.error.empty()) << c.what;
  }
}

// libjpeg warns of damage that costs no pixel as well as of damage it fills in; the first kind
// reads as the file would without it, the second is refused.
TEST(LibraryCodecs, JpegWarningsRefuseOnlyWhereDataIsLost) {
  const std::vector<uint8_t> jpeg = CodecFixtureBytes("baseline.jpg");
  const size_t afterSoi = 2;
  const size_t scan = JpegMarker(jpeg, 0xda, true);
  std::vector<uint8_t> jfix2 = jpeg;
  jfix2[11] = 2;  // JFIF 2.01, a version libjpeg does not know
  std::vector<uint8_t> flipped = jpeg;
  for (size_t i = scan + 10; i < scan + 40; ++i) {
    flipped[i] = static_cast<uint8_t>(flipped[i] ^ 0x5a) == 0xff ? 0xfe : flipped[i] ^ 0x5a;
  }
  const std::string icc = "ICC_PROFILE";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool read;
    size_t profileBytes = 0;
  };
  const Case cases[] = {
      {"extraneous bytes before a marker", Inserted(jpeg, JpegMarker(jpeg, 0xdb), {0, 0, 0, 0}),
       true},
      // ICC_PROFILE, sequence 0 of 1: no such chunk.
      {"bad ICC marker",
       Inserted(jpeg, afterSoi, JpegSegment(0xe2, icc + std::string("\0\0\1abcd", 7))), true},
      {"ICC marker after the frame header",
       Inserted(jpeg, JpegMarker(jpeg, 0xc0, true),
                JpegSegment(0xe2, icc + std::string("\0\1\1abcd", 7))),
       true, 4},
      {"cut Adobe marker", Inserted(jpeg, afterSoi, JpegSegment(0xee, std::string("Adobe\0", 6))),
       true},
      {"unknown JFIF version", jfix2, true},
      {"marker inside the entropy data", Inserted(jpeg, (scan + jpeg.size()) / 2, {0xff, 0xd3}),
       false},
      {"corrupt entropy data", flipped, false},
      {"cut short", CutTo(jpeg, jpeg.size() - 20), false},
  };
  const PictureFile whole = ReadPictureBytes(jpeg);
  ASSERT_TRUE(whole.ok) << whole.error;
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    EXPECT_EQ(decoded.ok, c.read) << c.what << ": " << decoded.error;
    if (c.read && decoded.ok) {
      EXPECT_EQ(decoded.pixels, whole.pixels) << c.what;
      EXPECT_EQ(decoded.info.iccProfile.size(), c.profileBytes) << c.what;
    }
  }
}

// The pattern's `width` x `height` RGB samples.
std::vector<uint8_t> PatternSamples(int width, int height) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb colour = PatternColour(x, y, width, height);
      samples.insert(samples.end(), {static_cast<uint8_t>(colour.r), static_cast<uint8_t>(colour.g),
                                     static_cast<uint8_t>(colour.b)});
    }
  }
  return samples;
}

// `data` as old-style LZW (each code's low bits first, as the first TIFF writers stored it),
// every byte a literal code; short enough that the codes stay 9 bits wide.
std::vector<uint8_t> OldStyleLzw(const std::vector<uint8_t>& data) {
  constexpr uint32_t kClear = 256;
  constexpr uint32_t kEnd = 257;
  std::vector<uint8_t> out;
  uint32_t pending = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    pending |= code << bits;
    for (bits += 9; bits >= 8; bits -= 8, pending >>= 8) out.push_back(pending & 0xff);
  };
  put(kClear);
  for (const uint8_t byte : data) put(byte);
  put(kEnd);
  if (bits > 0) out.push_back(pending & 0xff);
  return out;
}

// libtiff's notices of what it reads all the same (an old-style LZW stream or JPEG, a tag it
// does not know) leave the picture as it is.
TEST(LibraryCodecs, TiffNoticesThatCostNoPixelsAreReadOn) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  const std::vector<uint8_t> samples = PatternSamples(kWidth, kHeight);
  TiffFile plain;
  plain.tags = PictureTags(kWidth, kHeight, 3, 8, 2);
  plain.strip = samples;
  TiffFile unknownTag = plain;
  unknownTag.tags.push_back({65000, 3, {7}});
  TiffFile oldLzw = plain;
  oldLzw.tags[3].values = {5};
  oldLzw.strip = OldStyleLzw(samples);
  // Old-style JPEG: a whole JPEG file (of full-resolution colour, which libtiff's own
  // conversion and libjpeg's give alike) stored as the strip, the interchange format tags
  // pointing at it.
  ImageInfo info;
  info.width = kWidth;
  info.height = kHeight;
  const std::vector<uint8_t> jpeg = Encoded(ImageFormat::Jpeg, info, samples);
  TiffFile oldJpeg;
  oldJpeg.tags = PictureTags(kWidth, kHeight, 3, 8, 6);
  oldJpeg.tags[3].values = {6};
  oldJpeg.tags.push_back({513, 4, {8}});
  oldJpeg.tags.push_back({514, 4, {static_cast<uint32_t>(jpeg.size())}});
  oldJpeg.tags.push_back({530, 3, {1, 1}});
  oldJpeg.strip = jpeg;
  const PictureFile reference = ReadPictureBytes(jpeg);
  ASSERT_TRUE(reference.ok) << reference.error;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t>& pixels;
    double meanTolerance;
  };
  const Case cases[] = {
      {"plain", plain.Bytes(), samples, 0},
      {"unknown tag", unknownTag.Bytes(), samples, 0},
      {"old-style LZW", oldLzw.Bytes(), samples, 0},
      // libtiff's own colour conversion, not libjpeg's.
      {"old-style JPEG", oldJpeg.Bytes(), reference.pixels, 1.0},
  };
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    ASSERT_TRUE(decoded.ok) << c.what << ": " << decoded.error;
    ASSERT_EQ(decoded.pixels.size(), c.pixels.size()) << c.what;
    EXPECT_LE(MeanDifference(decoded.pixels, c.pixels, 3, 3, 3), c.meanTolerance) << c.what;
  }
}

// libjpeg and libpng must not be called on after their error jumps.
TEST(LibraryCodecs, KeepRefusingRowsAfterAFailure) {
  for (const char* name : {"baseline.jpg", "rgb16.png"}) {
    const std::vector<uint8_t> bytes = CodecFixtureBytes(name);
    TemporaryFile temporary(CutTo(bytes, bytes.size() * 3 / 4));
    std::string error;
    const std::unique_ptr<RowReader> reader = OpenRowReader(temporary.file, {}, &error);
    ASSERT_TRUE(reader) << name << ": " << error;
    std::vector<uint8_t> row(reader->Info().RowBytes());
    int32_t y = 0;
    while (y < reader->Info().height && reader->ReadRow(row.data(), &error)) ++y;
    ASSERT_LT(y, reader->Info().height) << name;
    EXPECT_FALSE(reader->ReadRow(row.data(), &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(LibraryCodecs, NamesTheCause) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* cause;
  };
  const std::vector<uint8_t> jpeg = CodecFixtureBytes("baseline.jpg");
  const std::vector<uint8_t> png = CodecFixtureBytes("rgb16.png");
  const Case cases[] = {
      {CutTo(jpeg, jpeg.size() / 2), "cut short"},
      {CutTo(png, png.size() / 2), "cut short"},
      {CutTo(CodecFixtureBytes("lossy.webp"), 200), "cut short"},
      {{}, "empty file"},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadPictureBytes(c.bytes).error, c.cause);
}

// Valid files of a layout relief does not read say so and name it, rather than calling the
// file damaged or cut short.
TEST(LibraryCodecs, NamesTheLayoutsItDoesNotRead) {
  std::vector<uint8_t> jpeg12 = CodecFixtureBytes("baseline.jpg");
  jpeg12[JpegMarker(jpeg12, 0xc0) + 4] = 12;
  TiffFile cmyk16;
  cmyk16.tags = PictureTags(2, 1, 4, 16, 5);
  cmyk16.strip.assign(16, 0);
  TiffFile jpeg2000 = cmyk16;
  jpeg2000.tags = PictureTags(2, 1, 3, 8, 2);
  jpeg2000.tags[3].values = {34712};
  // A whole GIF whose LZW codes start 10 bits wide, which giflib does not decode.
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2,   0, 2, 0, 0x80, 0, 0,
                                    255, 0,   0,   0,   0,   255, ',', 0, 0, 0, 0,    2, 0,
                                    2,   0,   0,   9,   5,   0,   2,   8, 8, 8, 0,    0, ';'};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* cause;
  };
  const Case cases[] = {
      {"12-bit JPEG", jpeg12, "not supported: JPEG of 12-bit samples"},
      {"16-bit CMYK TIFF", cmyk16.Bytes(), "not supported: TIFF of 16-bit CMYK"},
      {"JPEG 2000 TIFF", jpeg2000.Bytes(), "not supported: TIFF of compression scheme 34712"},
      {"GIF of 9-bit LZW codes", gif, "not supported: GIF of LZW code size 9"},
  };
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    EXPECT_FALSE(decoded.ok) << c.what;
    EXPECT_EQ(decoded.error.rfind(c.cause, 0), 0u) << c.what << ": " << decoded.error;
  }
}

// `info`'s picture of noise, which no codec shrinks much, written by the writer for `format` into
// `file`, which is left at its start.
void WriteGradient(std::FILE* file, ImageFormat format, const ImageInfo& info) {
  std::string error;
  const std::unique_ptr<RowWriter> writer = OpenRowWriter(file, format, info, {}, &error);
  ASSERT_TRUE(writer) << error;
  std::vector<uint8_t> row(info.RowBytes());
  uint32_t noise = 1;
  for (int32_t y = 0; y < info.height; ++y) {
    for (uint8_t& sample : row) {
      noise = noise * 1664525u + 1013904223u;
      sample = static_cast<uint8_t>(noise >> 24);
    }
    ASSERT_TRUE(writer->WriteRow(row.data(), &error)) << error;
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;
  std::rewind(file);
}

// Another program shortening the file while it is read: the rows it no longer holds are cut
// short, with no signal to end the process.
TEST(LibraryCodecs, FileShortenedWhileReadIsCutShort) {
  for (const ImageFormat format : {ImageFormat::Tiff, ImageFormat::Png}) {
    ImageInfo info;
    info.width = 512;
    info.height = 1024;
    TemporaryFile temporary;
    WriteGradient(temporary.file, format, info);
    std::string error;
    const std::unique_ptr<RowReader> reader = OpenRowReader(temporary.file, {}, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<uint8_t> row(reader->Info().RowBytes());
    ASSERT_TRUE(reader->ReadRow(row.data(), &error)) << error;
    ASSERT_EQ(ftruncate(fileno(temporary.file), 8192), 0);
    int32_t y = 1;
    while (y < info.height && reader->ReadRow(row.data(), &error)) ++y;
    EXPECT_LT(y, info.height);
    EXPECT_EQ(error, "cut short");
  }
}

// How much memory reading the first `rows` rows of `bytes` takes, in a copy of this process;
// -1 when they cannot be read.
int64_t MemoryToRead(const std::vector<uint8_t>& bytes, int32_t rows) {
  return PeakMemoryGrowth([&] {
    TemporaryFile temporary(bytes);
    std::string error;
    const std::unique_ptr<RowReader> reader = OpenRowReader(temporary.file, {}, &error);
    if (!reader) return false;
    std::vector<uint8_t> row(reader->Info().RowBytes());
    for (int32_t y = 0; y < rows; ++y) {
      if (!reader->ReadRow(row.data(), &error)) return false;
    }
    return true;
  });
}

constexpr int64_t kMegabyte = 1 << 20;

// A scanner's page stored as one strip (20000 x 20000, 1 bit a pixel, 2.6 KB) is read a few
// rows at a time, not decoded whole at 4 bytes a pixel (1.6 GB).
TEST(LibraryCodecs, ReadsTallStripsAFewRowsAtATime) {
  const int64_t growth = MemoryToRead(CodecFixtureBytes("tall_strip_g4.tif"), 100);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, 32 * kMegabyte);
}

// A GIF is its first frame, whatever logical screen its header claims around it: 19 x 13
// pixels on a screen of 65535 x 65535 come out as those 19 x 13, within a limit the screen
// would break.
TEST(LibraryCodecs, GifIsItsFrameNotItsScreen) {
  std::vector<uint8_t> bytes = CodecFixtureBytes("rgb.gif");
  for (const size_t at : {6, 7, 8, 9}) bytes[at] = 0xff;
  ReadLimits limits;
  limits.maxPixels = 19 * 13;
  const PictureFile decoded = ReadPictureBytes(bytes, limits);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(Mismatch(decoded, ReadNetpbm("rgb19.ppm"), nullptr, 0), "");
}

// A header claiming 20000 x 20000 pixels turned by EXIF, with no pixel data behind it: turning
// it upright holds the rows as they come, and none comes, rather than 1.2 GB made ready for
// them first.
TEST(LibraryCodecs, TurningUprightHoldsOnlyWhatTheFileHolds) {
  const std::vector<uint8_t> bytes = PngWithOrientation(PngOfSize("rgb16.png", 20000, 20000), 6);
  std::string error;
  const int64_t growth = PeakMemoryGrowth([&] {
    TemporaryFile temporary(bytes);
    std::unique_ptr<RowReader> reader = OpenRowReader(temporary.file, {}, &error);
    if (!reader) return false;
    reader = UprightReader(std::move(reader));
    std::vector<uint8_t> row(reader->Info().RowBytes());
    return !reader->ReadRow(row.data(), &error);
  });
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, 32 * kMegabyte);
}

// Valid files that expand far, yet within what their codecs can do: interlaced PNGs of 1 and
// 2 bits a pixel (bounded by what IHDR stores, not by the 8-bit RGB they become) and a flat
// picture in Zstandard TIFF strips, read a few rows at a time.
TEST(LibraryCodecs, ReadsFilesThatExpandFarWithinWhatTheirCodecsCanDo) {
  const PictureFile bilevel = ReadPictureBytes(CodecFixtureBytes("interlaced_bilevel.png"));
  ASSERT_TRUE(bilevel.ok) << bilevel.error;
  ASSERT_EQ(bilevel.info.width, 256);
  for (const auto& [x, y] : {std::pair{0, 0}, {8, 0}, {9, 8}, {255, 250}}) {
    const int want = (x / 8 + y / 8) % 2 == 1 ? 255 : 0;
    EXPECT_EQ(bilevel.pixels[(static_cast<size_t>(y) * 256 + x) * 3], want) << x << "," << y;
  }
  const PictureFile drawing = ReadPictureBytes(CodecFixtureBytes("interlaced_drawing.png"));
  ASSERT_TRUE(drawing.ok) << drawing.error;
  ASSERT_EQ(drawing.info.width, 800);
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = drawing.pixels.data() + (static_cast<size_t>(y) * 800 + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(100, 50), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(300, 300), (std::vector<int>{200, 30, 30}));
  EXPECT_EQ(pixel(400, 50), (std::vector<int>{255, 255, 255}));
  const int64_t growth = MemoryToRead(CodecFixtureBytes("flat_zstd.tif"), 16);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, 32 * kMegabyte);
}

}  // namespace
