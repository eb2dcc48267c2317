/*
 * Makes files under random names, in a folder the caller gives or in the system's temporary one.
 */
#include "relief/files/scratch_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/random_name.h"
#include "host/utf8_path.h"
#include "relief/files/file_system_calls.h"

namespace fs = std::filesystem;

std::FILE* CreateUnderFreshName(const fs::path& directory,
                                const std::function<std::FILE*(const std::string& path)>& create,
                                std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = Utf8Of(directory / (RandomName(".relief-", 6) + ".tmp"));
    if (std::FILE* file = create(*path)) return file;
    // Only a taken name is worth another draw, up to 100 of them, so `create` must leave EEXIST in
    // errno for that case alone. Another cause ends the loop at once, its errno kept for the
    // caller's message.
    if (errno != EEXIST) break;
  }
  return nullptr;
}

std::FILE* OpenScratchFile(std::string* error) {
  std::error_code status;
  const fs::path folder = fs::temp_directory_path(status);
  if (status) {
    *error = "no temporary folder: " + status.message();
    return nullptr;
  }
  std::string path;
  if (std::FILE* file = CreateUnderFreshName(folder, CreateScratchFile, &path)) return file;
  *error = std::string("cannot create a file in the temporary folder: ") + std::strerror(errno);
  return nullptr;
}
