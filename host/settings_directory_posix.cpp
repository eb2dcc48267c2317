#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/settings_directory.h"
#include "host/utf8_path.h"

std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path configured = std::filesystem::temp_directory_path(error);
  if (!error) folders.push_back(Utf8Of(configured));
  // Short enough for the plug-in whatever TMPDIR says.
  folders.push_back("/tmp");
  return folders;
}

bool CreatePrivateDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0;
}

std::optional<std::string> PluginSettingsPath(const std::string& directory) {
  if (directory.size() > kMaxSettingsDirectory) return std::nullopt;
  return directory;
}

std::optional<std::vector<uint8_t>> ReadPlainFile(const std::string& path) {
  // Without O_NONBLOCK, a FIFO would keep the open waiting for a writer.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  struct stat status;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.emplace();
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t got = read(file, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) bytes.reset();
      if (got <= 0) break;
      bytes->insert(bytes->end(), buffer, buffer + got);
    }
  }
  close(file);
  return bytes;
}

// An advisory lock on the directory itself, which the system drops with the process; a
// remover takes it only of a directory of its own user.
DirectoryHold::DirectoryHold(const std::string& path, Kind kind)
    : handle_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  struct stat status;
  if (handle_ >= 0 && ((kind == Kind::Remover && (fstat(static_cast<int>(handle_), &status) != 0 ||
                                                  status.st_uid != geteuid())) ||
                       flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0)) {
    close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

DirectoryHold::~DirectoryHold() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool DirectoryHold::Held() const {
  return handle_ >= 0;
}
