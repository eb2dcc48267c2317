// The readers and writers over the system's imaging component (Wine's, when the suite runs
// there): the committed pictures against what other decoders made of them, round trips
// through each encoder, and damaged files refused with a cause.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "relief/codecs/codec_openers.h"
#include "tests/support/picture_file.h"
#include "tests/support/png_file.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tiff_file.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Since unique_ptr calls its deleter only for a non-null pointer, fclose never receives the null
// that a failed fopen returns.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A file that can't be opened gives an empty File, which callers test before use.
File OpenFile(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode));
}

// A file of this test's own in the temporary folder, removed when done.
class ScratchFile {
 public:
  // Only builds the path; the file appears when a test writes it. The process id keeps test
  // processes running at the same time off each other's files, but two live objects with the same
  // name in one process would share a file. Declare it before any File on its path: locals are
  // destroyed in reverse order, so the stream closes first, and Windows won't normally remove a
  // file that is still open.
  explicit ScratchFile(const std::string& name)
      : path_((fs::temp_directory_path() /
               ("wic_" + std::to_string(GetCurrentProcessId()) + "_" + name))
                  .string()) {}
  ~ScratchFile() {
    // The error_code overload doesn't throw for a missing or locked file, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Every row of `path` through `open`; rows are read on a thread of their own, as the tool's
// pipeline does.
PictureFile DecodeFile(const std::string& path, OpenReader open = OpenWicReader,
                       const ReadLimits& limits = {}) {
  PictureFile result;
  File file = OpenFile(path, "rb");
  if (!file) {
    result.error = "cannot open " + path;
    return result;
  }
  // Declared after `file`, so the reader is destroyed before the stream it was opened on is
  // closed.
  std::unique_ptr<RowReader> reader = open(file.get(), limits, &result.error);
  if (!reader) return result;
  result.info = reader->Info();
  const size_t rowBytes = result.info.RowBytes();
  // One block for the whole picture, sized from what the reader reports; row y starts at byte
  // rowBytes * y.
  result.pixels.resize(rowBytes * static_cast<size_t>(result.info.height));
  // Joined at once, so the captured locals outlive the thread and nothing else touches them
  // meanwhile. What is exercised is a reader opened on one thread and read on another.
  std::thread([&] {
    for (int32_t y = 0; y < result.info.height; ++y) {
      // A failing row ends the thread before `ok` is set. The info and the rows read so far stay
      // in the result, with the cause in `error`.
      if (!reader->ReadRow(&result.pixels[rowBytes * static_cast<size_t>(y)], &result.error)) {
        return;
      }
    }
    result.ok = true;
  }).join();
  return result;
}

// Empty when `got`'s pixels match `want`'s; else where and how they differ. Lossless pictures
// must match byte for byte (the first three bytes of each pixel, and alpha when both have
// it). Lossy ones are held to the mean difference of their pixels' luma: decoders may upsample
// chroma differently, which moves a sharp edge's colours a long way, while a shift, a flip or
// a swap of red and blue moves the luma.
std::string Mismatch(const Bytes& got, int32_t gotChannels, const uint8_t* want,
                     int32_t wantChannels, int32_t width, int32_t height, bool lossy,
                     const char* what) {
  // Only the mean decides, with 2.0 still accepted; the largest difference is printed to help
  // judge a failure.
  if (lossy) {
    const LumaDifference luma = CompareLuma(got.data(), gotChannels, want, wantChannels,
                                            static_cast<size_t>(width) * height);
    std::printf("%s: luma differs by %.2f on average, %.1f at most\n", what, luma.mean,
                luma.largest);
    return luma.mean <= 2.0 ? "" : "luma differs by " + std::to_string(luma.mean) + " on average";
  }
  // With three channels against four, only the three colour bytes are compared, and the extra
  // alpha is passed over.
  const int compared = std::min(gotChannels, wantChannels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Both buffers must hold width * height pixels, since only the channel count differs between
      // the two offsets. In a picture 21 wide, pixel (2, 1) is number 23, so it starts at byte 69
      // with three channels and at byte 92 with four.
      const uint8_t* a = &got[(static_cast<size_t>(y) * width + x) * gotChannels];
      const uint8_t* b = &want[(static_cast<size_t>(y) * width + x) * wantChannels];
      for (int c = 0; c < compared; ++c) {
        if (a[c] != b[c]) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                 std::to_string(c) + ": " + std::to_string(a[c]) + ", wanted " +
                 std::to_string(b[c]);
        }
      }
    }
  }
  return "";
}

