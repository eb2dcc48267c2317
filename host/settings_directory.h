// Settings directories for plug-in runs: private temporary ones, and the settings file's
// layout as far as a host needs it (the direction and grey fields).
#pragma once

#include <cstdint>
#include <memory>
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

// `directory` (UTF-8, ending in a separator) as the 8-bit string the plug-in takes: the same
// bytes natively; on Windows in the ANSI code page, through the short name when the long one
// does not fit in it. Nothing when the plug-in cannot use the directory: no such string, or
// longer than kMaxSettingsDirectory.
std::optional<std::string> PluginSettingsPath(const std::string& directory);

class InterruptCleanup;
class DirectoryHold;

// A fresh, empty, private directory (only its owner may enter it) with a random name, removed
// with everything in it when the object goes, and while it lives should the process be
// interrupted (with its settings file). A run killed outright leaves its directory; the next
// run removes those no living run holds. It lies under the system's temporary folder or, when
// the plug-in cannot use a directory there, under a short system location (/tmp; on Windows
// the public folder or the system's own Temp), so that the plug-in can always use it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  // The directory in UTF-8, ending in a separator.
  const std::string& Path() const { return path_; }
  // The same as the plug-in takes it (PluginSettingsPath).
  const std::string& PluginPath() const { return pluginPath_; }
  bool Valid() const { return !path_.empty(); }

 private:
  std::string path_;
  std::string pluginPath_;
  std::unique_ptr<DirectoryHold> hold_;
  std::unique_ptr<InterruptCleanup> cleanupDirectory_;
  std::unique_ptr<InterruptCleanup> cleanupFile_;
};

// The system's side: the folders to try, best first (UTF-8), and a directory only its owner
// may use; false when it cannot be made, with errno EEXIST when the name is taken.
std::vector<std::string> TemporaryFolders();
bool CreatePrivateDirectory(const std::string& path);

// The bytes of the file at `path`, or nothing when it cannot be read or is no plain file (a
// folder, pipe or device holds no settings, and a FIFO would keep the read waiting).
std::optional<std::vector<uint8_t>> ReadPlainFile(const std::string& path);

// A hold on the directory `path` for as long as the object lives, and however the process
// ends no longer. A run's own hold (Kind::Run) marks its directory as in use; a remover's
// (Kind::Remover) is taken only where no other hold is and the directory is ours, so that a
// directory a run uses is never removed.
class DirectoryHold {
 public:
  enum class Kind { Run, Remover };
  DirectoryHold(const std::string& path, Kind kind);
  ~DirectoryHold();
  DirectoryHold(const DirectoryHold&) = delete;
  DirectoryHold& operator=(const DirectoryHold&) = delete;
  // Whether the hold was taken.
  bool Held() const;

 private:
  intptr_t handle_;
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
// Then reads the file back through target.PluginPath(), as the plug-in will. False, with the
// reason in `error`, when `source` is no directory, `target` is unwritable, or the plug-in
// would not read there what was written.
bool PrepareSettingsDirectory(const TemporaryDirectory& target,
                              const std::optional<std::string>& source,
                              const SettingsChoice& choice, std::string* error);
