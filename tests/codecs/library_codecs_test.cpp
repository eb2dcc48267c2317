// The codecs on the formats' own libraries: the committed pictures of
// fixtures/make_fixtures.sh (in fixtures/codecs/) against the references made beside them, round
// trips through every writer, and what each reads besides the pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "relief/codecs/image_codec.h"
#include "relief/codecs/native/nclx_profile.h"
#include "relief/metadata/exif_orientation.h"
#include "tests/support/codec_test_files.h"
#include "tests/support/picture_file.h"
#include "tests/support/png_file.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tiff_file.h"

namespace {

struct FixtureCase {
  const char* name;
  const char* colour;
  const char* alpha;  // null for a picture without alpha
  int tolerance;
  bool premultiplied;
};

const FixtureCase kFixtures[] = {
    {"rgb16.png", "rgb19.ppm", nullptr, 0, false},
    {"rgba16.png", "rgb19.ppm", "alpha19.pgm", 0, false},
    {"interlaced.png", "rgb19.ppm", nullptr, 0, false},
    {"palette.png", "rgb19.ppm", nullptr, 0, false},
    {"palette_trns.png", "rgb19.ppm", "palette_trns_alpha.pgm", 0, false},
    {"strips_none.tif", "rgb19.ppm", nullptr, 0, false},
    {"strips_lzw.tif", "rgb19.ppm", nullptr, 0, false},
    {"strips_deflate.tif", "rgb19.ppm", nullptr, 0, false},
    {"strips_packbits.tif", "rgb19.ppm", nullptr, 0, false},
    {"tiles_none.tif", "rgb19.ppm", nullptr, 0, false},
    {"tiles_lzw.tif", "rgb19.ppm", nullptr, 0, false},
    {"tiles_deflate.tif", "rgb19.ppm", nullptr, 0, false},
    {"tiles_packbits.tif", "rgb19.ppm", nullptr, 0, false},
    {"strips_jpeg.tif", "rgb19.ppm", nullptr, 12, false},
    {"tiles_jpeg.tif", "rgb19.ppm", nullptr, 12, false},
    {"grey.tif", "grey19.pgm", nullptr, 0, false},
    {"palette.tif", "rgb19.ppm", nullptr, 0, false},
    {"rgba.tif", "rgb19.ppm", "alpha19.pgm", 0, true},
    {"orient6.tif", "rgb19.ppm", nullptr, 0, false},
    {"lossless.webp", "rgb19.ppm", "alpha19.pgm", 0, false},
    {"rgb.gif", "rgb19.ppm", nullptr, 0, false},
    {"interlaced.gif", "rgb19.ppm", nullptr, 0, false},
    {"transparent.gif", "rgb19.ppm", "palette_trns_alpha.pgm", 0, false},
    {"lossy.webp", "lossy_webp.ppm", nullptr, 0, false},
    // An animation gives its first frame.
    {"animated.webp", "rgb19.ppm", nullptr, 0, false},
    // JPEGs against djpeg's decode of the same file, so to the byte.
    {"baseline.jpg", "baseline_jpeg.ppm", nullptr, 0, false},
    {"progressive.jpg", "progressive_jpeg.ppm", nullptr, 0, false},
    {"grey.jpg", "grey_jpeg.pgm", nullptr, 0, false},
    {"exif6.jpg", "baseline_jpeg.ppm", nullptr, 0, false},
    // ImageMagick's CMYK conversion rounds differently.
    {"cmyk.jpg", "cmyk_jpeg.ppm", nullptr, 1, false},
    // HEIF and JPEG XL against libvips' decode of the same file; the file's own rotation,
    // mirror and crop applied, a JPEG XL's orientation too. 10- and 12-bit samples are rounded to 8
    // as ImageMagick rounds vips' 16-bit ones, a step apart at most.
    {"lossy.heic", "lossy_heic.ppm", nullptr, 0, false},
    {"exif6.heic", "exif6_heic.ppm", nullptr, 0, false},
    {"lossy.avif", "lossy_avif.ppm", nullptr, 0, false},
    {"alpha.avif", "alpha_avif.ppm", "alpha_avif.pgm", 0, false},
    {"rotated.avif", "rotated_avif.ppm", nullptr, 0, false},
    {"deep.avif", "deep_avif.ppm", nullptr, 1, false},
    {"deep12.avif", "deep12_avif.ppm", nullptr, 1, false},
    {"lossy.jxl", "lossy_jxl.ppm", nullptr, 0, false},
    {"exif6.jxl", "exif6_jxl.ppm", nullptr, 0, false},
    {"alpha.jxl", "rgb19.ppm", "alpha19.pgm", 0, false},
};

class LibraryCodecFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(LibraryCodecFixture, DecodesToItsReference) {
  const FixtureCase& fixture = GetParam();
  std::FILE* file = std::fopen(CodecFixturePath(fixture.name).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const PictureFile decoded = ReadPicture(file);
  std::fclose(file);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  const Reference alpha = fixture.alpha ? ReadNetpbm(fixture.alpha) : Reference();
  EXPECT_EQ(Mismatch(decoded, ReadNetpbm(fixture.colour), fixture.alpha ? &alpha : nullptr,
                     fixture.tolerance, fixture.premultiplied),
            "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LibraryCodecFixture, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(LibraryCodecs, ReportOrientationProfileAndWholePictures) {
  struct Case {
    const char* name;
    int32_t orientation;
    bool profile;
    bool wholePicture;
  };
  const Case cases[] = {
      {"baseline.jpg", 1, false, false}, {"exif6.jpg", 6, false, false},
      {"icc.jpg", 1, true, false},       {"progressive.jpg", 1, false, true},
      {"orient6.tif", 6, false, false},  {"strips_lzw.tif", 1, false, false},
      {"tiles_lzw.tif", 1, false, true}, {"interlaced.png", 1, false, true},
      {"rgb16.png", 1, false, false},    {"lossy.webp", 1, false, true},
      {"exif3.webp", 3, false, true},
  };
  const std::vector<uint8_t> profile = CodecFixtureBytes("tiny.icc");
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(CodecFixtureBytes(c.name));
    ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
    EXPECT_EQ(decoded.info.orientation, c.orientation) << c.name;
    EXPECT_EQ(decoded.info.iccProfile, c.profile ? profile : std::vector<uint8_t>()) << c.name;
    EXPECT_EQ(decoded.info.wholePicture, c.wholePicture) << c.name;
  }
}

TEST(LibraryCodecs, ExifOrientationChecksEveryOffset) {
  // A big-endian TIFF header and one IFD entry: orientation, SHORT, count 1, value 6.
  const std::vector<uint8_t> big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                    3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  const std::vector<uint8_t> little = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                       0,   1,   0,  0, 0, 8, 0, 0, 0, 0, 0,    0,    0};
  std::vector<uint8_t> wrongType = big;
  wrongType[13] = 4;
  std::vector<uint8_t> outOfRange = big;
  outOfRange[19] = 9;
  // More entries than the block holds, none of them the orientation.
  std::vector<uint8_t> manyEntries = big;
  manyEntries[9] = 200;
  manyEntries[11] = 0x13;
  std::vector<uint8_t> farIfd = big;
  farIfd[4] = 0x7f;
  struct Case {
    const std::vector<uint8_t>& bytes;
    size_t size;
    int32_t orientation;
  };
  std::vector<uint8_t> prefixed(6 + big.size());
  std::memcpy(prefixed.data(), "Exif\0\0", 6);
  std::copy(big.begin(), big.end(), prefixed.begin() + 6);
  const Case cases[] = {
      {big, big.size(), 6},
      {prefixed, prefixed.size(), 6},
      {little, little.size(), 8},
      {big, 20, 1},
      {big, 7, 1},
      {wrongType, big.size(), 1},
      {outOfRange, big.size(), 1},
      {manyEntries, big.size(), 1},
      {farIfd, big.size(), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExifOrientation(c.bytes.data(), c.size), c.orientation) << c.size;
  }
}

// Smooth colour, which lossy codecs keep closely, under an alpha that is never 0 and differs
// from pixel to pixel.
std::vector<uint8_t> GradientPixels(int width, int height, int channels) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(static_cast<uint8_t>(x * 12));
      pixels.push_back(static_cast<uint8_t>(y * 18));
      pixels.push_back(static_cast<uint8_t>(128 + x * 4 - y * 6));
      if (channels == 4) pixels.push_back(static_cast<uint8_t>(1 + (x * 40 + y * 71) % 255));
    }
  }
  return pixels;
}

