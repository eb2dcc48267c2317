// The plug-in's one parameter record and its 64-byte settings file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/include/zy_rlf.h"

// FilterSettings is the record as the public header gives it to hosts.
static_assert(sizeof(FilterSettings) == ZY_RLF_SETTINGS_FILE_BYTES,
              "the settings file is the record, byte for byte");

constexpr size_t kSettingsFileBytes = sizeof(FilterSettings);
constexpr char kSettingsFileName[] = ZY_RLF_SETTINGS_FILE_NAME;

// The process-wide record; all zero when the module is loaded.
extern FilterSettings g_filterSettings;

void EncodeSettings(const FilterSettings& settings, uint8_t bytes[kSettingsFileBytes]);

int32_t LoadSettings(const char* directory);
int32_t SaveSettings(const char* directory);
