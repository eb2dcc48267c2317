// The BMP, TGA and PNM codecs: pictures through each writer and back, the layouts other tools
// write, and damaged files, each refused with its cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "relief/codecs/codec_openers.h"
#include "tests/support/picture_file.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tool_run.h"

namespace {

using OpenWriter = std::unique_ptr<RowWriter> (*)(std::FILE*, const ImageInfo&, std::string*);

// Ties a format's opening functions together under a name for test traces, so that one test body
// can loop over the formats and a table row can point at the codec it exercises.
struct Codec {
  const char* name;
  OpenReader openReader;
  OpenWriter openWriter;
  // When false, a four-channel picture is expected back with three channels, and the round-trip
  // test compares against WithoutAlpha of the original instead of the original.
  bool keepsAlpha;
};
const Codec kBmp = {"BMP", OpenBmpReader, OpenBmpWriter, true};
const Codec kTga = {"TGA", OpenTgaReader, OpenTgaWriter, true};
const Codec kPnm = {"PNM", OpenPnmReader, OpenPnmWriter, false};

// A picture as rows of RGB or RGBA bytes, top first.
struct Pixels {
  // Callers keep bytes.size() equal to width * height * channels; At and Difference rely on that
  // and do not check it.
  int32_t width = 0, height = 0, channels = 3;
  Bytes bytes;
  // Rows are packed with no padding. In a picture 5 wide with 3 channels, At(2, 1) is byte (1 * 5
  // + 2) * 3 = 21. Casting y first makes the whole product size_t rather than int.
  const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * width + x) * channels]; }
};

// The pattern, each colour held for `run` pixels across, so that run-length coding has runs.
Pixels PatternPixels(int32_t width, int32_t height, int32_t channels, int run = 1) {
  Pixels pixels{width, height, channels, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division holds the colour: with run 150, x from 0 to 149 asks for column 0 and x
      // from 150 to 299 for column 1. The width passed on stays the full one, so run does not
      // change the other arguments.
      const Rgb c = PatternColour(x / run, y, width, height);
      for (int value : {c.r, c.g, c.b}) pixels.bytes.push_back(uint8_t(value));
      // Alpha is held over the same x / run as the colour. If it changed within a run,
      // four-channel pixels would no longer repeat and the run would be lost.
      if (channels == 4) pixels.bytes.push_back(uint8_t(PatternAlpha(x / run, y)));
    }
  }
  return pixels;
}

// A file in the test's temporary folder, open for reading and writing, removed afterwards.
class TempFile {
 public:
  // With no bytes the file starts empty, ready for a writer; with bytes it is ready for a reader.
  // A failed open is not reported here but leaves get() returning null.
  explicit TempFile(const Bytes& bytes = {}) {
    // Shared by all instances, so two files alive in one test get different names and do not
    // truncate each other.
    static int count = 0;
    path_ = testing::TempDir() + "simple_codecs_" + std::to_string(count++);
    file_ = std::fopen(path_.c_str(), "w+b");
    if (file_ && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // Puts a reader at byte 0. C also requires a repositioning call between writing to an update
    // stream and reading from it.
    if (file_) std::rewind(file_);
  }
  // Closes the stream before removing its path, because some platforms refuse to delete an open
  // file. The stream belongs to this object, so callers must not close what get() returns.
  ~TempFile() {
    if (file_) std::fclose(file_);
    std::remove(path_.c_str());
  }
  std::FILE* get() const { return file_; }
  Bytes Contents() const {
    // ReadBytes goes by path and not through this stream, so whatever a writer left in the stdio
    // buffer has to reach the file first. The stream's own position is left alone.
    std::fflush(file_);
    return ReadBytes(path_);
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// Every row of the picture in `file` through `open`; on failure nothing, with the cause in
// `error`.
std::optional<Pixels> ReadAll(OpenReader open, std::FILE* file, std::string* error,
                              const ReadLimits& limits = {}) {
  // Reads from the stream's current position, so callers rewind first when they have just written
  // or read the file. The error text is replaced on success too, not only on failure.
  PictureFile picture = ReadPicture(file, open, limits);
  *error = picture.error;
  if (!picture.ok) return std::nullopt;
  return Pixels{picture.info.width, picture.info.height, picture.info.channels,
                std::move(picture.pixels)};
}
std::optional<Pixels> ReadAll(const Codec& codec, std::FILE* file, std::string* error,
                              const ReadLimits& limits = {}) {
  // Goes straight to the codec's own reader, with no detection of the format. That lets the damage
  // tests hand it bytes that carry the wrong signature.
  return ReadAll(codec.openReader, file, error, limits);
}

std::optional<Pixels> ReadBytesAs(const Codec& codec, const Bytes& bytes, std::string* error) {
  // The file lasts until the return, by which time the pixels have been moved into the result, so
  // nothing returned refers to it.
  TempFile file(bytes);
  return ReadAll(codec, file.get(), error);
}

// A committed reference: a PPM or PGM, and a PGM of its alpha when `alpha` names one.
Pixels ReferencePixels(const std::string& colour, const std::string& alpha) {
  // An empty alpha name must stay an empty string. Passed through FixturePath it would become a
  // path, and would no longer mean that there is no alpha picture.
  PictureFile reference =
      ReadReferencePicture(FixturePath(colour), alpha.empty() ? "" : FixturePath(alpha));
  // EXPECT and not ASSERT, since gtest's fatal assertions can stand only in functions returning
  // void. After a failure the caller still gets a picture and goes on to compare it.
  EXPECT_TRUE(reference.ok) << reference.error;
  return Pixels{reference.info.width, reference.info.height, reference.info.channels,
                std::move(reference.pixels)};
}

// Empty when equal; otherwise the first pixel that differs, both ways.
std::string Difference(const Pixels& want, const Pixels& got) {
  // Sizes and channels have to agree before any pixel is looked at: the loops below index both
  // pictures by the dimensions of `want`, and would run past a smaller `got`.
  if (want.width != got.width || want.height != got.height || want.channels != got.channels) {
    return "want " + std::to_string(want.width) + "x" + std::to_string(want.height) + "x" +
           std::to_string(want.channels) + ", got " + std::to_string(got.width) + "x" +
           std::to_string(got.height) + "x" + std::to_string(got.channels);
  }
  const auto show = [&](const uint8_t* p) {
    std::string text;
    // The comma goes before each value but the first, and to_string widens the byte to an integer,
    // so a pixel prints as numbers such as 255,0,8.
    for (int c = 0; c < want.channels; ++c) text += (c ? "," : "") + std::to_string(p[c]);
    return text;
  };
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      // Compares all channels of a pixel at once, so a difference in alpha alone is reported as
      // well.
      if (std::memcmp(want.At(x, y), got.At(x, y), want.channels) != 0) {
        return "pixel x=" + std::to_string(x) + " y=" + std::to_string(y) + ": want " +
               show(want.At(x, y)) + ", got " + show(got.At(x, y));
      }
    }
  }
  // Tests compare this result with "", so that a mismatch prints the description itself as the
  // failure message.
  return "";
}

Pixels WithoutAlpha(const Pixels& pixels) {
  Pixels rgb{pixels.width, pixels.height, 3, {}};
  // Steps by the source's channel count and copies the first three bytes, so a three-channel
  // picture comes out unchanged and a four-channel one loses each fourth byte.
  for (size_t i = 0; i < pixels.bytes.size(); i += pixels.channels) {
    rgb.bytes.insert(rgb.bytes.end(), &pixels.bytes[i], &pixels.bytes[i] + 3);
  }
  return rgb;
}

// Drives a writer through its whole life: open, rows from the top down, then Finish. Rows are
// handed over top first whatever order the format stores them in. The stream is neither rewound
// nor closed, and the first step that fails ends the work with its cause in `error`.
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
  // The result of finishing counts as well, so a failure that shows up only at this last step is
  // not lost.
  return writer->Finish(error);
}

