// The codecs on the formats' own libraries: the committed pictures of
// fixtures/make_fixtures.sh (in fixtures/codecs/) against the references made beside them, round
// trips through every writer, and damaged files, which must be refused with a cause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "relief/codecs/image_codec.h"
#include "relief/codecs/native/nclx_profile.h"
#include "relief/metadata/exif_orientation.h"
#include "relief/picture/upright_reader.h"
#include "tests/support/picture_file.h"
#include "tests/support/png_file.h"
#include "tests/support/process_posix.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tiff_file.h"

namespace {

std::string FixturePath(const std::string& name) {
  return ZY_FIXTURES_DIR "codecs/" + name;
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A temporary file holding `bytes`, read from its start.
struct TemporaryFile {
  std::FILE* file = std::tmpfile();
  explicit TemporaryFile(const std::vector<uint8_t>& bytes = {}) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~TemporaryFile() { std::fclose(file); }
};

PictureFile DecodeBytes(const std::vector<uint8_t>& bytes, const ReadLimits& limits = {}) {
  TemporaryFile temporary(bytes);
  return ReadPicture(temporary.file, OpenRowReader, limits);
}

using Reference = NetpbmReference;

Reference ReadNetpbm(const std::string& name) {
  return ReadNetpbmReference(FixturePath(name));
}

// Empty when every pixel of `decoded` is within `tolerance` of the references; otherwise the
// first that is not. Colour under alpha 0 carries nothing and is not compared; with
// `premultiplied`, colour is compared only as closely as 8-bit colour multiplied by its alpha
// can keep it.
std::string Mismatch(const PictureFile& decoded, const Reference& colour, const Reference* alpha,
                     int tolerance, bool premultiplied = false) {
  const int channels = alpha ? 4 : 3;
  if (decoded.info.width != colour.width || decoded.info.height != colour.height ||
      decoded.info.channels != channels) {
    return "decoded as " + std::to_string(decoded.info.width) + "x" +
           std::to_string(decoded.info.height) + "x" + std::to_string(decoded.info.channels);
  }
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < colour.width; ++x) {
      const size_t index = static_cast<size_t>(y) * colour.width + x;
      const uint8_t* got = decoded.pixels.data() + index * channels;
      const int a = alpha ? alpha->samples[index] : 255;
      const int allowed = a == 0 ? 255 : premultiplied ? tolerance + 255 / (2 * a) + 1 : tolerance;
      for (int c = 0; c < channels; ++c) {
        const int want =
            c == 3 ? a : colour.samples[index * colour.depth + (colour.depth == 3 ? c : 0)];
        if (std::abs(got[c] - want) > (c == 3 ? 0 : allowed)) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(c) + " is " + std::to_string(got[c]) + ", not " +
                 std::to_string(want);
        }
      }
    }
  }
  return "";
}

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
  std::FILE* file = std::fopen(FixturePath(fixture.name).c_str(), "rb");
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
  const std::vector<uint8_t> profile = FixtureBytes("tiny.icc");
  for (const Case& c : cases) {
    const PictureFile decoded = DecodeBytes(FixtureBytes(c.name));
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

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int strideA,
                      int strideB, int channels) {
  double total = 0;
  const size_t pixels = a.size() / strideA;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < channels; ++c) total += std::abs(a[i * strideA + c] - b[i * strideB + c]);
  }
  return total / (pixels * channels);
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
      trip.format == ImageFormat::Jxl ? NclxProfile(12, 13) : FixtureBytes("tiny.icc");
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

TEST(LibraryCodecs, ReadersHonourThePixelLimit) {
  ReadLimits limits;
  limits.maxPixels = 19 * 13 - 1;
  for (const char* name :
       {"baseline.jpg", "progressive.jpg", "rgb16.png", "interlaced.png", "strips_lzw.tif",
        "tiles_lzw.tif", "lossy.webp", "lossless.webp", "animated.webp", "rgb.gif",
        "interlaced.gif", "lossy.heic", "lossy.avif", "lossy.jxl", "alpha.jxl"}) {
    const PictureFile decoded = DecodeBytes(FixtureBytes(name), limits);
    EXPECT_FALSE(decoded.ok) << name;
    EXPECT_NE(decoded.error.find("too large"), std::string::npos) << name << ": " << decoded.error;
  }
}