// An ICC profile states its own size in its first four bytes and carries "acsp" at 36.
bool LooksLikeProfile(const std::vector<uint8_t>& profile) {
  // 128 bytes is the fixed header of an ICC profile. The test also keeps the reads below, up to
  // byte 39, inside the vector, and makes an empty profile answer false.
  if (profile.size() < 128) return false;
  // The size is big-endian: bytes 0, 0, 2, 12 state 2 * 256 + 12 = 524. Widening to size_t first
  // keeps a top byte of 128 or more from being shifted into the sign bit of an int.
  const size_t stated = (size_t{profile[0]} << 24) | (size_t{profile[1]} << 16) |
                        (size_t{profile[2]} << 8) | profile[3];
  return stated == profile.size() && std::equal(profile.begin() + 36, profile.begin() + 40, "acsp");
}

// One picture and what its decoding must report. The name becomes part of the test's name, while
// the paths are relative to the fixture folder.
struct DecodeCase {
  const char* name;
  const char* fixture;
  // The committed PPM or PGM of the same pixels another decoder made, and the PGM of their
  // alpha, or null.
  const char* reference;
  const char* alpha;
  // The count the reader must report, which may differ from the reference's own.
  int32_t channels;
  bool lossy;
  // The EXIF orientation the reader must report, 1 being upright. It is only compared as a number;
  // nothing here turns the pixels by it.
  int32_t orientation;
  // Checked both ways: a profile that turns up where this is false is a fault too.
  bool profile;
  // What Wine's codecs are known to lack for this picture; the case is skipped there only.
  const char* wineLacks;
};

// Some references serve several files: the strip and tile TIFFs must both give the 21x17 pattern,
// and the lossless WebP the same pixels as the palette PNG. Lossy cases go through the luma
// comparison, the others must match exactly.
const DecodeCase kDecodeCases[] = {
    {"rgba_png", "rgba.png", "wic/references/rgba.ppm", "wic/references/rgba_alpha.pgm", 4, false,
     1, false, nullptr},
    {"grey_png", "grey.png", "wic/references/grey.ppm", nullptr, 3, false, 1, false, nullptr},
    {"grey_alpha_png", "grey_alpha.png", "wic/references/grey_alpha.ppm",
     "wic/references/grey_alpha_alpha.pgm", 4, false, 1, false, nullptr},
    {"deep_png", "wic/deep.png", "wic/references/deep.ppm", nullptr, 3, false, 1, false, nullptr},
    {"palette_png", "wic/palette.png", "wic/references/palette.ppm", nullptr, 3, false, 1, false,
     nullptr},
    {"palette_alpha_png", "wic/palette_alpha.png", "wic/references/palette_alpha.ppm",
     "wic/references/palette_alpha_alpha.pgm", 4, false, 1, false, nullptr},
    {"interlaced_png", "wic/interlaced.png", "wic/references/interlaced.ppm", nullptr, 3, false, 1,
     false, nullptr},
    {"icc_png", "wic/icc.png", "wic/references/icc.ppm", nullptr, 3, false, 1, true, nullptr},
    {"photo_jpg", "photo.jpg", "wic/references/photo_jpeg.ppm", nullptr, 3, true, 1, false,
     nullptr},
    {"progressive_jpg", "wic/progressive.jpg", "wic/references/progressive_jpeg.ppm", nullptr, 3,
     true, 1, false, nullptr},
    {"grey_jpg", "wic/grey.jpg", "wic/references/grey_jpeg.pgm", nullptr, 3, true, 1, false,
     nullptr},
    {"cmyk_jpg", "wic/cmyk.jpg", "wic/references/cmyk_jpeg.ppm", nullptr, 3, true, 1, false,
     nullptr},
    {"rotated_jpg", "wic/rotated.jpg", "wic/references/rotated_jpeg.ppm", nullptr, 3, true, 6,
     false, nullptr},
    {"icc_jpg", "wic/icc.jpg", "wic/references/icc_jpeg.ppm", nullptr, 3, true, 1, true,
     "ICC profiles in JPEG files"},
    {"strips_tif", "wic/strips.tif", "wic/pattern21x17.ppm", nullptr, 3, false, 1, false, nullptr},
    {"tiles_tif", "wic/tiles.tif", "wic/pattern21x17.ppm", nullptr, 3, false, 1, false, nullptr},
    {"rotated_tif", "wic/rotated.tif", "wic/pattern6x4.ppm", nullptr, 3, false, 6, false, nullptr},
    {"first_frame_gif", "wic/frames.gif", "wic/pattern5x4.ppm", nullptr, 3, false, 1, false,
     nullptr},
    {"lossless_webp", "wic/lossless.webp", "wic/references/palette.ppm", nullptr, 3, false, 1,
     false, "a WebP decoder"},
};

// GoogleTest finds this by argument-dependent lookup and prints the fixture's path in its messages
// instead of the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.fixture;
}

class WicDecodeTest : public testing::TestWithParam<DecodeCase> {};