TEST(SimpleCodecsTest, PicturesComeBackThroughEachWriterAndReader) {
  // The widths cover each BMP padding at 3 bytes a pixel: 300 pixels need none, 5 need 1 byte (15
  // to 16), 6 need 2 (18 to 20) and 7 need 3 (21 to 24). Runs of 150 exceed the 128 pixels a TGA
  // packet can hold, and rows of 260 exceed two full packets.
  const struct {
    int32_t width, height, run;
  } sizes[] = {{5, 3, 1}, {1, 1, 1}, {1, 6, 1},     {6, 1, 1},
               {7, 2, 2}, {2, 5, 1}, {300, 3, 150}, {260, 2, 1}};
  for (const Codec* codec : {&kBmp, &kTga, &kPnm}) {
    for (const auto& size : sizes) {
      for (int32_t channels : {3, 4}) {
        SCOPED_TRACE(std::string(codec->name) + " " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + "x" + std::to_string(channels));
        const Pixels original = PatternPixels(size.width, size.height, channels, size.run);
        // What the format can give back, which for PNM is the colour without the alpha. Both reads
        // below are held to it.
        const Pixels kept = codec->keepsAlpha ? original : WithoutAlpha(original);
        TempFile file;
        std::string error;
        ASSERT_TRUE(WriteAll(*codec, file.get(), original, &error)) << error;
        // Writing leaves the position away from the start, and the readers begin where the stream
        // stands.
        std::rewind(file.get());
        const std::optional<Pixels> read = ReadAll(*codec, file.get(), &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(Difference(kept, *read), "");
        // The tool's own choice of reader, from the first bytes alone, reads them alike.
        std::rewind(file.get());
        const std::optional<Pixels> chosen = ReadAll(OpenRowReader, file.get(), &error);
        ASSERT_TRUE(chosen) << error;
        EXPECT_EQ(Difference(kept, *chosen), "");
      }
    }
  }
}

TEST(SimpleCodecsTest, BmpWriterStoresAlphaInAV5HeaderAndPadsRows) {
  TempFile file;
  std::string error;
  ASSERT_TRUE(WriteAll(kBmp, file.get(), PatternPixels(3, 2, 4), &error)) << error;
  const Bytes rgba = file.Contents();
  // Three pixels of 4 bytes fill 12 bytes, so these rows need no padding. This is fatal because
  // the byte checks below would otherwise index past a shorter file.
  ASSERT_EQ(rgba.size(), 14u + 124u + 2 * 12u);
  EXPECT_EQ(rgba[14], 124);            // BITMAPV5HEADER
  EXPECT_EQ(rgba[30], 3);              // BI_BITFIELDS
  // The alpha mask begins 52 bytes into the info header, which itself follows 14 bytes of file
  // header. Little-endian order puts the mask's top byte last, hence the 3.
  EXPECT_EQ(rgba[14 + 52 + 3], 0xff);  // alpha mask 0xff000000
  TempFile rgbFile;
  ASSERT_TRUE(WriteAll(kBmp, rgbFile.get(), PatternPixels(3, 2, 3), &error)) << error;
  const Bytes rgb = rgbFile.Contents();
  ASSERT_EQ(rgb.size(), 14u + 40u + 2 * 12u);  // 9 bytes a row, padded to 12
  EXPECT_EQ(rgb[14], 40);
  // Bottom row first: pixel (0, 1) in B, G, R order.
  const Rgb bottomLeft = PatternColour(0, 1, 3, 2);
  // The pixels start at 14 + 40 = 54.
  EXPECT_EQ(rgb[54], bottomLeft.b);
  EXPECT_EQ(rgb[55], bottomLeft.g);
  EXPECT_EQ(rgb[56], bottomLeft.r);
}

TEST(SimpleCodecsTest, TgaWriterEncodesRunsTopRowFirst) {
  TempFile file;
  std::string error;
  ASSERT_TRUE(WriteAll(kTga, file.get(), PatternPixels(300, 1, 3, 150), &error)) << error;
  const Bytes tga = file.Contents();
  // Image type 10 is run-length coded true colour. With 24 bits a pixel at byte 16, the descriptor
  // 0x20 at byte 17 says the top row comes first and that no bits are alpha.
  EXPECT_EQ(tga[2], 10);
  EXPECT_EQ(tga[16], 24);
  EXPECT_EQ(tga[17], 0x20);
  // 150 alike pixels twice: runs of 128 and 22 each, one colour apiece.
  EXPECT_EQ(tga.size(), 18u + 4 * 4u);
  // In a packet's first byte the high bit marks a run and the low seven bits hold the count less
  // one, so 127 stands for 128 pixels.
  EXPECT_EQ(tga[18], 0x80 | 127);
  // The first packet takes 4 bytes, one of count and three of colour, so the second starts at 18 +
  // 4 = 22. It carries the remaining 150 - 128 = 22 pixels, stored as 21.
  EXPECT_EQ(tga[22], 0x80 | 21);
}

// One file to read and what it must decode to. Paths are relative to the fixture folder, for the
// references as well as for the file itself.
struct FixtureCase {
  const char* name;
  const Codec* codec;
  // Used only to build the pattern. When a reference is named, the expected size and channels come
  // from that picture and these numbers are not consulted.
  int32_t width, height, channels;
  // Empty for the pattern itself; else the committed PPM or PGM another tool decoded the
  // fixture to, and the PGM of its alpha when it has one.
  const char* reference;
  // Ignored when `reference` is empty, because the pattern makes its own alpha.
  const char* alpha;
};

// Different encodings of one picture share a reference: tga-3 and tga-11-up are both held to
// tga-3.pgm, and the one-bit PBM files to the reference of the one-bit BMP. A new row needs either
// a file holding exactly the pattern at the given size or a reference.
const FixtureCase kFixtures[] = {
    {"rgb.bmp", &kBmp, 5, 4, 3, "", ""},
    {"layouts/bmp-core.bmp", &kBmp, 5, 3, 3, "", ""},
    {"layouts/bmp-v5-24.bmp", &kBmp, 5, 3, 3, "", ""},
    {"layouts/bmp-v5-alpha.bmp", &kBmp, 5, 3, 4, "", ""},
    {"layouts/bmp-rgb32-alpha.bmp", &kBmp, 5, 3, 4, "", ""},
    {"layouts/bmp-565.bmp", &kBmp, 5, 3, 3, "layouts/references/bmp-565.ppm", ""},
    {"layouts/bmp-4444.bmp", &kBmp, 5, 3, 4, "layouts/references/bmp-4444.ppm",
     "layouts/references/bmp-4444-alpha.pgm"},
    {"layouts/bmp-palette8.bmp", &kBmp, 5, 4, 3, "", ""},
    {"layouts/bmp-rle8.bmp", &kBmp, 5, 4, 3, "", ""},
    {"layouts/bmp-palette4.bmp", &kBmp, 5, 3, 3, "layouts/references/bmp-palette4.ppm", ""},
    {"layouts/bmp-palette1.bmp", &kBmp, 5, 3, 3, "layouts/references/bmp-palette1.ppm", ""},
    {"rle.tga", &kTga, 3, 4, 3, "", ""},
    {"layouts/tga-2-24.tga", &kTga, 5, 3, 3, "", ""},
    {"layouts/tga-2-24-up.tga", &kTga, 5, 3, 3, "", ""},
    {"layouts/tga-2-32-up.tga", &kTga, 5, 3, 4, "", ""},
    {"layouts/tga-10-32.tga", &kTga, 5, 3, 4, "", ""},
    {"layouts/tga-10-24-up.tga", &kTga, 5, 3, 3, "", ""},
    {"layouts/tga-1.tga", &kTga, 5, 4, 3, "", ""},
    {"layouts/tga-9-up.tga", &kTga, 5, 4, 3, "", ""},
    {"layouts/tga-3.tga", &kTga, 5, 3, 3, "layouts/references/tga-3.pgm", ""},
    {"layouts/tga-11-up.tga", &kTga, 5, 3, 3, "layouts/references/tga-3.pgm", ""},
    {"rgb.ppm", &kPnm, 4, 3, 3, "", ""},
    {"layouts/pnm-p5.pgm", &kPnm, 5, 3, 3, "layouts/pnm-p5.pgm", ""},
    {"layouts/pnm-p6-16.ppm", &kPnm, 5, 3, 3, "", ""},
    {"layouts/pnm-p6-maxval15.ppm", &kPnm, 5, 3, 3, "layouts/references/pnm-p6-maxval15.ppm", ""},
    {"layouts/pnm-p4.pbm", &kPnm, 5, 3, 3, "layouts/references/bmp-palette1.ppm", ""},
    {"layouts/pnm-p2.pgm", &kPnm, 5, 3, 3, "layouts/pnm-p5.pgm", ""},
    {"layouts/pnm-p3-16.ppm", &kPnm, 5, 3, 3, "", ""},
    {"layouts/pnm-p1.pbm", &kPnm, 5, 3, 3, "layouts/references/bmp-palette1.ppm", ""},
};

TEST(SimpleCodecsTest, ReadsTheLayoutsOtherToolsWrite) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    std::string error;
    const std::optional<Pixels> read =
        ReadBytesAs(*fixture.codec, ReadBytes(FixturePath(fixture.name)), &error);
    // Fatal, since the value is dereferenced below. The first fixture that cannot be read
    // therefore ends the test, and those after it are not tried.
    ASSERT_TRUE(read) << error;
    // Looks at the first character of the name, which is the terminating zero when the name is
    // empty.
    const Pixels want = *fixture.reference
                            ? ReferencePixels(fixture.reference, fixture.alpha)
                            : PatternPixels(fixture.width, fixture.height, fixture.channels);
    EXPECT_EQ(Difference(want, *read), "");
  }
}