// The PNG with its IHDR giving `width` x `height`, the chunk's checksum made to match.
std::vector<uint8_t> PngOfSize(const char* name, uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = FixtureBytes(name);
  PutBig32(&bytes, 16, width);
  PutBig32(&bytes, 20, height);
  PutBig32(&bytes, 29, Crc32(bytes.data() + 12, 17));
  return bytes;
}

// The JPEG with its frame header giving `width` x `height`.
std::vector<uint8_t> JpegOfSize(const char* name, uint16_t width, uint16_t height) {
  std::vector<uint8_t> bytes = FixtureBytes(name);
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
  std::vector<uint8_t> bytes = FixtureBytes(name);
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
  std::vector<uint8_t> bytes = FixtureBytes(name);
  const uint32_t rest = (bytes[24] >> 4) & 0x0f;  // the alpha bit and the version
  const uint32_t bits = (width - 1) | (height - 1) << 14 | rest << 28;
  for (int i = 0; i < 4; ++i) bytes[21 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

enum class ExifPlace { AfterHeader, AfterPixels };
constexpr uint8_t kShortType = 3;
constexpr uint8_t kLongType = 4;

// The PNG `bytes` with an eXIf chunk saying `orientation`, a value of `type`, after its header
// or after its pixels (before IEND), where ImageMagick writes it.
std::vector<uint8_t> PngWithOrientation(std::vector<uint8_t> bytes, uint8_t orientation,
                                        ExifPlace place = ExifPlace::AfterHeader,
                                        uint8_t type = kShortType) {
  std::vector<uint8_t> chunk = {0, 0, 0, 26, 'e', 'X', 'I',  'f',  'I', 'I', 42, 0,
                                8, 0, 0, 0,  1,   0,   0x12, 0x01, 3,   0,   1,  0,
                                0, 0, 0, 0,  0,   0,   0,    0,    0,   0};
  chunk[20] = type;
  chunk[26] = orientation;
  chunk.resize(chunk.size() + 4);
  PutBig32(&chunk, chunk.size() - 4, Crc32(chunk.data() + 4, chunk.size() - 8));
  const size_t at = place == ExifPlace::AfterHeader ? 33 : bytes.size() - 12;
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), chunk.begin(), chunk.end());
  return bytes;
}

// Damage libpng passes over without losing a pixel reads as the file would without it.
TEST(LibraryCodecs, PngDamageRefusesOnlyWhereDataIsLost) {
  const std::vector<PngChunk> chunks = PngChunks(FixtureBytes("rgb16.png"));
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
  const PictureFile whole = DecodeBytes(PngOf(chunks));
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
    const PictureFile decoded = DecodeBytes(c.bytes);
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
    const PictureFile decoded = DecodeBytes(c.bytes);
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
    const PictureFile decoded = DecodeBytes(tiff->Bytes());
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
  const PictureFile decoded = DecodeBytes(FixtureBytes("animated_offset.webp"));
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
          DecodeBytes(PngWithOrientation(FixtureBytes("rgb16.png"), 8, place, type));
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.info.orientation, 8) << static_cast<int>(place) << " " << int{type};
      EXPECT_EQ(decoded.info.exif.size(), 26u) << static_cast<int>(place);
    }
  }
}