// What is wrong with the decoding of `c`, or empty.
std::string DecodeFault(const DecodeCase& c) {
  // The checks run from coarse to fine and the first fault is returned. The size has to be settled
  // before Mismatch, which walks both buffers with one width and height.
  const PictureFile got = DecodeFile(FixturePath(c.fixture));
  if (!got.ok) return "refused: " + got.error;
  // An empty second path stands for a reference without alpha.
  const PictureFile want =
      ReadReferencePicture(FixturePath(c.reference), c.alpha ? FixturePath(c.alpha) : "");
  if (!want.ok) return want.error;
  if (got.info.width != want.info.width || got.info.height != want.info.height ||
      got.info.channels != c.channels) {
    return "decoded as " + std::to_string(got.info.width) + "x" + std::to_string(got.info.height) +
           "x" + std::to_string(got.info.channels);
  }
  if (got.info.orientation != c.orientation) {
    return "orientation " + std::to_string(got.info.orientation) + ", wanted " +
           std::to_string(c.orientation);
  }
  if (LooksLikeProfile(got.info.iccProfile) != c.profile) {
    return c.profile ? "no ICC profile" : "an unexpected ICC profile";
  }
  return Mismatch(got.pixels, got.info.channels, want.pixels.data(), want.info.channels,
                  want.info.width, want.info.height, c.lossy, c.fixture);
}

// The case is decoded on Wine as well, and skipped only if it then fails and a known lack is
// listed. A Wine that has gained the feature is therefore held to the reference like any other
// system.
TEST_P(WicDecodeTest, MatchesTheReference) {
  const DecodeCase& c = GetParam();
  const std::string fault = DecodeFault(c);
  if (!fault.empty() && c.wineLacks != nullptr && UnderWine()) {
    GTEST_SKIP() << "Wine's imaging component lacks " << c.wineLacks << " (" << fault << ")";
  }
  EXPECT_EQ(fault, "") << c.fixture;
}

// Each table row becomes a test of its own, named by its `name` field. GoogleTest wants unique
// names made of letters, digits and underscores, so the fixture paths with their slashes and dots
// wouldn't do.
INSTANTIATE_TEST_SUITE_P(Fixtures, WicDecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                           return std::string(info.param.name);
                         });

// The limit is inclusive: the 35 pixels of a 7x5 picture are refused at 34 and accepted at 35.
TEST(WicReaderTest, RefusesPicturesBeyondTheLimitsBeforeDecoding) {
  const PictureFile tooLarge =
      DecodeFile(FixturePath("rgba.png"), OpenWicReader, ReadLimits{7 * 5 - 1});
  EXPECT_FALSE(tooLarge.ok);
  EXPECT_EQ(tooLarge.error, "too large: 7x5 pixels, beyond the limit of 34 pixels");
  EXPECT_TRUE(DecodeFile(FixturePath("rgba.png"), OpenWicReader, ReadLimits{7 * 5}).ok);
  // Their headers are about all there is of them.
  for (const char* name : {"wic/huge_header.png", "wic/huge_header.jpg"}) {
    // 60000 * 60000 is 3,600,000,000, more than a signed 32-bit integer holds, so the check behind
    // this message has to multiply in a wider type. The limit, 1 << 26, is the 67108864 in the
    // text.
    EXPECT_EQ(DecodeFile(FixturePath(name), OpenWicReader, ReadLimits{1 << 26}).error,
              "too large: 60000x60000 pixels, beyond the limit of 67108864 pixels")
        << name;
  }
  // Past the side every reader keeps to, with no limit of the caller's.
  ScratchFile wide("wide.png");
  // The PNG signature, then an IHDR chunk that breaks off after bit depth and colour type, 26
  // bytes in all. The width bytes 1, 0, 0, 1 are 2^24 + 1 = 16777217 and the height is 1, so the
  // side is what gets refused, not the pixel count.
  const Bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',
                        'H',  'D', 'R', 1,   0,    0,    1,    0,    0, 0, 1, 8,  2};
  File file = OpenFile(wide.Path(), "wb");
  ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), file.get()), header.size());
  // Closing flushes the buffered bytes, without which the decoder below could find an empty file.
  file.reset();
  EXPECT_EQ(DecodeFile(wide.Path()).error, "too large: 16777217x1 pixels");
}

// Each file is decoded through OpenWicReader, the default of DecodeFile, and again through
// OpenRowReader. Byte-equal pixels are what is checked, for one file in each of four formats.
TEST(WicReaderTest, RowReaderSendsTheSystemsFormatsToIt) {
  for (const char* name : {"rgba.png", "photo.jpg", "wic/strips.tif", "wic/frames.gif"}) {
    const PictureFile direct = DecodeFile(FixturePath(name));
    const PictureFile chosen = DecodeFile(FixturePath(name), OpenRowReader);
    ASSERT_TRUE(chosen.ok) << name << ": " << chosen.error;
    EXPECT_EQ(chosen.pixels, direct.pixels) << name;
  }
}

