// The settings file that the contention test and its contender processes share: direction 1,
// grey 0 and every other field distinct, so neither the defaults nor any partial or stale
// record can pass for it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/settings_directory.h"

inline std::vector<uint8_t> ContendedSettingsFile() {
  std::vector<uint8_t> bytes = SettingsBytes(1, 0);
  for (size_t field = 0; field < kDirectoryField; ++field) {
    SetSettingsField(bytes, field, 0x3000 + static_cast<int32_t>(field));
  }
  return bytes;
}
