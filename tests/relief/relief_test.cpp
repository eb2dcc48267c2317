// The relief tool run as a user runs it, in a process of its own, on files: what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/reference_relief.h"
#include "tests/support/relief_test_fixture.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Nine paths as FixturePath takes them. Two lie in a subfolder, so a test that makes an output
// name from one has to deal with the slash.
const char* const kFixtures[] = {"rgba.png",  "grey.png",       "grey_alpha.png",
                                 "rgb.bmp",   "rgb.ppm",        "rle.tga",
                                 "photo.jpg", "codecs/rgb.gif", "codecs/strips_lzw.tif"};

// Turns the direction number of a settings file into the word --direction takes. 0 gives ul-lr and
// every other number lr-ul, so pass only 0 or 1.
std::string DirectionName(int32_t direction) {
  return direction == 0 ? "ul-lr" : "lr-ul";
}

// The expected picture comes from running the plug-in directly on the decoded input, with a
// settings file that says the same as the options. Nine fixtures, two directions and grey on or
// off make 36 runs of the tool.
TEST_F(ReliefTest, WritesThePluginsReliefOfEachPicture) {
  for (const char* fixture : kFixtures) {
    const std::optional<PictureFile> input = Decoded(FixturePath(fixture));
    ASSERT_TRUE(input);
    for (int32_t direction : {0, 1}) {
      for (int32_t gray : {0, 1}) {
        SCOPED_TRACE(std::string(fixture) + " " + DirectionName(direction) + " gray " +
                     std::to_string(gray));
        // Each output is a PNG, whose lossless colours allow an exact comparison. codecs/rgb.gif
        // becomes codecs_rgb.gif.png, since a slash would point into a folder that the work
        // directory does not have.
        std::string name = std::string(fixture) + ".png";
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string output = Work(name);
        // The four option pairs of a fixture share one output name, so from the second run on the
        // file is already there and --force has to replace it.
        const ProcessResult run =
            RunProcess(ReliefPath(),
                       {"--direction", DirectionName(direction), gray != 0 ? "--gray" : "--color",
                        "--force", FixturePath(fixture), output});
        ASSERT_EQ(run.status, 0) << run.err;
        // Joining the two streams checks at once that a successful run prints nothing on either.
        EXPECT_EQ(run.out + run.err, "");
        const std::optional<PictureFile> result = Decoded(output);
        ASSERT_TRUE(result);
        // The difference is a text, empty when the pictures agree, so a failure prints what
        // differs and not just that something does.
        EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(direction, gray)),
                                  ColoursOf(*result)),
                  "");
        // The filter changes colours only, so the alpha bytes must come through untouched. For a
        // picture without alpha both sides are empty.
        EXPECT_EQ(AlphaOf(*result), AlphaOf(*input));
      }
    }
  }
}

// How closely a format's colours come back.
enum class Kept {
  // Compared byte for byte, so one colour value off by one fails.
  Exactly,
  // Exactly without alpha; with it, as closely as 8-bit colour multiplied by its alpha can
  // keep it (libtiff's reader hands colour over so), and not at all under alpha 0.
  Premultiplied,
  // Judged by the average difference in luma, not by single bytes.
  Lossy,
};

// Empty when `actual`'s colours are within what premultiplied 8-bit colour keeps of
// `expected`'s, under the alpha bytes `alpha` (one a pixel; empty for opaque).
std::string PremultipliedDifference(const RgbImage& expected, const RgbImage& actual,
                                    const Bytes& alpha) {
  // Without alpha nothing was multiplied, so no tolerance applies.
  if (alpha.empty()) return FirstDifference(expected, actual);
  // Walks colour bytes, three a pixel: i / 3 finds the pixel and its alpha, i % 3 the channel.
  // Byte 7 is channel 1 of pixel 2.
  for (size_t i = 0; i < expected.pixels.size(); ++i) {
    const int a = alpha[i / 3];
    // Rounding a premultiplied value costs up to half a step, which dividing by the alpha again
    // widens to 255 / (2 * a); the 1 allows for the rounding of that division. Alpha 255 gives 0 +
    // 1, alpha 10 gives 12 + 1 = 13, and alpha 1 gives 127 + 1 = 128. Under alpha 0 the colour is
    // lost, and testing that first also keeps the division from having a zero divisor.
    if (a != 0 && std::abs(expected.pixels[i] - actual.pixels[i]) > 255 / (2 * a) + 1) {
      return "pixel " + std::to_string(i / 3) + " byte " + std::to_string(i % 3) + " is " +
             std::to_string(actual.pixels[i]) + ", not " + std::to_string(expected.pixels[i]) +
             " (alpha " + std::to_string(a) + ")";
    }
  }
  return "";
}