// A recipe for a damaged file: cut to `keep` bytes, then shorten by `drop`, then overwrite one
// byte. The offset in `corruptAt` thus counts within what is left after both cuts.
struct DamagedCase {
  const char* name;
  const char* fixture;  // null: 64 bytes of text
  size_t keep;          // leading bytes kept
  size_t drop;          // then trailing bytes dropped
  long corruptAt;       // a byte turned to 0x55, or -1
  // Text the error must contain; an empty string accepts any cause, as long as there is one.
  const char* cause;
  // A verb phrase that completes "Wine's imaging component ...", unlike the noun phrase in
  // DecodeCase.
  const char* wineLacks;
};

// As `keep` it exceeds any real file size, so taking the smaller of the two keeps the whole file.
constexpr size_t kAll = SIZE_MAX;

// The offsets follow the formats. In a PNG the signature takes 8 bytes and the IHDR length, type,
// width and height 16 more, so byte 24 is the bit depth, and 0x55 = 85 is no legal depth. The
// header's data ends at byte 28, so byte 30 lies in its checksum. Keeping 20 bytes stops right
// after the width. A JPEG opens with FF D8 FF, so byte 3 is the code of the first marker after the
// start of the image.
const DamagedCase kDamagedCases[] = {
    {"empty", "rgba.png", 0, 0, -1, "", nullptr},
    {"text", nullptr, kAll, 0, -1, "not a picture this system can decode", nullptr},
    {"png_signature_only", "rgba.png", 8, 0, -1, "damaged or cut short", nullptr},
    // A PNG cut inside a chunk is refused before WIC sees it, as cut short.
    {"png_cut_in_header", "rgba.png", 20, 0, -1, "cut short", nullptr},
    {"png_cut_in_pixels", "rgba.png", kAll, 20, -1, "cut short", nullptr},
    {"png_bad_bit_depth", "rgba.png", kAll, 0, 24, "damaged or cut short", nullptr},
    {"png_header_checksum", "rgba.png", kAll, 0, 30, "damaged or cut short",
     "checks no PNG chunk checksums"},
    {"interlaced_png_cut", "wic/interlaced.png", kAll, 40, -1, "cut short", nullptr},
    {"jpeg_cut_in_header", "photo.jpg", 120, 0, -1, "damaged or cut short", nullptr},
    {"jpeg_cut_in_scan", "photo.jpg", kAll, 200, -1, "damaged or cut short", nullptr},
    {"progressive_jpeg_cut", "wic/progressive.jpg", kAll, 300, -1, "damaged or cut short", nullptr},
    {"jpeg_bad_marker", "photo.jpg", kAll, 0, 3, "damaged or cut short", nullptr},
    {"tiff_cut_short", "wic/strips.tif", 100, 0, -1, "damaged or cut short", nullptr},
    {"tiff_tiles_cut", "wic/tiles.tif", 900, 0, -1, "damaged or cut short", nullptr},
    {"gif_cut_short", "wic/frames.gif", 40, 0, -1, "damaged or cut short", nullptr},
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
  *out << c.name;
}

class WicDamagedTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(WicDamagedTest, IsRefusedWithACause) {
  const DamagedCase& c = GetParam();
  Bytes bytes = c.fixture == nullptr ? Bytes(64, 'x') : ReadBytes(FixturePath(c.fixture));
  // The smaller value is taken both times so that neither step goes wrong on a short file: `keep`
  // can't lengthen it with zeros, and `drop` can't take the unsigned size below zero, where it
  // would wrap to a huge one.
  bytes.resize(std::min(bytes.size(), c.keep));
  bytes.resize(bytes.size() - std::min(bytes.size(), c.drop));
  // at() throws if a table offset lies beyond the bytes that are left, so a wrong entry can't
  // write out of bounds.
  if (c.corruptAt >= 0) bytes.at(static_cast<size_t>(c.corruptAt)) = 0x55;
  ScratchFile input(std::string(c.name) + ".bin");
  WriteBytes(input.Path(), bytes);

  const PictureFile got = DecodeFile(input.Path());
  // The skip needs a successful decode. If Wine does refuse the file, the cause is checked below
  // as on Windows.
  if (got.ok && c.wineLacks != nullptr && UnderWine()) {
    GTEST_SKIP() << "Wine's imaging component " << c.wineLacks;
  }
  EXPECT_FALSE(got.ok) << c.name << " decoded";
  EXPECT_NE(got.error, "") << c.name;
  // Searching for an empty cause finds it at position 0, so for such a case the check for a
  // non-empty error above does the work.
  EXPECT_NE(got.error.find(c.cause), std::string::npos) << c.name << ": " << got.error;
}

