// The relief tool run as a user runs it, in a process of its own, on files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "relief/codecs/format_table.h"
#include "relief/help_text.h"
#include "relief/relief_command.h"
#include "relief/relief_options.h"
#include "relief/system_calls.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/reference_relief.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

const char* const kFixtures[] = {"rgba.png",  "grey.png",       "grey_alpha.png",
                                 "rgb.bmp",   "rgb.ppm",        "rle.tga",
                                 "photo.jpg", "codecs/rgb.gif", "codecs/strips_lzw.tif"};

RgbImage ColoursOf(const PictureFile& picture) {
  RgbImage image{picture.info.width, picture.info.height, {}};
  const size_t channels = static_cast<size_t>(picture.info.channels);
  for (size_t i = 0; i < picture.pixels.size(); i += channels) {
    image.pixels.insert(image.pixels.end(), &picture.pixels[i], &picture.pixels[i] + 3);
  }
  return image;
}

Bytes AlphaOf(const PictureFile& picture) {
  Bytes alpha;
  if (picture.info.channels != 4) return alpha;
  for (size_t i = 3; i < picture.pixels.size(); i += 4) alpha.push_back(picture.pixels[i]);
  return alpha;
}

// The picture at `path` through this build's own readers, as the tool reads it.
std::optional<PictureFile> Decoded(const std::string& path) {
  PictureFile picture = ReadPictureFile(path);
  if (!picture.ok) {
    ADD_FAILURE() << path << ": " << picture.error;
    return std::nullopt;
  }
  return picture;
}

// Each entry of a directory with its bytes, to show that nothing was added, left or changed.
std::string Snapshot(const std::string& directory) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::string line = entry.path().filename().string();
    if (entry.is_regular_file()) {
      const Bytes bytes = ReadBytes(entry.path().string());
      line += " " + std::to_string(bytes.size()) +
              " bytes: " + HexRow(bytes.data(), std::min<size_t>(bytes.size(), 64)) + " written " +
              std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

std::string DirectionName(int32_t direction) {
  return direction == 0 ? "ul-lr" : "lr-ul";
}

class ReliefTest : public LoadedPluginTest {
 protected:
  // What the plug-in makes of `picture`'s colours through the host library, with the
  // settings file `settings`.
  static RgbImage PluginRelief(const PictureFile& picture, const Bytes& settings) {
    TemporaryDirectory directory;
    EXPECT_TRUE(WriteSettingsFile(directory.Path(), settings));
    RgbImage image = ColoursOf(picture);
    EXPECT_EQ(RunFilter(module_->filterProc, image, directory.Path()), 1);
    return image;
  }
  std::string Work(const std::string& name) const { return directory_.Path() + name; }
};

TEST_F(ReliefTest, WritesThePluginsReliefOfEachPicture) {
  for (const char* fixture : kFixtures) {
    const std::optional<PictureFile> input = Decoded(FixturePath(fixture));
    ASSERT_TRUE(input);
    for (int32_t direction : {0, 1}) {
      for (int32_t gray : {0, 1}) {
        SCOPED_TRACE(std::string(fixture) + " " + DirectionName(direction) + " gray " +
                     std::to_string(gray));
        std::string name = std::string(fixture) + ".png";
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string output = Work(name);
        const ProcessResult run =
            RunProcess(ReliefPath(),
                       {"--direction", DirectionName(direction), gray != 0 ? "--gray" : "--color",
                        "--force", FixturePath(fixture), output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        const std::optional<PictureFile> result = Decoded(output);
        ASSERT_TRUE(result);
        EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(direction, gray)),
                                  ColoursOf(*result)),
                  "");
        EXPECT_EQ(AlphaOf(*result), AlphaOf(*input));
      }
    }
  }
}

// What the Windows imaging component says when the system has no encoder for WebP, as stock
// Windows and Wine have none.
constexpr char kNoWebpEncoder[] = "this system has no WebP encoder";

// How closely a format's colours come back.
enum class Kept {
  Exactly,
  // Exactly without alpha; with it, as closely as 8-bit colour multiplied by its alpha can
  // keep it (libtiff's reader hands colour over so), and not at all under alpha 0.
  Premultiplied,
  Lossy,
};

