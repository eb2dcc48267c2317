#include <sys/stat.h>

#include "relief/batch/file_identity.h"

std::string FileIdentity(const std::filesystem::path& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return "";
  return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}