INSTANTIATE_TEST_SUITE_P(Files, WicDamagedTest, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

// A smooth picture with an alpha ramp: small enough to compare whole, smooth enough for JPEG.
ImageInfo SmoothInfo(int32_t channels) {
  // Neither 23 nor 11 is a multiple of 8, so JPEG's 8x8 blocks overhang the right and bottom edges
  // and the encoder has to fill them. The orientation is left at its default.
  ImageInfo info;
  info.width = 23;
  info.height = 11;
  info.channels = channels;
  return info;
}
Bytes SmoothPixels(const ImageInfo& info) {
  Bytes pixels(info.RowBytes() * static_cast<size_t>(info.height));
  for (int32_t y = 0; y < info.height; ++y) {
    for (int32_t x = 0; x < info.width; ++x) {
      uint8_t* pixel = &pixels[(static_cast<size_t>(y) * info.width + x) * info.channels];
      // The colour formulas stay within a byte over 23x11 pixels, so no wrap puts a hard edge into
      // the picture: the first reaches at most 8 * 22 + 4 * 10 = 216, the second falls no lower
      // than 140, and the third ends at 186.
      pixel[0] = static_cast<uint8_t>(8 * x + 4 * y);
      pixel[1] = static_cast<uint8_t>(200 - 6 * y);
      pixel[2] = static_cast<uint8_t>(100 + 3 * x + 2 * y);
      // Alpha does wrap: at (4, 2) it is 160 + 142 = 302, stored as 46. That is harmless, as the
      // lossy format drops alpha and the others must keep it exactly.
      if (info.channels == 4) pixel[3] = static_cast<uint8_t>((x * 40 + y * 71) % 256);
    }
  }
  return pixels;
}

// Writes `pixels` to `path`, the rows from a thread of their own; the cause when that fails.
std::string EncodeFile(const std::string& path, ImageFormat format, const ImageInfo& info,
                       const Bytes& pixels, const WriteOptions& options = {}) {
  // The stream closes when the function returns, so callers can open the finished file straight
  // away.
  File file = OpenFile(path, "wb");
  if (!file) return "cannot create " + path;
  std::string error;
  // Declared after `file`, so the writer goes first and never outlives its stream.
  std::unique_ptr<RowWriter> writer = OpenRowWriter(file.get(), format, info, options, &error);
  if (!writer) return error;
  // Shared with the thread and read after the join. A refused row clears it, which ends the loop
  // and skips Finish, so `error` still holds the cause of that row.
  bool written = true;
  std::thread([&] {
    for (int32_t y = 0; y < info.height && written; ++y) {
      written = writer->WriteRow(&pixels[info.RowBytes() * static_cast<size_t>(y)], &error);
    }
    written = written && writer->Finish(&error);
  }).join();
  return written ? "" : error;
}

// `channels` is what the writer is given and `readChannels` what the reader must report; they
// differ where the format can't hold alpha.
struct RoundTripCase {
  const char* name;
  ImageFormat format;
  int32_t channels;
  int32_t readChannels;
  bool lossy;
};

const RoundTripCase kRoundTrips[] = {
    {"png", ImageFormat::Png, 3, 3, false},   {"png_alpha", ImageFormat::Png, 4, 4, false},
    {"tiff", ImageFormat::Tiff, 3, 3, false}, {"tiff_alpha", ImageFormat::Tiff, 4, 4, false},
    {"jpeg", ImageFormat::Jpeg, 3, 3, true},  {"jpeg_drops_alpha", ImageFormat::Jpeg, 4, 3, true},
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
  *out << c.name;
}

class WicRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// Rows go through OpenRowWriter to a file and come back through OpenRowReader, to be compared with
// the pixels held in memory. No reference file or second decoder is involved.
TEST_P(WicRoundTripTest, ReadsBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  const ImageInfo info = SmoothInfo(c.channels);
  const Bytes pixels = SmoothPixels(info);
  ScratchFile output(std::string(c.name) + ".out");
  // Fatal, because there would be nothing to read back.
  ASSERT_EQ(EncodeFile(output.Path(), c.format, info, pixels), "");

  const PictureFile back = DecodeFile(output.Path(), OpenRowReader);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.info.width, info.width);
  EXPECT_EQ(back.info.height, info.height);
  EXPECT_EQ(back.info.channels, c.readChannels);
  EXPECT_EQ(back.info.orientation, 1);
  // The two channel counts are passed separately, so the JPEG written from four channels and read
  // back as three can still be compared.
  EXPECT_EQ(Mismatch(back.pixels, back.info.channels, pixels.data(), info.channels, info.width,
                     info.height, c.lossy, c.name),
            "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WicRoundTripTest, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(info.param.name);
                         });