// The orientation found by walking the file's own bytes, as the Windows build reads it, agrees
// with what the libraries hand over.
TEST(LibraryCodecs, FileExifOrientationFindsTheBlockInEveryContainer) {
  const std::vector<uint8_t> tiff = FixtureBytes("orient6.tif");
  // Two entries of its IFD kept, which come before the orientation's.
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<size_t>(tiff[7]) << 24;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t orientation;
  };
  const Case cases[] = {
      {"JPEG APP1", FixtureBytes("exif6.jpg"), 6},
      {"JPEG without", FixtureBytes("baseline.jpg"), 1},
      {"PNG eXIf", PngWithOrientation(FixtureBytes("rgb16.png"), 8), 8},
      {"PNG eXIf after the pixels",
       PngWithOrientation(FixtureBytes("rgb16.png"), 7, ExifPlace::AfterPixels), 7},
      {"PNG eXIf of a LONG",
       PngWithOrientation(FixtureBytes("rgb16.png"), 5, ExifPlace::AfterHeader, kLongType), 5},
      {"PNG without", FixtureBytes("rgb16.png"), 1},
      {"WebP EXIF", FixtureBytes("exif3.webp"), 3},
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

std::vector<uint8_t> Inserted(std::vector<uint8_t> bytes, size_t at,
                              const std::vector<uint8_t>& insert) {
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), insert.begin(), insert.end());
  return bytes;
}

// Where the JPEG's first marker `code` begins, or after its segment with `after`.
size_t JpegMarker(const std::vector<uint8_t>& bytes, uint8_t code, bool after = false) {
  for (size_t i = 2; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0xff && bytes[i + 1] == code) {
      return after ? i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]) : i;
    }
  }
  return bytes.size();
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

// Some writers store the profile's markers twice: the profile is read all the same, once.
TEST(LibraryCodecs, JpegProfileStoredTwiceIsReadOnce) {
  std::vector<uint8_t> bytes = FixtureBytes("icc.jpg");
  const std::vector<uint8_t> profile = DecodeBytes(bytes).info.iccProfile;
  ASSERT_FALSE(profile.empty());
  const size_t begin = JpegMarker(bytes, 0xe2);
  const size_t end = JpegMarker(bytes, 0xe2, true);
  ASSERT_LT(end, bytes.size());
  const std::vector<uint8_t> marker(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(end));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), marker.begin(), marker.end());
  const PictureFile twice = DecodeBytes(bytes);
  ASSERT_TRUE(twice.ok) << twice.error;
  EXPECT_EQ(twice.info.iccProfile, profile);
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
    const std::vector<uint8_t> bytes = FixtureBytes(name);
    for (const size_t size : {size_t{0}, size_t{12}, size_t{40}, bytes.size() / 4, bytes.size() / 2,
                              bytes.size() * 3 / 4, bytes.size() - 1}) {
      cases.push_back({std::string(name) + " cut to " + std::to_string(size), CutTo(bytes, size)});
    }
  }
  std::vector<uint8_t> badCrc = FixtureBytes("rgb16.png");
  badCrc[20] ^= 1;
  cases.push_back({"PNG header checksum", badCrc});
  std::vector<uint8_t> badMarker = FixtureBytes("baseline.jpg");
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
    const PictureFile decoded = DecodeBytes(c.bytes);
    EXPECT_FALSE(decoded.ok) << c.what;
    EXPECT_FALSE(decoded.error.empty()) << c.what;
  }
}

// libjpeg warns of damage that costs no pixel as well as of damage it fills in; the first kind
// reads as the file would without it, the second is refused.
TEST(LibraryCodecs, JpegWarningsRefuseOnlyWhereDataIsLost) {
  const std::vector<uint8_t> jpeg = FixtureBytes("baseline.jpg");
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
  const PictureFile whole = DecodeBytes(jpeg);
  ASSERT_TRUE(whole.ok) << whole.error;
  for (const Case& c : cases) {
    const PictureFile decoded = DecodeBytes(c.bytes);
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

// `pixels` (`info`'s rows) written as `format`, the file's bytes.
std::vector<uint8_t> Encoded(ImageFormat format, const ImageInfo& info,
                             const std::vector<uint8_t>& pixels) {
  TemporaryFile output;
  std::string error;
  const std::unique_ptr<RowWriter> writer =
      OpenRowWriter(output.file, format, info, WriteOptions(), &error);
  for (int32_t y = 0; writer && y < info.height; ++y) {
    writer->WriteRow(pixels.data() + y * info.RowBytes(), &error);
  }
  if (writer) writer->Finish(&error);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(output.file)));
  std::rewind(output.file);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), output.file));
  return bytes;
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
    const PictureFile decoded = DecodeBytes(Encoded(ImageFormat::Png, info, pixels));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.info.width, width);
    EXPECT_EQ(decoded.info.height, height);
    EXPECT_EQ(decoded.pixels, pixels);
  }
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
  const PictureFile reference = DecodeBytes(jpeg);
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
    const PictureFile decoded = DecodeBytes(c.bytes);
    ASSERT_TRUE(decoded.ok) << c.what << ": " << decoded.error;
    ASSERT_EQ(decoded.pixels.size(), c.pixels.size()) << c.what;
    EXPECT_LE(MeanDifference(decoded.pixels, c.pixels, 3, 3, 3), c.meanTolerance) << c.what;
  }
}

