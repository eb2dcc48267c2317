// The relief tool interrupted by a signal, as a user's Ctrl-C or a system shutdown does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/settings_directory.h"
#include "tests/support/process_posix.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// The files `process` holds open whose names start with `prefix`, or were removed (readlink
// then ends them with " (deleted)").
std::vector<std::string> OpenFilesOf(pid_t process, const std::string& prefix) {
  std::vector<std::string> files;
  std::error_code status;
  const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
  for (const fs::directory_entry& fd : fs::directory_iterator(fds, status)) {
    const std::string target = fs::read_symlink(fd.path(), status).string();
    if (!status && target.rfind(prefix, 0) == 0) files.push_back(target);
  }
  return files;
}

// How many files `process` and the workers it started hold open in `folder`: the outputs
// they are writing, whether these have a name yet or not.
size_t WritingIn(pid_t process, const std::string& folder) {
  size_t files = OpenFilesOf(process, folder).size();
  for (const pid_t worker : ChildrenOf(process)) files += OpenFilesOf(worker, folder).size();
  return files;
}

// A run of the tool with the slow plug-in, in folders of its own: `output` for what it
// writes, `temporary` as its temporary folder.
struct SlowRun {
  TemporaryDirectory work;
  std::string output = work.Path() + "output/";
  std::string temporary = work.Path() + "temporary/";
  pid_t child = -1;
  std::string error;

  SlowRun() {
    fs::create_directories(output);
    fs::create_directories(temporary);
  }
  // Starts `program` with `arguments`; false, with the cause in `error`, when it cannot.
  bool Start(const std::string& program, const std::vector<std::string>& arguments) {
    const TemporaryFolderSetting setting(temporary);
    child = StartChild(program, arguments, work.Path() + "out", work.Path() + "err", "", &error);
    return child > 0;
  }
};

// Every signal that ends a process by default: a user's Ctrl-C, a system shutdown, a closed
// terminal or ssh session, a pipe's reader gone, a timer, a signal of a program's own.
TEST(ReliefSignalTest, InterruptedRunLeavesNothingBehind) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGRTMIN}) {
    SCOPED_TRACE("signal " + std::to_string(number));
    SlowRun run;
    ASSERT_TRUE(run.work.Valid());
    // A choice, so that the settings directory holds a file.
    ASSERT_TRUE(run.Start(ReliefPath(), {"--plugin", TestModulePath("slow_plugin"), "--color",
                                         FixturePath("rgba.png"), run.output + "out.png"}))
        << run.error;
    // The run is under way once it writes its output and its settings directory exists; the
    // plug-in then waits for a minute.
    ASSERT_TRUE(WaitUntil(
        [&] { return WritingIn(run.child, run.output) == 1 && !fs::is_empty(run.temporary); }, 30));
    kill(run.child, number);
    EXPECT_EQ(WaitForChild(run.child, &run.error), 128 + number) << run.error;
    EXPECT_TRUE(fs::is_empty(run.output));
    EXPECT_TRUE(fs::is_empty(run.temporary));
  }
}

// A batch stopped by a signal to the tool alone (as a system shutdown sends it) passes it on to
// its workers: every picture they were filtering leaves no temporary file, and the batch's
// settings directory goes too.
TEST(ReliefSignalTest, InterruptedBatchLeavesOnlyFinishedPictures) {
  SlowRun run;
  ASSERT_TRUE(run.work.Valid());
  ASSERT_TRUE(run.Start(ReliefPath(),
                        {"--plugin", TestModulePath("slow_plugin"), "--jobs", "2", "-o", run.output,
                         FixturePath("rgba.png"), FixturePath("rgb.ppm"), FixturePath("rgb.bmp")}))
      << run.error;
  // Both workers are under way once they write their outputs.
  ASSERT_TRUE(WaitUntil([&] { return WritingIn(run.child, run.output) == 2; }, 30));
  kill(run.child, SIGTERM);
  EXPECT_EQ(WaitForChild(run.child, &run.error), 128 + SIGTERM) << run.error;
  // The workers end on their own signal, a moment later (longer on a loaded machine).
  WaitUntil([&] { return fs::is_empty(run.output) && fs::is_empty(run.temporary); }, 30);
  EXPECT_TRUE(fs::is_empty(run.output));
  EXPECT_TRUE(fs::is_empty(run.temporary));
}

// A batch of slow pictures under way with two workers, as a shell's job of its own.
struct SlowBatch {
  TemporaryDirectory work;
  std::string output = work.Path() + "output/";
  pid_t relief = -1;