// Both files hold the same pixels, so the quality alone, 10 against 95, has to account for the
// difference in size.
TEST(WicWriterTest, JpegQualityReachesTheEncoder) {
  const ImageInfo info = SmoothInfo(3);
  const Bytes pixels = SmoothPixels(info);
  ScratchFile rough("rough.jpg");
  ScratchFile fine("fine.jpg");
  ASSERT_EQ(EncodeFile(rough.Path(), ImageFormat::Jpeg, info, pixels, WriteOptions{10}), "");
  ASSERT_EQ(EncodeFile(fine.Path(), ImageFormat::Jpeg, info, pixels, WriteOptions{95}), "");
  // Equal sizes excuse only Wine; elsewhere they fail the comparison below. On Wine too, a rougher
  // file that came out larger would fail.
  if (fs::file_size(rough.Path()) == fs::file_size(fine.Path()) && UnderWine()) {
    GTEST_SKIP() << "Wine's JPEG encoder ignores its ImageQuality option";
  }
  EXPECT_LT(fs::file_size(rough.Path()), fs::file_size(fine.Path()));
}

// A plain white picture shrinks far under any TIFF compression, so a quarter of the raw pixel
// bytes is a generous bound, while uncompressed rows alone would take all of them.
TEST(WicWriterTest, TiffIsCompressed) {
  ImageInfo info;
  info.width = 64;
  info.height = 64;
  const Bytes white(info.RowBytes() * 64, 0xff);
  ScratchFile output("white.tif");
  ASSERT_EQ(EncodeFile(output.Path(), ImageFormat::Tiff, info, white), "");
  // A file larger than its raw pixels shows that nothing was compressed. Only then, and only on
  // Wine, is the test skipped.
  if (fs::file_size(output.Path()) > white.size() && UnderWine()) {
    GTEST_SKIP() << "Wine's TIFF encoder ignores its TiffCompressionMethod option";
  }
  EXPECT_LT(fs::file_size(output.Path()), white.size() / 4);
}

// The profile travels inside `source.info`: the reader fills it in and the same structure is
// handed to each writer.
TEST(WicWriterTest, EmbedsTheProfile) {
  const PictureFile source = DecodeFile(FixturePath("wic/icc.png"));
  ASSERT_TRUE(source.ok) << source.error;
  ASSERT_TRUE(LooksLikeProfile(source.info.iccProfile));
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff}) {
    // Destroyed at the end of each pass, so the formats can take turns with one path.
    ScratchFile output("profile.out");
    ASSERT_EQ(EncodeFile(output.Path(), format, source.info, source.pixels), "");
    const PictureFile back = DecodeFile(output.Path());
    ASSERT_TRUE(back.ok) << back.error;
    // Only a missing profile is excused; one that comes back altered fails on Wine too. The skip
    // returns from the whole test, so the formats after it are not tried.
    if (back.info.iccProfile.empty() && UnderWine()) {
      GTEST_SKIP() << "Wine's encoders store no ICC profile (SetColorContexts is a stub there)";
    }
    EXPECT_EQ(back.info.iccProfile, source.info.iccProfile) << static_cast<int>(format);
  }
}

TEST(WicWriterTest, WebpNeedsAnEncoderOfTheSystem) {
  const ImageInfo info = SmoothInfo(3);
  ScratchFile output("smooth.webp");
  const std::string error = EncodeFile(output.Path(), ImageFormat::Webp, info, SmoothPixels(info));
  // The skip depends on the exact message, on any system; any other error fails the test.
  if (error == "this system has no WebP encoder") {
    GTEST_SKIP() << "this system has no WebP encoder; the writer says so";
  }
  EXPECT_EQ(error, "");
}

// The two refusals must leave the writer usable: after the early Finish it still takes the other
// rows, and after the surplus row Finish still succeeds.
TEST(WicWriterTest, TakesNeitherTooFewRowsNorTooMany) {
  const ImageInfo info = SmoothInfo(3);
  const Bytes pixels = SmoothPixels(info);
  ScratchFile output("short.png");
  File file = OpenFile(output.Path(), "wb");
  ASSERT_TRUE(file);
  std::string error;
  std::unique_ptr<RowWriter> writer = OpenRowWriter(file.get(), ImageFormat::Png, info, {}, &error);
  ASSERT_TRUE(writer) << error;
  ASSERT_TRUE(writer->WriteRow(pixels.data(), &error)) << error;
  EXPECT_FALSE(writer->Finish(&error));
  EXPECT_EQ(error, "only 1 of the picture's 11 rows were given");
  // Rows 1 to 10; row 0 went in before the early Finish, so this completes the 11.
  for (int32_t y = 1; y < info.height; ++y) {
    ASSERT_TRUE(writer->WriteRow(&pixels[info.RowBytes() * static_cast<size_t>(y)], &error));
  }
  EXPECT_FALSE(writer->WriteRow(pixels.data(), &error));
  EXPECT_EQ(error, "more rows than the picture has");
  EXPECT_TRUE(writer->Finish(&error)) << error;
}

