// Faults the real system gives the DLL under Wine, as a table: a settings file that another
// process holds open without sharing writes, for writing or for reading only, and a settings
// directory that is missing. Loads and saves wait a moment for such a file before they give up.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "host/plugin_module.h"
#include "host/settings_directory.h"
#include "tests/support/fault_scene.h"
#include "tests/support/start_process_windows.h"

namespace {

using C = Condition;

const FaultCase kCases[] = {
    {"HeldOpenElsewhereLoads", C::HeldOpenElsewhere, Call::Load, true, 1, Choice::Defaults},
    {"HeldOpenElsewhereSaves", C::HeldOpenElsewhere, Call::Save, true, 0},
    {"HeldOpenElsewhereRuns", C::HeldOpenElsewhere, Call::Run, true, 1, Choice::Defaults},
    // Readers share reads, but no file can be moved over one that is open.
    {"ReadOpenElsewhereLoads", C::ReadOpenElsewhere, Call::Load, true, 1},
    {"ReadOpenElsewhereSaves", C::ReadOpenElsewhere, Call::Save, true, 0},
    {"ReadOpenElsewhereRuns", C::ReadOpenElsewhere, Call::Run, true, 1},
    {"MissingDirectoryLoads", C::MissingDirectory, Call::Load, false, 1, Choice::Defaults},
    {"MissingDirectorySaves", C::MissingDirectory, Call::Save, false, 0},
    {"MissingDirectoryRuns", C::MissingDirectory, Call::Run, false, 1, Choice::Defaults},
};

// Another process that holds a file open, sharing reads only, while this lives: for writing,
// or for reading only.
class HeldFile {
 public:
  HeldFile(const std::string& path, bool readOnly) {
    static int serial = 0;
    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
    held_ = CreateEventA(nullptr, TRUE, FALSE, ("zy_rlf-held-" + tag).c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, ("zy_rlf-release-" + tag).c_str());
    std::string command = "\"" + ExecutableDirectory() + "hold_file.exe\" \"" + path + "\" " + tag +
                          (readOnly ? " read" : "");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (held_ == nullptr || release_ == nullptr ||
        !StartProcess("", command, FALSE, &startup, &process_)) {
      return;
    }
    // Either the file is held, or the holder has given up.
    const HANDLE waits[2] = {held_, process_.hProcess};
    holding_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~HeldFile() {
    if (release_ != nullptr) SetEvent(release_);
    if (process_.hProcess != nullptr) {
      WaitForSingleObject(process_.hProcess, 30000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (release_ != nullptr) CloseHandle(release_);
    if (held_ != nullptr) CloseHandle(held_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Holding() const { return holding_; }

 private:
  HANDLE held_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION process_ = {};
  bool holding_ = false;
};

class WineFaultTable : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(base_.Valid()); }
  TemporaryDirectory base_;
};

TEST_P(WineFaultTable, DocumentedResultAndNothingLost) {
  const FaultCase& c = GetParam();
  FaultScene scene(base_.Path(), c);
  {
    std::optional<HeldFile> held;
    if (c.condition == C::HeldOpenElsewhere || c.condition == C::ReadOpenElsewhere) {
      held.emplace(scene.SettingsPath(), c.condition == C::ReadOpenElsewhere);
      ASSERT_TRUE(held->Holding()) << "no other process holds " << scene.SettingsPath();
    }
    scene.Perform();
  }
  scene.ExpectOutcome();
}

INSTANTIATE_TEST_SUITE_P(Cases, WineFaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