// Empty when `actual`'s colours are within what premultiplied 8-bit colour keeps of
// `expected`'s, under the alpha bytes `alpha` (one a pixel; empty for opaque).
std::string PremultipliedDifference(const RgbImage& expected, const RgbImage& actual,
                                    const Bytes& alpha) {
  if (alpha.empty()) return FirstDifference(expected, actual);
  for (size_t i = 0; i < expected.pixels.size(); ++i) {
    const int a = alpha[i / 3];
    if (a != 0 && std::abs(expected.pixels[i] - actual.pixels[i]) > 255 / (2 * a) + 1) {
      return "pixel " + std::to_string(i / 3) + " byte " + std::to_string(i % 3) + " is " +
             std::to_string(actual.pixels[i]) + ", not " + std::to_string(expected.pixels[i]) +
             " (alpha " + std::to_string(a) + ")";
    }
  }
  return "";
}

TEST_F(ReliefTest, EachOutputFormatKeepsWhatItCarries) {
  const struct {
    const char* extension;
    Kept colours;
    bool carriesAlpha;
  } formats[] = {{".png", Kept::Exactly, true},        {".bmp", Kept::Exactly, true},
                 {".tga", Kept::Exactly, true},        {".ppm", Kept::Exactly, false},
                 {".pnm", Kept::Exactly, false},       {".jpg", Kept::Lossy, false},
                 {".JPEG", Kept::Lossy, false},        {".tif", Kept::Premultiplied, true},
                 {".tiff", Kept::Premultiplied, true}, {".webp", Kept::Lossy, true}};
  for (const char* fixture : {"rgba.png", "rgb.ppm"}) {
    const std::optional<PictureFile> input = Decoded(FixturePath(fixture));
    ASSERT_TRUE(input);
    const RgbImage expected = PluginRelief(*input, SettingsBytes(1, 0));
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(fixture) + " to " + format.extension);
      const std::string output = Work(std::string("out") + format.extension);
      const ProcessResult run =
          RunProcess(ReliefPath(), {"--color", "--force", FixturePath(fixture), output});
      if (run.status != 0 && run.err.find(kNoWebpEncoder) != std::string::npos) {
        // Refused cleanly, before any file took the output's name.
        EXPECT_EQ(std::string(format.extension), ".webp");
        EXPECT_EQ(run.err, "relief: " + output + ": " + kNoWebpEncoder + "\n");
        EXPECT_FALSE(fs::exists(output));
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.err;
      const std::optional<PictureFile> result = Decoded(output);
      ASSERT_TRUE(result);
      ASSERT_EQ(result->info.width, input->info.width);
      ASSERT_EQ(result->info.height, input->info.height);
      EXPECT_EQ(AlphaOf(*result), format.carriesAlpha ? AlphaOf(*input) : Bytes());
      const RgbImage colours = ColoursOf(*result);
      if (format.colours == Kept::Exactly) {
        EXPECT_EQ(FirstDifference(expected, colours), "");
      } else if (format.colours == Kept::Premultiplied) {
        EXPECT_EQ(PremultipliedDifference(expected, colours, AlphaOf(*result)), "");
      } else {
        // Lossy encoders subsample chroma, which on these sharp little patterns moves single
        // colours a long way; the luma shows a shift, a flip or a swap of channels.
        const LumaDifference luma = CompareLuma(expected.pixels.data(), 3, colours.pixels.data(), 3,
                                                expected.pixels.size() / 3);
        std::printf("%s to %s: luma differs by %.2f on average, %.1f at most\n", fixture,
                    format.extension, luma.mean, luma.largest);
        // Wine's JPEG encoder ignores the quality asked for and writes at libjpeg's default of
        // 75, which keeps these patterns only so closely.
        const bool wineJpeg = UnderWine() && std::string(format.extension) != ".webp";
        EXPECT_LT(luma.mean, wineJpeg ? 10.0 : 4.0);
      }
    }
  }
}

// `picture` turned by a quarter clockwise: how a viewer shows EXIF orientation 6, a phone
// photo stored on its side.
PictureFile TurnedClockwise(const PictureFile& picture) {
  PictureFile turned = picture;
  std::swap(turned.info.width, turned.info.height);
  const size_t channels = static_cast<size_t>(picture.info.channels);
  for (int32_t y = 0; y < turned.info.height; ++y) {
    for (int32_t x = 0; x < turned.info.width; ++x) {
      const size_t from = (static_cast<size_t>(picture.info.height - 1 - x) * picture.info.width +
                           static_cast<size_t>(y)) *
                          channels;
      std::copy_n(&picture.pixels[from], channels,
                  &turned.pixels[(static_cast<size_t>(y) * turned.info.width + x) * channels]);
    }
  }
  return turned;
}