// One picture with alpha and one without are each written in ten formats, chosen by the output's
// extension alone. The upper-case .JPEG checks that the case of the letters does not matter.
TEST_F(ReliefTest, EachOutputFormatKeepsWhatItCarries) {
  const struct {
    const char* extension;
    // Picks which of the three comparisons below the decoded output has to pass.
    Kept colours;
    // Where this is false, the output must decode with no alpha at all, even when the input had
    // some.
    bool carriesAlpha;
  } formats[] = {{".png", Kept::Exactly, true},        {".bmp", Kept::Exactly, true},
                 {".tga", Kept::Exactly, true},        {".ppm", Kept::Exactly, false},
                 {".pnm", Kept::Exactly, false},       {".jpg", Kept::Lossy, false},
                 {".JPEG", Kept::Lossy, false},        {".tif", Kept::Premultiplied, true},
                 {".tiff", Kept::Premultiplied, true}, {".webp", Kept::Lossy, true}};
  for (const char* fixture : {"rgba.png", "rgb.ppm"}) {
    const std::optional<PictureFile> input = Decoded(FixturePath(fixture));
    ASSERT_TRUE(input);
    // The runs below pass --color but no direction, so the reference takes direction 1, the
    // default, with grey off.
    const RgbImage expected = PluginRelief(*input, SettingsBytes(1, 0));
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(fixture) + " to " + format.extension);
      const std::string output = Work(std::string("out") + format.extension);
      const ProcessResult run =
          RunProcess(ReliefPath(), {"--color", "--force", FixturePath(fixture), output});
      // A machine may have no WebP encoder. Only a failure with that message is accepted here; any
      // other goes on to the status check below and fails there.
      if (run.status != 0 && run.err.find(kNoWebpEncoder) != std::string::npos) {
        // Refused cleanly, before any file took the output's name.
        EXPECT_EQ(std::string(format.extension), ".webp");
        // The whole of stderr is compared, so the refusal has to be exactly this one line.
        EXPECT_EQ(run.err, "relief: " + output + ": " + kNoWebpEncoder + "\n");
        EXPECT_FALSE(fs::exists(output));
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.err;
      const std::optional<PictureFile> result = Decoded(output);
      ASSERT_TRUE(result);
      // The sizes are settled before the pixels: the comparisons below walk as many pixels as
      // `expected` has, and a smaller result would be read past its end.
      ASSERT_EQ(result->info.width, input->info.width);
      ASSERT_EQ(result->info.height, input->info.height);
      EXPECT_EQ(AlphaOf(*result), format.carriesAlpha ? AlphaOf(*input) : Bytes());
      const RgbImage colours = ColoursOf(*result);
      if (format.colours == Kept::Exactly) {
        EXPECT_EQ(FirstDifference(expected, colours), "");
      } else if (format.colours == Kept::Premultiplied) {
        // For rgb.ppm the alpha is empty, which turns this into an exact comparison.
        EXPECT_EQ(PremultipliedDifference(expected, colours, AlphaOf(*result)), "");
      } else {
        // Lossy encoders subsample chroma, which on these sharp little patterns moves single
        // colours a long way; the luma shows a shift, a flip or a swap of channels.
        const LumaDifference luma = CompareLuma(expected.pixels.data(), 3, colours.pixels.data(), 3,
                                                expected.pixels.size() / 3);
        // Printed for passing runs too, so the log shows how near each format comes to its limit.
        std::printf("%s to %s: luma differs by %.2f on average, %.1f at most\n", fixture,
                    format.extension, luma.mean, luma.largest);
        // Wine's JPEG encoder ignores the quality asked for and writes at libjpeg's default of
        // 75, which keeps these patterns only so closely.
        const bool wineJpeg = UnderWine() && std::string(format.extension) != ".webp";
        // Only the average has a limit; the largest difference is just printed. WebP and the two
        // JPEG names are the only lossy entries, so not being .webp is enough above to mean JPEG.
        EXPECT_LT(luma.mean, wineJpeg ? 10.0 : 4.0);
      }
    }
  }
}