struct RoundTrip {
  ImageFormat format;
  int quality;
  int channels;
  int channelsBack;
  double meanTolerance;  // 0: every byte back as written
};

class LibraryCodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(LibraryCodecRoundTrip, ReadsBackWhatItWrote) {
  const RoundTrip& trip = GetParam();
  ImageInfo info;
  info.width = 19;
  info.height = 13;
  info.channels = trip.channels;
  // libjxl converts through the profile, so it must be a whole one.
  info.iccProfile =
      trip.format == ImageFormat::Jxl ? NclxProfile(12, 13) : CodecFixtureBytes("tiny.icc");
  const std::vector<uint8_t> pixels = GradientPixels(info.width, info.height, trip.channels);
  TemporaryFile output;
  WriteOptions options;
  options.quality = trip.quality;
  std::string error;
  const std::unique_ptr<RowWriter> writer =
      OpenRowWriter(output.file, trip.format, info, options, &error);
  ASSERT_TRUE(writer) << error;
  for (int32_t y = 0; y < info.height; ++y) {
    ASSERT_TRUE(writer->WriteRow(pixels.data() + y * info.RowBytes(), &error)) << error;
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;
  std::rewind(output.file);
  const PictureFile back = ReadPicture(output.file);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.info.width, info.width);
  EXPECT_EQ(back.info.height, info.height);
  ASSERT_EQ(back.info.channels, trip.channelsBack);
  if (trip.format == ImageFormat::Jxl && trip.meanTolerance != 0) {
    // Lossy JPEG XL stores a colour space it can name by its name, and gives back its own
    // profile of it.
    EXPECT_FALSE(back.info.iccProfile.empty());
  } else {
    EXPECT_EQ(back.info.iccProfile, info.iccProfile);
  }
  if (trip.meanTolerance == 0) {
    EXPECT_EQ(back.pixels, pixels);
  } else {
    EXPECT_LE(
        MeanDifference(pixels, back.pixels, trip.channels, trip.channelsBack, trip.channelsBack),
        trip.meanTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, LibraryCodecRoundTrip,
    testing::Values(
        RoundTrip{ImageFormat::Png, 95, 3, 3, 0}, RoundTrip{ImageFormat::Png, 95, 4, 4, 0},
        RoundTrip{ImageFormat::Tiff, 95, 3, 3, 0},
        // libtiff's RGBA interface multiplies colour by alpha on the way back.
        RoundTrip{ImageFormat::Tiff, 95, 4, 4, 2.0}, RoundTrip{ImageFormat::Webp, 100, 3, 3, 0},
        RoundTrip{ImageFormat::Webp, 100, 4, 4, 0}, RoundTrip{ImageFormat::Webp, 90, 3, 3, 12.0},
        RoundTrip{ImageFormat::Webp, 90, 4, 4, 12.0}, RoundTrip{ImageFormat::Jpeg, 95, 3, 3, 12.0},
        RoundTrip{ImageFormat::Jpeg, 95, 4, 3, 12.0}, RoundTrip{ImageFormat::Avif, 95, 3, 3, 12.0},
        RoundTrip{ImageFormat::Avif, 60, 4, 4, 20.0}, RoundTrip{ImageFormat::Jxl, 100, 3, 3, 0},
        RoundTrip{ImageFormat::Jxl, 100, 4, 4, 0}, RoundTrip{ImageFormat::Jxl, 90, 3, 3, 12.0}));

TEST(LibraryCodecs, WritersRefuseRowsMissingOrTooMany) {
  ImageInfo info;
  info.width = 4;
  info.height = 2;
  const std::vector<uint8_t> row(info.RowBytes(), 90);
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff,
                                   ImageFormat::Webp, ImageFormat::Avif, ImageFormat::Jxl}) {
    for (const int rows : {1, 3}) {
      TemporaryFile output;
      std::string error;
      const std::unique_ptr<RowWriter> writer =
          OpenRowWriter(output.file, format, info, WriteOptions(), &error);
      ASSERT_TRUE(writer) << error;
      bool ok = true;
      for (int y = 0; y < rows && ok; ++y) ok = writer->WriteRow(row.data(), &error);
      if (ok) ok = writer->Finish(&error);
      EXPECT_FALSE(ok) << static_cast<int>(format) << " took " << rows << " rows of 2";
      EXPECT_FALSE(error.empty());
    }
  }
}