// `bytes` with `value` over them at `at`, little-endian, `size` bytes.
Bytes Patched(Bytes bytes, size_t at, uint32_t value, size_t size) {
  // The parameter is a copy, so one fixture can be patched for many cases. Patching 7 at 28 over 2
  // bytes writes 07 00. `size` must be at most 4, as a shift by 32 or more is undefined; at()
  // throws if the place lies outside the file.
  for (size_t i = 0; i < size; ++i) bytes.at(at + i) = uint8_t(value >> (8 * i));
  return bytes;
}
Bytes Cut(const Bytes& bytes, size_t size) {
  // `size` must not exceed the length of `bytes`, which is not checked.
  return Bytes(bytes.begin(), bytes.begin() + size);
}
Bytes Text(const std::string& text) {
  // The string's terminating zero is not copied; the TGA footer case, which needs one, adds it as
  // a separate byte.
  return Bytes(text.begin(), text.end());
}

Bytes Le(std::initializer_list<uint32_t> values, size_t size) {
  Bytes bytes;
  for (uint32_t value : values) {
    // Keeps the low `size` bytes of each value: 0x7c00 at size 2 becomes 00 7c, and anything above
    // those bytes is dropped.
    for (size_t i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
  }
  return bytes;
}
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  // Appends the parts in the order given with nothing between them, so offsets written into a
  // header must be worked out from the parts' sizes.
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A BMP with a 40-byte info header; `extra` (masks or palette) between it and the pixels.
Bytes InfoBmp(int32_t width, int32_t height, int bits, uint32_t compression, const Bytes& extra,
              const Bytes& pixels) {
  // Where the pixels begin: 54 with no extra, 66 after three 4-byte masks, 70 after a palette of
  // four entries.
  const uint32_t offset = uint32_t(14 + 40 + extra.size());
  // The fields follow the order of the file header and the 40-byte info header. At 8 bits or fewer
  // `extra` counts as a palette of 4-byte entries, so 16 bytes declare 4 colours; at other depths
  // the count is 0, which keeps masks from being taken for colours.
  return Joined({Text("BM"), Le({uint32_t(offset + pixels.size()), 0, offset, 40}, 4),
                 Le({uint32_t(width), uint32_t(height)}, 4), Le({1, uint32_t(bits)}, 2),
                 Le({compression, uint32_t(pixels.size()), 0, 0}, 4),
                 Le({bits <= 8 ? uint32_t(extra.size() / 4) : 0, 0}, 4), extra, pixels});
}

// A TGA header of `type`, no colour map.
Bytes TgaHeader(int type, int width, int height, int bits, int descriptor) {
  // The parts add up to the 18 bytes of a TGA header: 3 for the identifier length, map and image
  // types, 5 for the empty map description, 8 for origin and size, 2 for depth and descriptor.
  return Joined({Le({0, 0, uint32_t(type)}, 1), Le({0, 0, 0, 0, 0}, 1),
                 Le({0, 0, uint32_t(width), uint32_t(height)}, 2),
                 Le({uint32_t(bits), uint32_t(descriptor)}, 1)});
}

// rgb.bmp stored top row first, as a negative height says.
Bytes TopDownBmp() {
  const Bytes bottomUp = ReadBytes(FixturePath("rgb.bmp"));
  // These numbers fit rgb.bmp alone: 14 + 40 bytes of headers, then 4 rows of 5 pixels, whose 15
  // bytes are padded to 16.
  const size_t offset = 54, stride = 16, height = 4;
  Bytes topDown(bottomUp.begin(), bottomUp.begin() + offset);
  // Testing before the decrement visits rows 3, 2, 1, 0 and stops there; a plain `row >= 0` would
  // always hold for an unsigned counter.
  for (size_t row = height; row-- > 0;) {
    const auto start = bottomUp.begin() + offset + row * stride;
    topDown.insert(topDown.end(), start, start + stride);
  }
  // The height is at byte 14 + 8 = 22. Minus 4 is stored in two's complement as 0xfffffffc.
  return Patched(topDown, 22, uint32_t(-int32_t(height)), 4);
}

TEST(SimpleCodecsTest, ReadsLayoutsMadeByHand) {
  // Stored little-endian, 0x0000ff becomes ff 00 00 00, which is blue at full strength. Index 1 is
  // therefore blue, 2 green and 3 red.
  const Bytes palette = Le({0x000000, 0x0000ff, 0x00ff00, 0xff0000}, 4);  // B, G, R, 0 each
  const Bytes rgb = {0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0};           // entries 0 to 3
  // Spells out expected rows as palette indices, three RGB bytes for each, so they can be read
  // beside the codes that make them.
  const auto colours = [&](std::initializer_list<int> indices) {
    Bytes bytes;
    for (int i : indices) bytes.insert(bytes.end(), &rgb[3 * i], &rgb[3 * i] + 3);
    return bytes;
  };
  // The same with alpha, -1 for a pixel the codes skip: transparent black.
  const auto opaque = [&](std::initializer_list<int> indices) {
    Bytes bytes;
    for (int i : indices) {
      // Run-length moves and early ends leave pixels with no code. The reader gives such pictures
      // four channels, so that skipped pixels stay distinct from black ones.
      if (i < 0) {
        bytes.insert(bytes.end(), {0, 0, 0, 0});
      } else {
        bytes.insert(bytes.end(), &rgb[3 * i], &rgb[3 * i] + 3);
        bytes.push_back(255);
      }
    }
    return bytes;
  };
  // The only pixel of the 1x1 pattern. The PNM with comments in its header stores it, and that
  // case leaves `want` empty to be compared with the pattern.
  const Rgb f = PatternColour(0, 0, 1, 1);
  const struct {
    const char* what;
    const Codec* codec;
    // In the RLE8 case with moves, 0 2 1 0 steps one pixel right. After the end of line, 0 2 2 2
    // goes from the start of the second row from the bottom to the third pixel of the top row. In
    // the bottom-up TGA, 0x83 is a run of 4: three pixels fill the bottom row and the fourth
    // begins the top one.
    Bytes bytes;
    int32_t width, height, channels;
    // Samples are scaled to 255 and rounded. One step in 5 bits is 255 / 31, giving 8, and one in
    // 6 bits is 255 / 63, giving 4. At maxval 1000 a sample of 2 gives 0.51, so 1, and 500 gives
    // 127.5, so 128. Rows are listed top first, whichever way the file stores them.
    Bytes want;  // empty: the pattern
  } cases[] = {
      {"BMP stored top row first", &kBmp, TopDownBmp(), 5, 4, 3, {}},
      {"BMP of 16 bits, 5-5-5 when it has no masks",
       &kBmp,
       InfoBmp(2, 1, 16, 0, {}, Le({0x7c00, 0x0001}, 2)),
       2,
       1,
       3,
       {255, 0, 0, 0, 0, 8}},
      {"BMP of 16 bits with 5-6-5 masks after its info header",
       &kBmp,
       InfoBmp(2, 1, 16, 3, Le({0xf800, 0x07e0, 0x001f}, 4), Le({0x07e0, 0x0020}, 2)),
       2,
       1,
       3,
       {0, 255, 0, 0, 4, 0}},
      {"BMP of 32 bits whose fourth bytes are all zero is opaque",
       &kBmp,
       InfoBmp(1, 1, 32, 0, {}, {3, 2, 1, 0}),
       1,
       1,
       3,
       {1, 2, 3}},
      {"BMP of 32 bits with alpha bytes",
       &kBmp,
       InfoBmp(1, 1, 32, 0, {}, {3, 2, 1, 9}),
       1,
       1,
       4,
       {1, 2, 3, 9}},
      {"BMP in RLE4: a run of two alternating indices, then literal ones", &kBmp,
       InfoBmp(5, 2, 4, 2, palette,
               {5, 0x12, 0, 0,                      // bottom row: 1 2 1 2 1, end of line
                0, 5, 0x32, 0x10, 0x30, 0, 0, 1}),  // top row: 3 2 1 0 3, end of picture
       5, 2, 3, Joined({colours({3, 2, 1, 0, 3}), colours({1, 2, 1, 2, 1})})},
      {"BMP in RLE8 bottom-up, runs past a row's end dropped", &kBmp,
       InfoBmp(2, 2, 8, 1, palette, {3, 1, 0, 0, 2, 3, 0, 1}), 2, 2, 3,
       Joined({colours({3, 3}), colours({1, 1})})},
      {"BMP in RLE8 with moves, an early end of line and an early end of picture", &kBmp,
       InfoBmp(4, 4, 8, 1, palette,
               {1, 1, 0, 2, 1, 0, 1, 2, 0, 0,  // bottom row: 1, a move right, 2, end of line
                0, 2, 2, 2,                    // a move up two rows and right two
                1, 3, 0, 1}),                  // top row: 3, end of picture
       4, 4, 4,
       Joined({opaque({-1, -1, 3, -1}), opaque({-1, -1, -1, -1}), opaque({-1, -1, -1, -1}),
               opaque({1, -1, 2, -1})})},
      {"BMP in RLE4 with a move along its row", &kBmp,
       InfoBmp(3, 1, 4, 2, palette, {1, 0x10, 0, 2, 1, 0, 1, 0x20, 0, 1}), 3, 1, 4,
       opaque({1, -1, 2})},
      {"TGA of 16 bits with one alpha bit",
       &kTga,
       Joined({TgaHeader(2, 2, 1, 16, 0x21), Le({0xfc00, 0x001f}, 2)}),
       2,
       1,
       4,
       {255, 0, 0, 255, 0, 0, 255, 0}},
      {"TGA of 15 bits",
       &kTga,
       Joined({TgaHeader(2, 1, 1, 15, 0x20), Le({0x83e0}, 2)}),
       1,
       1,
       3,
       {0, 255, 0}},
      {"TGA stored right to left",
       &kTga,
       Joined({TgaHeader(2, 2, 1, 24, 0x30), {1, 2, 3, 4, 5, 6}}),
       2,
       1,
       3,
       {6, 5, 4, 3, 2, 1}},
      {"TGA bottom-up with a run across rows and a raw packet across rows",
       &kTga,
       Joined({TgaHeader(10, 3, 2, 24, 0), {0x83, 1, 1, 1, 0x01, 2, 2, 2, 3, 3, 3}}),
       3,
       2,
       3,
       {1, 1, 1, 2, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"TGA whose extension area says its alpha bits hold no alpha",
       &kTga,
       Joined({TgaHeader(2, 1, 1, 32, 0x28),
               {3, 2, 1, 0},
               Bytes(494, 0),
               {0},
               Le({22, 0}, 4),
               Text("TRUEVISION-XFILE."),
               {0}}),
       1,
       1,
       3,
       {1, 2, 3}},
      {"PNM of one bit a pixel, 1 for black", &kPnm, Joined({Text("P4 9 1\n"), {0x80, 0x80}}), 9, 1,
       3, Joined({Bytes(3, 0), Bytes(21, 255), Bytes(3, 0)})},
      {"PNM with comments in its header",
       &kPnm,
       Joined({Text("P6 # a comment\n1#another\n 1\n255\n"),
               {uint8_t(f.r), uint8_t(f.g), uint8_t(f.b)}}),
       1,
       1,
       3,
       {}},
      {"plain PBM, its pixels with and without space between", &kPnm, Text("P1 3 2\n010\n1 0\t1"),
       3, 2, 3,
       Joined(
           {Bytes(3, 255), Bytes(3, 0), Bytes(3, 255), Bytes(3, 0), Bytes(3, 255), Bytes(3, 0)})},
      {"plain PGM with comments in its header and among its samples", &kPnm,
       Text("P2#a\n2#b\n1 # c\n65535#d\n65535 # e\n257"), 2, 1, 3,
       Joined({Bytes(3, 255), Bytes(3, 1)})},
      {"plain PPM of maxval 1000, its last sample at the file's end",
       &kPnm,
       Text("P3 1 1 1000\n1000 2 500"),
       1,
       1,
       3,
       {255, 1, 128}},
      {"PNM of 16 bits at maxval 1000, rounded",
       &kPnm,
       Joined({Text("P5 2 1 1000\n"), {0x03, 0xe8, 0x00, 0x02}}),
       2,
       1,
       3,
       {255, 255, 255, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::optional<Pixels> read = ReadBytesAs(*c.codec, c.bytes, &error);
    ASSERT_TRUE(read) << error;
    // An empty `want` stands for the pattern at the case's size, since no case expects a picture
    // without pixels.
    const Pixels want = c.want.empty() ? PatternPixels(c.width, c.height, c.channels)
                                       : Pixels{c.width, c.height, c.channels, c.want};
    EXPECT_EQ(Difference(want, *read), "");
  }
}

TEST(SimpleCodecsTest, BmpKeepsAColourProfile) {
  ImageInfo info;
  info.width = 3;
  info.height = 2;
  // These bytes are no real ICC profile, so the test holds only while the writer and reader carry
  // them through without judging their content.
  info.iccProfile = {'p', 'r', 'o', 'f', 'i', 'l', 'e'};
  const Pixels pixels = PatternPixels(3, 2, 3);
  TempFile file;
  std::string error;
  // The writer is driven by hand because WriteAll builds its own ImageInfo and has no way to pass
  // a profile.
  std::unique_ptr<RowWriter> writer = OpenBmpWriter(file.get(), info, &error);
  ASSERT_TRUE(writer) << error;
  for (int y = 0; y < 2; ++y) ASSERT_TRUE(writer->WriteRow(pixels.At(0, y), &error)) << error;
  ASSERT_TRUE(writer->Finish(&error)) << error;
  std::rewind(file.get());
  std::unique_ptr<RowReader> reader = OpenBmpReader(file.get(), {}, &error);
  ASSERT_TRUE(reader) << error;
  // The profile has to be available as soon as the reader is open, before any row is read.
  EXPECT_EQ(reader->Info().iccProfile, info.iccProfile);
  // Reads a copy of the file from its start, so it does not matter where the open reader has left
  // the first stream.
  const std::optional<Pixels> read = ReadBytesAs(kBmp, file.Contents(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(Difference(pixels, *read), "");
}

// Takes sound files and spoils one thing in each, so that the refusal can be traced to that thing.
// Huge dimensions in small files must be refused as cut short, whether the pixels are plain or
// run-length coded.
TEST(SimpleCodecsTest, DamagedFilesAreRefusedWithTheirCause) {
  // Offsets patched in a BMP: 10 for where the pixels start, 14 header size, 18 width, 22 height,
  // 28 bits, 30 compression. A row is 15 colour bytes and 1 of padding, so cutting 2 bytes from
  // the end reaches a colour byte as well.
  const Bytes bmp = ReadBytes(FixturePath("rgb.bmp"));                       // 5x4, 24 bits
  // Setting the colour count at 46 to 2 puts the higher indices outside the palette. Moving the
  // pixels to 62 does the same by space: 62 - 54 = 8 bytes leave room for two 4-byte entries.
  const Bytes palette = ReadBytes(FixturePath("layouts/bmp-palette8.bmp"));  // 5x4, 8 bits
  // The red mask is at 14 + 40 = 54. The value 0xf0f0 has two separate groups of set bits, where a
  // mask must be a single run.
  const Bytes masked = ReadBytes(FixturePath("layouts/bmp-565.bmp"));        // V5, 16 bits
  // Offsets patched in a TGA: 1 for the map type, 2 image type, 12 width, 14 height, 16 bits, 17
  // descriptor.
  const Bytes tga = ReadBytes(FixturePath("layouts/tga-2-24.tga"));          // 5x3 plain
  const Bytes rle = ReadBytes(FixturePath("layouts/tga-10-24-up.tga"));      // 5x3 bottom-up
  // Byte 3 holds the index of the map's first entry and byte 7 the bits of an entry. Starting at 5
  // leaves indices 0 to 4 without a colour; starting at 65530, the 20 entries would end at 65550,
  // past 65536.
  const Bytes mapped = ReadBytes(FixturePath("layouts/tga-1.tga"));          // 5x4, 20 colours
  // Samples take two bytes here, so dropping the last byte leaves half a sample.
  const Bytes ppm = ReadBytes(FixturePath("layouts/pnm-p6-16.ppm"));         // 5x3, 16 bits
  // The cases subtract from these sizes and patch at fixed offsets. With an empty fixture the
  // subtraction would wrap round and at() would throw, so the test stops here instead.
  ASSERT_FALSE(bmp.empty() || palette.empty() || masked.empty() || tga.empty() || rle.empty() ||
               mapped.empty() || ppm.empty());
  const struct {
    const char* what;
    const Codec* codec;
    Bytes bytes;
    // A part of the expected message, long enough to tell one cause from another. In the tall
    // run-length case, 4096 bytes make 2048 two-byte codes, far too few for 1048576 rows, so it
    // too must end as cut short.
    const char* cause;
  } cases[] = {
      {"empty BMP", &kBmp, {}, "cut short"},
      {"BMP cut in its file header", &kBmp, Cut(bmp, 10), "cut short"},
      {"BMP cut in its info header", &kBmp, Cut(bmp, 30), "cut short"},
      {"BMP cut in its pixels", &kBmp, Cut(bmp, bmp.size() - 20), "cut short"},
      {"BMP cut in its last row", &kBmp, Cut(bmp, bmp.size() - 2), "cut short"},
      {"BMP cut in its palette", &kBmp, Cut(palette, 100), "cut short"},
      {"not a BMP", &kBmp, Text("PM6 not a bitmap at all"), "not a BMP file"},
      {"BMP header of 41 bytes", &kBmp, Patched(bmp, 14, 41, 4), "damaged: a BMP header"},
      {"BMP of zero width", &kBmp, Patched(bmp, 18, 0, 4), "no pixels"},
      {"BMP of zero height", &kBmp, Patched(bmp, 22, 0, 4), "no pixels"},
      {"BMP of the most negative height", &kBmp, Patched(bmp, 22, 0x80000000u, 4), "too large"},
      {"BMP huge in a tiny file", &kBmp, Patched(Patched(bmp, 18, 1 << 24, 4), 22, 1 << 24, 4),
       "cut short"},
      {"BMP pixels past the end", &kBmp, Patched(bmp, 10, 0xfffffff0u, 4), "cut short"},
      {"BMP of 7 bits", &kBmp, Patched(bmp, 28, 7, 2), "damaged: BMP pixels of 7 bits"},
      {"BMP compressed as JPEG", &kBmp, Patched(bmp, 30, 4, 4), "BMP compression 4"},
      {"BMP masks on 24 bits", &kBmp, Patched(bmp, 30, 3, 4), "colour masks"},
      {"BMP mask with a gap", &kBmp, Patched(masked, 54, 0xf0f0, 4), "no runs of bits"},
      {"BMP index past its palette", &kBmp, Patched(palette, 46, 2, 4), "outside the palette"},
      {"BMP index past a palette the pixels cut off", &kBmp, Patched(palette, 10, 62, 4),
       "outside the palette"},
      {"BMP pixels inside its header", &kBmp, Patched(bmp, 10, 20, 4), "overlap its header"},
      {"TGA too short for a header", &kTga, Cut(tga, 17), "cut short"},
      {"TGA of image type 4", &kTga, Patched(tga, 2, 4, 1), "not a picture relief reads"},
      {"TGA with a colour map type 2", &kTga, Patched(tga, 1, 2, 1), "not a picture relief reads"},
      {"TGA of 12 bits", &kTga, Patched(tga, 16, 12, 1), "not a picture relief reads"},
      {"TGA interleaved", &kTga, Patched(tga, 17, 0x40, 1), "not a picture relief reads"},
      {"TGA grey of 24 bits", &kTga, Patched(tga, 2, 3, 1), "not a picture relief reads"},
      {"TGA mapped with no map", &kTga, Patched(mapped, 1, 0, 1), "not a picture relief reads"},
      {"TGA map of 20 bits", &kTga, Patched(mapped, 7, 20, 1), "not a picture relief reads"},
      {"TGA map past 65536", &kTga, Patched(mapped, 3, 65530, 2), "not a picture relief reads"},
      {"TGA index outside the map", &kTga, Patched(mapped, 3, 5, 2), "outside the colour map"},
      {"TGA of zero width", &kTga, Patched(tga, 12, 0, 2), "no pixels"},
      {"TGA huge in a tiny file", &kTga, Patched(Patched(tga, 12, 65535, 2), 14, 65535, 2),
       "cut short"},
      {"TGA cut in its pixels", &kTga, Cut(tga, tga.size() - 5), "cut short"},
      {"TGA cut in its map", &kTga, Cut(mapped, 40), "cut short"},
      {"TGA run-length cut short", &kTga, Cut(rle, rle.size() - 3), "cut short"},
      {"TGA run-length huge", &kTga, Patched(Patched(rle, 12, 65535, 2), 14, 65535, 2),
       "cut short"},
      {"plain PPM missing a sample", &kPnm, Text("P3\n1 1\n255\n0 0\n"), "cut short"},
      {"plain PGM sample above maxval", &kPnm, Text("P2 2 1 15 3 16\n"), "above the PNM maxval"},
      {"plain PGM with a letter for a sample", &kPnm, Text("P2 2 1 15 3 x\n"), "no number"},
      {"plain PBM pixel of 2", &kPnm, Text("P1 2 1 02\n"), "neither 0 nor 1"},
      {"plain PBM huge in a tiny file", &kPnm, Text("P1 4096 4096 0 1"), "cut short"},
      {"not a PNM", &kPnm, Text("Q6\n1 1\n255\n"), "not a PNM file"},
      {"PNM cut in its header", &kPnm, Cut(ppm, 5), "cut short"},
      {"PNM cut in its pixels", &kPnm, Cut(ppm, ppm.size() - 1), "cut short"},
      {"PNM with a letter for its width", &kPnm, Text("P6\nx 1\n255\n"), "no number"},
      {"PNM of zero height", &kPnm, Text("P6\n1 0\n255\n"), "no pixels"},
      {"PNM of maxval 0", &kPnm, Text("P5\n1 1\n0\n\0"), "maxval 0"},
      {"PNM of maxval 65536", &kPnm, Text("P5\n1 1\n65536\n\0\0"), "maxval 65536"},
      {"PNM number past 2^31", &kPnm, Text("P6\n99999999999 1\n255\n"), "too large"},
      {"PNM huge in a tiny file", &kPnm, Text("P6\n16777216 16777216\n255\n\0\0\0"), "cut short"},
      {"PNM side past the bound", &kPnm, Text("P6\n16777217 1\n255\n"), "too large"},
      {"PNM sample above maxval", &kPnm, Text("P5 1 1 9 \x0a"), "above the PNM maxval"},
      {"BMP run-length move cut short", &kBmp, InfoBmp(2, 1, 8, 1, Bytes(8, 0), {0, 2, 1}),
       "cut short"},
      {"BMP run-length cut short", &kBmp, InfoBmp(2, 2, 8, 1, Bytes(8, 0), {2, 0, 0, 0, 2}),
       "cut short"},
      {"BMP run-length huge in a tiny file", &kBmp,
       InfoBmp(100000, 100, 8, 1, Bytes(8, 0), {255, 0}), "cut short"},
      {"BMP run-length tall in a small file", &kBmp,
       InfoBmp(1, 1 << 20, 8, 1, Bytes(8, 0), Bytes(4096, 1)), "cut short"},
      {"BMP run-length on 24 bits", &kBmp, Patched(bmp, 30, 1, 4), "run-length coding on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // Not fatal, unlike the checks in the reading tests: nothing is dereferenced, so the remaining
    // cases still run after one fails.
    EXPECT_FALSE(ReadBytesAs(*c.codec, c.bytes, &error));
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
}

TEST(SimpleCodecsTest, ReadersKeepToTheCallersPixelLimit) {
  const struct {
    const char* name;
    // A reference to one of the constants above, which outlive the table.
    const Codec& codec;
  } cases[] = {{"rgb.bmp", kBmp}, {"layouts/tga-10-24-up.tga", kTga}, {"rgb.ppm", kPnm}};
  for (const auto& [name, codec] : cases) {
    SCOPED_TRACE(name);
    TempFile file(ReadBytes(FixturePath(name)));
    std::string error;
    // The pictures have 20, 15 and 12 pixels, so each is over a limit of 11, and rgb.ppm by just
    // one.
    EXPECT_FALSE(ReadAll(codec, file.get(), &error, ReadLimits{11}));
    EXPECT_NE(error.find("beyond the limit of 11 pixels"), std::string::npos) << error;
  }
}

TEST(SimpleCodecsTest, WritersSayWhyTheyCannotWrite) {
  for (const Codec* codec : {&kBmp, &kTga, &kPnm}) {
    SCOPED_TRACE(codec->name);
    // A stream open for reading only refuses every write.
    std::FILE* readOnly = std::fopen(FixturePath("rgb.ppm").c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    std::string error;
    // It does not matter which step fails, opening, a row or finishing, as long as WriteAll
    // returns false with a cause.
    EXPECT_FALSE(WriteAll(*codec, readOnly, PatternPixels(2, 2, 3), &error));
    // WriteAll has destroyed its writer by now, so nothing still uses the stream. Closing before
    // the checks frees it whatever they find.
    std::fclose(readOnly);
    // rfind from position 0 can match only at the very start, so 0 means that the message begins
    // with "cannot ".
    EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
    // The message must be longer than a bare "cannot write: ", so that some reason follows the
    // prefix.
    EXPECT_GT(error.size(), std::string("cannot write: ").size()) << error;
  }
}

// Whichever build chooses the writer, a simple format's own cause reaches the caller, never
// another codec's word on a format it does not write.
TEST(SimpleCodecsTest, RowWriterGivesTheFormatsOwnCause) {
  const struct {
    ImageFormat format;
    // At 3 bytes a pixel, 40000 x 40000 needs 4,800,000,000 bytes, more than the 4,294,967,295
    // that a BMP's 32-bit size field can hold. The TGA width is one past what its 16-bit field
    // holds.
    int32_t width, height;
    const char* cause;
  } cases[] = {{ImageFormat::Bmp, 40000, 40000, "too large for a BMP file"},
               {ImageFormat::Tga, 65536, 1, "TGA holds at most 65535 pixels a side, not 65536x1"},
               {ImageFormat::Pnm, 2, 2, "pictures of 2 channels cannot be written"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    ImageInfo info;
    info.width = c.width;
    info.height = c.height;
    // Two channels are the fault under test for PNM alone. The other formats get a valid three, so
    // that their size is the one thing to refuse.
    info.channels = c.format == ImageFormat::Pnm ? 2 : 3;
    TempFile file;
    std::string error;
    // The refusal has to come on opening, before any row is passed.
    EXPECT_FALSE(OpenRowWriter(file.get(), c.format, info, {}, &error));
    // Compares the whole message, not a part of it, so extra words added by the layer that picks
    // the writer would fail the test.
    EXPECT_EQ(error, c.cause);
  }
}

}  // namespace