  explicit SlowBatch(int pictures) {
    std::vector<std::string> arguments = {
        "--plugin", TestModulePath("slow_plugin"), "--jobs", "2", "-o", output};
    for (int i = 0; i < pictures; ++i) {
      const std::string input = work.Path() + "p" + std::to_string(i) + ".png";
      fs::copy_file(FixturePath("rgba.png"), input);
      arguments.push_back(input);
    }
    std::string error;
    relief = StartChild(ReliefPath(), arguments, work.Path() + "out", work.Path() + "err", "",
                        &error, true);
    EXPECT_GT(relief, 0) << error;
  }
  // Both workers write their outputs.
  bool Started() {
    return WaitUntil([&] { return WritingIn(relief, output) == 2; }, 30);
  }
  std::string Errors() const { return ReadText(work.Path() + "err"); }
  static std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

// Ctrl-C reaches the tool and its workers at once. The batch takes no further picture, says
// nothing of the workers the signal ended, and nothing appears once it has ended.
TEST(ReliefSignalTest, BatchStoppedFromTheTerminalStops) {
  SlowBatch batch(8);
  ASSERT_TRUE(batch.Started());
  kill(-batch.relief, SIGINT);
  std::string error;
  EXPECT_EQ(WaitForChild(batch.relief, &error), 128 + SIGINT) << error;
  EXPECT_TRUE(WaitUntil([&] { return EntriesIn(batch.output) == 0; }, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(EntriesIn(batch.output), 0u);
  EXPECT_EQ(batch.Errors().find("stopped"), std::string::npos) << batch.Errors();
}

// Killed outright, the tool cannot pass anything on; its workers end with it all the same and
// take their temporary outputs with them.
TEST(ReliefSignalTest, WorkersEndWithAKilledBatch) {
  SlowBatch batch(4);
  ASSERT_TRUE(batch.Started());
  const std::vector<pid_t> workers = ChildrenOf(batch.relief);
  ASSERT_EQ(workers.size(), 2u);
  kill(batch.relief, SIGKILL);
  std::string error;
  EXPECT_EQ(WaitForChild(batch.relief, &error), 128 + SIGKILL) << error;
  EXPECT_TRUE(WaitUntil([&] { return EntriesIn(batch.output) == 0; }, 5));
  for (const pid_t worker : workers) {
    EXPECT_TRUE(WaitUntil([&] { return kill(worker, 0) != 0; }, 5)) << worker;
  }
}

// A worker killed outright (as the system's out-of-memory killer does) leaves no output: the
// system takes its file where it had no name yet, and the batch, which knows a named one,
// removes that. Only that picture fails.
TEST(ReliefSignalTest, KilledWorkersTemporaryOutputIsRemoved) {
  SlowBatch batch(2);
  ASSERT_TRUE(batch.Started());
  const std::vector<pid_t> workers = ChildrenOf(batch.relief);
  ASSERT_EQ(workers.size(), 2u);
  for (const pid_t worker : workers) kill(worker, SIGKILL);
  std::string error;
  EXPECT_EQ(WaitForChild(batch.relief, &error), 1) << error;
  EXPECT_EQ(EntriesIn(batch.output), 0u);
  EXPECT_NE(batch.Errors().find("ended by signal 9"), std::string::npos) << batch.Errors();
  EXPECT_NE(batch.Errors().find("0 filtered, 2 failed"), std::string::npos) << batch.Errors();
}

// Killed outright, a run leaves no partial file: its output has no name until complete, and
// between pipes standard input's copy and the picture bound for standard output are scratch
// files, nameless from the start. Only its settings directory stays.
TEST(ReliefSignalTest, KilledRunLeavesNoPartialFile) {
  for (const bool pipes : {false, true}) {
    SCOPED_TRACE(pipes ? "between pipes" : "into a file");
    SlowRun run;
    ASSERT_TRUE(run.work.Valid());
    const bool started =
        pipes ? run.Start("/bin/sh",
                          {"-c", "exec \"$0\" --plugin \"$1\" --format png - - <\"$2\"",
                           ReliefPath(), TestModulePath("slow_plugin"), FixturePath("rgba.png")})
              : run.Start(ReliefPath(), {"--plugin", TestModulePath("slow_plugin"),
                                         FixturePath("rgba.png"), run.output + "out.png"});
    ASSERT_TRUE(started) << run.error;
    // Open while the plug-in waits: the output, or both copies.
    const std::string folder = pipes ? run.temporary + ".relief-" : run.output;
    EXPECT_TRUE(WaitUntil([&] { return WritingIn(run.child, folder) == (pipes ? 2u : 1u); }, 30));
    for (const std::string& file : OpenFilesOf(run.child, folder)) {
      EXPECT_NE(file.find(" (deleted)"), std::string::npos) << file;
    }
    kill(run.child, SIGKILL);
    EXPECT_EQ(WaitForChild(run.child, &run.error), 128 + SIGKILL) << run.error;
    EXPECT_TRUE(fs::is_empty(run.output));
    for (const fs::directory_entry& entry : fs::directory_iterator(run.temporary)) {
      EXPECT_EQ(entry.path().filename().string().rfind(".relief-", 0), std::string::npos)
          << entry.path();
    }
  }
}

}  // namespace
