// What a batch makes of the names it is given, and what stands in an output's way: bare names,
// the same file by two paths, inputs that are outputs of the same run, paths kept under DIR,
// outputs that cannot be made or that another run puts in place first. The dry run meets
// what the run meets.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/utf8_path.h"
#include "relief/picture/filter_picture.h"
#include "tests/support/batch_folder.h"
#include "tests/support/loaded_plugin.h"

namespace fs = std::filesystem;

namespace {

// The relief of `input` as a single run writes it.
Bytes SingleRelief(const std::string& input, const std::string& scratch) {
  const ProcessResult alone = RunProcess(ReliefPath(), {"--force", input, scratch});
  EXPECT_EQ(alone.status, 0) << alone.err;
  return ReadBytes(scratch);
}

TEST_F(BatchTest, ABareNamesOutputGoesBesideItInTheCurrentFolder) {
  const ProcessResult dry =
      RunProcess(ReliefPath(), {"--dry-run", "--suffix", "_r", "a.ppm", "c.pnm"}, In(""));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "a.ppm -> a_r.ppm\nc.pnm -> c_r.pnm\n");
  EXPECT_EQ(dry.err, "2 to filter, 0 would fail, 0 skipped (dry run)\n");
  EXPECT_FALSE(fs::exists(PathOf(In("a_r.ppm"))));
  const ProcessResult run = RunProcess(ReliefPath(), {"--suffix", "_r", "a.ppm", "c.pnm"}, In(""));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "2 filtered, 0 failed, 0 skipped\n");
  EXPECT_EQ(ReadBytes(In("a_r.ppm")), SingleRelief(In("a.ppm"), work_.Path() + "single.ppm"));
  EXPECT_FALSE(ReadBytes(In("c_r.pnm")).empty());
  // Listed, as ls writes them.
  WriteBytes(In("list.txt"), {'b', '.', 'P', 'P', 'M', '\n'});
  const ProcessResult listed =
      RunProcess(ReliefPath(), {"-q", "--suffix", "_r", "--files-from", "list.txt"}, In(""));
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_FALSE(ReadBytes(In("b_r.PPM")).empty());
}

TEST_F(BatchTest, AnOutputFolderThatCannotBeMadeFailsTheRunAndTheDryRun) {
  // A folder under a file.
  const std::string blocked = In("a.ppm") + "/sub";
  const ProcessResult dry = RunProcess(ReliefPath(), {"--dry-run", "-o", blocked, In("c.pnm")});
  const ProcessResult run = RunProcess(ReliefPath(), {"-o", blocked, In("c.pnm")});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dry.out, "");
  const std::string line = dry.err.substr(0, dry.err.find('\n') + 1);
  EXPECT_NE(line.find(": cannot create the folder "), std::string::npos) << dry.err;
  EXPECT_EQ(dry.err, line + "0 to filter, 1 would fail, 0 skipped (dry run)\n");
  EXPECT_EQ(run.err, line + "0 filtered, 1 failed, 0 skipped\n");
}

