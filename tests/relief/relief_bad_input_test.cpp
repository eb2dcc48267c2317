// The relief tool given bad input and wrong usage: one line that says what is wrong, and nothing
// lost or left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "relief/codecs/format_table.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/relief_test_fixture.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool once for each row of a table of bad inputs and wrong usages, and checks the exit
// status, a single line on the error stream and an unchanged directory. Rows are written with
// placeholders such as {in}, which are replaced by the paths of the row's own temporary directory
// both in the arguments and in the expected message. Where the picture reader finds the fault, the
// file is read again in the test and the tool must repeat the reader's words. A last test, not
// built on Windows, covers a run that succeeds but has to say that it left metadata out.
Bytes StringBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Keeps the first `size` bytes. The size must be below the fixture's length, since resize would
// otherwise append zeros instead of cutting.
Bytes Cut(const char* fixture, size_t size) {
  Bytes bytes = ReadBytes(FixturePath(fixture));
  bytes.resize(size);
  return bytes;
}

// rgba.png with its compressed pixels overwritten.
Bytes DamagedPng() {
  Bytes bytes = ReadBytes(FixturePath("rgba.png"));
  const std::string text(bytes.begin(), bytes.end());
  // The search finds where the type begins: 4 bytes of "IDAT" and 2 of zlib header make the 6.
  const size_t data = text.find("IDAT") + 6;  // past the type and the two-byte zlib header
  // The chunk's length, type and zlib header stay intact, so a reader gets as far as the
  // compressed data before it meets the damage. There the low three bits of 0xff announce a block
  // of deflate's reserved type, which no decoder can unpack.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data),
            bytes.begin() + static_cast<std::ptrdiff_t>(data + 12), 0xff);
  return bytes;
}

// Statuses come in two kinds: 1 when the run fails over a file, a folder or a plug-in, and 2 when
// the command line itself is wrong. A new row needs a message that is the same in either build, or
// at least a part of it that is.
TEST_F(ReliefTest, BadInputAndWrongUsageLoseNothing) {
  // A function rather than the bytes, so that a fixture is read only when its row runs.
  const std::function<Bytes()> picture = [] { return ReadBytes(FixturePath("rgba.png")); };
  // Holds no function and so tests false, which means that no input file is made. That differs
  // from the row with an empty file, whose function exists and returns no bytes.
  const std::function<Bytes()> none;
  const std::vector<std::string> usual = {"{in}", "{out}"};
  // In every row {in} is the input file, {out} the output, {dir} the row's own directory.
  const struct {
    const char* name;
    std::function<Bytes()> input;  // written to {in} before the run, unless null
    // Its content is "old", written before the snapshot, so the row also checks that a failing run
    // leaves an earlier output in place.
    bool oldOutput;                // {out} exists before the run
    std::vector<std::string> arguments;
    // 1 for a run that failed, 2 for wrong usage. It goes together with `named`: the rows with
    // status 2 name no file, and their message must point to the help.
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
    // A fresh directory for each row, so nothing a run leaves behind can be counted against the
    // next one.
    TemporaryDirectory row;
    // Path() ends in a separator. It is dropped so that "{dir}/none" gets just one, and so that
    // the message about "{dir}" is compared with the path exactly as the tool was given it.
    const std::string directory = row.Path().substr(0, row.Path().size() - 1);
    // {module} is only a file name's ending: "{dir}/none{module}" becomes a path that looks like a
    // plug-in module but does not exist. {exportless} and {refusing} are real modules, one without
    // the expected export and one whose run fails.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"{in}", row.Path() + "in.png"},
        {"{out}", row.Path() + "out.png"},
        {"{dir}", directory},
        {"{exportless}", TestModulePath("exportless_plugin")},
        {"{refusing}", TestModulePath("refusing_plugin")},
        {"{module}", ZY_MODULE_SUFFIX}};
    const std::string input = row.Path() + "in.png";
    // Asks whether there is a function, not whether it yields bytes, so that the row with an empty
    // file still gets its file.
    if (c.input) WriteBytes(input, c.input());
    if (c.oldOutput) WriteBytes(row.Path() + "out.png", StringBytes("old"));
    // Taken once the input and any old output are in place and before the tool starts, so what
    // differs afterwards is the run's doing.
    const std::string before = Snapshot(row.Path());
    std::vector<std::string> arguments;
    // The expected message goes through the same replacement below, so a path is compared in the
    // very spelling the tool received, such as "{dir}/./in.png" with its extra dot.
    for (const std::string& argument : c.arguments) arguments.push_back(Replaced(argument, paths));

    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Errors belong on the error stream alone; a script that reads the standard output must get
    // nothing from a failed run.
    EXPECT_EQ(run.out, "");
    // Ends the test when there is no message, because back() below needs at least one character.
    ASSERT_FALSE(run.err.empty());
    // One line end in the whole text, and by the next check it is the last character: together
    // they mean exactly one complete line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    // For a file it is "relief: ", the path and ": ", as in "relief: {in}: cut short"; for wrong
    // usage only the tool's name comes first.
    const std::string start =
        c.named.empty() ? "relief: " : "relief: " + Replaced(c.named, paths) + ": ";
    // Searching backwards from position 0 can match only at the very start, so this is a test of
    // the prefix: 0 when it is there, npos otherwise.
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err << "should start with " << start;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    // Together with a cause that ends in "(see", as for '--sideways', this also shows that no
    // suggestion stands between the option and the pointer to the help.
    if (c.named.empty()) {
      EXPECT_NE(run.err.find(" (see relief --help)\n"), std::string::npos);
    }
    // The table holds only a part of the reader's message, as the rest may differ between builds.
    // Reading the same file here gives the full text, and the tool's line must be exactly that
    // behind the file's name.
    if (c.readerCause) {
      const PictureFile read = ReadPictureFile(input);
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(run.err, start + read.error + "\n");
    }
    // Catches an output that should not have been made or a temporary file left in the row's
    // directory. The row about replacing the input by another name relies on this too, since
    // --force alone must not let that happen.
    EXPECT_EQ(Snapshot(row.Path()), before);
  }
}

