// Reading the committed pictures through the build's own readers, against the pattern
// fixtures/make_fixtures.sh drew them from; and the output format a name asks for.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/picture_file.h"
#include "tests/support/test_pattern.h"
#include "tests/support/tool_run.h"

namespace {

// Checks decoded pictures against a pattern computed afresh for each pixel, and the output format
// that a path's extension selects. Each table row gives the expected size, channel count and how
// closely colours and alpha are compared. Mismatch turns the first difference into text, so the
// test expects an empty string and a failure shows the offending pixel. The same bytes are then
// read through a temporary stream, whose pixels must equal those from the file.
enum class Colours { Pattern, Grey, Any };

struct FixtureCase {
  const char* name;
  int32_t width, height, channels;
  // Any leaves the colours unchecked: photo.jpg is a lossy JPEG, so only its size and channel
  // count are compared.
  Colours colours;
  // Must stay false for three-channel rows: it makes Mismatch read pixel[3], which there belongs
  // to the next pixel, or lies past the end for the last one.
  bool patternAlpha;
};

// Grey files are expected as equal red, green and blue samples, so grey.png has 3 channels here
// and grey_alpha.png has 4.
const FixtureCase kFixtures[] = {
    {"rgba.png", 7, 5, 4, Colours::Pattern, true},    {"grey.png", 6, 4, 3, Colours::Grey, false},
    {"grey_alpha.png", 5, 3, 4, Colours::Grey, true}, {"rgb.bmp", 5, 4, 3, Colours::Pattern, false},
    {"rgb.ppm", 4, 3, 3, Colours::Pattern, false},    {"rle.tga", 3, 4, 3, Colours::Pattern, false},
    {"photo.jpg", 19, 13, 3, Colours::Any, false},
};

// Empty when `picture` is what `fixture` says; otherwise the first pixel that is not.
std::string Mismatch(const FixtureCase& fixture, const PictureFile& picture) {
  const ImageInfo& info = picture.info;
  // Comes before the loop, which steps through the samples by these numbers and derives the
  // pattern from them.
  if (info.width != fixture.width || info.height != fixture.height ||
      info.channels != fixture.channels) {
    return "decoded as " + std::to_string(info.width) + "x" + std::to_string(info.height) + "x" +
           std::to_string(info.channels);
  }
  for (int y = 0; y < info.height; ++y) {
    for (int x = 0; x < info.width; ++x) {
      // Rows lie end to end without padding. In the 7x5 picture of 4 channels, x=2 y=1 starts at
      // (1 * 7 + 2) * 4 = 36.
      const uint8_t* pixel =
          picture.pixels.data() + (static_cast<size_t>(y) * info.width + x) * info.channels;
      const Rgb want = PatternColour(x, y, info.width, info.height);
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
               (info.channels == 4 ? "," + std::to_string(pixel[3]) : std::string());
      }
    }
  }
  return "";
}

TEST(PictureReadingTest, FixturesReadFromTheirFilesAndFromOtherStreamsAlike) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const PictureFile fromFile = ReadPictureFile(FixturePath(fixture.name));
    ASSERT_TRUE(fromFile.ok) << fromFile.error;
    EXPECT_EQ(Mismatch(fixture, fromFile), "");
    // The same bytes in a temporary stream of no name.
    const Bytes bytes = ReadBytes(FixturePath(fixture.name));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Writing left the position at the end; reading must start at the first byte.
    std::rewind(stream);
    const PictureFile fromStream = ReadPicture(stream);
    // Closed before the assertion below, which leaves the test at once when it fails.
    std::fclose(stream);
    ASSERT_TRUE(fromStream.ok) << fromStream.error;
    EXPECT_EQ(fromStream.pixels, fromFile.pixels);
  }
}

// Letter case does not matter, and only what follows the last dot of the file name counts:
// "a.png.txt" and "dir.png/a" ask for no known format, nor does a bare "png".
TEST(PictureReadingTest, OutputFormatByExtension) {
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
