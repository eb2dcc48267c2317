// Every fault the plug-in can meet natively, as one table: call failures the stand-in layer
// injects (among them the sharing clashes of the Windows file system, which POSIX lacks), and
// directories that are missing or refuse writes for real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "host/settings_directory.h"
#include "platform/stand_in_windows.h"
#include "tests/support/fault_scene.h"

namespace {

using C = Condition;

const FaultCase kCases[] = {
    {"NothingWrongLoads", C::None, Call::Load, true, 1},
    {"NothingWrongSaves", C::None, Call::Save, true, 1},
    {"NothingWrongRuns", C::None, Call::Run, true, 1},
    {"AllocationFails", C::AllocationFails, Call::Run, true, 0},
    {"LockFails", C::LockFails, Call::Run, true, 0},
    {"OpenFailsOnLoad", C::OpenFails, Call::Load, true, 1, Choice::Defaults},
    {"OpenFailsOnRun", C::OpenFails, Call::Run, true, 1, Choice::Defaults},
    {"CloseFailsAfterReading", C::CloseFails, Call::Load, true, 1},
    {"CreateFails", C::CreateFails, Call::Save, true, 0},
    {"CreateFailsWithNoFile", C::CreateFails, Call::Save, false, 0},
    {"ScratchNameTaken", C::ScratchNameTaken, Call::Save, true, 1},
    {"ScratchNamesAllTaken", C::ScratchNamesAllTaken, Call::Save, true, 0},
    {"WriteComesUpShort", C::WriteComesUpShort, Call::Save, true, 0},
    {"WriteComesUpShortWithNoFile", C::WriteComesUpShort, Call::Save, false, 0},
    {"FlushFails", C::FlushFails, Call::Save, true, 0},
    {"FlushFailsWithNoFile", C::FlushFails, Call::Save, false, 0},
    {"CloseFailsAfterWriting", C::CloseFails, Call::Save, true, 0},
    {"MoveOverTheFileFails", C::MoveFails, Call::Save, true, 0},
    {"ReplacedMeanwhileLoads", C::ReplacedMeanwhile, Call::Load, true, 1},
    {"ReplacedMeanwhileSaves", C::ReplacedMeanwhile, Call::Save, true, 1},
    {"ReplacedMeanwhileRuns", C::ReplacedMeanwhile, Call::Run, true, 1},
    {"HeldOpenElsewhereLoads", C::HeldOpenElsewhere, Call::Load, true, 1, Choice::Defaults},
    {"HeldOpenElsewhereSaves", C::HeldOpenElsewhere, Call::Save, true, 0},
    {"HeldOpenElsewhereRuns", C::HeldOpenElsewhere, Call::Run, true, 1, Choice::Defaults},
    {"MissingDirectoryLoads", C::MissingDirectory, Call::Load, false, 1, Choice::Defaults},
    {"MissingDirectorySaves", C::MissingDirectory, Call::Save, false, 0},
    {"MissingDirectoryRuns", C::MissingDirectory, Call::Run, false, 1, Choice::Defaults},
    {"UnwritableDirectoryLoads", C::UnwritableDirectory, Call::Load, true, 1},
    {"UnwritableDirectorySaves", C::UnwritableDirectory, Call::Save, true, 0},
    {"UnwritableDirectorySavesWithNoFile", C::UnwritableDirectory, Call::Save, false, 0},
    {"UnwritableDirectoryRuns", C::UnwritableDirectory, Call::Run, true, 1},
};

struct Injection {
  Condition condition;
  StandInFault fault;
  int times;  // how many calls in a row fail
};

// More failures than any call tries again: the condition lasts.
constexpr int kLasting = 1000;

// The stand-in fault behind each injected condition.
const Injection kInjected[] = {
    {C::AllocationFails, StandInFault::Allocation, 1},
    {C::LockFails, StandInFault::Lock, 1},
    {C::OpenFails, StandInFault::Open, 1},
    {C::CreateFails, StandInFault::Create, 1},
    {C::ScratchNameTaken, StandInFault::NameTaken, 1},
    {C::ScratchNamesAllTaken, StandInFault::NameTaken, kLasting},
    {C::WriteComesUpShort, StandInFault::ShortWrite, 1},
    {C::FlushFails, StandInFault::Flush, 1},
    {C::CloseFails, StandInFault::Close, 1},
    {C::MoveFails, StandInFault::Move, 1},
    {C::ReplacedMeanwhile, StandInFault::Sharing, 1},
    {C::HeldOpenElsewhere, StandInFault::Sharing, kLasting},
};

std::optional<Injection> InjectedFault(Condition condition) {
  for (const Injection& injection : kInjected) {
    if (injection.condition == condition) return injection;
  }
  return std::nullopt;
}

// Takes away write permission on a directory for as long as it lives. Root ignores permission
// bits, so a root process also drops to the unprivileged user for that time.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0555);
    // What is there stays readable to that user, whatever the umask made of it.
    chmod((path_ + kSettingsFile).c_str(), 0644);
    if (geteuid() == 0) dropped_ = seteuid(kNobody) == 0;
  }
  ~ReadOnlyDirectory() {
    if (dropped_ && seteuid(0) != 0) std::abort();  // the rest of the run needs its identity
    chmod(path_.c_str(), 0755);
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

  // Whether this process really cannot create a file there now.
  bool Enforced() const {
    const std::string probe = path_ + "probe";
    const int file = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file < 0) return true;
    close(file);
    unlink(probe.c_str());
    return false;
  }

 private:
  static constexpr uid_t kNobody = 65534;
  std::string path_;
  bool dropped_ = false;
};

class FaultTable : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base_.Valid());
    StandInClearFaults();
  }
  void TearDown() override { StandInClearFaults(); }
  TemporaryDirectory base_;
};

TEST_P(FaultTable, DocumentedResultAndNothingLost) {
  const FaultCase& c = GetParam();
  FaultScene scene(base_.Path(), c);
  const std::optional<Injection> fault = InjectedFault(c.condition);
  {
    std::optional<ReadOnlyDirectory> readOnly;
    if (c.condition == C::UnwritableDirectory) {
      readOnly.emplace(scene.Directory());
      if (!readOnly->Enforced()) GTEST_SKIP() << "permissions are not enforced for this process";
    }
    if (fault) StandInFailNext(fault->fault, fault->times);
    scene.Perform();
  }
  scene.ExpectOutcome();
  if (fault) {
    EXPECT_LT(StandInFaultsLeft(fault->fault), fault->times) << "the fault never struck";
    // A passing clash is outlasted; a lasting one is given up on after a bounded number of tries.
    if (fault->times == 1) {
      EXPECT_EQ(StandInFaultsLeft(fault->fault), 0);
    } else {
      EXPECT_GT(StandInFaultsLeft(fault->fault), kLasting - 100);
    }
  }
  EXPECT_EQ(StandInLiveBlocks(), 0);
  EXPECT_EQ(StandInOpenFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
