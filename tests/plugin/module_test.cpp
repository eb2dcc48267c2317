// The real module, loaded and driven through its exports only, as the host application does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/loaded_plugin.h"
#include "tests/support/reference_relief.h"
#include "tests/support/run_events.h"

namespace {

using ModuleTest = LoadedPluginTest;

TEST_F(ModuleTest, FiltersThroughTheExportWithTheStoredChoice) {
  std::mt19937 random(11);
  for (int32_t direction : {0, 1}) {
    for (int32_t gray : {0, 1}) {
      ASSERT_TRUE(WriteSettingsFile(directory_.Path(), SettingsBytes(direction, gray)));
      RgbImage image = RandomImage(17, 6, random);
      const RgbImage expected = ReferenceRelief(image, direction, gray != 0);
      std::vector<RunEvent> events;
      ASSERT_EQ(RunFilter(module_->filterProc, image, directory_.Path(), RecordingInto(&events)),
                1);
      EXPECT_EQ(FirstDifference(expected, image), "") << direction << " " << gray;
      EXPECT_EQ(events.size(), (2 * 6 + 1) + 6 + 3u);  // reads, writes, messages
      EXPECT_EQ(events.back(), MessageEvent(0, 0));
    }
  }
}

// Widths below, at and past each vector step (16 and 32 bytes, 16 and 32 grey pixels) and a
// long row, so every loop and every tail runs inside the built module.
TEST_F(ModuleTest, EveryWidthMatchesTheReference) {
  std::mt19937 random(29);
  for (int32_t width : {1, 2, 3, 31, 32, 33, 97, 4000}) {
    const RgbImage source = RandomImage(width, 4, random);
    for (int32_t direction : {0, 1}) {
      for (int32_t gray : {0, 1}) {
        ASSERT_TRUE(WriteSettingsFile(directory_.Path(), SettingsBytes(direction, gray)));
        RgbImage image = source;
        ASSERT_EQ(RunFilter(module_->filterProc, image, directory_.Path()), 1);
        EXPECT_EQ(FirstDifference(ReferenceRelief(source, direction, gray != 0), image), "")
            << "width " << width << " direction " << direction << " grey " << gray;
      }
    }
  }
}

TEST_F(ModuleTest, DefaultsWithoutSettingsFile) {
  std::mt19937 random(5);
  RgbImage image = RandomImage(9, 9, random);
  const RgbImage expected = ReferenceRelief(image, 1, true);
  ASSERT_EQ(RunFilter(module_->filterProc, image, directory_.Path()), 1);
  EXPECT_EQ(FirstDifference(expected, image), "");
}

// Seven bytes and the two integers, whatever the first argument, the same on every call; the
// bytes past the seventh keep what the host had there.
TEST_F(ModuleTest, TitleIsSevenBytesAndTwoIntegers) {
  ASSERT_NE(module_->filterGetTitle, nullptr);
  int anything = 0;
  const std::string expected = std::string("Relief", 7) + std::string(9, '\xcc');
  for (void* first : {static_cast<void*>(nullptr), static_cast<void*>(&anything)}) {
    for (int call = 0; call < 2; ++call) {
      char title[16];
      std::memset(title, 0xcc, sizeof title);
      int32_t one = -5;
      int32_t ten = -5;
      EXPECT_EQ(module_->filterGetTitle(first, title, &one, &ten), 1);
      EXPECT_EQ(HexRow(reinterpret_cast<const uint8_t*>(title), sizeof title),
                HexRow(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
      EXPECT_EQ(one, 1);
      EXPECT_EQ(ten, 10);
    }
  }
}

TEST_F(ModuleTest, RefusesAnEmptyImage) {
  RgbImage image{0, 3, {}};
  std::vector<RunEvent> events;
  EXPECT_EQ(RunFilter(module_->filterProc, image, directory_.Path(), RecordingInto(&events)), 0);
  EXPECT_TRUE(events.empty());
}

}  // namespace