// One picture of 16-bit samples gives the same 8-bit pixels whatever holds it: each sample
// rounded, not cut to its high byte.
TEST(LibraryCodecs, SixteenBitSamplesRoundInEveryContainer) {
  const std::vector<uint16_t> samples = {0x00ff, 0x7f80, 0x8080, 0xfe7f, 0xff00, 0xffff};
  const std::vector<uint8_t> rounded = {1, 127, 128, 254, 254, 255};
  const uint32_t width = static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> bigEndian;
  for (const uint16_t sample : samples) {
    bigEndian.insert(bigEndian.end(),
                     {static_cast<uint8_t>(sample >> 8), static_cast<uint8_t>(sample)});
  }
  std::vector<uint8_t> littleEndian;
  for (const uint16_t sample : samples) {
    littleEndian.insert(littleEndian.end(),
                        {static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)});
  }
  const std::vector<uint8_t> png = Grey16Png(samples);
  TiffFile tiff;
  tiff.tags = PictureTags(width, 1, 1, 16, 1);
  tiff.strip = littleEndian;
  TiffFile bigTiff = tiff;
  bigTiff.bigEndian = true;
  bigTiff.strip = bigEndian;
  const std::string pgmHeader = "P5\n" + std::to_string(width) + " 1\n65535\n";
  std::vector<uint8_t> pgm(pgmHeader.begin(), pgmHeader.end());
  pgm.insert(pgm.end(), bigEndian.begin(), bigEndian.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"PNG", png}, {"TIFF", tiff.Bytes()}, {"big-endian TIFF", bigTiff.Bytes()}, {"PGM", pgm}};
  for (const Case& c : cases) {
    const PictureFile decoded = ReadPictureBytes(c.bytes);
    ASSERT_TRUE(decoded.ok) << c.what << ": " << decoded.error;
    ASSERT_EQ(decoded.pixels.size(), 3 * rounded.size()) << c.what;
    for (size_t x = 0; x < rounded.size(); ++x) {
      EXPECT_EQ(decoded.pixels[3 * x], rounded[x]) << c.what << " sample " << x;
    }
  }
}