// `picture` turned by a quarter clockwise: how a viewer shows EXIF orientation 6, a phone
// photo stored on its side.
PictureFile TurnedClockwise(const PictureFile& picture) {
  // The copy brings the channel count and a buffer of the right size, since turning keeps the
  // number of pixels. The loop then overwrites every pixel.
  PictureFile turned = picture;
  std::swap(turned.info.width, turned.info.height);
  const size_t channels = static_cast<size_t>(picture.info.channels);
  for (int32_t y = 0; y < turned.info.height; ++y) {
    for (int32_t x = 0; x < turned.info.width; ++x) {
      // Column x of the turned picture is stored row height - 1 - x, and its row y is stored
      // column y. With 19 x 13 stored, the turned picture is 13 x 19: its top left pixel comes
      // from row 12, column 0, and its top right one, x = 12, from row 0, column 0. So the first
      // stored row ends up as the right-hand column.
      const size_t from = (static_cast<size_t>(picture.info.height - 1 - x) * picture.info.width +
                           static_cast<size_t>(y)) *
                          channels;
      std::copy_n(&picture.pixels[from], channels,
                  &turned.pixels[(static_cast<size_t>(y) * turned.info.width + x) * channels]);
    }
  }
  return turned;
}

// A relief has a direction, so filtering the stored rows and turning the result afterwards would
// not match a reference that was turned first. The second case switches the turn off and expects
// the relief of the rows as stored.
TEST_F(ReliefTest, APictureStoredOnItsSideIsFilteredUpright) {
  // A TIFF of 19 x 13 pixels whose orientation tag says its first row is the picture's right.
  const std::optional<PictureFile> stored = Decoded(FixturePath("codecs/orient6.tif"));
  ASSERT_TRUE(stored);
  // Both expectations below are built on this tag, so a fixture that lost it should stop the test
  // here.
  ASSERT_EQ(stored->info.orientation, 6);
  const struct {
    std::vector<std::string> options;
    PictureFile seen;
  } cases[] = {{{}, TurnedClockwise(*stored)}, {{"--no-auto-orient"}, *stored}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "upright" : c.options[0]);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--color", "--direction", "ul-lr", "--force",
                                       FixturePath("codecs/orient6.tif"), Work("out.png")});
    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<PictureFile> result = Decoded(Work("out.png"));
    ASSERT_TRUE(result);
    // Holds for --no-auto-orient too: the output does not take over the input's tag.
    EXPECT_EQ(result->info.orientation, 1);
    // 13 when turned and 19 as stored, so the width alone already tells the two cases apart.
    ASSERT_EQ(result->info.width, c.seen.info.width);
    EXPECT_EQ(FirstDifference(PluginRelief(c.seen, SettingsBytes(0, 0)), ColoursOf(*result)), "");
  }
}

