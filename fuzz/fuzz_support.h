// What the fuzz harnesses share: a failure that stops the run with its reason, the settings
// directory they work in, and the checks a run ends with. A harness never trusts the code
// under test for its expectations: each one follows from the documented behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/filter_settings.h"
#include "tests/support/rgb_image.h"

using SettingsFile = std::optional<std::vector<uint8_t>>;

// Says what went wrong and aborts, which libFuzzer and the replay both take as a finding.
[[noreturn]] void FuzzFailure(const std::string& what);

// The process's private settings directory, ending in a separator.
const std::string& FuzzDirectory();
// Puts `file` there as the settings file, or removes the settings file when there is none.
void PlaceSettingsFile(const SettingsFile& file);

// The record a load leaves behind: the file's leading bytes (64 at most) laid over `before`,
// or, with no file, `before` with direction 1 and grey 1.
FilterSettings RecordAfterLoad(const FilterSettings& before, const SettingsFile& file);
void ExpectRecord(const FilterSettings& expected);

// The stand-in layer holds no memory block and no file.
void ExpectNothingHeld();
// `filtered` is the relief of `original` for the direction and grey given.
void ExpectRelief(const RgbImage& original, const RgbImage& filtered, int32_t direction,
                  int32_t gray);

// "what at byte N: expected xx, got yy" for the first difference, empty when equal.
std::string FirstByteDifference(const char* what, const uint8_t* expected, const uint8_t* actual,
                                size_t bytes);