// CIE L*a*b* comes out in sRGB under the D65 white point: a and b of 0 are grey.
TEST(LibraryCodecs, LabTiffComesOutInSrgb) {
  struct Lab {
    int lightness, a, b;  // L over 0 to 100 at 8 bits: 255 is 100
    uint8_t red, green, blue;
  };
  const Lab colours[] = {
      {224, 0, 0, 220, 220, 220}, {255, 0, 0, 255, 255, 255},  {0, 0, 0, 0, 0, 0},
      {136, 80, 67, 255, 2, 1},   {150, -40, 30, 79, 158, 87},
  };
  const uint32_t width = static_cast<uint32_t>(std::size(colours));
  TiffFile narrow;
  narrow.tags = PictureTags(width, 1, 3, 8, 8);
  TiffFile wide;
  wide.tags = PictureTags(width, 1, 3, 16, 8);
  std::vector<uint8_t> want;
  for (const Lab& c : colours) {
    narrow.strip.insert(narrow.strip.end(), {static_cast<uint8_t>(c.lightness),
                                             static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b)});
    const uint16_t samples[] = {static_cast<uint16_t>(c.lightness * 257),
                                static_cast<uint16_t>(c.a * 256), static_cast<uint16_t>(c.b * 256)};
    for (const uint16_t sample : samples) {
      wide.strip.insert(wide.strip.end(),
                        {static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)});
    }
    want.insert(want.end(), {c.red, c.green, c.blue});
  }
  for (const TiffFile* tiff : {&narrow, &wide}) {
    const PictureFile decoded = ReadPictureBytes(tiff->Bytes());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.pixels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_LE(std::abs(decoded.pixels[i] - want[i]), 1) << "sample " << i;
    }
  }
}

// An animation's first frame on its canvas, as libwebp composes it: where the frame does not
// reach, the canvas is transparent.
TEST(LibraryCodecs, AnimatedWebpGivesItsFirstFrameOnItsCanvas) {
  const PictureFile decoded = ReadPictureBytes(CodecFixtureBytes("animated_offset.webp"));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.info.width, 9);
  ASSERT_EQ(decoded.info.height, 7);
  ASSERT_EQ(decoded.info.channels, 4);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) {
      const uint8_t* pixel = decoded.pixels.data() + (y * 9 + x) * 4;
      const bool inFrame = x >= 2 && x < 7 && y >= 2 && y < 5;
      if (!inFrame) {
        EXPECT_EQ(pixel[3], 0) << x << "," << y;
        continue;
      }
      const Rgb colour = PatternColour(x - 2, y - 2, 5, 3);
      EXPECT_EQ(std::vector<int>(pixel, pixel + 4),
                (std::vector<int>{colour.r, colour.g, colour.b, 255}))
          << x << "," << y;
    }
  }
}