// The size of the file stands for the quality: the same picture at 10 has to take fewer bytes than
// at 95.
TEST_F(ReliefTest, QualityReachesTheJpegWriter) {
  size_t sizes[2] = {};
  const char* const qualities[2] = {"10", "95"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(qualities[i]);
    const std::string output = Work(std::string("q") + qualities[i] + ".jpg");
    const ProcessResult run = RunProcess(
        ReliefPath(), {"--color", "--quality", qualities[i], FixturePath("photo.jpg"), output});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(Decoded(output));
    sizes[i] = ReadBytes(output).size();
  }
  // Equal sizes are excused under Wine only. Elsewhere they fail the strict comparison below, as a
  // larger file at quality 10 does anywhere.
  if (sizes[0] == sizes[1] && UnderWine()) {
    GTEST_SKIP() << "Wine's JPEG encoder ignores its ImageQuality option";
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

TEST_F(ReliefTest, ForceReplacesAnExistingOutputAndLeavesNothingElse) {
  // These three bytes are no picture, so an output that decodes afterwards must have replaced
  // them.
  WriteBytes(Work("out.png"), {'o', 'l', 'd'});
  const ProcessResult run =
      RunProcess(ReliefPath(), {"--force", FixturePath("rgba.png"), Work("out.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::optional<PictureFile> input = Decoded(FixturePath("rgba.png"));
  const std::optional<PictureFile> result = Decoded(Work("out.png"));
  ASSERT_TRUE(input && result);
  // The run gives no choice of its own, so the plug-in's defaults apply: direction 1 and grey 1.
  EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(1, 1)), ColoursOf(*result)), "");
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // A temporary file or a backup left beside the output would show up as a second name.
  EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

// A settings file cut after the direction field: a fresh plug-in keeps grey at zero.
Bytes CutAfterDirection(Bytes bytes) {
  // Fields take four bytes each. Adding one to the index keeps the whole of that field: an index
  // of 2 would leave 12 bytes.
  bytes.resize(4 * (kDirectoryField + 1));
  return bytes;
}

// An option wins over the stored value, and a stored value over the default, for each of the two
// choices on its own. Stored -1 and 2 must act like 1 and 1. A file cut short gives grey 0,
// whereas no file at all gives the default of 1.
TEST_F(ReliefTest, SettingsDirectoryAndOverrides) {
  const struct {
    const char* name;
    // Whether the run gets --settings-dir at all; without it the stored file plays no part.
    bool settingsDirectory;
    // Empty for a settings directory that exists but holds no settings file.
    std::optional<Bytes> stored;
    std::vector<std::string> options;
    Bytes effective;  // the settings file with which the plug-in gives the same relief
  } cases[] = {
      {"plug-in defaults", false, std::nullopt, {}, SettingsBytes(1, 1)},
      {"direction over the defaults",
       false,
       std::nullopt,
       {"--direction", "ul-lr"},
       SettingsBytes(0, 1)},
      {"colour over the defaults", false, std::nullopt, {"--color"}, SettingsBytes(1, 0)},
      {"both over the defaults",
       false,
       std::nullopt,
       {"--color", "--direction=ul-lr"},
       SettingsBytes(0, 0)},
      {"stored choice", true, SettingsBytes(0, 0), {}, SettingsBytes(0, 0)},
      {"grey over the stored choice", true, SettingsBytes(0, 0), {"--gray"}, SettingsBytes(0, 1)},
      {"direction over the stored choice",
       true,
       SettingsBytes(0, 0),
       {"--direction", "lr-ul"},
       SettingsBytes(1, 0)},
      {"the last of grey and colour",
       true,
       SettingsBytes(1, 1),
       {"--gray", "--color"},
       SettingsBytes(1, 0)},
      {"nothing stored", true, std::nullopt, {}, SettingsBytes(1, 1)},
      {"direction with nothing stored",
       true,
       std::nullopt,
       {"--direction", "ul-lr"},
       SettingsBytes(0, 1)},
      {"other stored values", true, SettingsBytes(-1, 2), {}, SettingsBytes(1, 1)},
      {"short stored file", true, CutAfterDirection(SettingsBytes(0, 1)), {}, SettingsBytes(0, 0)},
      {"direction over a short file",
       true,
       CutAfterDirection(SettingsBytes(0, 1)),
       {"--direction", "lr-ul"},
       SettingsBytes(1, 0)},
  };
  const std::optional<PictureFile> input = Decoded(FixturePath("rgba.png"));
  ASSERT_TRUE(input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no stored file carries over to the next.
    TemporaryDirectory settings;
    if (c.stored) {
      ASSERT_TRUE(WriteSettingsFile(settings.Path(), *c.stored));
    }
    // Taken before the run and compared after it: overriding a choice must not write it back into
    // the settings directory.
    const std::string before = Snapshot(settings.Path());
    std::vector<std::string> arguments = c.options;
    if (c.settingsDirectory) {
      // As a user writes it, without the trailing separator.
      const std::string& path = settings.Path();
      arguments.insert(arguments.end(), {"--settings-dir", path.substr(0, path.size() - 1)});
    }
    arguments.insert(arguments.end(), {"--force", FixturePath("rgba.png"), Work("out.png")});
    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<PictureFile> result = Decoded(Work("out.png"));
    ASSERT_TRUE(result);
    EXPECT_EQ(FirstDifference(PluginRelief(*input, c.effective), ColoursOf(*result)), "");
    EXPECT_EQ(Snapshot(settings.Path()), before);
  }
}

// A folder or a FIFO under the settings file's name holds no settings: the run takes the
// defaults and the choice given, and leaves it as it was.
TEST_F(ReliefTest, SettingsFileThatIsNoFileCountsAsMissing) {
  const std::optional<PictureFile> input = Decoded(FixturePath("rgba.png"));
  ASSERT_TRUE(input);
  // Each entry makes its kind of object at the path given and says whether that worked.
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> kinds = {
      {"folder", [](const std::string& path) { return fs::create_directory(PathOf(path)); }}};
#ifndef _WIN32
  // Opening a FIFO to read normally waits for a writer. None comes here, so a run that simply
  // opened it would hang.
  kinds.push_back(
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }});
#endif
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    TemporaryDirectory settings;
    ASSERT_TRUE(make(settings.Path() + kSettingsFile));
    const std::string before = Snapshot(settings.Path());
    const ProcessResult run =
        RunProcess(ReliefPath(), {"--settings-dir", settings.Path(), "--direction", "ul-lr",
                                  "--force", FixturePath("rgba.png"), Work("out.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<PictureFile> result = Decoded(Work("out.png"));
    ASSERT_TRUE(result);
    // Direction 0 comes from the option and grey 1 from the default, just as when no settings file
    // exists.
    EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(0, 1)), ColoursOf(*result)), "");
    EXPECT_EQ(Snapshot(settings.Path()), before);
  }
}