TEST_F(ReliefTest, APictureStoredOnItsSideIsFilteredUpright) {
  // A TIFF of 19 x 13 pixels whose orientation tag says its first row is the picture's right.
  const std::optional<PictureFile> stored = Decoded(FixturePath("codecs/orient6.tif"));
  ASSERT_TRUE(stored);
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
    EXPECT_EQ(result->info.orientation, 1);
    ASSERT_EQ(result->info.width, c.seen.info.width);
    EXPECT_EQ(FirstDifference(PluginRelief(c.seen, SettingsBytes(0, 0)), ColoursOf(*result)), "");
  }
}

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
  if (sizes[0] == sizes[1] && UnderWine()) {
    GTEST_SKIP() << "Wine's JPEG encoder ignores its ImageQuality option";
  }
  EXPECT_LT(sizes[0], sizes[1]);
}

TEST_F(ReliefTest, ForceReplacesAnExistingOutputAndLeavesNothingElse) {
  WriteBytes(Work("out.png"), {'o', 'l', 'd'});
  const ProcessResult run =
      RunProcess(ReliefPath(), {"--force", FixturePath("rgba.png"), Work("out.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::optional<PictureFile> input = Decoded(FixturePath("rgba.png"));
  const std::optional<PictureFile> result = Decoded(Work("out.png"));
  ASSERT_TRUE(input && result);
  EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(1, 1)), ColoursOf(*result)), "");
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

// A settings file cut after the direction field: a fresh plug-in keeps grey at zero.
Bytes CutAfterDirection(Bytes bytes) {
  bytes.resize(4 * (kDirectoryField + 1));
  return bytes;
}

TEST_F(ReliefTest, SettingsDirectoryAndOverrides) {
  const struct {
    const char* name;
    bool settingsDirectory;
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
    TemporaryDirectory settings;
    if (c.stored) {
      ASSERT_TRUE(WriteSettingsFile(settings.Path(), *c.stored));
    }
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
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> kinds = {
      {"folder", [](const std::string& path) { return fs::create_directory(PathOf(path)); }}};
#ifndef _WIN32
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
    EXPECT_EQ(FirstDifference(PluginRelief(*input, SettingsBytes(0, 1)), ColoursOf(*result)), "");
    EXPECT_EQ(Snapshot(settings.Path()), before);
  }
}

#ifndef _WIN32
// OUTPUT that is a FIFO, a socket or (through a link) a device is refused in one line, even
// with --force, and left as it was: its reader would get nothing.
TEST_F(ReliefTest, TargetThatIsNoFileIsLeftAsItWas) {
  const std::string target = Work("out.png");
  const std::vector<std::pair<std::string, std::function<bool()>>> kinds = {
      {"FIFO", [&] { return mkfifo(target.c_str(), 0600) == 0; }},
      {"socket",
       [&] {
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         if (target.size() >= sizeof address.sun_path) return false;
         std::copy(target.begin(), target.end(), address.sun_path);
         const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound =
             bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         close(socket);
         return bound;
       }},
      {"link to a device", [&] { return symlink("/dev/null", target.c_str()) == 0; }}};
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(make());
    const fs::file_status before = fs::symlink_status(target);
    const ProcessResult run =
        RunProcess(ReliefPath(), {"--force", FixturePath("rgba.png"), target});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "relief: " + target +
                           ": is not a file (a FIFO, device or socket); only files are replaced\n");
    EXPECT_EQ(fs::symlink_status(target).type(), before.type());
    EXPECT_EQ(std::distance(fs::directory_iterator(Work("")), fs::directory_iterator()), 1);
    fs::remove(target);
  }
}
#endif

Bytes StringBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Cut(const char* fixture, size_t size) {
  Bytes bytes = ReadBytes(FixturePath(fixture));
  bytes.resize(size);
  return bytes;
}

// rgba.png with its compressed pixels overwritten.
Bytes DamagedPng() {
  Bytes bytes = ReadBytes(FixturePath("rgba.png"));
  const std::string text(bytes.begin(), bytes.end());
  const size_t data = text.find("IDAT") + 6;  // past the type and the two-byte zlib header
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data),
            bytes.begin() + static_cast<std::ptrdiff_t>(data + 12), 0xff);
  return bytes;
}

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
  for (const auto& [from, to] : by) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

