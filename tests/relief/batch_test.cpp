// relief over many pictures at once: which files a batch takes, where each lands, and how
// failures, existing outputs and dying workers leave the rest alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "host/plugin_module.h"
#include "relief/batch/batch_plan.h"
#include "relief/relief_options.h"
#include "tests/support/batch_folder.h"

namespace fs = std::filesystem;

namespace {

// Calls the planner directly, with no process started and no picture filtered, and compares the
// outputs in the order the plan lists them. The one file skipped in the folder cases is notes.txt:
// found by a walk it is passed over, but named as an input it is refused.
TEST_F(BatchTest, PlanTakesFoldersAndFilesAndNamesEachOutput) {
  const struct {
    std::vector<std::string> inputs;
    bool recursive;
    std::optional<ImageFormat> format;
    std::vector<std::string> outputs;  // relative to the output folder
    // Files a walk passed over, against inputs named outright that cannot be taken; only the count
    // of each is compared.
    size_t skipped;
    size_t refused;
  } cases[] = {
      {{"in"}, false, std::nullopt, {"a.ppm", "b.PPM", "c.pnm"}, 1, 0},
      {{"in"},
       true,
       std::nullopt,
       {"a.ppm", "b.PPM", "c.pnm", "sub/d.ppm", "sub/deeper/e.ppm"},
       1,
       0},
      {{"in/sub"}, true, ImageFormat::Jpeg, {"d.jpg", "deeper/e.jpg"}, 0, 0},
      {{"in/a.ppm", "in/sub/d.ppm"}, false, ImageFormat::Png, {"a.png", "d.png"}, 0, 0},
      // Named on the command line, a file that is no picture, or none at all, is refused.
      {{"in/notes.txt", "in/missing.ppm", "in/a.ppm"}, false, std::nullopt, {"a.ppm"}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs[0] + (c.recursive ? " recursive" : ""));
    std::vector<std::string> inputs;
    for (const std::string& input : c.inputs) inputs.push_back(work_.Path() + input);
    BatchPlan plan;
    std::string error;
    // The braces fill the options in order: output folder, suffix, format, recursive. The empty
    // suffix leaves the names as they are, so in/a.ppm becomes a.ppm in the output folder.
    ASSERT_TRUE(PlanBatch(inputs, {fs::u8path(Out()), "", c.format, c.recursive}, &plan, &error))
        << error;
    std::vector<std::string> outputs;
    for (const BatchPicture& picture : plan.pictures) {
      // Worked out from the path text alone, since planning need not have made the folder;
      // generic_string gives forward slashes on Windows too, so one list of expected names serves
      // every platform.
      outputs.push_back(picture.output.lexically_relative(fs::u8path(Out())).generic_string());
    }
    EXPECT_EQ(outputs, c.outputs);
    EXPECT_EQ(plan.skipped.size(), c.skipped);
    EXPECT_EQ(plan.refused.size(), c.refused);
  }
  // A picture without a type relief writes comes out as PNG.
  EXPECT_EQ(OutputExtensionFor("x.gif", std::nullopt), ".png");
  // A type relief does write keeps the input's own extension, letter case included, and is not
  // turned into .jpg.
  EXPECT_EQ(OutputExtensionFor("x.JPEG", std::nullopt), ".JPEG");
}

// The outputs a plan gives, relative to its output folder.
std::vector<std::string> OutputsOf(const BatchPlan& plan, const fs::path& folder) {
  // Keeps the plan's order, so callers that compare the result with a list check the order of the
  // pictures as well as their names.
  std::vector<std::string> outputs;
  for (const BatchPicture& picture : plan.pictures) {
    outputs.push_back(picture.output.lexically_relative(folder).generic_string());
  }
  return outputs;
}

// With the output folder inside the folder walked, the walk leaves it out: a second run does
// not filter the first one's reliefs again.
TEST_F(BatchTest, WalkLeavesOutItsOwnOutputFolder) {
  fs::create_directories(In("reliefs"));
  WriteBytes(In("reliefs/a.ppm"), PpmPicture(3, 3, 3));
  BatchOptions options{fs::u8path(In("reliefs")), "", std::nullopt, true};
  // The a.ppm placed in reliefs sits exactly where the relief of in/a.ppm would go; with force
  // set, that existing output is no reason to leave the picture out of the plan.
  options.force = true;
  BatchPlan plan;
  std::string error;
  ASSERT_TRUE(PlanBatch({In("")}, options, &plan, &error)) << error;
  EXPECT_EQ(OutputsOf(plan, options.outputDirectory),
            (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm", "sub/d.ppm", "sub/deeper/e.ppm"}));
  // This is notes.txt alone: the output folder is left out of the walk without being counted as a
  // skipped entry.
  EXPECT_EQ(plan.skipped.size(), 1u);
}

// A walk follows no link to a folder (here one back up, which would go round for ever, and one
// elsewhere), as find does; a linked folder named on the command line is taken.
TEST_F(BatchTest, WalkFollowsNoLinkToAFolder) {
  fs::create_directories(work_.Path() + "elsewhere");
  WriteBytes(work_.Path() + "elsewhere/f.ppm", PpmPicture(3, 3, 2));
  std::error_code status;
  fs::create_directory_symlink(fs::u8path(In("")), fs::u8path(In("sub/up")), status);
  // The second link is tried only if the first was made. A success would clear `status` and hide
  // the first failure from the check below, which skips the test where links cannot be created.
  if (!status) {
    fs::create_directory_symlink(fs::u8path(work_.Path() + "elsewhere"), fs::u8path(In("linked")),
                                 status);
  }
  if (status) GTEST_SKIP() << "no links to folders here: " << status.message();
  const BatchOptions options{fs::u8path(Out()), "", std::nullopt, true};
  BatchPlan plan;
  std::string error;
  ASSERT_TRUE(PlanBatch({In("")}, options, &plan, &error)) << error;
  EXPECT_EQ(OutputsOf(plan, options.outputDirectory),
            (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm", "sub/d.ppm", "sub/deeper/e.ppm"}));
  EXPECT_EQ(plan.skipped.size(), 3u);  // notes.txt and the two links
  // The same link that the walk above passed over is now the input itself, and the picture behind
  // it is planned.
  BatchPlan linked;
  ASSERT_TRUE(PlanBatch({In("linked")}, options, &linked, &error)) << error;
  EXPECT_EQ(OutputsOf(linked, options.outputDirectory), (std::vector<std::string>{"f.ppm"}));
}

// Without --parents only the file name is kept, so in/a.ppm and in/sub/a.ppm both lead to a.ppm in
// the output folder. The clash ends the run with status 2, not the 1 of a failed picture, and the
// output folder is not even created.
TEST_F(BatchTest, TwoInputsOnOneOutputStopTheBatchBeforeItStarts) {
  WriteBytes(In("sub/a.ppm"), PpmPicture(3, 3, 1));
  const ProcessResult run = RunProcess(ReliefPath(), {"-o", Out(), In("a.ppm"), In("sub/a.ppm")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("would both be written to"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(BatchTest, EachPictureComesOutAsItsOwnRunWouldWriteIt) {
  // The header stops after the first digit of the width, so the file has a picture's extension but
  // cannot be read as one.
  WriteBytes(In("broken.ppm"), {'P', '6', '\n', '9'});
  const ProcessResult run = RunProcess(
      ReliefPath(), {"--color", "--direction", "ul-lr", "-r", "--jobs", "3", "-o", Out(), In("")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FilesBelow(Out()),
            (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm", "sub/d.ppm", "sub/deeper/e.ppm"}));
  const std::string brokenLine = "relief: " + fs::u8path(In("broken.ppm")).u8string() + ": ";
  // Position 0 means that nothing is printed ahead of the failure. The summary follows it: five
  // pictures filtered, the broken one failed, and notes.txt skipped.
  EXPECT_EQ(run.err.find(brokenLine), 0u) << run.err;
  EXPECT_NE(run.err.find("\n5 filtered, 1 failed, 1 skipped\n"), std::string::npos) << run.err;
  for (const std::string& name : FilesBelow(Out())) {
    SCOPED_TRACE(name);
    const std::string single = work_.Path() + "single.ppm";
    // The same colour and direction options as the batch had, so any difference in bytes comes
    // from the batch itself. --force is needed because every pass of the loop writes to the same
    // single.ppm.
    const ProcessResult alone =
        RunProcess(ReliefPath(), {"--color", "--direction", "ul-lr", "--force", In(name), single});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadBytes(Out(name)), ReadBytes(single));
  }
}

// The batch output has to equal a single run at quality 10 and differ from one at 95. The second
// check shows that the setting matters for this picture, so that a worker which dropped the option
// could not pass unnoticed.
TEST_F(BatchTest, WorkersWriteWithTheRunsQuality) {
  const ProcessResult run = RunProcess(
      ReliefPath(), {"-q", "--quality", "10", "--format", "jpg", "-o", Out(), In("a.ppm")});
  ASSERT_EQ(run.status, 0) << run.err;
  Bytes singles[2];
  const char* const qualities[2] = {"10", "95"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(qualities[i]);
    const std::string single = work_.Path() + "single" + qualities[i] + ".jpg";
    const ProcessResult alone =
        RunProcess(ReliefPath(), {"--quality", qualities[i], In("a.ppm"), single});
    ASSERT_EQ(alone.status, 0) << alone.err;
    singles[i] = ReadBytes(single);
  }
  // Equal files here mean that the encoder took no notice of the quality. Outside Wine the test
  // goes on and fails, since the two checks below cannot both hold when the singles are the same.
  if (singles[0] == singles[1] && UnderWine()) {
    GTEST_SKIP() << "Wine's JPEG encoder ignores its ImageQuality option";
  }
  EXPECT_EQ(ReadBytes(Out("a.jpg")), singles[0]);
  EXPECT_NE(ReadBytes(Out("a.jpg")), singles[1]);
}

TEST_F(BatchTest, WorkersCompressOnTheirShareOfTheCores) {
  // Wide enough for the JPEG writer's bands of rows, which it joins by restart markers only
  // on more than one thread.
  const std::string folder = work_.Path() + "wide/";
  fs::create_directories(folder);
  WriteBytes(folder + "wide.ppm", PpmPicture(2000, 200, 1));
  Bytes singles[2];
  for (const int threads : {1, 2}) {
    const std::string single = work_.Path() + "single" + std::to_string(threads) + ".jpg";
    const ProcessResult alone = RunProcess(
        ReliefPath(), {"--threads", std::to_string(threads), folder + "wide.ppm", single});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Index 0 holds the one-thread file and index 1 the two-thread file, the same order as `runs`
    // below.
    singles[threads - 1] = ReadBytes(single);
  }
  // By default the cores are shared among the jobs: one thread each when there are more
  // jobs than cores. Told how many, each worker takes them.
  const std::vector<std::string> runs[] = {{"-j", "256"}, {"--threads", "2"}};
  // Each entry of `runs` is checked against the single run with the same index: -j 256 should
  // leave each worker one thread and match singles[0], while --threads 2 should match singles[1].
  // Both passes write wide.jpg, hence --force.
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> arguments = runs[i];
    arguments.insert(arguments.end(), {"-q", "--force", "--format", "jpg", "-o", Out(), folder});
    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(Out("wide.jpg")), singles[i]) << runs[i][0];
  }
  // The system's encoders on Windows choose their own threads.
  if (!UnderWine()) {
    // Without this the comparisons above would prove little: if one and two threads gave the same
    // file, a worker with the wrong share would pass too.
    EXPECT_NE(singles[0], singles[1]);
  }
}

// Goes through the program's own option table, so a new option fails this test until it is either
// marked for each picture and given a case here, or listed in `forTheRun`. For each marked option,
// a batch with it must write the same bytes as a single run with it.
TEST_F(BatchTest, EveryOptionForEachPictureReachesTheWorkers) {
  // Each option the table marks for each picture, on a picture it makes a difference to.
  struct Case {
    // Passed unchanged to the single run and to the batch.
    std::vector<std::string> arguments;
    std::string input;
    // The output's type. The single runs take it from the output name; the batch gets it through
    // --format, without the dot.
    std::string extension;
    // Natively the bytes differ from those of a run without the option.
    bool changesBytes;
  };
  const std::string wide = work_.Path() + "wide.ppm";
  WriteBytes(wide, PpmPicture(2000, 200, 1));
  const std::map<std::string, Case> cases = {
      {"plugin", {{"--plugin", DefaultPluginPath()}, In("a.ppm"), ".ppm", false}},
      {"quality", {{"--quality", "10"}, In("a.ppm"), ".jpg", true}},
      {"no-auto-orient", {{"--no-auto-orient"}, FixturePath("codecs/exif6.jpg"), ".png", true}},
      {"strip", {{"--strip"}, FixturePath("codecs/exif6.jpg"), ".jpg", true}},
      // Over an output there already, which the batch replaces only when it hands it on.
      {"force", {{"--force"}, In("a.ppm"), ".ppm", false}},
      {"threads", {{"--threads", "1"}, wide, ".jpg", true}},
      // Where no output is there yet, the picture comes out as it would alone.
      {"skip-existing", {{"--skip-existing"}, In("a.ppm"), ".ppm", false}},
  };
  // The options for the run as a whole, or that reach the workers another way (the choice in
  // the settings directory the batch prepares).
  const std::set<std::string> forTheRun = {
      "direction",  "gray",    "color",  "settings-dir", "dry-run",     "output-dir", "suffix",
      "files-from", "null",    "format", "recursive",    "parents",     "jobs",       "quiet",
      "verbose",    "options", "help",   "version",      "batch-worker"};
  // The table is built around a record that parsing would fill in; nothing is parsed here, so the
  // record is only there to be pointed to.
  ReliefArguments unused;
  for (const CommandOption& option : ReliefOptions(&unused)) {
    const std::string& name = option.names[0];
    SCOPED_TRACE(name);
    // An unmarked option has to be listed in `forTheRun`, so forgetting the mark on an option that
    // workers need shows up here.
    if (!option.forEachPicture) {
      EXPECT_EQ(forTheRun.count(name), 1u) << "an option for each picture not marked so";
      continue;
    }
    // Asserted, not just expected, because cases.at below throws for a name that is not in the
    // map.
    ASSERT_EQ(cases.count(name), 1u) << "no case for this option";
    const Case& c = cases.at(name);
    const std::string stem = "picture_" + name;
    // Each option gets its own copy of the picture, named after it, so that no two options share
    // an output. For quality the input is each/picture_quality.ppm, the single outputs are
    // picture_quality_single.jpg and picture_quality_without.jpg, and the batch writes
    // picture_quality.jpg.
    const std::string input =
        work_.Path() + "each/" + stem + fs::u8path(c.input).extension().u8string();
    fs::create_directories(work_.Path() + "each");
    fs::copy_file(fs::u8path(c.input), fs::u8path(input), fs::copy_options::overwrite_existing);
    std::string outputs[2];  // with the option alone, and without it
    // Index 0 is the run with the option and index 1 the run without it, despite what the loop
    // variable's name suggests.
    for (int with = 0; with < 2; ++with) {
      outputs[with] = work_.Path() + stem + (with == 0 ? "_single" : "_without") + c.extension;
      std::vector<std::string> arguments = with == 0 ? c.arguments : std::vector<std::string>{};
      arguments.insert(arguments.end(), {input, outputs[with]});
      const ProcessResult alone = RunProcess(ReliefPath(), arguments);
      ASSERT_EQ(alone.status, 0) << alone.err;
    }
    // Each batch but --skip-existing's replaces an old output: --force's by its option.
    const std::string batched = Out(stem + c.extension);
    fs::create_directories(Out());
    const bool replaces = name != "skip-existing";
    // With an old file in place, the batch succeeds only if permission to replace it reaches the
    // worker. The skip-existing case must start with no output, or its picture would be left
    // unfiltered.
    if (replaces) WriteBytes(batched, {'o', 'l', 'd'});
    std::vector<std::string> arguments = c.arguments;
    // The force case already carries --force in its own arguments, and that is the one under test.
    if (replaces && name != "force") arguments.push_back("--force");
    arguments.insert(arguments.end(),
                     {"-q", "--format", c.extension.substr(1), "-o", Out(), input});
    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(batched), ReadBytes(outputs[0]));
    // Under Wine the system's encoders take no quality or threads, nor carry EXIF to strip.
    if (c.changesBytes && (!UnderWine() || name == "no-auto-orient")) {
      // Shows that the option makes a difference to this picture, so the equality above could not
      // hold for a batch that ignored it. The orientation case is checked under Wine as well.
      EXPECT_NE(ReadBytes(outputs[0]), ReadBytes(outputs[1]));
    }
  }
}

// An existing output counts as that picture's failure and does not stop the others: a.ppm fails,
// b.PPM and c.pnm are filtered, and notes.txt is skipped.
TEST_F(BatchTest, ExistingOutputsStayUnlessForced) {
  fs::create_directories(Out());
  WriteBytes(Out("a.ppm"), {'o', 'l', 'd'});
  const ProcessResult kept = RunProcess(ReliefPath(), {"-q", "-o", Out(), In("")});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(ReadBytes(Out("a.ppm")), (Bytes{'o', 'l', 'd'}));
  EXPECT_NE(kept.err.find("exists (use --force to replace it, or --skip-existing to keep it)"),
            std::string::npos)
      << kept.err;
  // Even with -q the summary is printed when something failed; the forced run below, where nothing
  // fails, leaves stderr empty.
  EXPECT_NE(kept.err.find("2 filtered, 1 failed, 1 skipped"), std::string::npos) << kept.err;

  const ProcessResult forced = RunProcess(ReliefPath(), {"-q", "--force", "-o", Out(), In("")});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_NE(ReadBytes(Out("a.ppm")), (Bytes{'o', 'l', 'd'}));
}

// A skipped output is not a failure, so the status is 0. In the first run a.ppm and notes.txt are
// skipped and two pictures are filtered; in the second all three outputs exist, which with
// notes.txt makes four skipped.
TEST_F(BatchTest, ReRunsSkipExistingOutputs) {
  fs::create_directories(Out());
  WriteBytes(Out("a.ppm"), {'o', 'l', 'd'});
  const ProcessResult run =
      RunProcess(ReliefPath(), {"-v", "--skip-existing", "-o", Out(), In("")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Still the three bytes written above, which are no picture: an output is kept because it
  // exists, whatever it holds.
  EXPECT_EQ(ReadBytes(Out("a.ppm")), (Bytes{'o', 'l', 'd'}));
  EXPECT_NE(run.err.find("2 filtered, 0 failed, 2 skipped"), std::string::npos) << run.err;
  // -v names it beside the file that is no picture.
  const std::string kept = "relief: skipped " + fs::u8path(In("a.ppm")).u8string() +
                           ": its output " + fs::u8path(Out("a.ppm")).u8string() +
                           " exists (--skip-existing)\n";
  EXPECT_NE(run.err.find(kept), std::string::npos) << run.err;
  // Run again: everything is there.
  const ProcessResult again = RunProcess(ReliefPath(), {"--skip-existing", "-o", Out(), In("")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("0 filtered, 0 failed, 4 skipped"), std::string::npos) << again.err;

  // One picture the same way.
  const ProcessResult single =
      RunProcess(ReliefPath(), {"-q", "--skip-existing", In("a.ppm"), Out("a.ppm")});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.err, "");
  EXPECT_EQ(ReadBytes(Out("a.ppm")), (Bytes{'o', 'l', 'd'}));
  // The two options contradict each other, so the pair is wrong usage, status 2, even for a single
  // picture.
  const ProcessResult both =
      RunProcess(ReliefPath(), {"--force", "--skip-existing", In("a.ppm"), Out("a.ppm")});
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST_F(BatchTest, AWorkerThatDiesFailsOnlyItsPicture) {
  // The crashing plug-in dies on pictures 7 rows high and hands the others back unchanged.
  WriteBytes(In("crash.ppm"), PpmPicture(4, 7, 3));
  // Two workers for four pictures, so at least one of them has to take more than one, and the
  // death of a worker must not cost the batch the pictures still waiting.
  const ProcessResult run = RunProcess(
      ReliefPath(),
      {"--jobs", "2", "--plugin", TestModulePath("crashing_plugin"), "-o", Out(), In("")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("relief: " + fs::u8path(In("crash.ppm")).u8string() +
                         ": the worker filtering it stopped"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("3 filtered, 1 failed, 1 skipped"), std::string::npos) << run.err;
  // The plug-in returns pictures unchanged, so each output equals its input byte for byte; this
  // shows that the surviving pictures were written whole.
  for (const char* name : {"a.ppm", "b.PPM", "c.pnm"}) {
    EXPECT_EQ(ReadBytes(Out(name)), ReadBytes(In(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Out("crash.ppm")));
  // Nor its temporary output: what the dead worker did not remove, the batch did.
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.ppm", "b.PPM", "c.pnm"}));
}

// Covers three spellings: -rqj2 with the value joined to the last letter, the options written out
// with --jobs=2, and -rqo with its value in the next argument. Each run has its own output folder,
// so the lists of files can be compared.
TEST_F(BatchTest, BundledOptionsMeanWhatTheyBundle) {
  const ProcessResult bundled = RunProcess(ReliefPath(), {"-rqj2", "-o", Out("bundled"), In("")});
  const ProcessResult spelt =
      RunProcess(ReliefPath(), {"-r", "-q", "--jobs=2", "--output-dir", Out("spelt"), In("")});
  const ProcessResult joined = RunProcess(ReliefPath(), {"-rqo", Out("joined"), In("")});
  for (const ProcessResult* run : {&bundled, &spelt, &joined}) {
    EXPECT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(run->err, "");
  }
  EXPECT_EQ(FilesBelow(Out("bundled")), FilesBelow(Out("spelt")));
  EXPECT_EQ(FilesBelow(Out("joined")), FilesBelow(Out("spelt")));
  // Ties the comparisons to a real count; three empty folders would be equal too. Five files also
  // show that -r took effect in each spelling.
  EXPECT_EQ(FilesBelow(Out("spelt")).size(), 5u);
}

// The verbose lines and the summary are controlled separately: -v adds the lines about skipped
// files and readers, -q drops the summary of a run without failures, and the two together still
// name the skipped file.
TEST_F(BatchTest, VerboseNamesEachSkippedFileAndEachReader) {
  const std::string skipped = "relief: skipped " + fs::u8path(In("notes.txt")).u8string() +
                              ": not a picture relief reads (by its extension)\n";
  const struct {
    std::vector<std::string> arguments;
    // Looked for one at a time, because workers finish in no fixed order and their lines may come
    // in any sequence.
    std::vector<std::string> lines;  // each on stderr, in any order
    std::vector<std::string> absent;
  } cases[] = {
      {{"-v", "-o", Out("v"), In("")},
       {skipped,
        "relief: " + fs::u8path(In("a.ppm")).u8string() + ": read by relief's PNM reader\n",
        "relief: " + fs::u8path(In("c.pnm")).u8string() + ": read by relief's PNM reader\n",
        "3 filtered, 0 failed, 1 skipped\n"},
       {}},
      {{"-o", Out("plain"), In("")},
       {"3 filtered, 0 failed, 1 skipped\n"},
       {"skipped ", "read by"}},
      {{"-qv", "-j1", "-o", Out("quiet"), In("")}, {skipped}, {"filtered,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const ProcessResult run = RunProcess(ReliefPath(), c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(run.err.find(line), std::string::npos) << line << "in\n" << run.err;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(run.err.find(text), std::string::npos) << text << "in\n" << run.err;
    }
  }
}

// Without -r, a folder whose pictures all lie deeper counts as a failure with a hint, so the run
// does not end quietly with nothing done. An empty folder is no failure and gives status 0 with
// all counts at zero.
TEST_F(BatchTest, AFolderWithPicturesOnlyBelowItPointsToRecursive) {
  fs::create_directories(fs::u8path(work_.Path() + "nest/inner"));
  fs::create_directories(fs::u8path(work_.Path() + "empty"));
  WriteBytes(work_.Path() + "nest/inner/x.ppm", PpmPicture(3, 3, 1));
  const std::string nest = work_.Path() + "nest";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {{"-o", Out(), nest},
       1,
       "relief: no pictures in " + fs::u8path(nest).u8string() +
           "; its subfolders are taken with -r\n0 filtered, 1 failed, 0 skipped\n"},
      {{"-r", "-o", Out(), nest}, 0, "1 filtered, 0 failed, 0 skipped\n"},
      // No pictures below it either: nothing to point to.
      {{"-o", Out(), work_.Path() + "empty"}, 0, "0 filtered, 0 failed, 0 skipped\n"},
      // Pictures of its own: they are what was meant.
      {{"-o", Out(), In("sub")}, 0, "1 filtered, 0 failed, 0 skipped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    const ProcessResult run = RunProcess(ReliefPath(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    // Compared whole, so an extra hint would fail the cases where none belongs, such as the folder
    // that has both its own picture and a deeper one.
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(BatchTest, SuffixNamesEachOutputBesideItsInputOrInsideTheFolder) {
  // Given without -r, so only sub/d.ppm is taken from the subfolder; sub/deeper/e.ppm is left for
  // the next run to find.
  const ProcessResult beside =
      RunProcess(ReliefPath(), {"-q", "--suffix", "_relief", In("a.ppm"), In("sub")});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(ReadBytes(In("a_relief.ppm")).empty(), false);
  EXPECT_EQ(ReadBytes(In("sub/d_relief.ppm")).empty(), false);
  // Run again over the folders: the reliefs written beside their inputs are not taken again.
  const ProcessResult again =
      RunProcess(ReliefPath(), {"-rv", "--skip-existing", "--suffix", "_relief", In("")});
  ASSERT_EQ(again.status, 0) << again.err;
  // The three filtered are b.PPM, c.pnm and sub/deeper/e.ppm. The five skipped are a.ppm and
  // sub/d.ppm, whose outputs exist, the two reliefs a_relief.ppm and sub/d_relief.ppm, and
  // notes.txt.
  EXPECT_NE(again.err.find("3 filtered, 0 failed, 5 skipped"), std::string::npos) << again.err;
  const std::string earlier = "relief: skipped " + fs::u8path(In("a_relief.ppm")).u8string() +
                              ": an earlier output (its name ends in _relief)\n";
  EXPECT_NE(again.err.find(earlier), std::string::npos) << again.err;
  EXPECT_FALSE(fs::exists(In("a_relief_relief.ppm")));
  // The suffix -r looks like an option but is taken as the value of --suffix. It goes before the
  // extension, which --format then replaces: b.PPM becomes b-r.png.
  const ProcessResult inside = RunProcess(
      ReliefPath(), {"-q", "--suffix", "-r", "--format", "png", "-o", Out(), In("b.PPM")});
  ASSERT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"b-r.png"}));
}

TEST_F(BatchTest, FilesFromAListAddToTheInputs) {
  // Mixes a Windows line ending, an empty line and a plain ending: the carriage return must not
  // become part of the name, and the empty line must not become an input.
  const std::string lines = In("a.ppm") + "\r\n\n" + In("sub/d.ppm") + "\n";
  WriteBytes(work_.Path() + "lines.txt", Bytes(lines.begin(), lines.end()));
  // Zero-separated, as find -print0 writes them, the last one ended or not.
  std::string zeros = In("c.pnm");
  // Added as a character, since appending the literal "\0" as a C string would add nothing and run
  // the two names together.
  zeros.push_back('\0');
  zeros += In("sub/deeper/e.ppm");
  WriteBytes(work_.Path() + "zeros.list", Bytes(zeros.begin(), zeros.end()));
  const ProcessResult run = RunProcess(
      ReliefPath(), {"-q", "--files-from", work_.Path() + "lines.txt", "-o", Out(), In("c.pnm")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two pictures from the list and one from the command line: the list adds to the named inputs
  // and does not replace them.
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.ppm", "c.pnm", "d.ppm"}));
  const ProcessResult zero = RunProcess(
      ReliefPath(), {"-q", "-0", "--files-from", work_.Path() + "zeros.list", "-o", Out("z")});
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(FilesBelow(Out("z")), (std::vector<std::string>{"c.pnm", "e.ppm"}));
  const ProcessResult missing =
      RunProcess(ReliefPath(), {"--files-from", work_.Path() + "none.txt", "-o", Out()});
  // A list that cannot be opened is a failure at run time, status 1, and not wrong usage, status
  // 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.txt: cannot open"), std::string::npos) << missing.err;
}

TEST_F(BatchTest, DryRunSaysWhatWouldHappenAndDoesNothing) {
  fs::create_directories(Out());
  WriteBytes(Out("a.ppm"), {'o', 'l', 'd'});
  // A plug-in that does not exist: a dry run never loads one.
  const std::vector<std::string> options = {"--dry-run", "--plugin", work_.Path() + "none", "-o",
                                            Out()};
  std::vector<std::string> arguments = options;
  // One of each outcome: the folder gives an existing output, two pictures to filter and a file to
  // skip; then come a missing file, and standard input, which a batch does not take.
  arguments.insert(arguments.end(), {"-v", In(""), In("missing.ppm"), "-"});
  const ProcessResult run = RunProcess(ReliefPath(), arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("relief: skipped " + fs::u8path(In("notes.txt")).u8string() + ": "),
            std::string::npos)
      << run.err;
  const std::string b =
      fs::u8path(In("b.PPM")).u8string() + " -> " + fs::u8path(Out("b.PPM")).u8string();
  EXPECT_NE(run.out.find(b + "\n"), std::string::npos) << run.out;
  // Standard output lists just the pictures that would be written; the one blocked by its existing
  // output is reported on stderr.
  EXPECT_EQ(run.out.find(Out("a.ppm")), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(Out("a.ppm") +
                         ": exists (use --force to replace it, or --skip-existing to keep it)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("missing.ppm: no such file or folder"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("relief: -: standard input takes a single picture"), std::string::npos)
      << run.err;
  // To filter: b.PPM and c.pnm. Would fail: a.ppm with its existing output, missing.ppm and the
  // dash. Skipped: notes.txt.
  EXPECT_NE(run.err.find("2 to filter, 3 would fail, 1 skipped (dry run)"), std::string::npos)
      << run.err;
  EXPECT_EQ(FilesBelow(Out()), (std::vector<std::string>{"a.ppm"}));

  // Starts again from the shared options, so -v and the failing inputs of the first run are not
  // carried over.
  arguments = options;
  arguments.insert(arguments.end(), {"--skip-existing", In("a.ppm")});
  const ProcessResult skipping = RunProcess(ReliefPath(), arguments);
  EXPECT_EQ(skipping.status, 0) << skipping.err;
  // With --skip-existing the picture is listed on standard output with a note, and the status is
  // 0, as it would be for the run itself.
  EXPECT_NE(skipping.out.find(" (exists, skipped)\n"), std::string::npos) << skipping.out;

  const ProcessResult single = RunProcess(
      ReliefPath(), {"--dry-run", "--plugin", work_.Path() + "none", In("c.pnm"), Out("c.png")});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out, fs::u8path(In("c.pnm")).u8string() + " -> " +
                            fs::u8path(Out("c.png")).u8string() + "\n");
  EXPECT_FALSE(fs::exists(Out("c.png")));
}

// Each line breaks one rule, such as a missing value, a number out of range, a batch option with a
// single input and output, or two options that exclude each other. They need no folder or
// pictures, because the usage error has to come before the named files matter.
TEST(BatchUsageTest, WrongUsageRunsNothing) {
  const std::vector<std::string> cases[] = {
      {"-o"},
      {"-o", "out"},
      {"--jobs", "0", "-o", "out", "in"},
      {"--jobs", "x", "-o", "out", "in"},
      {"--threads", "0", "-o", "out", "in"},
      {"--threads", "257", "-o", "out", "in"},
      {"--format", "gif", "-o", "out", "in"},
      {"--recursive", "in.png", "out.png"},
      {"--format", "png", "in.png", "out.png"},
      {"in.png", "-"},
      {"--files-from", "list", "in.png", "out.png"},
      {"-0", "-o", "out", "in.png"},
      {"--suffix", "", "in.png"},
      {"--suffix", "x/y", "in.png"},
      {"--force", "--skip-existing", "in.png", "out.png"},
      {"--parents", "--suffix", "_r", "in.png"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const ProcessResult run = RunProcess(ReliefPath(), arguments);
    // Status 2 sets wrong usage apart from the 1 of a run whose pictures failed; a missing in.png
    // reported as a failed picture would therefore not pass.
    EXPECT_EQ(run.status, 2) << arguments.back() << ": " << run.err;
    EXPECT_NE(run.err.find("(see relief --help)"), std::string::npos) << run.err;
  }
}

}  // namespace
