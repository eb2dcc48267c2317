// The relief tool's output when the system fails it at the last moment: a close that reports a
// lost write, an interruption between naming the finished file and moving it over OUTPUT. The
// faults come from a module preloaded into the tool (tests/modules/file_faults.c), so they
// strike exactly there.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// A 3x2 picture, every sample different.
Bytes TinyPicture() {
  const std::string header = "P6\n3 2\n255\n";
  Bytes bytes(header.begin(), header.end());
  for (int sample = 0; sample < 18; ++sample) bytes.push_back(static_cast<uint8_t>(sample * 14));
  return bytes;
}

class OutputFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.Valid());
    // As the system shows the files' folder to the module: no link on the way.
    const std::string work = Utf8Of(fs::canonical(PathOf(work_.Path())));
    input_ = work + "/in.ppm";
    outputs_ = work + "/output/";
    output_ = outputs_ + "out.ppm";
    WriteBytes(input_, TinyPicture());
  }

  // What relief writes for the picture, with no fault.
  Bytes Filtered() {
    const std::string output = work_.Path() + "expected.ppm";
    const ProcessResult run = RunProcess(ReliefPath(), {input_, output});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadBytes(output);
  }

  // Runs relief on the picture into OUTPUT, with `options` and the fault `fault` (as ZY_FAULT
  // names it) in OUTPUT's folder.
  ProcessResult RunWithFault(const std::string& fault, const std::vector<std::string>& options) {
    // The module comes before AddressSanitizer's runtime, which must be told that is meant.
    const std::string sanitizer = Environment("ASAN_OPTIONS");
    const EnvironmentSetting setting({{"LD_PRELOAD", TestModulePath("file_faults")},
                                      {"ZY_FAULT", fault},
                                      {"ZY_FAULT_FOLDER", outputs_},
                                      {"ASAN_OPTIONS", sanitizer + (sanitizer.empty() ? "" : ":") +
                                                           "verify_asan_link_order=0"}});
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {input_, output_});
    return RunProcess(ReliefPath(), arguments);
  }

  // OUTPUT's folder holding `old` as OUTPUT, or nothing.
  void ResetOutputFolder(const Bytes& old) {
    fs::remove_all(PathOf(outputs_));
    fs::create_directories(PathOf(outputs_));
    if (!old.empty()) WriteBytes(output_, old);
  }

  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(outputs_))) {
      names.push_back(Utf8Of(entry.path().filename()));
    }
    return names;
  }

  TemporaryDirectory work_;
  std::string input_;
  std::string outputs_;
  std::string output_;
};

// With --force the finished file takes a name of its own and moves over OUTPUT once closed; an
// interruption in between, from the naming on, leaves the old OUTPUT and nothing else, and ends
// the run as the signal does.
TEST_F(OutputFaultsTest, InterruptedReplacementKeepsTheOldFile) {
  const Bytes old = {'o', 'l', 'd'};
  for (const std::string fault : {"signal-after-link:2", "signal-before-rename:2",
                                  "signal-after-link:15", "signal-before-rename:15"}) {
    SCOPED_TRACE(fault);
    ResetOutputFolder(old);
    const ProcessResult run = RunWithFault(fault, {"--force"});
    EXPECT_EQ(run.status, 128 + std::stoi(fault.substr(fault.find(':') + 1))) << run.err;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"out.ppm"});
    EXPECT_EQ(ReadBytes(output_), old);
  }
}

// A close that fails once the file is whole on the disk: where nothing is replaced the file is
// already OUTPUT, and kept, with the failure said; with --force it has not yet moved, so the old
// OUTPUT stays and the new file goes.
TEST_F(OutputFaultsTest, FailingCloseLosesNoFile) {
  const Bytes old = {'o', 'l', 'd'};
  const Bytes filtered = Filtered();
  ASSERT_FALSE(filtered.empty());
  struct Case {
    bool replace;
    std::string said;
    Bytes kept;
  };
  for (const Case& row : {
           Case{false, output_ + ": written, but closing it failed: Input/output error", filtered},
           Case{true, output_ + ": cannot write: Input/output error", old},
       }) {
    SCOPED_TRACE(row.replace ? "--force" : "new OUTPUT");
    ResetOutputFolder(row.replace ? old : Bytes());
    const ProcessResult run =
        RunWithFault("close-fails", row.replace ? std::vector<std::string>{"--force"}
                                                : std::vector<std::string>{});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"out.ppm"});
    EXPECT_EQ(ReadBytes(output_), row.kept);
  }
}

}  // namespace
