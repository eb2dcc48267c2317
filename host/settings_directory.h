// Settings directories for plug-in runs: private temporary ones, and the settings file's
// layout as far as a host needs it (the direction and grey fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr char kSettingsFile[] = "zy_rlf.dat";
constexpr size_t kSettingsBytes = 64;
constexpr size_t kDirectoryField = 14;
constexpr size_t kGrayField = 15;
// The plug-in builds the settings file's path in 256 bytes, so longer directories do not work.
constexpr size_t kMaxSettingsDirectory = 245;

// `directory` as the plug-in wants it: ending in a separator.
std::string AsSettingsDirectory(const std::string& directory);

// A fresh, empty directory under the system's temporary folder, removed with everything in it
// when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  // The directory as the plug-in wants it: ending in a separator.
  const std::string& Path() const { return path_; }
  bool Valid() const { return !path_.empty(); }

 private:
  std::string path_;
};

// The settings file's bytes in `directory`, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadSettingsFile(const std::string& directory);
bool WriteSettingsFile(const std::string& directory, const std::vector<uint8_t>& bytes);

// A 64-byte settings file holding `direction` and `gray`, every other field zero.
std::vector<uint8_t> SettingsBytes(int32_t direction, int32_t gray);
// Field `index` of a settings file's bytes, as the plug-in reads it (little-endian).
int32_t SettingsField(const std::vector<uint8_t>& bytes, size_t index);
void SetSettingsField(std::vector<uint8_t>& bytes, size_t index, int32_t value);

// A run's choice of direction and grey; what is not given comes from the stored choice.
struct SettingsChoice {
  std::optional<int32_t> direction;
  std::optional<int32_t> gray;
  bool Empty() const { return !direction && !gray; }
};

// Fills the empty directory `target` for one run: the settings file of `source` (when given)
// copied byte for byte, so the plug-in reads what it would read there, and `choice` written
// over it. With nothing stored, the choice starts from the plug-in's defaults (direction 1,
// grey 1); with no choice and nothing stored, `target` stays empty. `source` is only read.
// False, with the reason in `error`, when `source` is no directory or `target` is unwritable.
bool PrepareSettingsDirectory(const std::string& target, const std::optional<std::string>& source,
                              const SettingsChoice& choice, std::string* error);
