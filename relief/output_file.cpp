/*
 * Writes go to a dot-named temporary in the target's folder, which a rename then gives the final
 * name. Create opens it, the caller writes through Stream(), and Commit ends the writing. Commit
 * closes the stream even when it fails, so it can be called only once.
 */
#include "relief/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "relief/system_calls.h"

namespace fs = std::filesystem;

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* error) {
  const fs::path target(path);
  // Beside the target, so that the final move stays within one file system.
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // For out.png this tries .out.png.relief-0.tmp, then .out.png.relief-1.tmp if that is taken.
    const fs::path candidate = directory / ("." + target.filename().string() + ".relief-" +
                                            std::to_string(attempt) + ".tmp");
    if (std::FILE* stream = CreateNewFile(candidate.string())) {
      return std::unique_ptr<OutputFile>(new OutputFile(path, candidate.string(), stream));
    }
    // Only a taken name is worth another number; any other errno ends the loop and is reported
    // below.
    if (errno != EEXIST) break;
  }
  *error = path + ": cannot create a file in its directory: " + std::strerror(errno);
  return nullptr;
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  std::error_code ignored;
  if (!temporary_.empty()) fs::remove(temporary_, ignored);
}

bool OutputFile::Commit(bool replace, std::string* error) {
  const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  // Kept because fclose may overwrite errno.
  const int writeError = errno;
  const bool closed = std::fclose(stream_) == 0;
  // Null even after a failed fclose, so the destructor does not close it twice.
  stream_ = nullptr;
  if (!written || !closed) {
    *error = path_ + ": cannot write: " + std::strerror(written ? errno : writeError);
    return false;
  }
  std::error_code status;
  if (!replace && fs::exists(path_, status)) {
    *error = path_ + ": exists (use --force to replace it)";
    return false;
  }
  fs::rename(temporary_, path_, status);
  if (status) {
    *error = path_ + ": cannot move the finished file into place: " + status.message();
    return false;
  }
  // Empty tells the destructor that there is nothing left to remove.
  temporary_.clear();
  return true;
}
