// Decoding the committed pictures, against the pattern fixtures/make_fixtures.sh drew them from.
#include "relief/image_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/test_pattern.h"
#include "tests/tool_run.h"

namespace {

// Decodes each fixture from its path and checks size and pixels against a table row, then decodes
// the same bytes from memory and requires an identical buffer, so the one pixel check covers both
// routes. A row's Colours value picks how strict that check is: the exact pattern, equal channels,
// or no colour check. A separate table covers the choice of output format from a path.
enum class Colours { Pattern, Grey, Any };

struct FixtureCase {
  const char* name;
  int32_t width, height, channels;
  Colours colours;
  // Set only on rows with four channels, as the check reads pixel[3].
  bool patternAlpha;
};

// Grey sources are expected with their grey repeated over three channels, plus alpha if they have
// it. JPEG is lossy, so for the photo only the size is compared.
const FixtureCase kFixtures[] = {
    {"rgba.png", 7, 5, 4, Colours::Pattern, true},    {"grey.png", 6, 4, 3, Colours::Grey, false},
    {"grey_alpha.png", 5, 3, 4, Colours::Grey, true}, {"rgb.bmp", 5, 4, 3, Colours::Pattern, false},
    {"rgb.ppm", 4, 3, 3, Colours::Pattern, false},    {"rle.tga", 3, 4, 3, Colours::Pattern, false},
    {"photo.jpg", 19, 13, 3, Colours::Any, false},
};

// Empty when `picture` is what `fixture` says; otherwise the first pixel that is not.
std::string Mismatch(const FixtureCase& fixture, const Picture& picture) {
  // Comes first because the loops below index by these sizes and read at least three channels.
  if (picture.width != fixture.width || picture.height != fixture.height ||
      picture.channels != fixture.channels) {
    return "decoded as " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
           "x" + std::to_string(picture.channels);
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Rows are packed without padding: in the 7 pixel wide, 4 channel rgba.png, x=2 y=1 starts
      // at byte (1 * 7 + 2) * 4 = 36.
      const uint8_t* pixel =
          picture.pixels.get() + (static_cast<size_t>(y) * picture.width + x) * picture.channels;
      const Rgb want = PatternColour(x, y, picture.width, picture.height);
      // Grey asks only that the three channels agree; the level itself is not compared with the
      // pattern.
      const bool colourOk =
          fixture.colours == Colours::Any ||
          (fixture.colours == Colours::Grey && pixel[0] == pixel[1] && pixel[1] == pixel[2]) ||
          (fixture.colours == Colours::Pattern && pixel[0] == want.r && pixel[1] == want.g &&
           pixel[2] == want.b);
      const bool alphaOk = !fixture.patternAlpha || pixel[3] == PatternAlpha(x, y);
      if (!colourOk || !alphaOk) {
        return "pixel x=" + std::to_string(x) + " y=" + std::to_string(y) + " is " +
               std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," +
               std::to_string(pixel[2]) +
               (picture.channels == 4 ? "," + std::to_string(pixel[3]) : std::string());
      }
    }
  }
  return "";
}

TEST(ImageFilesTest, FixturesDecodeFromFileAndFromMemoryAlike) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    std::string error;
    const std::optional<Picture> fromFile = ReadImageFile(FixturePath(fixture.name), &error);
    ASSERT_TRUE(fromFile) << error;
    EXPECT_EQ(Mismatch(fixture, *fromFile), "");
    const Bytes bytes = ReadBytes(FixturePath(fixture.name));
    const std::optional<Picture> fromMemory = DecodeImage(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(fromMemory) << error;
    // Must stop the test on a difference, since memcmp reads the file's byte count from both
    // buffers.
    ASSERT_EQ(fromMemory->ByteCount(), fromFile->ByteCount());
    EXPECT_EQ(std::memcmp(fromMemory->pixels.get(), fromFile->pixels.get(), fromFile->ByteCount()),
              0);
  }
}

// Only the end of the last path component counts, in either letter case: "dir.png/a" and
// "a.png.txt" give no format, nor does "png" without a dot.
TEST(ImageFilesTest, OutputFormatByExtension) {
  const struct {
    const char* path;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"a.png", ImageFormat::Png},   {"dir.x/A.PNG", ImageFormat::Png},
      {"a.bmp", ImageFormat::Bmp},   {"a.tga", ImageFormat::Tga},
      {"a.jpg", ImageFormat::Jpeg},  {"a.Jpeg", ImageFormat::Jpeg},
      {"a.ppm", ImageFormat::Pnm},   {"a.pnm", ImageFormat::Pnm},
      {"a.gif", std::nullopt},       {"a.TIF", ImageFormat::Tiff},
      {"a.tiff", ImageFormat::Tiff}, {"a.webp", ImageFormat::Webp},
      {"png", std::nullopt},         {"a.png.txt", std::nullopt},
      {"dir.png/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputFormatFor(c.path), c.format) << c.path;
}

}  // namespace
