// Hosts running side by side share one settings directory: several processes load and save
// the same file at once while another reads it. None may meet a partial file, and the stored
// choice stays what it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/plugin_module.h"
#include "tests/support/contended_settings.h"
#include "tests/support/tool_run.h"

namespace {

constexpr int kSavers = 4;
constexpr char kRounds[] = "200";

TEST(SettingsConcurrency, StoredChoiceSurvivesProcessesSavingAtOnce) {
  TemporaryDirectory directory;
  ASSERT_TRUE(directory.Valid());
  const std::vector<uint8_t> stored = ContendedSettingsFile();
  ASSERT_TRUE(WriteSettingsFile(directory.Path(), stored));
  const std::string contender = ExecutableDirectory() + "settings_contender" ZY_EXECUTABLE_SUFFIX;
  std::vector<std::vector<std::string>> commands(kSavers,
                                                 {contender, directory.Path(), kRounds, "save"});
  commands.push_back({contender, directory.Path(), kRounds, "read"});
  const std::vector<int> statuses = RunTogether(commands);
  for (size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i], 0) << commands[i].back() << " contender " << i;
  }
  EXPECT_EQ(ReadSettingsFile(directory.Path()), stored);
  // Every save cleaned up after itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.Path()), {}), 1);
}

}  // namespace
