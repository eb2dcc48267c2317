// The relief tool interrupted by a signal, as a user's Ctrl-C or a system shutdown does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "host/settings_directory.h"
#include "tests/support/process_posix.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Every signal that ends a process by default: a user's Ctrl-C, a system shutdown, a closed
// terminal or ssh session, a pipe's reader gone, a timer, a signal of a program's own.
TEST(ReliefSignalTest, InterruptedRunLeavesNothingBehind) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGRTMIN}) {
    SCOPED_TRACE("signal " + std::to_string(number));
    TemporaryDirectory work;
    ASSERT_TRUE(work.Valid());
    const std::string output = work.Path() + "output/";
    const std::string temporary = work.Path() + "temporary/";
    fs::create_directories(output);
    fs::create_directories(temporary);
    std::string error;
    pid_t child = -1;
    {
      const TemporaryFolderSetting setting(temporary);
      // A choice, so that the settings directory holds a file.
      child = StartChild(ReliefPath(),
                         {"--plugin", TestModulePath("slow_plugin"), "--color",
                          FixturePath("rgba.png"), output + "out.png"},
                         work.Path() + "out", work.Path() + "err", "", &error);
    }
    ASSERT_GT(child, 0) << error;
    // The run is under way once both its temporary file and its settings directory exist;
    // the plug-in then waits for a minute.
    for (int poll = 0; poll < 3000 && (fs::is_empty(output) || fs::is_empty(temporary)); ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(fs::is_empty(output));
    ASSERT_FALSE(fs::is_empty(temporary));
    kill(child, number);
    EXPECT_EQ(WaitForChild(child, &error), 128 + number) << error;
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

// A batch stopped by a signal to the tool alone (as a system shutdown sends it) passes it on to
// its workers: every picture they were filtering leaves no temporary file, and the batch's
// settings directory goes too.
TEST(ReliefSignalTest, InterruptedBatchLeavesOnlyFinishedPictures) {
  TemporaryDirectory work;
  ASSERT_TRUE(work.Valid());
  const std::string output = work.Path() + "output/";
  const std::string temporary = work.Path() + "temporary/";
  fs::create_directories(temporary);
  std::string error;
  pid_t child = -1;
  {
    const TemporaryFolderSetting setting(temporary);
    child = StartChild(ReliefPath(),
                       {"--plugin", TestModulePath("slow_plugin"), "--jobs", "2", "-o", output,
                        FixturePath("rgba.png"), FixturePath("rgb.ppm"), FixturePath("rgb.bmp")},
                       work.Path() + "out", work.Path() + "err", "", &error);
  }
  ASSERT_GT(child, 0) << error;
  // Both workers are under way once two temporary outputs exist.
  const auto started = [&] {
    return fs::exists(output) &&
           std::distance(fs::directory_iterator(output), fs::directory_iterator()) == 2;
  };
  for (int poll = 0; poll < 3000 && !started(); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started());
  kill(child, SIGTERM);
  EXPECT_EQ(WaitForChild(child, &error), 128 + SIGTERM) << error;
  // The workers end on their own signal, a moment later.
  for (int poll = 0; poll < 500 && !(fs::is_empty(output) && fs::is_empty(temporary)); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::is_empty(output));
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