#ifndef _WIN32
// OUTPUT that is a FIFO, a socket or (through a link) a device is refused in one line, even
// with --force, and left as it was: its reader would get nothing.
TEST_F(ReliefTest, TargetThatIsNoFileIsLeftAsItWas) {
  const std::string target = Work("out.png");
  // Each maker puts its object under the one target name, so that name has to be free when it is
  // called.
  const std::vector<std::pair<std::string, std::function<bool()>>> kinds = {
      {"FIFO", [&] { return mkfifo(target.c_str(), 0600) == 0; }},
      {"socket",
       [&] {
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         // sun_path is a short fixed array. A work directory with a long path makes the case fail
         // here instead of overrunning it, and >= leaves room for the closing zero.
         if (target.size() >= sizeof address.sun_path) return false;
         std::copy(target.begin(), target.end(), address.sun_path);
         const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // bind is what creates the socket's entry in the directory.
         const bool bound =
             bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         // Closing the descriptor does not remove that entry, so the run still finds a socket
         // under the name.
         close(socket);
         return bound;
       }},
      {"link to a device", [&] { return symlink("/dev/null", target.c_str()) == 0; }}};
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(make());
    // symlink_status looks at the link and not at the device behind it, so a link replaced by a
    // plain file shows as a change of type.
    const fs::file_status before = fs::symlink_status(target);
    const ProcessResult run =
        RunProcess(ReliefPath(), {"--force", FixturePath("rgba.png"), target});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "relief: " + target +
                           ": is not a file (a FIFO, device or socket); only files are replaced\n");
    EXPECT_EQ(fs::symlink_status(target).type(), before.type());
    // The target is the only entry left, so the refused run dropped no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Work("")), fs::directory_iterator()), 1);
    // Frees the name, without which the next maker would find it taken and fail.
    fs::remove(target);
  }
}
#endif

}  // namespace
