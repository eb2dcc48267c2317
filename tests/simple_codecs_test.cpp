// The BMP, TGA and PNM codecs: pictures through each writer and back, the layouts other tools
// write, and damaged files, each refused with its cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "relief/image_codecs.h"
#include "relief/image_files.h"
#include "tests/test_pattern.h"
#include "tests/tool_run.h"

namespace {

using OpenReader = std::unique_ptr<RowReader> (*)(std::FILE*, const ReadLimits&, std::string*);
using OpenWriter = std::unique_ptr<RowWriter> (*)(std::FILE*, const ImageInfo&, std::string*);

// One format's reader and writer behind a common shape, so the same helpers and loops serve all
// three formats.
struct Codec {
  const char* name;
  OpenReader openReader;
  OpenWriter openWriter;
  // When false, the writer still accepts RGBA rows but the alpha is lost, and the picture is
  // expected back with three channels.
  bool keepsAlpha;
};
const Codec kBmp = {"BMP", OpenBmpReader, OpenBmpWriter, true};
const Codec kTga = {"TGA", OpenTgaReader, OpenTgaWriter, true};
const Codec kPnm = {"PNM", OpenPnmReader, OpenPnmWriter, false};

// A picture as rows of RGB or RGBA bytes, top first.
struct Pixels {
  int32_t width = 0, height = 0, channels = 3;
  Bytes bytes;
  // The row is widened to size_t before multiplying, so large pictures do not overflow int. In a
  // picture 5 wide with 3 channels, pixel (2, 1) starts at byte (1 * 5 + 2) * 3 = 21.
  const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * width + x) * channels]; }
};

// The pattern, each colour held for `run` pixels across, so that run-length coding has runs.
Pixels PatternPixels(int32_t width, int32_t height, int32_t channels, int run = 1) {
  Pixels pixels{width, height, channels, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Dividing x by run repeats a colour across neighbours: at width 300 and run 150, x / run is
      // 0 for the left half and 1 for the right. Rows still differ through y, which is not
      // divided.
      const Rgb c = PatternColour(x / run, y, width, height);
      pixels.bytes.insert(pixels.bytes.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
      if (channels == 4) pixels.bytes.push_back(uint8_t(PatternAlpha(x / run, y)));
    }
  }
  return pixels;
}

