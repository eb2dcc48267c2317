/*
 * Puts the files and the global record in a known state, makes one plug-in call, and compares what
 * is left with the case's expectations. The constructor writes the earlier settings file and fills
 * g_filterSettings, Perform keeps the result and any run events, and ExpectOutcome reads them, so
 * the three run in that order. The record is shared by the whole process, so two scenes cannot be
 * in progress at once. The scene keeps a reference to its FaultCase, which must outlive it.
 */
#include "tests/support/fault_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "host/settings_directory.h"
#include "plugin/plugin_api.h"
#include "tests/support/reference_relief.h"

namespace {

namespace fs = std::filesystem;

// The file there before the call: every field distinct, direction 0 and grey 0, so neither
// the defaults nor the record in memory can pass for it.
std::vector<uint8_t> PreviousFile() {
  std::vector<uint8_t> bytes = SettingsBytes(0, 0);
  for (size_t field = 0; field < kDirectoryField; ++field) {
    SetSettingsField(bytes, field, 0x1000 + static_cast<int32_t>(field));
  }
  return bytes;
}

// Fills the record as 16 consecutive int32_t from kernel[0], so it depends on the layout of
// FilterSettings. Direction and gray start at neither 0 nor 1, which shows up a load that leaves
// them alone.
FilterSettings RecordBefore() {
  FilterSettings settings;
  int32_t* fields = &settings.kernel[0];
  for (int i = 0; i < 16; ++i) fields[i] = 0x2000 + i;
  return settings;
}

std::vector<uint8_t> Encoded(const FilterSettings& settings) {
  std::vector<uint8_t> bytes(kSettingsFileBytes);
  EncodeSettings(settings, bytes.data());
  return bytes;
}

// With the error code, a missing directory gives an empty list instead of an exception.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace

// The last character of `base` must be its separator: it is reused to end the missing directory's
// name, and SettingsPath adds the file name directly.
FaultScene::FaultScene(const std::string& base, const FaultCase& faultCase)
    : case_(faultCase),
      directory_(faultCase.condition == Condition::MissingDirectory ? base + "missing" + base.back()
                                                                    : base),
      previous_(PreviousFile()),
      before_(RecordBefore()) {
  if (case_.previousFile) {
    EXPECT_TRUE(WriteSettingsFile(directory_, previous_));
  }
  g_filterSettings = before_;
  // The fixed seed gives the same picture on each run.
  std::mt19937 random(99);
  original_ = RandomImage(5, 7, random);
  image_ = original_;
}

std::string FaultScene::SettingsPath() const {
  return directory_ + kSettingsFile;
}

void FaultScene::Perform() {
  switch (case_.call) {
    case Call::Load:
      result_ = LoadSettings(directory_.c_str());
      break;
    case Call::Save:
      result_ = SaveSettings(directory_.c_str());
      break;
    case Call::Run: {
      result_ = RunFilter(FilterProc, image_, directory_, RecordingInto(&events_));
      break;
    }
  }
}

void FaultScene::ExpectOutcome() const {
  EXPECT_EQ(result_, case_.result);
  // PreviousFile holds 0 for both direction and grey, while the defaults are 1 for both, so one
  // number checks both fields.
  const int32_t choice = case_.choice == Choice::File ? 0 : 1;
  switch (case_.call) {
    case Call::Load:
      if (case_.choice == Choice::File) {
        EXPECT_EQ(Encoded(g_filterSettings), previous_);
      } else {
        EXPECT_EQ(std::memcmp(&g_filterSettings, &before_, 14 * sizeof(int32_t)), 0)
            << "defaults touch only direction and grey";
      }
      break;
    case Call::Save:
      EXPECT_EQ(Encoded(g_filterSettings), Encoded(before_)) << "a save never changes the record";
      break;
    case Call::Run:
      if (case_.result == 1) {
        const int32_t height = original_.height;
        // For the 7-row picture this is 14 + 1 + 7 + 2 + 1 = 25 events; (7 + 4) / 5 rounds up to
        // 2.
        EXPECT_EQ(events_.size(),
                  static_cast<size_t>(2 * height + 1 + height + (height + 4) / 5 + 1));
        EXPECT_EQ(FirstDifference(ReferenceRelief(original_, choice, choice != 0), image_), "");
      } else {
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(events_.empty()) << "first: " << Describe(events_.front());
        EXPECT_EQ(FirstDifference(original_, image_), "");
      }
      break;
  }
  if (case_.call != Call::Save) {
    EXPECT_EQ(g_filterSettings.direction, choice);
    EXPECT_EQ(g_filterSettings.gray, choice);
  }

  // Stays empty when no file may exist; a failed save must leave the earlier file byte for byte.
  std::optional<std::vector<uint8_t>> expectedFile;
  if (case_.call == Call::Save && case_.result == 1) {
    expectedFile = Encoded(before_);
  } else if (case_.previousFile) {
    expectedFile = previous_;
  }
  EXPECT_EQ(ReadSettingsFile(directory_), expectedFile);
  // Nothing beside it: no scratch file, no directory made.
  EXPECT_EQ(Entries(directory_),
            expectedFile ? std::vector<std::string>{kSettingsFile} : std::vector<std::string>{});
  EXPECT_EQ(fs::exists(directory_), case_.condition != Condition::MissingDirectory);
}
