// The HEIF and JPEG XL codec modules, as the relief tool loads them: only a run that meets
// such a picture maps them and their libraries, and where one is missing, its pictures fail
// with one line that names the format and the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "tests/support/tool_run.h"

namespace {

TEST(CodecModules, OnlyARunThatMeetsTheirPicturesMapsThem) {
  TemporaryDirectory directory;
  const std::string output = directory.Path() + "out.png";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool heif, jxl;
  } cases[] = {
      {"version", {"--version"}, false, false},
      {"PPM", {"--force", FixturePath("rgb.ppm"), output}, false, false},
      {"JPEG", {"--force", FixturePath("photo.jpg"), output}, false, false},
      {"HEIC", {"--force", FixturePath("codecs/exif6.heic"), output}, true, false},
      {"AVIF written",
       {"--force", FixturePath("rgb.ppm"), directory.Path() + "out.avif"},
       true,
       false},
      {"JPEG XL", {"--force", FixturePath("codecs/exif6.jxl"), output}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dynamic linker's account of every object it maps, one "file=" line each.
    SetEnvironment("LD_DEBUG", "files");
    const ProcessResult run = RunProcess(ReliefPath(), c.arguments);
    SetEnvironment("LD_DEBUG", "");
    ASSERT_EQ(run.status, 0) << run.err;
    // Every run maps the libraries of the formats it links, libjpeg among them.
    EXPECT_NE(run.err.find("file=libjpeg.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("librelief_heif.so") != std::string::npos, c.heif) << run.err;
    EXPECT_EQ(run.err.find("file=libheif.so") != std::string::npos, c.heif) << run.err;
    EXPECT_EQ(run.err.find("librelief_jxl.so") != std::string::npos, c.jxl) << run.err;
    EXPECT_EQ(run.err.find("file=libjxl.so") != std::string::npos, c.jxl) << run.err;
  }
}

TEST(CodecModules, AMissingModuleFailsItsPicturesWithOneLine) {
  TemporaryDirectory directory;
  // The tool and its plug-in alone.
  const std::string tool = InstallRelief(directory.Path() + "bin/");
  const std::string heif = directory.Path() + "bin/librelief_heif.so: ";
  const std::string jxl = directory.Path() + "bin/librelief_jxl.so: ";
  const std::string ppm = FixturePath("rgb.ppm");
  const struct {
    std::string input, output, cause;
  } cases[] = {
      {FixturePath("codecs/exif6.heic"), "out.png", "cannot read HEIF here: " + heif},
      {FixturePath("codecs/rotated.avif"), "out.png", "cannot read AVIF here: " + heif},
      {FixturePath("codecs/exif6.jxl"), "out.png", "cannot read JPEG XL here: " + jxl},
      {ppm, "out.avif", "cannot write AVIF here: " + heif},
      {ppm, "out.jxl", "cannot write JPEG XL here: " + jxl},
  };
  const std::string outputs = directory.Path() + "outputs/";
  std::filesystem::create_directories(PathOf(outputs));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " to " + c.output);
    const ProcessResult run = RunProcess(tool, {c.input, outputs + c.output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot open shared object file"), std::string::npos) << run.err;
    EXPECT_EQ(EntriesIn(outputs), 0u);
  }
  // The other formats need no module.
  const ProcessResult plain = RunProcess(tool, {ppm, outputs + "out.png"});
  EXPECT_EQ(plain.status, 0) << plain.err;
}

}  // namespace
