#include <sys/stat.h>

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
