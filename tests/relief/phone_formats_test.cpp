// The tool on HEIC, AVIF and JPEG XL: read upright with what they carry, and AVIF and JPEG XL
// written. Natively through libheif and libjxl; on Windows through the system's codecs where
// it has them, and otherwise one line naming what it lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/settings_directory.h"
#include "relief/metadata/exif_orientation.h"
#include "tests/support/picture_file.h"
#include "tests/support/tool_run.h"

namespace {

#ifdef _WIN32
// Windows encodes neither format.
constexpr bool kWritesThem = false;
#else
constexpr bool kWritesThem = true;
#endif

// How often `text` holds `part`.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(PhoneFormats, ReadUprightAndSayItOrNameTheMissingCodec) {
  const struct {
    const char* fixture;
    int32_t width, height;
    bool exif;
    const char* codec;  // what Windows needs for it
  } cases[] = {
      // HEIF goes by its own rotation (none), not by the EXIF's 6; the output says 1.
      {"codecs/exif6.heic", 19, 13, true, "HEIF Image Extensions"},
      // Turned and mirrored by the file's irot and imir.
      {"codecs/rotated.avif", 13, 19, false, "AV1 Video Extension"},
      // Turned by the codestream's orientation.
      {"codecs/exif6.jxl", 13, 19, true, "JPEG XL Image Extension"},
  };
  TemporaryDirectory directory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string output = directory.Path() + "out.jpg";
    const ProcessResult run = RunProcess(ReliefPath(), {"--force", FixturePath(c.fixture), output});
    if (run.status == 1 && run.err.find("has no codec for it") != std::string::npos) {
      // A system without the codec, as Wine is: one line, and no output.
      EXPECT_NE(run.err.find(c.codec), std::string::npos) << run.err;
      EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
      EXPECT_EQ(EntriesIn(directory.Path()), 0u);
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const PictureFile result = ReadPictureFile(output);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.info.width, c.width);
    EXPECT_EQ(result.info.height, c.height);
    EXPECT_EQ(result.info.orientation, 1);
    EXPECT_EQ(result.info.exif.empty(), !c.exif);
  }
}

TEST(PhoneFormats, WriteAvifAndJpegXlWithTheirExif) {
  TemporaryDirectory directory;
  // 19 x 13 stored on its side (EXIF orientation 6): every output is 13 x 19 and says 1.
  const std::string input = FixturePath("codecs/exif6.jpg");
  const ProcessResult lossless = RunProcess(ReliefPath(), {input, directory.Path() + "relief.png"});
  ASSERT_EQ(lossless.status, 0) << lossless.err;
  const PictureFile expected = ReadPictureFile(directory.Path() + "relief.png");
  ASSERT_TRUE(expected.ok) << expected.error;
  for (const char* name : {"out.avif", "out.jxl"}) {
    SCOPED_TRACE(name);
    const std::string output = directory.Path() + name;
    const ProcessResult run = RunProcess(ReliefPath(), {"--quality", "100", input, output});
    if (!kWritesThem) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("not written by this build"), std::string::npos) << run.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const PictureFile result = ReadPictureFile(output);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.info.width, 13);
    EXPECT_EQ(result.info.height, 19);
    EXPECT_EQ(ExifOrientation(result.info.exif.data(), result.info.exif.size()), 1);
    // JPEG XL at quality 100 is lossless.
    if (std::string(name) == "out.jxl") {
      EXPECT_EQ(result.pixels, expected.pixels);
    }
  }
}

}  // namespace
