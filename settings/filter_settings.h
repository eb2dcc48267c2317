// The plug-in's one parameter record and its 64-byte settings file.
#pragma once

#include <cstddef>
#include <cstdint>

struct FilterSettings {
  int32_t kernel[9];  // column by column: kernel[3 * col + row], col and row 0..2 from x-1, y-1
  int32_t offset;
  int32_t divisor;
  int32_t applyByte2;
  int32_t applyByte1;
  int32_t applyByte0;
  int32_t direction;
  int32_t gray;
};
static_assert(sizeof(FilterSettings) == 64, "the settings file is the record, byte for byte");

constexpr size_t kSettingsFileBytes = sizeof(FilterSettings);
constexpr char kSettingsFileName[] = "zy_rlf.dat";

// The process-wide record; all zero when the module is loaded.
extern FilterSettings g_filterSettings;

void EncodeSettings(const FilterSettings& settings, uint8_t bytes[kSettingsFileBytes]);

int32_t LoadSettings(const char* directory);
int32_t SaveSettings(const char* directory);
