#include "settings/filter_settings.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/windows_api.h"

FilterSettings g_filterSettings = {};

namespace {

constexpr size_t kFieldCount = kSettingsFileBytes / sizeof(int32_t);
// The host's path buffer holds 256 bytes with the terminating zero.
constexpr size_t kPathBufferBytes = 256;
constexpr size_t kLongestDirectory = kPathBufferBytes - sizeof(kSettingsFileName);
static_assert(kLongestDirectory == ZY_RLF_SETTINGS_DIRECTORY_MAX, "as hosts are told");
// Each save writes a scratch file of its own beside the settings file and moves it over, so
// concurrent saves never share one and readers see the old file or the new, never a partial
// one. Its name: "zy", eight hex digits, ".new".
constexpr char kScratchPrefix[] = "zy";
constexpr char kScratchSuffix[] = ".new";
constexpr size_t kScratchNameLength = sizeof(kScratchPrefix) - 1 + 8 + sizeof(kScratchSuffix) - 1;
// A buffer of its own, so the longest directory takes the scratch name too; it still fits the
// 260 bytes (MAX_PATH) of the system's ANSI paths.
constexpr size_t kScratchPathBytes = kLongestDirectory + kScratchNameLength + 1;
static_assert(kScratchPathBytes <= 260, "scratch paths stay within the system's path limit");
// When a name is taken already, the next is tried, so many names at most.
constexpr uint32_t kScratchNameAttempts = 16;
// While another process replaces the settings file, opening it or moving a file over it fails
// with a sharing violation for an instant. Such calls are tried again, within about 200 ms,
// so a file held open elsewhere for longer still gives up soon.
constexpr int kSharingAttempts = 20;
constexpr DWORD kSharingPauseMilliseconds = 10;

// Fails instead of truncating: a cut-off path would name some other file. A host that gives
// no directory at all has no settings file.
template <size_t kBytes>
bool BuildPath(const char* directory, const char* name, char (&path)[kBytes]) {
  if (directory == nullptr) return false;
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  if (directoryLength + nameLength + 1 > kBytes) return false;
  std::memcpy(path, directory, directoryLength);
  std::memcpy(path + directoryLength, name, nameLength + 1);
  return true;
}

// Calls `attempt` again while it fails with one of the `transient` errors, pausing between
// tries, up to kSharingAttempts times. Whether it succeeded at last.
template <typename Attempt>
bool RetryWhile(std::initializer_list<DWORD> transient, Attempt attempt) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (tries == kSharingAttempts ||
        std::find(transient.begin(), transient.end(), error) == transient.end()) {
      return false;
    }
    Sleep(kSharingPauseMilliseconds);
  }
}

// A file of this process's own beside the settings file, created for writing only where no
// file of its name exists; INVALID_HANDLE_VALUE when none could be made.
HANDLE CreateScratchFile(const char* directory, char (&scratchPath)[kScratchPathBytes]) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  char name[kScratchNameLength + 1];
  std::memcpy(name, kScratchPrefix, sizeof kScratchPrefix - 1);
  std::memcpy(name + kScratchNameLength - (sizeof kScratchSuffix - 1), kScratchSuffix,
              sizeof kScratchSuffix);
  for (uint32_t attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
    // The process id first, then names spread away from other processes' first names.
    uint32_t tag = GetCurrentProcessId() + attempt * 0x9e3779b9u;
    for (size_t digit = 8; digit-- > 0; tag >>= 4) {
      name[sizeof kScratchPrefix - 1 + digit] = kHexDigits[tag & 0xf];
    }
    if (!BuildPath(directory, name, scratchPath)) return INVALID_HANDLE_VALUE;
    const HANDLE file = CreateFileA(scratchPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// A folder, pipe or device under the settings file's name holds no settings, and reading a
// pipe could wait for good.
bool IsDiskFile(HFILE file) {
  return GetFileType(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file))) == FILE_TYPE_DISK;
}

// Overlays the first `length` bytes of a settings file on the record: a short file
// replaces only the bytes it holds. Bytes past the 64th are ignored.
void DecodeSettings(const uint8_t* bytes, size_t length, FilterSettings* settings) {
  if (length > kSettingsFileBytes) length = kSettingsFileBytes;
  int32_t fields[kFieldCount];
  std::memcpy(fields, settings, sizeof fields);
  for (size_t i = 0; i < length; ++i) {
    const unsigned shift = 8 * (i % 4);
    uint32_t field = static_cast<uint32_t>(fields[i / 4]);
    field = (field & ~(0xffu << shift)) | (static_cast<uint32_t>(bytes[i]) << shift);
    fields[i / 4] = static_cast<int32_t>(field);
  }
  std::memcpy(settings, fields, sizeof fields);
}

}  // namespace

void EncodeSettings(const FilterSettings& settings, uint8_t bytes[kSettingsFileBytes]) {
  int32_t fields[kFieldCount];
  std::memcpy(fields, &settings, sizeof fields);
  for (size_t i = 0; i < kSettingsFileBytes; ++i) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i / 4]) >> (8 * (i % 4)));
  }
}

int32_t LoadSettings(const char* directory) {
  char path[kPathBufferBytes];
  HFILE file = HFILE_ERROR;
  if (BuildPath(directory, kSettingsFileName, path)) {
    RetryWhile({ERROR_SHARING_VIOLATION}, [&] {
      file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
      return file != HFILE_ERROR;
    });
  }
  if (file != HFILE_ERROR && !IsDiskFile(file)) {
    _lclose(file);
    file = HFILE_ERROR;
  }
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
  char scratchPath[kScratchPathBytes];
  if (!BuildPath(directory, kSettingsFileName, path)) return 0;
  const HANDLE file = CreateScratchFile(directory, scratchPath);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint8_t bytes[kSettingsFileBytes];
  EncodeSettings(g_filterSettings, bytes);
  DWORD written = 0;
  // On the disk before the move, so even a crash leaves the old record or the new one whole.
  const bool stored = WriteFile(file, bytes, sizeof bytes, &written, nullptr) &&
                      written == sizeof bytes && FlushFileBuffers(file);
  const bool closed = CloseHandle(file) != FALSE;
  // The system refuses to replace a file another process has open (access denied); a reader
  // closes it soon.
  if (!stored || !closed || !RetryWhile({ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED}, [&] {
        return MoveFileExA(scratchPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
               FALSE;
      })) {
    DeleteFileA(scratchPath);
    return 0;
  }
  return 1;
}
