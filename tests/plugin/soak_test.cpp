// Thousands of runs in one process, of mixed sizes and settings files with faults among them:
// whatever a call takes it gives back. LeakSanitizer (the sanitizer build) and valgrind add
// their verdict on the whole process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "host/settings_directory.h"
#include "platform/stand_in_windows.h"
#include "plugin/plugin_api.h"
#include "settings/filter_settings.h"
#include "tests/support/reference_relief.h"

namespace {

// AddressSanitizer holds freed memory back in quarantine and valgrind keeps its own, so only a
// plain run can say that memory stays flat once the allocator has warmed up.
#ifndef __has_feature
#define __has_feature(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
bool MemoryIsMeasurable() {
  return !kAddressSanitizer && RUNNING_ON_VALGRIND == 0;
}

constexpr int kRuns = 5000;
constexpr int kWarmUpRuns = 500;

int OpenDescriptors() {
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return -1;
  int count = 0;
  while (readdir(descriptors) != nullptr) ++count;
  closedir(descriptors);
  return count;
}

long ResidentKilobytes() {
  long pages = 0;
  long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// One settings file of the kinds a host may leave: none, short, exact, long, any content.
void PlaceSettingsFile(const std::string& directory, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind(random)) {
    case 0:
      std::filesystem::remove(directory + kSettingsFile);
      return;
    case 1: {
      std::vector<uint8_t> bytes(static_cast<size_t>(random() % kSettingsBytes));
      for (uint8_t& value : bytes) value = static_cast<uint8_t>(byte(random));
      ASSERT_TRUE(WriteSettingsFile(directory, bytes));
      return;
    }
    case 2:
      ASSERT_TRUE(WriteSettingsFile(directory, SettingsBytes(random() % 3, random() % 3)));
      return;
    default: {
      std::vector<uint8_t> bytes = SettingsBytes(random() % 2, random() % 2);
      bytes.resize(kSettingsBytes + random() % 100, 0xa5);
      ASSERT_TRUE(WriteSettingsFile(directory, bytes));
      return;
    }
  }
}

// Faults struck now and then: a run without memory, a file that will not open, a save cut
// short, so the failure paths are soaked as well as the good one.
constexpr StandInFault kFaults[] = {
    StandInFault::Allocation, StandInFault::Lock,   StandInFault::Open,       StandInFault::Create,
    StandInFault::NameTaken,  StandInFault::Flush,  StandInFault::ShortWrite, StandInFault::Close,
    StandInFault::Move,       StandInFault::Sharing};

TEST(SoakTest, ThousandsOfMixedRunsGiveBackEverything) {
  TemporaryDirectory directory;
  ASSERT_TRUE(directory.Valid());
  std::mt19937 random(2024);
  std::uniform_int_distribution<int32_t> width(1, 70);
  std::uniform_int_distribution<int32_t> height(1, 23);
  const int descriptorsBefore = OpenDescriptors();
  long residentAfterWarmUp = 0;

  for (int run = 0; run < kRuns; ++run) {
    if (run == kWarmUpRuns) residentAfterWarmUp = ResidentKilobytes();
    PlaceSettingsFile(directory.Path(), random);
    const bool fault = run % 7 == 3;
    if (fault) StandInFailNext(kFaults[random() % std::size(kFaults)]);
    if (run % 11 == 5) SaveSettings(directory.Path().c_str());
    RgbImage image = RandomImage(width(random), height(random), random);
    const int32_t result = RunFilter(FilterProc, image, directory.Path());
    StandInClearFaults();
    ASSERT_TRUE(result == 1 || fault) << "run " << run;
    ASSERT_EQ(StandInLiveBlocks(), 0) << "run " << run;
    ASSERT_EQ(StandInOpenFiles(), 0) << "run " << run;
  }

  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
  if (MemoryIsMeasurable()) {
    EXPECT_LE(ResidentKilobytes() - residentAfterWarmUp, 512) << "kB grown after warm-up";
  }
}

}  // namespace