// Before the pixels or after them, the eXIf chunk is found while the header is read, and its
// orientation is read from a SHORT or a LONG, as viewers take it.
TEST(LibraryCodecs, ReadsPngOrientation) {
  for (const ExifPlace place : {ExifPlace::AfterHeader, ExifPlace::AfterPixels}) {
    for (const uint8_t type : {kShortType, kLongType}) {
      const PictureFile decoded =
          ReadPictureBytes(PngWithOrientation(CodecFixtureBytes("rgb16.png"), 8, place, type));
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.info.orientation, 8) << static_cast<int>(place) << " " << int{type};
      EXPECT_EQ(decoded.info.exif.size(), 26u) << static_cast<int>(place);
    }
  }
}

// The orientation found by walking the file's own bytes, as the Windows build reads it, agrees
// with what the libraries hand over.
TEST(LibraryCodecs, FileExifOrientationFindsTheBlockInEveryContainer) {
  const std::vector<uint8_t> tiff = CodecFixtureBytes("orient6.tif");
  // Two entries of its IFD kept, which come before the orientation's.
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<size_t>(tiff[7]) << 24;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t orientation;
  };
  const Case cases[] = {
      {"JPEG APP1", CodecFixtureBytes("exif6.jpg"), 6},
      {"JPEG without", CodecFixtureBytes("baseline.jpg"), 1},
      {"PNG eXIf", PngWithOrientation(CodecFixtureBytes("rgb16.png"), 8), 8},
      {"PNG eXIf after the pixels",
       PngWithOrientation(CodecFixtureBytes("rgb16.png"), 7, ExifPlace::AfterPixels), 7},
      {"PNG eXIf of a LONG",
       PngWithOrientation(CodecFixtureBytes("rgb16.png"), 5, ExifPlace::AfterHeader, kLongType), 5},
      {"PNG without", CodecFixtureBytes("rgb16.png"), 1},
      {"WebP EXIF", CodecFixtureBytes("exif3.webp"), 3},
      {"TIFF tag", tiff, 6},
      {"TIFF cut in its IFD", CutTo(tiff, ifd + 2 + 2 * 12), 1},
      {"empty", {}, 1},
  };
  for (const Case& c : cases) {
    TemporaryFile temporary(c.bytes);
    EXPECT_EQ(FileExifOrientation(temporary.file), c.orientation) << c.what;
    EXPECT_EQ(std::ftell(temporary.file), 0) << c.what;
  }
}

// Some writers store the profile's markers twice: the profile is read all the same, once.
TEST(LibraryCodecs, JpegProfileStoredTwiceIsReadOnce) {
  std::vector<uint8_t> bytes = CodecFixtureBytes("icc.jpg");
  const std::vector<uint8_t> profile = ReadPictureBytes(bytes).info.iccProfile;
  ASSERT_FALSE(profile.empty());
  const size_t begin = JpegMarker(bytes, 0xe2);
  const size_t end = JpegMarker(bytes, 0xe2, true);
  ASSERT_LT(end, bytes.size());
  const std::vector<uint8_t> marker(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(end));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), marker.begin(), marker.end());
  const PictureFile twice = ReadPictureBytes(bytes);
  ASSERT_TRUE(twice.ok) << twice.error;
  EXPECT_EQ(twice.info.iccProfile, profile);
}

// Past libpng's default limit of a million pixels a side, up to the largest side relief reads.
TEST(LibraryCodecs, PngWriterTakesEverySideTheReadersTake) {
  const int32_t longest = static_cast<int32_t>(kMaxPictureSide);
  for (const auto& [width, height] : {std::pair{1000001, 1}, {1, 1000001}, {longest, 1}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ImageInfo info;
    info.width = width;
    info.height = height;
    const std::vector<uint8_t> pixels(static_cast<size_t>(info.RowBytes()) * height, 0x5a);
    const PictureFile decoded = ReadPictureBytes(Encoded(ImageFormat::Png, info, pixels));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.info.width, width);
    EXPECT_EQ(decoded.info.height, height);
    EXPECT_EQ(decoded.pixels, pixels);
  }
}

}  // namespace