TEST(WicWriterTest, ReportsWhyTheFileTookNoBytes) {
  const ImageInfo info = SmoothInfo(3);
  const Bytes pixels = SmoothPixels(info);
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff}) {
    ScratchFile output("readonly.out");
    // Opening for reading fails on a missing file, so an empty one is made first. The stream then
    // opens but takes no writes.
    WriteBytes(output.Path(), Bytes{});
    File file = OpenFile(output.Path(), "rb");
    ASSERT_TRUE(file);
    std::string error;
    // The failure may surface at any stage: here, in a row, or only in Finish if the bytes are
    // held back until then. Every stage has to leave its cause in `error`, so a null writer is no
    // failure of the test.
    std::unique_ptr<RowWriter> writer = OpenRowWriter(file.get(), format, info, {}, &error);
    for (int32_t y = 0; writer && y < info.height; ++y) {
      if (!writer->WriteRow(&pixels[info.RowBytes() * static_cast<size_t>(y)], &error)) {
        // Dropping the writer ends the loop by its condition and skips Finish, so the row's error
        // is the one examined.
        writer.reset();
      }
    }
    // Clearing after a success keeps leftover text from passing the check below.
    if (writer && writer->Finish(&error)) error.clear();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(error.rfind("cannot write: ", 0), 0u) << static_cast<int>(format) << ": " << error;
  }
}

// `bytes` decoded from a file of their own.
PictureFile DecodeBytes(const Bytes& bytes, const std::string& name) {
  // `name` only tells the temporary file apart. It can go on return, as the rows have been read
  // into the result by then.
  ScratchFile input(name);
  WriteBytes(input.Path(), bytes);
  return DecodeFile(input.Path());
}

// The orientation comes from the file's own EXIF bytes, whatever the system's metadata
// readers make of them.
TEST(WicReaderTest, ReadsTheOrientationFromTheFilesOwnExif) {
  // rgba.png with an eXIf chunk after its header: a little-endian block saying 8.
  std::vector<PngChunk> chunks = PngChunks(ReadBytes(FixturePath("rgba.png")));
  // The block in order: "II" and 42 for little-endian TIFF, the directory at offset 8, one entry,
  // tag 0x0112 (orientation), type 3 (a 16-bit number), count 1, value 8, and no further
  // directory.
  const PngChunk exif = {"eXIf", {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                  0,   1,   0,  0, 0, 8, 0, 0, 0, 0, 0,    0,    0}};
  // A PNG's first chunk must be IHDR, so index 1 is the earliest place for another.
  chunks.insert(chunks.begin() + 1, exif);
  // The same chunk after the pixels, where ImageMagick writes it.
  std::vector<PngChunk> after = PngChunks(ReadBytes(FixturePath("rgba.png")));
  // The last chunk is IEND, which has to stay last, so the new one goes just before it.
  after.insert(after.end() - 1, exif);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t orientation;
    const char* wineLacks;
  };
  const Case cases[] = {
      {"JPEG APP1", ReadBytes(FixturePath("wic/rotated.jpg")), 6, nullptr},
      {"TIFF tag", ReadBytes(FixturePath("wic/rotated.tif")), 6, nullptr},
      {"PNG eXIf", PngOf(chunks), 8, nullptr},
      {"PNG eXIf after the pixels", PngOf(after), 8, nullptr},
      {"WebP EXIF", ReadBytes(FixturePath("codecs/exif3.webp")), 3, "a WebP decoder"},
  };
  for (const Case& c : cases) {
    const PictureFile got = DecodeBytes(c.bytes, "orientation.bin");
    // Moves on to the next case instead of skipping, so the other formats still count on Wine.
    if (!got.ok && c.wineLacks != nullptr && UnderWine()) continue;
    ASSERT_TRUE(got.ok) << c.name << ": " << got.error;
    EXPECT_EQ(got.info.orientation, c.orientation) << c.name;
  }
}

