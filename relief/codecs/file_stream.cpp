/*
 * Wraps stdio so that failures come back as false or -1, with a cause where the caller passes a
 * place for one. The write-side helpers clear errno before the call, so that SystemCause does not
 * report an older failure.
 */
#include "relief/codecs/file_stream.h"

#include <cerrno>
#include <cstring>

namespace {

std::string SystemCause(const char* what) {
  // Copied first, since building the string may change errno.
  const int code = errno;
  return std::string(what) + ": " + (code != 0 ? std::strerror(code) : "unknown error");
}

}  // namespace

int64_t FileLength(std::FILE* file, int64_t restore) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const int64_t length = TellFile(file);
  // Also fails when `restore` is -1, which is what FileSize passes if the position could not be
  // told.
  if (!SeekFile(file, restore)) return -1;
  return length;
}

bool ReadAt(std::FILE* file, int64_t offset, void* bytes, size_t size) {
  return SeekFile(file, offset) && std::fread(bytes, 1, size, file) == size;
}

bool ReadExact(std::FILE* file, void* bytes, size_t size, std::string* error) {
  // A short read without a stream error means the file ended.
  if (std::fread(bytes, 1, size, file) == size) return true;
  *error = std::ferror(file) ? SystemCause("cannot read") : "cut short";
  return false;
}

bool SeekForRead(std::FILE* file, int64_t offset, std::string* error) {
  if (SeekFile(file, offset)) return true;
  *error = "cut short";
  return false;
}

bool WriteExact(std::FILE* file, const void* bytes, size_t size, std::string* error) {
  errno = 0;
  if (std::fwrite(bytes, 1, size, file) == size) return true;
  *error = SystemCause("cannot write");
  return false;
}

bool SeekForWrite(std::FILE* file, int64_t offset, std::string* error) {
  errno = 0;
  if (SeekFile(file, offset)) return true;
  *error = SystemCause("cannot seek");
  return false;
}

bool FlushFile(std::FILE* file, std::string* error) {
  errno = 0;
  // fwrite may only have filled the buffer, so a full disk can first show here.
  if (std::fflush(file) == 0) return true;
  *error = SystemCause("cannot write");
  return false;
}
