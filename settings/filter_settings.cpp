#include "settings/filter_settings.h"

#include <cstring>

#include "platform/windows_api.h"

FilterSettings g_filterSettings = {};

namespace {

// The host's path buffer holds 256 bytes with the terminating zero.
constexpr size_t kPathBufferBytes = 256;
// Written first and moved over the settings file, so a failed save never leaves it partial.
constexpr char kScratchFileName[] = "zy_rlf.new";
static_assert(sizeof(kScratchFileName) == sizeof(kSettingsFileName), "both fit the same buffer");

// Fails instead of truncating: a cut-off path would name some other file.
bool BuildPath(const char* directory, const char* name, char (&path)[kPathBufferBytes]) {
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  if (directoryLength + nameLength + 1 > kPathBufferBytes) return false;
  std::memcpy(path, directory, directoryLength);
  std::memcpy(path + directoryLength, name, nameLength + 1);
  return true;
}

int32_t* FieldsOf(FilterSettings* settings) {
  return &settings->kernel[0];
}
const int32_t* FieldsOf(const FilterSettings& settings) {
  return &settings.kernel[0];
}

}  // namespace

void DecodeSettings(const uint8_t* bytes, size_t length, FilterSettings* settings) {
  if (length > kSettingsFileBytes) length = kSettingsFileBytes;
  int32_t* fields = FieldsOf(settings);
  for (size_t i = 0; i < length; ++i) {
    const unsigned shift = 8 * (i % 4);
    uint32_t field = static_cast<uint32_t>(fields[i / 4]);
    field = (field & ~(0xffu << shift)) | (static_cast<uint32_t>(bytes[i]) << shift);
    fields[i / 4] = static_cast<int32_t>(field);
  }
}

void EncodeSettings(const FilterSettings& settings, uint8_t bytes[kSettingsFileBytes]) {
  const int32_t* fields = FieldsOf(settings);
  for (size_t i = 0; i < kSettingsFileBytes; ++i) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i / 4]) >> (8 * (i % 4)));
  }
}

int32_t LoadSettings(const char* directory) {
  char path[kPathBufferBytes];
  const HFILE file = BuildPath(directory, kSettingsFileName, path)
                         ? _lopen(path, OF_READ | OF_SHARE_DENY_WRITE)
                         : HFILE_ERROR;
  if (file == HFILE_ERROR) {
    g_filterSettings.direction = 1;
    g_filterSettings.gray = 1;
    return 1;
  }
  uint8_t bytes[kSettingsFileBytes];
  const UINT got = _lread(file, bytes, sizeof bytes);
  _lclose(file);
  if (got != static_cast<UINT>(HFILE_ERROR)) DecodeSettings(bytes, got, &g_filterSettings);
  return 1;
}

int32_t SaveSettings(const char* directory) {
  char path[kPathBufferBytes];
  char scratchPath[kPathBufferBytes];
  if (!BuildPath(directory, kSettingsFileName, path) ||
      !BuildPath(directory, kScratchFileName, scratchPath)) {
    return 0;
  }
  const HFILE file = _lcreat(scratchPath, 0);
  if (file == HFILE_ERROR) return 0;
  uint8_t bytes[kSettingsFileBytes];
  EncodeSettings(g_filterSettings, bytes);
  const bool written =
      _lwrite(file, reinterpret_cast<const char*>(bytes), sizeof bytes) == sizeof bytes;
  const bool closed = _lclose(file) != HFILE_ERROR;
  if (!written || !closed ||
      !MoveFileExA(scratchPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(scratchPath);
    return 0;
  }
  return 1;
}
