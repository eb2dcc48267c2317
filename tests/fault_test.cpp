// Faults the stand-in layer can inject: the plug-in reports them and loses nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/settings_directory.h"
#include "platform/stand_in_windows.h"
#include "plugin/plugin_api.h"
#include "settings/filter_settings.h"
#include "tests/reference_relief.h"

namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.Valid());
    StandInClearFaults();
  }
  void TearDown() override {
    StandInClearFaults();
    EXPECT_EQ(StandInLiveBlocks(), 0);
    EXPECT_EQ(StandInOpenFiles(), 0);
  }
  TemporaryDirectory directory_;
};

TEST_F(FaultTest, NoScratchBlockMeansNoCallbackAndNoMessage) {
  for (StandInFault fault : {StandInFault::Allocation, StandInFault::Lock}) {
    StandInFailNext(fault);
    RgbImage image = FlatImage(3, 3, 1, 2, 3);
    // Kept because RunFilter is handed the image itself; the comparison below shows a failed run
    // left its pixels untouched.
    const RgbImage before = image;
    std::vector<RunEvent> events;
    FilterRunOptions options;
    options.events = &events;
    EXPECT_EQ(RunFilter(FilterProc, image, directory_.Path(), options), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(FirstDifference(before, image), "");
  }
}

// A save that cannot complete returns 0 and leaves the previous file exactly as it was,
// with no scratch file beside it.
TEST_F(FaultTest, FailedSaveKeepsThePreviousFile) {
  const std::vector<uint8_t> previous = SettingsBytes(0, 0);
  for (StandInFault fault :
       {StandInFault::Create, StandInFault::ShortWrite, StandInFault::Close, StandInFault::Move}) {
    // Written anew each round, so every fault starts from the same previous file.
    ASSERT_TRUE(WriteSettingsFile(directory_.Path(), previous));
    g_filterSettings = {};
    g_filterSettings.direction = 1;
    StandInFailNext(fault);
    EXPECT_EQ(SaveSettings(directory_.Path().c_str()), 0) << static_cast<int>(fault);
    EXPECT_EQ(ReadSettingsFile(directory_.Path()), previous) << static_cast<int>(fault);
    // The one entry is the settings file itself; a leftover scratch file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_.Path()), {}), 1);
  }
}

TEST_F(FaultTest, FileThatCannotBeOpenedLoadsDefaults) {
  ASSERT_TRUE(WriteSettingsFile(directory_.Path(), SettingsBytes(0, 0)));
  // Armed once the file is in place: the defaults of 1 and 1 must then come from the failed open,
  // not from a missing file.
  StandInFailNext(StandInFault::Open);
  LoadSettings(directory_.Path().c_str());
  EXPECT_EQ(g_filterSettings.direction, 1);
  EXPECT_EQ(g_filterSettings.gray, 1);
}

}  // namespace