// 16-bit samples are taken as the decoder gives them and rounded to 8 bits, as every reader
// rounds them, whatever order the file stores them in.
TEST(WicReaderTest, RoundsSixteenBitSamples) {
  // Scaling 65535 to 255 divides by 257 and rounds to nearest. The values tell shortcuts apart:
  // 0x00ff / 257 is 0.99 and gives 1, where taking the high byte would give 0; 0x7f80 / 257 is
  // just over 127, where adding 0x80 and then taking the high byte would give 128.
  const std::vector<uint16_t> samples = {0x00ff, 0x7f80, 0x8080, 0xfe7f, 0xff00, 0xffff};
  const Bytes rounded = {1, 127, 128, 254, 254, 255};
  const uint32_t width = static_cast<uint32_t>(samples.size());
  // The samples as one RGB row of two pixels and as one grey row, in either byte order.
  const auto stored = [&](bool bigEndian) {
    Bytes bytes;
    for (const uint16_t sample : samples) {
      const uint8_t high = static_cast<uint8_t>(sample >> 8);
      const uint8_t low = static_cast<uint8_t>(sample);
      // 0x7f80 is stored as 7f 80 in big-endian order and as 80 7f in little-endian.
      bytes.insert(bytes.end(), {bigEndian ? high : low, bigEndian ? low : high});
    }
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool grey;
  };
  std::vector<Case> cases = {{"16-bit grey PNG", Grey16Png(samples), true}};
  for (const bool bigEndian : {false, true}) {
    for (const bool grey : {false, true}) {
      TiffFile tiff;
      tiff.bigEndian = bigEndian;
      // The same 12 bytes serve as six grey pixels or, at three samples each, as 6 / 3 = 2 RGB
      // pixels.
      tiff.tags = grey ? PictureTags(width, 1, 1, 16, 1) : PictureTags(width / 3, 1, 3, 16, 2);
      tiff.strip = stored(bigEndian);
      cases.push_back({bigEndian ? "big-endian TIFF" : "little-endian TIFF", tiff.Bytes(), grey});
    }
  }
  for (const Case& c : cases) {
    const PictureFile got = DecodeBytes(c.bytes, "deep.bin");
    ASSERT_TRUE(got.ok) << c.name << ": " << got.error;
    // Grey files must come out with three channels too.
    ASSERT_EQ(got.info.channels, 3) << c.name;
    Bytes want;
    for (const uint8_t value : rounded) {
      // A grey sample is expected in all three channels, so that row is 18 bytes long; an RGB
      // sample is one channel, which makes 6.
      want.insert(want.end(), c.grey ? 3 : 1, value);
    }
    EXPECT_EQ(got.pixels, want) << c.name << (c.grey ? ", grey" : ", RGB");
  }
}

// Damage that sends some systems' decoders into a loop, a fault or a huge allocation is
// refused before the system's component sees the file.
TEST(WicReaderTest, RefusesDamageThatHarmsTheSystemsDecoders) {
  TiffFile loop;
  loop.tags = PictureTags(5, 3, 3, 8, 2);
  // 5 * 3 pixels of three bytes make 45, so the strip is complete and the directory that points to
  // itself is the only damage.
  loop.strip.assign(45, 90);
  loop.nextIfd = TiffFile::kLoopToItself;
  std::vector<PngChunk> chunks = PngChunks(ReadBytes(FixturePath("rgba.png")));
  chunks.insert(chunks.begin() + 1, {"tEXt", {'a', 0, 'b'}});
  Bytes longChunk = PngOf(chunks);
  // The offset is the 8-byte signature plus the IHDR chunk of 4 + 4 + 13 + 4 = 25 bytes.
  // 1500000000 is below the 2^31 - 1 that PNG allows for a length, so it is wrong only because the
  // file is shorter.
  PutBig32(&longChunk, 33, 1500000000);  // the tEXt chunk's length, after the IHDR chunk
  struct Case {
    const char* name;
    Bytes bytes;
    const char* cause;
  };
  const Case cases[] = {
      {"TIFF of looping IFDs", loop.Bytes(), "damaged: the TIFF's chain of directories"},
      {"PNG chunk of 1.5 GB", longChunk, "cut short: a PNG chunk is longer"},
  };
  for (const Case& c : cases) {
    const PictureFile got = DecodeBytes(c.bytes, "harm.bin");
    EXPECT_FALSE(got.ok) << c.name;
    EXPECT_EQ(got.error.rfind(c.cause, 0), 0u) << c.name << ": " << got.error;
  }
}

// A GIF with no colour table at all: Wine's decoder reads through a null palette. A fault
// inside the system's component refuses the file with one line, as any damage does.
TEST(WicReaderTest, AFaultInsideTheSystemsComponentRefusesTheFile) {
  // The flag byte of the screen descriptor and that of the image descriptor are both 0, which says
  // there is neither a global nor a local colour table. The rest is a well-formed 2x2 image with
  // one block of data.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0,    0,    0, ',', 0,
                     0,   0,   0,   2,   0,   2,   0, 0, 2, 2, 0x84, 0x51, 0, ';'};
  const PictureFile got = DecodeBytes(gif, "no_palette.gif");
  if (got.ok) return;  // a system whose decoder copes
  EXPECT_NE(got.error, "");
  // The exact wording is tied to Wine; another system may refuse the file for a reason of its own.
  if (UnderWine()) {
    EXPECT_NE(got.error.find("its imaging component failed on it"), std::string::npos) << got.error;
  }
  // The tool: one line naming the file, status 1, no output left behind.
  const fs::path folder =
      fs::temp_directory_path() / ("wic_fault_" + std::to_string(GetCurrentProcessId()));
  // From here on the checks are non-fatal, so the folder is removed at the end even when one of
  // them fails.
  fs::create_directories(folder);
  WriteBytes((folder / "no_palette.gif").string(), gif);
  // The folder is passed along and both names are relative, which is why the message is expected
  // to begin with the bare file name.
  const ProcessResult run =
      RunProcess(ReliefPath(), {"no_palette.gif", "out.png"}, folder.string());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind("relief: no_palette.gif: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // The single entry is the input itself, so neither out.png nor any temporary file may remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
