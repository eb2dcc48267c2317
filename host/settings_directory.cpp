#include "host/settings_directory.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "host/interrupt_cleanup.h"
#include "host/random_name.h"
#include "host/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// The bytes of the settings file in `pluginPath`, opened by its 8-bit name as the plug-in
// opens it; nothing when there is no file.
std::optional<std::vector<uint8_t>> ReadAsThePluginDoes(const std::string& pluginPath) {
  std::FILE* file = std::fopen((pluginPath + kSettingsFile).c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes.push_back(static_cast<uint8_t>(c));
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

namespace {

constexpr char kPrivatePrefix[] = "zy_rlf-";
constexpr int kPrivateLetters = 8;
// A directory this new may still be on its way to being held by the run that made it.
constexpr auto kLeftFor = std::chrono::minutes(1);

// Removes the private directories in `folder` that runs killed outright left behind: those no
// living run holds. A run's holds at most its settings file, so only files directly inside
// are removed: a folder of that name holding more is not one of ours.
void RemoveLeftDirectories(const std::string& folder) {
  std::error_code status;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(PathOf(folder), status), end; !status && it != end;
       it.increment(status)) {
    const std::string name = Utf8Of(it->path().filename());
    std::error_code entryStatus;
    if (name.size() != sizeof kPrivatePrefix - 1 + kPrivateLetters ||
        name.rfind(kPrivatePrefix, 0) != 0 || !it->is_directory(entryStatus) ||
        it->is_symlink(entryStatus) || now - it->last_write_time(entryStatus) < kLeftFor ||
        entryStatus) {
      continue;
    }
    // Let go at once: Windows removes nothing in a folder while such a handle is open. No run
    // can take the folder meanwhile, and a second remover's attempt is harmless.
    if (!DirectoryHold(Utf8Of(it->path()), DirectoryHold::Kind::Remover).Held()) continue;
    for (fs::directory_iterator file(it->path(), entryStatus), last; !entryStatus && file != last;
         file.increment(entryStatus)) {
      std::error_code ignored;
      if (file->is_regular_file(ignored)) fs::remove(file->path(), ignored);
    }
    fs::remove(it->path(), entryStatus);
  }
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  // Once a process: what is left behind is left by runs that ended before it began.
  static std::once_flag removed;
  std::call_once(removed, [] {
    for (const std::string& folder : TemporaryFolders()) RemoveLeftDirectories(folder);
  });
  for (const std::string& folder : TemporaryFolders()) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate =
          AsSettingsDirectory(Utf8Of(PathOf(folder) / RandomName(kPrivatePrefix, kPrivateLetters)));
      if (!CreatePrivateDirectory(candidate)) {
        if (errno == EEXIST) continue;
        break;
      }
      auto hold = std::make_unique<DirectoryHold>(candidate, DirectoryHold::Kind::Run);
      const std::optional<std::string> pluginPath = PluginSettingsPath(candidate);
      if (!pluginPath || !hold->Held()) {
        std::error_code ignored;
        fs::remove(PathOf(candidate), ignored);
        break;
      }
      path_ = candidate;
      hold_ = std::move(hold);
      pluginPath_ = *pluginPath;
      cleanupDirectory_ =
          std::make_unique<InterruptCleanup>(PathOf(path_), InterruptCleanup::Kind::Directory);
      cleanupFile_ = std::make_unique<InterruptCleanup>(PathOf(path_ + kSettingsFile),
                                                        InterruptCleanup::Kind::File);
      return;
    }
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(PathOf(path_), error);
}

std::string AsSettingsDirectory(const std::string& directory) {
  return Utf8Of(PathOf(directory) / "");
}

std::optional<std::vector<uint8_t>> ReadSettingsFile(const std::string& directory) {
  return ReadPlainFile(directory + kSettingsFile);
}

bool WriteSettingsFile(const std::string& directory, const std::vector<uint8_t>& bytes) {
  std::ofstream file(PathOf(directory + kSettingsFile), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::vector<uint8_t> SettingsBytes(int32_t direction, int32_t gray) {
  std::vector<uint8_t> bytes(kSettingsBytes, 0);
  SetSettingsField(bytes, kDirectoryField, direction);
  SetSettingsField(bytes, kGrayField, gray);
  return bytes;
}

int32_t SettingsField(const std::vector<uint8_t>& bytes, size_t index) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes.at(4 * index + i)) << (8 * i);
  return static_cast<int32_t>(value);
}

void SetSettingsField(std::vector<uint8_t>& bytes, size_t index, int32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    bytes.at(4 * index + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

bool PrepareSettingsDirectory(const TemporaryDirectory& target,
                              const std::optional<std::string>& source,
                              const SettingsChoice& choice, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes;
  if (source) {
    std::error_code status;
    if (!fs::is_directory(PathOf(*source), status)) {
      *error = *source + ": no such directory";
      return false;
    }
    bytes = ReadSettingsFile(AsSettingsDirectory(*source));
  }
  if (!choice.Empty()) {
    // The plug-in reads only the first 64 bytes, and a fresh one holds zeros where a short
    // file ends.
    if (!bytes) bytes = SettingsBytes(1, 1);
    bytes->resize(kSettingsBytes, 0);
    if (choice.direction) SetSettingsField(*bytes, kDirectoryField, *choice.direction);
    if (choice.gray) SetSettingsField(*bytes, kGrayField, *choice.gray);
  }
  if (bytes && !WriteSettingsFile(target.Path(), *bytes)) {
    *error = target.Path() + kSettingsFile + ": cannot write the run's settings";
    return false;
  }
  if (ReadAsThePluginDoes(target.PluginPath()) != bytes) {
    *error = target.Path() + kSettingsFile + ": the plug-in would not read the run's settings";
    return false;
  }
  return true;
}
