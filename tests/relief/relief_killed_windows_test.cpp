// The relief tool killed outright on Windows, as Task Manager's "End task" or a batch's job
// object does it: none of its own cleanup runs, and the system removes what it was writing.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "tests/support/start_process_windows.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

TEST(ReliefKilledTest, LeavesNoTemporaryOutput) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "a batch on two workers" : "one picture");
    TemporaryDirectory work;
    ASSERT_TRUE(work.Valid());
    const std::string output = work.Path() + "output";
    fs::create_directories(PathOf(output));
    // The plug-in waits for a minute once the temporary outputs exist.
    std::string command =
        QuotedArgument(ReliefPath()) + " --plugin " + QuotedArgument(TestModulePath("slow_plugin"));
    if (batch) {
      command += " --jobs 2 -o " + QuotedArgument(output);
      for (const char* name : {"a.png", "b.png"}) {
        fs::copy_file(PathOf(FixturePath("rgba.png")), PathOf(work.Path() + name));
        command += " " + QuotedArgument(work.Path() + name);
      }
    } else {
      command += " " + QuotedArgument(FixturePath("rgba.png")) + " " +
                 QuotedArgument(output + "\\out.png");
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(StartProcess(ReliefPath(), command, FALSE, &startup, &process)) << GetLastError();
    const size_t writing = batch ? 2 : 1;
    EXPECT_TRUE(WaitUntil([&] { return EntriesIn(output) == writing; }, 30));
    TerminateProcess(process.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(WaitUntil([&] { return EntriesIn(output) == 0; }, 10)) << EntriesIn(output);
  }
}

}  // namespace