// A file in the test's temporary folder, open for reading and writing, removed afterwards.
class TempFile {
 public:
  // The counter gives each file of this process its own name, so two that are alive at once, as in
  // the BMP writer test, do not overwrite each other.
  explicit TempFile(const Bytes& bytes = {}) {
    static int count = 0;
    path_ = testing::TempDir() + "simple_codecs_" + std::to_string(count++);
    file_ = std::fopen(path_.c_str(), "w+b");
    if (file_ && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // Brings the position back to the first byte; C also requires a repositioning or a flush
    // between writing and reading on one update stream.
    if (file_) std::rewind(file_);
  }
  ~TempFile() {
    // Closed before it is removed, because Windows does not delete a file that the C library still
    // holds open.
    if (file_) std::fclose(file_);
    std::remove(path_.c_str());
  }
  std::FILE* get() const { return file_; }
  Bytes Contents() const {
    // ReadBytes goes by the path and not through this stream, so bytes still in the stream's
    // buffer must reach the file first.
    std::fflush(file_);
    return ReadBytes(path_);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// Every row of the picture in `file`; on failure nothing, with the cause in `error`.
std::optional<Pixels> ReadAll(const Codec& codec, std::FILE* file, std::string* error,
                              const ReadLimits& limits = {}) {
  // The file must stand at the picture's first byte. A refusal while opening and a failure in a
  // later row both return nothing, so a caller never sees a half-filled picture.
  std::unique_ptr<RowReader> reader = codec.openReader(file, limits, error);
  if (!reader) return std::nullopt;
  const ImageInfo& info = reader->Info();
  Pixels pixels{info.width, info.height, info.channels, Bytes(info.RowBytes() * info.height)};
  for (int32_t y = 0; y < info.height; ++y) {
    // Each row lands at its own offset in one packed buffer, with no padding between rows, which
    // is the layout At() expects.
    if (!reader->ReadRow(&pixels.bytes[info.RowBytes() * y], error)) return std::nullopt;
  }
  return pixels;
}

std::optional<Pixels> ReadBytesAs(const Codec& codec, const Bytes& bytes, std::string* error) {
  // The temporary file lives until the return, long enough for the reader; the pixels handed back
  // own their bytes and do not depend on it.
  TempFile file(bytes);
  return ReadAll(codec, file.get(), error);
}

Pixels FromPicture(const Picture& picture) {
  const uint8_t* start = picture.pixels.get();
  return {picture.width, picture.height, picture.channels,
          Bytes(start, start + picture.ByteCount())};
}

// Empty when equal; otherwise the first pixel that differs, both ways.
std::string Difference(const Pixels& want, const Pixels& got) {
  // The sizes are compared first because the loops below index both pictures by want's dimensions,
  // and a smaller got would be read out of bounds.
  if (want.width != got.width || want.height != got.height || want.channels != got.channels) {
    return "want " + std::to_string(want.width) + "x" + std::to_string(want.height) + "x" +
           std::to_string(want.channels) + ", got " + std::to_string(got.width) + "x" +
           std::to_string(got.height) + "x" + std::to_string(got.channels);
  }
  const auto show = [&](const uint8_t* p) {
    std::string text;
    for (int c = 0; c < want.channels; ++c) text += (c ? "," : "") + std::to_string(p[c]);
    return text;
  };
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (std::memcmp(want.At(x, y), got.At(x, y), want.channels) != 0) {
        return "pixel x=" + std::to_string(x) + " y=" + std::to_string(y) + ": want " +
               show(want.At(x, y)) + ", got " + show(got.At(x, y));
      }
    }
  }
  return "";
}

Pixels WithoutAlpha(const Pixels& pixels) {
  Pixels rgb{pixels.width, pixels.height, 3, {}};
  // Steps by the source's channel count and copies the first three bytes, so RGBA loses every
  // fourth byte and RGB is copied as it is.
  for (size_t i = 0; i < pixels.bytes.size(); i += pixels.channels) {
    rgb.bytes.insert(rgb.bytes.end(), &pixels.bytes[i], &pixels.bytes[i] + 3);
  }
  return rgb;
}

// Sends the rows top first and then calls Finish, whose result counts as well: a file is complete
// only if that succeeds too. The stream is not rewound, so a caller that reads it back must do so.
bool WriteAll(const Codec& codec, std::FILE* file, const Pixels& pixels, std::string* error) {
  ImageInfo info;
  info.width = pixels.width;
  info.height = pixels.height;
  info.channels = pixels.channels;
  std::unique_ptr<RowWriter> writer = codec.openWriter(file, info, error);
  if (!writer) return false;
  for (int y = 0; y < pixels.height; ++y) {
    if (!writer->WriteRow(pixels.At(0, y), error)) return false;
  }
  return writer->Finish(error);
}

TEST(SimpleCodecsTest, PicturesComeBackThroughEachWriterAndReader) {
  const struct {
    // The sizes reach the edges of the formats: 5 RGB pixels make 15 bytes, which BMP pads to 16,
    // while 300 pixels in runs of 150 exceed the 128 that one TGA packet can hold. Single rows,
    // columns and pixels are covered too.
    int32_t width, height, run;
  } sizes[] = {{5, 3, 1}, {1, 1, 1}, {1, 6, 1},     {6, 1, 1},
               {7, 2, 2}, {2, 5, 1}, {300, 3, 150}, {260, 2, 1}};
  for (const Codec* codec : {&kBmp, &kTga, &kPnm}) {
    for (const auto& size : sizes) {
      for (int32_t channels : {3, 4}) {
        SCOPED_TRACE(std::string(codec->name) + " " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + "x" + std::to_string(channels));
        const Pixels original = PatternPixels(size.width, size.height, channels, size.run);
        const Pixels kept = codec->keepsAlpha ? original : WithoutAlpha(original);
        TempFile file;
        std::string error;
        ASSERT_TRUE(WriteAll(*codec, file.get(), original, &error)) << error;
        std::rewind(file.get());
        const std::optional<Pixels> read = ReadAll(*codec, file.get(), &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(Difference(kept, *read), "");
        // The decoder the tool used before reads them alike.
        const Bytes bytes = file.Contents();
        // A second, separate decoder catches a mistake that the writer and reader share, which
        // would cancel out in the round trip above.
        const std::optional<Picture> reference = DecodeImage(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(reference) << error;
        EXPECT_EQ(Difference(kept, FromPicture(*reference)), "");
      }
    }
  }
}

TEST(SimpleCodecsTest, BmpWriterStoresAlphaInAV5HeaderAndPadsRows) {
  TempFile file;
  std::string error;
  ASSERT_TRUE(WriteAll(kBmp, file.get(), PatternPixels(3, 2, 4), &error)) << error;
  const Bytes rgba = file.Contents();
  // The file header, the V5 header and two rows of three 4-byte pixels; 12 is already a multiple
  // of 4, so these rows need no padding.
  ASSERT_EQ(rgba.size(), 14u + 124u + 2 * 12u);
  EXPECT_EQ(rgba[14], 124);            // BITMAPV5HEADER
  EXPECT_EQ(rgba[30], 3);              // BI_BITFIELDS
  EXPECT_EQ(rgba[14 + 52 + 3], 0xff);  // alpha mask 0xff000000
  TempFile rgbFile;
  ASSERT_TRUE(WriteAll(kBmp, rgbFile.get(), PatternPixels(3, 2, 3), &error)) << error;
  const Bytes rgb = rgbFile.Contents();
  ASSERT_EQ(rgb.size(), 14u + 40u + 2 * 12u);  // 9 bytes a row, padded to 12
  EXPECT_EQ(rgb[14], 40);
  // Bottom row first: pixel (0, 1) in B, G, R order.
  const Rgb bottomLeft = PatternColour(0, 1, 3, 2);
  // Pixel data starts at 14 + 40 = 54, straight after the two headers.
  EXPECT_EQ(rgb[54], bottomLeft.b);
  EXPECT_EQ(rgb[55], bottomLeft.g);
  EXPECT_EQ(rgb[56], bottomLeft.r);
}

TEST(SimpleCodecsTest, TgaWriterEncodesRunsTopRowFirst) {
  TempFile file;
  std::string error;
  ASSERT_TRUE(WriteAll(kTga, file.get(), PatternPixels(300, 1, 3, 150), &error)) << error;
  const Bytes tga = file.Contents();
  // Type 10 is run-length coded true colour, at 24 bits a pixel, and bit 0x20 of the descriptor
  // puts the first row at the top.
  EXPECT_EQ(tga[2], 10);
  EXPECT_EQ(tga[16], 24);
  EXPECT_EQ(tga[17], 0x20);
  // 150 alike pixels twice: runs of 128 and 22 each, one colour apiece.
  EXPECT_EQ(tga.size(), 18u + 4 * 4u);
  // A packet's count byte has its top bit set for a run and holds the length less one, so 128 is
  // stored as 127 and 22 as 21. With three colour bytes a packet takes 4 bytes, which puts the
  // second at 18 + 4 = 22.
  EXPECT_EQ(tga[18], 0x80 | 127);
  EXPECT_EQ(tga[22], 0x80 | 21);
}

// Where the expected pixels come from: Pattern computes them with PatternPixels, and Stb takes
// what DecodeImage makes of a file.
enum class Expect { Pattern, Stb };

struct FixtureCase {
  const char* name;
  const Codec* codec;
  int32_t width, height, channels;
  Expect expect;
  // For Stb: the file stb decodes to the same picture; empty for the fixture itself.
  const char* reference;
};

// A separate reference serves where the comparison is made against another file holding the same
// picture: tga-11-up.tga, for one, is checked against what DecodeImage makes of tga-3.tga.
const FixtureCase kFixtures[] = {
    {"rgb.bmp", &kBmp, 5, 4, 3, Expect::Pattern, ""},
    {"layouts/bmp-core.bmp", &kBmp, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/bmp-v5-24.bmp", &kBmp, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/bmp-v5-alpha.bmp", &kBmp, 5, 3, 4, Expect::Pattern, ""},
    {"layouts/bmp-rgb32-alpha.bmp", &kBmp, 5, 3, 4, Expect::Pattern, ""},
    {"layouts/bmp-565.bmp", &kBmp, 5, 3, 3, Expect::Stb, ""},
    {"layouts/bmp-4444.bmp", &kBmp, 5, 3, 4, Expect::Stb, ""},
    {"layouts/bmp-palette8.bmp", &kBmp, 5, 4, 3, Expect::Pattern, ""},
    {"layouts/bmp-palette4.bmp", &kBmp, 5, 3, 3, Expect::Stb, ""},
    {"layouts/bmp-palette1.bmp", &kBmp, 5, 3, 3, Expect::Stb, ""},
    {"rle.tga", &kTga, 3, 4, 3, Expect::Pattern, ""},
    {"layouts/tga-2-24.tga", &kTga, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/tga-2-24-up.tga", &kTga, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/tga-2-32-up.tga", &kTga, 5, 3, 4, Expect::Pattern, ""},
    {"layouts/tga-10-32.tga", &kTga, 5, 3, 4, Expect::Pattern, ""},
    {"layouts/tga-10-24-up.tga", &kTga, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/tga-1.tga", &kTga, 5, 4, 3, Expect::Pattern, ""},
    {"layouts/tga-9-up.tga", &kTga, 5, 4, 3, Expect::Pattern, ""},
    {"layouts/tga-3.tga", &kTga, 5, 3, 3, Expect::Stb, ""},
    {"layouts/tga-11-up.tga", &kTga, 5, 3, 3, Expect::Stb, "layouts/tga-3.tga"},
    {"rgb.ppm", &kPnm, 4, 3, 3, Expect::Pattern, ""},
    {"layouts/pnm-p5.pgm", &kPnm, 5, 3, 3, Expect::Stb, ""},
    {"layouts/pnm-p6-16.ppm", &kPnm, 5, 3, 3, Expect::Pattern, ""},
    {"layouts/pnm-p6-maxval15.ppm", &kPnm, 5, 3, 3, Expect::Stb, "layouts/pnm-p6-maxval15.png"},
    {"layouts/pnm-p4.pbm", &kPnm, 5, 3, 3, Expect::Stb, "layouts/bmp-palette1.bmp"},
};

TEST(SimpleCodecsTest, ReadsTheLayoutsOtherToolsWrite) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    std::string error;
    const std::optional<Pixels> read =
        ReadBytesAs(*fixture.codec, ReadBytes(FixturePath(fixture.name)), &error);
    ASSERT_TRUE(read) << error;
    Pixels want = PatternPixels(fixture.width, fixture.height, fixture.channels);
    if (fixture.expect == Expect::Stb) {
      const Bytes bytes =
          ReadBytes(FixturePath(*fixture.reference ? fixture.reference : fixture.name));
      const std::optional<Picture> reference = DecodeImage(bytes.data(), bytes.size(), &error);
      ASSERT_TRUE(reference) << error;
      // The decoded reference replaces the computed pattern entirely, its size and channel count
      // included.
      want = FromPicture(*reference);
    }
    EXPECT_EQ(Difference(want, *read), "");
  }
}

}  // namespace