// libjpeg and libpng must not be called on after their error jumps.
TEST(LibraryCodecs, KeepRefusingRowsAfterAFailure) {
  for (const char* name : {"baseline.jpg", "rgb16.png"}) {
    const std::vector<uint8_t> bytes = FixtureBytes(name);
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
  const std::vector<uint8_t> jpeg = FixtureBytes("baseline.jpg");
  const std::vector<uint8_t> png = FixtureBytes("rgb16.png");
  const Case cases[] = {
      {CutTo(jpeg, jpeg.size() / 2), "cut short"},
      {CutTo(png, png.size() / 2), "cut short"},
      {CutTo(FixtureBytes("lossy.webp"), 200), "cut short"},
      {{}, "empty file"},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBytes(c.bytes).error, c.cause);
}

// Valid files of a layout relief does not read say so and name it, rather than calling the
// file damaged or cut short.
TEST(LibraryCodecs, NamesTheLayoutsItDoesNotRead) {
  std::vector<uint8_t> jpeg12 = FixtureBytes("baseline.jpg");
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
    const PictureFile decoded = DecodeBytes(c.bytes);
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
  const int64_t growth = MemoryToRead(FixtureBytes("tall_strip_g4.tif"), 100);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, 32 * kMegabyte);
}

// A GIF is its first frame, whatever logical screen its header claims around it: 19 x 13
// pixels on a screen of 65535 x 65535 come out as those 19 x 13, within a limit the screen
// would break.
TEST(LibraryCodecs, GifIsItsFrameNotItsScreen) {
  std::vector<uint8_t> bytes = FixtureBytes("rgb.gif");
  for (const size_t at : {6, 7, 8, 9}) bytes[at] = 0xff;
  ReadLimits limits;
  limits.maxPixels = 19 * 13;
  const PictureFile decoded = DecodeBytes(bytes, limits);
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
  const PictureFile bilevel = DecodeBytes(FixtureBytes("interlaced_bilevel.png"));
  ASSERT_TRUE(bilevel.ok) << bilevel.error;
  ASSERT_EQ(bilevel.info.width, 256);
  for (const auto& [x, y] : {std::pair{0, 0}, {8, 0}, {9, 8}, {255, 250}}) {
    const int want = (x / 8 + y / 8) % 2 == 1 ? 255 : 0;
    EXPECT_EQ(bilevel.pixels[(static_cast<size_t>(y) * 256 + x) * 3], want) << x << "," << y;
  }
  const PictureFile drawing = DecodeBytes(FixtureBytes("interlaced_drawing.png"));
  ASSERT_TRUE(drawing.ok) << drawing.error;
  ASSERT_EQ(drawing.info.width, 800);
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = drawing.pixels.data() + (static_cast<size_t>(y) * 800 + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(100, 50), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(300, 300), (std::vector<int>{200, 30, 30}));
  EXPECT_EQ(pixel(400, 50), (std::vector<int>{255, 255, 255}));
  const int64_t growth = MemoryToRead(FixtureBytes("flat_zstd.tif"), 16);
  ASSERT_GE(growth, 0);
  EXPECT_LT(growth, 32 * kMegabyte);
}

}  // namespace