TEST_F(ReliefTest, BadInputAndWrongUsageLoseNothing) {
  const std::function<Bytes()> picture = [] { return ReadBytes(FixturePath("rgba.png")); };
  const std::function<Bytes()> none;
  const std::vector<std::string> usual = {"{in}", "{out}"};
  // In every row {in} is the input file, {out} the output, {dir} the row's own directory.
  const struct {
    const char* name;
    std::function<Bytes()> input;  // written to {in} before the run, unless null
    bool oldOutput;                // {out} exists before the run
    std::vector<std::string> arguments;
    int status;
    std::string named;  // the file the message names first; empty for wrong usage
    std::string cause;  // what the message goes on to say, in either build
    // The cause is the reader's: the build's own readers give it for the same bytes.
    bool readerCause = false;
  } cases[] = {
      {"missing input", none, false, usual, 1, "{in}", "cannot open: No such file"},
      // Nothing about the output matters without the input.
      {"missing input, output exists", none, true, usual, 1, "{in}", "cannot open: No such file"},
      {"missing input, --skip-existing",
       none,
       true,
       {"--skip-existing", "{in}", "{out}"},
       1,
       "{in}",
       "cannot open: No such file"},
      {"input is a directory",
       none,
       false,
       {"{dir}", "{out}"},
       1,
       "{dir}",
       "INPUT is a folder; to filter its pictures use -o DIR"},
      {"output is a directory",
       picture,
       false,
       {"{in}", "{dir}"},
       1,
       "{dir}",
       "OUTPUT is a folder; to filter into it use -o DIR"},
      {"output ends in a separator",
       picture,
       false,
       {"{in}", "{dir}/out1/"},
       1,
       "{dir}/out1/",
       "OUTPUT is a folder; to filter into it use -o DIR"},
      {"no picture", [] { return StringBytes("hello, no picture\n"); }, false, usual, 1, "{in}",
       "not a picture", true},
      {"empty file", [] { return Bytes(); }, false, usual, 1, "{in}", "empty file", true},
      {"cut-short PNG", [] { return Cut("rgba.png", 100); }, false, usual, 1, "{in}", "cut short",
       true},
      {"cut-short JPEG", [] { return Cut("photo.jpg", 400); }, false, usual, 1, "{in}", "cut short",
       true},
      {"cut-short BMP", [] { return Cut("rgb.bmp", 80); }, false, usual, 1, "{in}", "cut short",
       true},
      {"damaged PNG", DamagedPng, false, usual, 1, "{in}", "damaged", true},
      {"no pixels", [] { return StringBytes("P6\n0 4\n255\n"); }, false, usual, 1, "{in}",
       "the picture has no pixels", true},
      // Rows stream, so a large picture takes no more memory than its width asks: the file is
      // only found to end before its pixels.
      {"absurd size", [] { return StringBytes("P6\n60000 60000\n255\n"); }, false, usual, 1, "{in}",
       "cut short", true},
      {"absurd PNG size", [] { return ReadBytes(FixturePath("wic/huge_header.png")); }, false,
       usual, 1, "{in}", "damaged", true},
      {"output is the input", picture, false, {"{in}", "{in}"}, 1, "{in}", "is the input file"},
      {"output is the input by another name",
       picture,
       false,
       {"--force", "{in}", "{dir}/./in.png"},
       1,
       "{dir}/./in.png",
       "is the input file"},
      {"output exists", picture, true, usual, 1, "{out}",
       "exists (use --force to replace it, or --skip-existing to keep it)"},
      {"output directory missing",
       picture,
       false,
       {"{in}", "{dir}/none/out.png"},
       1,
       "{dir}/none/out.png",
       "cannot create a file in its directory"},
      {"output directory is a file",
       picture,
       false,
       {"{in}", "{in}/out.png"},
       1,
       "{in}/out.png",
       "cannot create a file in its directory"},
      {"unknown output type",
       picture,
       false,
       {"{in}", "{dir}/out.gif"},
       1,
       "{dir}/out.gif",
       "unknown output type '.gif'"},
      {"no output type",
       picture,
       false,
       {"{in}", "{dir}/out"},
       1,
       "{dir}/out",
       "unknown output type ''"},
      {"plug-in missing",
       picture,
       false,
       {"--plugin", "{dir}/none{module}", "{in}", "{out}"},
       1,
       "{dir}/none{module}",
       ""},
      {"plug-in no module", picture, false, {"--plugin", "{in}", "{in}", "{out}"}, 1, "{in}", ""},
      {"plug-in without the exports",
       picture,
       false,
       {"--plugin", "{exportless}", "{in}", "{out}"},
       1,
       "{exportless}",
       "not a filter plug-in (it has no FilterProc export)"},
      {"plug-in run fails",
       picture,
       false,
       {"--plugin", "{refusing}", "{in}", "{out}"},
       1,
       "{in}",
       "did not filter it (FilterProc returned 0)"},
      {"settings directory missing",
       picture,
       false,
       {"--settings-dir", "{dir}/none", "{in}", "{out}"},
       1,
       "{dir}/none",
       "no such directory"},
      {"no files", picture, false, {}, 2, "", "missing INPUT and OUTPUT"},
      {"no output", picture, false, {"{in}"}, 2, "", "missing OUTPUT"},
      {"three files", picture, false, {"{in}", "{out}", "{dir}/more.png"}, 2, "", "too many files"},
      {"unknown option",
       picture,
       false,
       {"--sideways", "{in}", "{out}"},
       2,
       "",
       "unknown option '--sideways' (see"},
      {"unknown option near a known one",
       picture,
       false,
       {"--colr", "{in}", "{out}"},
       2,
       "",
       "unknown option '--colr'; did you mean '--color'?"},
      {"unknown option a known one begins",
       picture,
       false,
       {"--no-auto", "{in}", "{out}"},
       2,
       "",
       "unknown option '--no-auto'; did you mean '--no-auto-orient'?"},
      {"long option with one dash",
       picture,
       false,
       {"-force", "{in}", "{out}"},
       2,
       "",
       "unknown option '-f' in '-force'; did you mean '--force'?"},
      {"unknown letter in a bundle",
       picture,
       false,
       {"-qx", "{in}", "{out}"},
       2,
       "",
       "unknown option '-x' in '-qx' (see"},
      {"letter without its value",
       picture,
       false,
       {"{in}", "{out}", "-qj"},
       2,
       "",
       "-j needs a number of pictures at once"},
      {"unknown direction",
       picture,
       false,
       {"--direction", "up", "{in}", "{out}"},
       2,
       "",
       "--direction takes ul-lr or lr-ul, not 'up'"},
      {"direction without value",
       picture,
       false,
       {"{in}", "{out}", "--direction"},
       2,
       "",
       "--direction needs a value"},
      {"quality too low",
       picture,
       false,
       {"--quality", "0", "{in}", "{out}"},
       2,
       "",
       "--quality takes a number from 1 to 100, not '0'"},
      {"quality too high",
       picture,
       false,
       {"--quality=101", "{in}", "{out}"},
       2,
       "",
       "--quality takes a number from 1 to 100, not '101'"},
      {"quality no number",
       picture,
       false,
       {"--quality", "high", "{in}", "{out}"},
       2,
       "",
       "--quality takes a number from 1 to 100, not 'high'"},
      {"threads no number",
       picture,
       false,
       {"--threads", "many", "{in}", "{out}"},
       2,
       "",
       "--threads takes a number from 1 to 256, not 'many'"},
      {"value on a switch",
       picture,
       false,
       {"--force=yes", "{in}", "{out}"},
       2,
       "",
       "--force takes no value"},
      {"options with files",
       picture,
       false,
       {"--options", "--settings-dir", "{dir}", "{in}", "{out}"},
       2,
       "",
       "--options takes only --settings-dir DIR and --plugin PATH"},
      {"options without a directory",
       picture,
       false,
       {"--options"},
       2,
       "",
       "--options needs --settings-dir DIR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory row;
    const std::string directory = row.Path().substr(0, row.Path().size() - 1);
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"{in}", row.Path() + "in.png"},
        {"{out}", row.Path() + "out.png"},
        {"{dir}", directory},
        {"{exportless}", TestModulePath("exportless_plugin")},
        {"{refusing}", TestModulePath("refusing_plugin")},
        {"{module}", ZY_MODULE_SUFFIX}};
    const std::string input = row.Path() + "in.png";
    if (c.input) WriteBytes(input, c.input());
    if (c.oldOutput) WriteBytes(row.Path() + "out.png", StringBytes("old"));
    const std::string before = Snapshot(row.Path());
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(Replaced(argument, paths));

    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    const std::string start =
        c.named.empty() ? "relief: " : "relief: " + Replaced(c.named, paths) + ": ";
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err << "should start with " << start;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    if (c.named.empty()) {
      EXPECT_NE(run.err.find(" (see relief --help)\n"), std::string::npos);
    }
    if (c.readerCause) {
      const PictureFile read = ReadPictureFile(input);
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(run.err, start + read.error + "\n");
    }
    EXPECT_EQ(Snapshot(row.Path()), before);
  }
}