TEST_F(BatchTest, TheSameFileByAnyPathIsOnePicture) {
  const ProcessResult run =
      RunProcess(ReliefPath(), {"-v", "-o", Out(), In("a.ppm"), In("./a.ppm"), In("")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm"}));
  EXPECT_NE(run.err.find("relief: skipped " + In("./a.ppm") + ": the same file as " + In("a.ppm") +
                         ", named already\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("3 filtered, 0 failed, 3 skipped\n"), std::string::npos) << run.err;
}

TEST_F(BatchTest, NoInputIsAnOutputOfTheSameRun) {
  const Bytes own = PpmPicture(4, 4, 9);
  const Bytes relief = SingleRelief(In("a.ppm"), work_.Path() + "single.ppm");
  // A picture of the user's own under the name a's output would have: with --suffix an
  // earlier output, passed over, and replaced only as --force says.
  WriteBytes(In("a_r.ppm"), own);
  const ProcessResult forced =
      RunProcess(ReliefPath(), {"-v", "--force", "--suffix", "_r", "./a.ppm", "./a_r.ppm"}, In(""));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.err.find("relief: skipped ./a_r.ppm: an earlier output (its name ends in _r "
                            "beside its original)\n"),
            std::string::npos)
      << forced.err;
  EXPECT_EQ(ReadBytes(In("a_r.ppm")), relief);
  EXPECT_FALSE(fs::exists(PathOf(In("a_r_r.ppm"))));
  // Inside DIR, it is known as the output it would be.
  fs::create_directories(PathOf(Out()));
  WriteBytes(Out("a_r.ppm"), own);
  const ProcessResult inside = RunProcess(ReliefPath(), {"-v", "--skip-existing", "--suffix", "_r",
                                                         "-o", Out(), In("a.ppm"), Out("a_r.ppm")});
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_NE(inside.err.find("relief: skipped " + Out("a_r.ppm") + ": an earlier output (of " +
                            In("a.ppm") + ")\n"),
            std::string::npos)
      << inside.err;
  EXPECT_NE(inside.err.find("0 filtered, 0 failed, 2 skipped\n"), std::string::npos) << inside.err;
  EXPECT_EQ(FilesBelow(Out()), std::vector<std::string>{"a_r.ppm"});
  fs::remove(PathOf(Out("a_r.ppm")));

  // Re-runs of a glob that takes the earlier outputs too filter nothing again.
  fs::remove(PathOf(In("a_r.ppm")));
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::vector<std::string> arguments = {"--skip-existing", "--suffix", "_r"};
    for (const std::string& name : FilesBelow(In(""))) {
      if (name.find('/') == std::string::npos && name != "notes.txt") arguments.push_back(name);
    }
    const ProcessResult again = RunProcess(ReliefPath(), arguments, In(""));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err,
              run == 0 ? "3 filtered, 0 failed, 0 skipped\n" : "0 filtered, 0 failed, 6 skipped\n");
  }
  EXPECT_EQ(FilesBelow(In("")),
            (std::vector<std::string>{"a.ppm", "a_r.ppm", "b.PPM", "b_r.PPM", "c.pnm", "c_r.pnm",
                                      "notes.txt", "sub/d.ppm", "sub/deeper/e.ppm"}));
  // Named alone, beside its original, it is known by its name; with no original it is a
  // picture like any other.
  WriteBytes(In("x_r.ppm"), own);
  const ProcessResult alone =
      RunProcess(ReliefPath(), {"-v", "--suffix", "_r", "a_r.ppm", "x_r.ppm"}, In(""));
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(
      alone.err.find("relief: skipped a_r.ppm: an earlier output (its name ends in _r beside its "
                     "original)\n"),
      std::string::npos)
      << alone.err;
  EXPECT_TRUE(fs::exists(PathOf(In("x_r_r.ppm"))));

  // Without a suffix, the picture whose output is another input fails, forced or not.
  WriteBytes(Out("a.ppm"), own);
  const ProcessResult mixed =
      RunProcess(ReliefPath(), {"--force", "-o", Out(), In("a.ppm"), Out("a.ppm")});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(ReadBytes(Out("a.ppm")), own);
  EXPECT_NE(mixed.err.find("relief: " + In("a.ppm") + ": its output "), std::string::npos)
      << mixed.err;
  EXPECT_NE(mixed.err.find(" is the input " + Out("a.ppm") + " of this run too\n"),
            std::string::npos)
      << mixed.err;
  EXPECT_NE(mixed.err.find("0 filtered, 2 failed, 0 skipped\n"), std::string::npos) << mixed.err;
}

TEST_F(BatchTest, ParentsKeepEachInputsPathUnderTheFolder) {
  const ProcessResult run = RunProcess(
      ReliefPath(), {"-q", "--parents", "-o", "out", "in/a.ppm", "./in/sub/d.ppm", "in/sub/deeper"},
      work_.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FilesBelow(Out()),
            (std::vector<std::string>{"in/a.ppm", "in/sub/d.ppm", "in/sub/deeper/e.ppm"}));
  // Two phones' pictures of the same name, from a list: both kept.
  for (const char* phone : {"phone1", "phone2"}) {
    fs::create_directories(PathOf(work_.Path() + phone));
    WriteBytes(work_.Path() + phone + "/IMG_0001.ppm", PpmPicture(4, 3, phone[5]));
  }
  const std::string list = "phone1/IMG_0001.ppm\nphone2/IMG_0001.ppm\n";
  WriteBytes(work_.Path() + "list.txt", Bytes(list.begin(), list.end()));
  const ProcessResult listed = RunProcess(
      ReliefPath(), {"-q", "--parents", "--files-from", "list.txt", "-o", "phones"}, work_.Path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(FilesBelow(work_.Path() + "phones"),
            (std::vector<std::string>{"phone1/IMG_0001.ppm", "phone2/IMG_0001.ppm"}));
  // A path that leads up has no place under the folder.
  const ProcessResult up =
      RunProcess(ReliefPath(), {"--parents", "-o", Out("up"), "../a.ppm"}, In("sub"));
  EXPECT_EQ(up.status, 1);
  EXPECT_EQ(up.err,
            "relief: ../a.ppm: --parents keeps no path that leads up (..) under DIR\n"
            "0 filtered, 1 failed, 0 skipped\n");
}

TEST_F(BatchTest, TwoBatchesAtOnceSkipWhatTheOtherMade) {
  fs::create_directories(PathOf(work_.Path() + "many"));
  for (int i = 0; i < 24; ++i) {
    WriteBytes(work_.Path() + "many/p" + std::to_string(i) + ".ppm", PpmPicture(40, 30, i));
  }
  const std::vector<std::string> batch = {ReliefPath(), "-q",  "--skip-existing",    "-j", "3",
                                          "-o",         Out(), work_.Path() + "many"};
  EXPECT_EQ(RunTogether({batch, batch}), (std::vector<int>{0, 0}));
  EXPECT_EQ(FilesBelow(Out()).size(), 24u);
}

// cmd and PowerShell leave * and ? to the program; a POSIX shell has expanded them already,
// so there a pattern is a name like any other.
TEST_F(BatchTest, PatternsAreTheFilesTheyMatchOnWindows) {
  const ProcessResult run = RunProcess(ReliefPath(), {"-o", Out(), In("?.p*"), In("*.none")});
  EXPECT_EQ(run.status, 1);
#ifdef _WIN32
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm"}));
  EXPECT_EQ(run.err, "relief: " + In("*.none") +
                         ": no such file or folder\n3 filtered, 1 failed, 0 skipped\n");
#else
  EXPECT_FALSE(fs::exists(PathOf(Out())));
  EXPECT_EQ(run.err, "relief: " + In("?.p*") + ": no such file or folder\nrelief: " + In("*.none") +
                         ": no such file or folder\n0 filtered, 2 failed, 0 skipped\n");
#endif
}

// An output that another run puts in place while this one filters its picture: with
// --skip-existing left to it and skipped, otherwise the exists line.
class AppearingOutputTest : public LoadedPluginTest {
 protected:
  static int32_t ZY_RLF_CALL FilterWhileAnotherRunFinishes(HostWindow window, const ImageSize* size,
                                                           RowCallback* writeCell,
                                                           RowCallback* readCell,
                                                           const char* directory) {
    WriteBytes(appearing_, {'o', 't', 'h', 'e', 'r'});
    return module_->filterProc(window, size, writeCell, readCell, directory);
  }
  static std::string appearing_;
};
std::string AppearingOutputTest::appearing_;

TEST_F(AppearingOutputTest, SkipsOnlyWithSkipExisting) {
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "--skip-existing" : "neither");
    PictureJob job;
    job.input = PathOf(FixturePath("rgb.ppm"));
    appearing_ = directory_.Path() + (skip ? "skipped.ppm" : "failed.ppm");
    job.output = PathOf(appearing_);
    job.skipExisting = skip;
    const PluginRun run{FilterWhileAnotherRunFinishes, directory_.PluginPath(), "test"};
    std::string error;
    EXPECT_EQ(FilterPicture(job, run, nullptr, &error),
              skip ? PictureOutcome::Skipped : PictureOutcome::Failed);
    EXPECT_EQ(error, skip ? "" : ExistsLine(Utf8Of(job.output)));
    EXPECT_EQ(ReadBytes(appearing_), (Bytes{'o', 't', 'h', 'e', 'r'}));
  }
}

}  // namespace