#ifndef _WIN32
// A packet too large for one JPEG marker that is no XMP cannot go into XMP's extension: the
// run says so in one line, and writes the picture without it.
TEST_F(ReliefTest, XmpThatCannotGoIntoAJpegIsSaid) {
  ImageInfo info;
  info.width = 2;
  info.height = 2;
  // A JPEG marker's length is a 16-bit number that counts its own two bytes, so at most 65533
  // bytes fit and 70000 do not. The text is nothing but the letter x, so it has no x:xmpmeta
  // element either. In the message, 70000 / 1024 is given as 68 KB.
  info.xmp = std::string(70000, 'x');
  std::FILE* file = std::fopen(Work("in.png").c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  std::string error;
  const std::unique_ptr<RowWriter> writer =
      OpenRowWriter(file, ImageFormat::Png, info, WriteOptions(), &error);
  ASSERT_TRUE(writer) << error;
  // The same bytes serve for both rows; the picture's content does not matter here.
  const Bytes row(info.RowBytes(), 0x40);
  // As many WriteRow calls as info.height, then Finish. The chain stops at the first failure, so
  // `error` still holds that step's cause when it is printed.
  ASSERT_TRUE(writer->WriteRow(row.data(), &error) && writer->WriteRow(row.data(), &error) &&
              writer->Finish(&error))
      << error;
  // Closing flushes what the stream still buffers, which has to happen before another process
  // opens the file.
  std::fclose(file);
  const ProcessResult run = RunProcess(ReliefPath(), {Work("in.png"), Work("out.jpg")});
  // Metadata left out is worth a message but is no failure: the picture is written and the status
  // stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "relief: " + Work("in.png") +
                         ": its XMP (68 KB) is left out: too large for one JPEG marker, it holds "
                         "no x:xmpmeta for XMP's extension\n");
  EXPECT_TRUE(fs::exists(Work("out.jpg")));
}
#endif

}  // namespace
