/*
 * Sets up the settings file for a fuzz input, predicts the record a load should leave, and
 * compares what a run left with what was expected. A harness places the file, then works out the
 * expected record from the global one before the run changes it, and checks afterwards. Every
 * mismatch or failed set-up ends in FuzzFailure, which does not return, so the checks hand back no
 * status.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/settings_directory.h"
#include "platform/stand_in_windows.h"
#include "tests/support/reference_relief.h"

void FuzzFailure(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

const std::string& FuzzDirectory() {
  // Made on the first call and shared by every later input in the process, so a settings file
  // stays until the next placement.
  static const TemporaryDirectory directory;
  if (!directory.Valid()) FuzzFailure("no temporary directory");
  return directory.Path();
}

void PlaceSettingsFile(const SettingsFile& file) {
  if (!file) {
    std::error_code error;
    // Removing a file that is not there sets no error, so inputs without a file may follow one
    // another.
    std::filesystem::remove(FuzzDirectory() + kSettingsFile, error);
    if (error) FuzzFailure("cannot remove the settings file: " + error.message());
  } else if (!WriteSettingsFile(FuzzDirectory(), *file)) {
    FuzzFailure("cannot write the settings file");
  }
}

FilterSettings RecordAfterLoad(const FilterSettings& before, const SettingsFile& file) {
  FilterSettings after = before;
  if (!file) {
    after.direction = 1;
    after.gray = 1;
  } else {
    // The record is the file's layout on this little-endian machine.
    std::copy_n(file->begin(), std::min(file->size(), sizeof after),
                reinterpret_cast<uint8_t*>(&after));
  }
  return after;
}

void ExpectRecord(const FilterSettings& expected) {
  const std::string difference =
      FirstByteDifference("record", reinterpret_cast<const uint8_t*>(&expected),
                          reinterpret_cast<const uint8_t*>(&g_filterSettings), sizeof expected);
  if (!difference.empty()) FuzzFailure(difference);
}

void ExpectNothingHeld() {
  if (StandInLiveBlocks() != 0 || StandInOpenFiles() != 0) {
    FuzzFailure("still held: " + std::to_string(StandInLiveBlocks()) + " blocks, " +
                std::to_string(StandInOpenFiles()) + " files");
  }
}

void ExpectRelief(const RgbImage& original, const RgbImage& filtered, int32_t direction,
                  int32_t gray) {
  const std::string difference =
      FirstDifference(ReferenceRelief(original, direction, gray != 0), filtered);
  if (!difference.empty()) {
    FuzzFailure("relief of " + std::to_string(original.width) + "x" +
                std::to_string(original.height) + ", direction " + std::to_string(direction) +
                ", grey " + std::to_string(gray) + ": " + difference);
  }
}

std::string FirstByteDifference(const char* what, const uint8_t* expected, const uint8_t* actual,
                                size_t bytes) {
  const size_t index =
      static_cast<size_t>(std::mismatch(expected, expected + bytes, actual).first - expected);
  if (index == bytes) return "";
  // The pixels around it, four either side.
  const size_t from = (index / 3 > 4 ? index / 3 - 4 : 0) * 3;
  const size_t count = std::min<size_t>(27, bytes - from);
  return std::string(what) + ": first difference at byte " + std::to_string(index) +
         "\n  expected " + HexRow(expected + from, count) + "\n  actual   " +
         HexRow(actual + from, count);
}