TEST_F(ReliefTest, OptionsDialogOnlyWhereThereAreDialogs) {
  const bool shown = DialogSupportHere() == DialogSupport::Shown;
  if (shown && module_->filterOption != nullptr) {
    GTEST_SKIP() << "the dialog waits for a user; the plug-in's own tests drive it";
  }
  const ProcessResult run =
      RunProcess(ReliefPath(), {"--options", "--settings-dir", directory_.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, shown ? "relief: " + DefaultPluginPath() +
                                 ": has no FilterOption export, so no options dialog\n"
                           : "relief: the options dialog needs Windows; here give the choice with "
                             "--direction and --gray or --color, starting from DIR's with "
                             "--settings-dir DIR\n");
  EXPECT_TRUE(fs::is_empty(directory_.Path()));
}

// Whether `text` names `option` as an option: followed by what ends a name there.
bool NamesOption(const std::string& text, const std::string& option) {
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    if (before != '-' && std::string(" ,=|'\n").find(after) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ReliefTest, HelpAndManualExplainEveryOption) {
  const ProcessResult help = RunProcess(ReliefPath(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text :
       {"relief [options] INPUT OUTPUT", "--direction ul-lr|lr-ul", "\"UpperLeft->LowerRight\"",
        "\"LowerRight->UpperLeft\"", "--settings-dir DIR", "--plugin PATH", "--quality N",
        "Limits:", "Memory:", "Exit status:"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // The man page as its source has it, dashes unescaped.
  const Bytes page = ReadBytes(FixturePath("../../relief/relief.1"));
  ASSERT_FALSE(page.empty());
  std::string manual(page.begin(), page.end());
  for (size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-", at)) {
    manual.erase(at, 1);
  }
  for (const std::string& option : ReliefOptionNames()) {
    EXPECT_TRUE(NamesOption(help.out, option)) << "help: " << option;
    EXPECT_TRUE(NamesOption(manual, option)) << "man page: " << option;
  }
  for (const char* option : {"--version", "-V"}) {
    const ProcessResult version = RunProcess(ReliefPath(), {option});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "relief " ZY_RLF_VERSION "\n");
  }
  EXPECT_EQ(RunProcess(ReliefPath(), {"-h"}).out, help.out);
}

// `text` with every run of spaces and line ends as one space.
std::string OneLine(const std::string& text) {
  std::istringstream words(text);
  std::string line;
  for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + word;
  return line;
}

TEST(ReliefDocumentsTest, HelpReadmeAndManualSayWhatEachFormatCarries) {
  const std::string carried = OneLine(CarriedMetadataText());
  for (const char* kind : {"the ICC profile into", "EXIF", "XMP", "a comment into",
                           "the resolution into", "On Windows"}) {
    EXPECT_NE(carried.find(kind), std::string::npos) << kind;
  }
  EXPECT_NE(OneLine(RunProcess(ReliefPath(), {"--help"}).out).find(carried), std::string::npos);
  for (const char* document : {"../../README.md", "../../relief/relief.1"}) {
    const Bytes bytes = ReadBytes(FixturePath(document));
    ASSERT_FALSE(bytes.empty()) << document;
    EXPECT_NE(OneLine(std::string(bytes.begin(), bytes.end())).find(carried), std::string::npos)
        << document << " should say, as the format table has it: " << carried;
  }
}

// The words the completion offers after `option`: its `compgen -W '...'` list.
std::vector<std::string> CompletedValues(const std::string& completion, const std::string& option) {
  const size_t at = completion.find("    " + option + ")\n");
  const size_t start = completion.find("compgen -W '", at);
  if (at == std::string::npos || start == std::string::npos) return {};
  std::istringstream words(
      completion.substr(start + 12, completion.find('\'', start + 12) - start - 12));
  std::vector<std::string> values;
  for (std::string word; words >> word;) values.push_back(word);
  return values;
}

#ifndef _WIN32
// A packet too large for one JPEG marker that is no XMP cannot go into XMP's extension: the
// run says so in one line, and writes the picture without it.
TEST_F(ReliefTest, XmpThatCannotGoIntoAJpegIsSaid) {
  ImageInfo info;
  info.width = 2;
  info.height = 2;
  info.xmp = std::string(70000, 'x');
  std::FILE* file = std::fopen(Work("in.png").c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  std::string error;
  const std::unique_ptr<RowWriter> writer =
      OpenRowWriter(file, ImageFormat::Png, info, WriteOptions(), &error);
  ASSERT_TRUE(writer) << error;
  const Bytes row(info.RowBytes(), 0x40);
  ASSERT_TRUE(writer->WriteRow(row.data(), &error) && writer->WriteRow(row.data(), &error) &&
              writer->Finish(&error))
      << error;
  std::fclose(file);
  const ProcessResult run = RunProcess(ReliefPath(), {Work("in.png"), Work("out.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "relief: " + Work("in.png") +
                         ": its XMP (68 KB) is left out: too large for one JPEG marker, it holds "
                         "no x:xmpmeta for XMP's extension\n");
  EXPECT_TRUE(fs::exists(Work("out.jpg")));
}
#endif

// The help states each writer's own limit, from the format table; each writer takes that side
// and refuses one more.
TEST_F(ReliefTest, HelpStatesTheWritersOwnLimits) {
  const std::string help = RunProcess(ReliefPath(), {"--help"}).out;
  EXPECT_NE(help.find("JPEG 65500,"), std::string::npos) << help;
  for (const FormatRow& row : FormatTable()) {
    if (row.writer == nullptr || row.longestWrittenSide >= kMaxPictureSide) continue;
    const std::string limit = std::to_string(row.longestWrittenSide);
    SCOPED_TRACE(row.name);
    EXPECT_NE(help.find(std::string(row.name) + " " + limit), std::string::npos);
    for (const int64_t side : {row.longestWrittenSide, row.longestWrittenSide + 1}) {
      ImageInfo info;
      info.width = static_cast<int32_t>(side);
      info.height = 1;
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      std::string error;
      const std::unique_ptr<RowWriter> writer =
          OpenRowWriter(file, row.format, info, WriteOptions(), &error);
      if (side == row.longestWrittenSide && error == kNoWebpEncoder) {
        EXPECT_EQ(row.format, ImageFormat::Webp);
      } else if (side == row.longestWrittenSide) {
        ASSERT_TRUE(writer) << error;
        const Bytes pixels(info.RowBytes(), 0x33);
        EXPECT_TRUE(writer->WriteRow(pixels.data(), &error) && writer->Finish(&error)) << error;
      } else {
        EXPECT_FALSE(writer);
        EXPECT_EQ(error, std::string(row.name) + " holds at most " + limit +
                             " pixels a side, not " + std::to_string(side) + "x1");
      }
      std::fclose(file);
    }
  }
}

TEST(ReliefCompletionTest, CompletesEveryOptionAndValue) {
  const Bytes file = ReadBytes(FixturePath("../../packaging/relief.bash"));
  ASSERT_FALSE(file.empty());
  const std::string completion(file.begin(), file.end());
  for (const std::string& option : ReliefOptionNames()) {
    EXPECT_TRUE(NamesOption(completion, option)) << option;
  }
  EXPECT_EQ(CompletedValues(completion, "--direction"),
            (std::vector<std::string>{"ul-lr", "lr-ul"}));
  const std::vector<std::string> formats = CompletedValues(completion, "--format");
  for (const std::string& format : formats) EXPECT_TRUE(OutputFormatFor("." + format)) << format;
  for (const FormatRow& row : FormatTable()) {
    if (row.writes.empty()) continue;
    const std::string name = row.writes[0].substr(1);
    EXPECT_NE(std::find(formats.begin(), formats.end(), name), formats.end()) << name;
  }
}

// Other spellings, bundled letters and both forms of a value do what the plain form does.
TEST_F(ReliefTest, EveryFormOfAnOptionMeansTheSame) {
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> plain;
  } cases[] = {
      {{"--colour", "--direction=ul-lr"}, {"--color", "--direction", "ul-lr"}},
      {{"--grey"}, {"--gray"}},
      {{"--color", "--grey"}, {"--gray"}},
      {{"--grey", "--colour"}, {"--color"}},
      {{"--quality=40", "-qv"}, {"--quality", "40", "-q", "-v"}},
      {{"--settings-dir={settings}"}, {"--settings-dir", "{settings}"}},
  };
  fs::create_directories(fs::u8path(Work("settings")));
  ASSERT_TRUE(WriteSettingsFile(Work("settings/"), SettingsBytes(0, 0)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given[0]);
    std::string outputs[2];
    std::string errors[2];
    const std::vector<std::string>* forms[2] = {&c.given, &c.plain};
    for (int form = 0; form < 2; ++form) {
      std::vector<std::string> arguments;
      for (const std::string& argument : *forms[form]) {
        arguments.push_back(Replaced(argument, {{"{settings}", Work("settings")}}));
      }
      arguments.insert(arguments.end(), {"--force", FixturePath("photo.jpg"), Work("out.jpg")});
      const ProcessResult run = RunProcess(ReliefPath(), arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const Bytes written = ReadBytes(Work("out.jpg"));
      outputs[form].assign(written.begin(), written.end());
      errors[form] = run.err;
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
    EXPECT_EQ(errors[0], errors[1]);
  }
}

TEST_F(ReliefTest, VerboseNamesWhatReadThePicture) {
  const ProcessResult run =
      RunProcess(ReliefPath(), {"-v", FixturePath("rgb.ppm"), Work("verbose.png")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "relief: " + FixturePath("rgb.ppm") + ": read by relief's PNM reader\n");
  const ProcessResult quiet = RunProcess(ReliefPath(), {FixturePath("rgb.ppm"), Work("plain.png")});
  EXPECT_EQ(quiet.err, "");
}

// In-process, so that the run's stderr can pass for a terminal of the width the case gives.
TEST(ReliefCommandTest, ProgressBarOnlyOnATerminalWithoutQuiet) {
  TemporaryDirectory work;
  ASSERT_TRUE(work.Valid());
  auto bar = [](int cells, int filled, const char* percent) {
    return "\rrelief: [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
           percent;
  };
  // 13 rows: the plug-in reports rows 0, 5 and 10, then the end.
  auto progress = [&bar](int cells) {
    return bar(cells, 0, "  0%") + bar(cells, cells * 38 / 100, " 38%") +
           bar(cells, cells * 76 / 100, " 76%") + bar(cells, cells, "100%") + "\n";
  };
  const struct {
    bool terminal;
    bool quiet;
    int columns;
    std::string err;
  } cases[] = {
      {true, false, 40, progress(24)},
      {true, false, 132, progress(116)},
      // A terminal that does not say its width is taken as 80 columns.
      {true, false, 0, progress(64)},
      {true, false, 20, "\rrelief: 0%\rrelief: 38%\rrelief: 76%\rrelief: 100%\n"},
      {true, true, 40, ""},
      {false, false, 40, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal " : "file ") + std::to_string(c.columns) +
                 (c.quiet ? ", quiet" : ""));
    std::vector<std::string> arguments = {"--force", FixturePath("photo.jpg"),
                                          work.Path() + "out.png"};
    if (c.quiet) arguments.insert(arguments.begin(), "-q");
    std::ostringstream out;
    std::ostringstream err;
    const int columns = c.columns;
    EXPECT_EQ(RunRelief(arguments, {out, err, c.terminal, [columns] { return columns; }}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.err);
  }
}

// A picture's bytes are no text for a terminal: "-" as OUTPUT there is refused, and a file or
// a pipe takes them.
TEST(ReliefCommandTest, NoPictureToATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    for (const bool dryRun : {false, true}) {
      std::vector<std::string> arguments = {"--format", "png", FixturePath("rgb.ppm"), "-"};
      if (dryRun) arguments.insert(arguments.begin(), "--dry-run");
      std::ostringstream out;
      std::ostringstream err;
      const int status = RunRelief(arguments, {out, err, false, nullptr, terminal});
      EXPECT_EQ(status, terminal ? 2 : 0) << err.str();
      if (terminal) {
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("relief: - as OUTPUT writes the picture's bytes to standard "
                                 "output, here a terminal"),
                  std::string::npos)
            << err.str();
      } else {
        EXPECT_NE(out.str(), "");
      }
    }
  }
}

}  // namespace
