#include "relief/codecs/file_stream.h"

#include <cerrno>
#include <cstring>

namespace {

std::string SystemCause(const char* what) {
  const int code = errno;
  return std::string(what) + ": " + (code != 0 ? std::strerror(code) : "unknown error");
}

}  // namespace

int64_t FileLength(std::FILE* file, int64_t restore) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const int64_t length = TellFile(file);
  if (!SeekFile(file, restore)) return -1;
  return length;
}

bool ReadExact(std::FILE* file, void* bytes, size_t size, std::string* error) {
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
  if (std::fflush(file) == 0) return true;
  *error = SystemCause("cannot write");
  return false;
}

bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "damaged: the picture has no pixels";
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    *error = "too large: " + size + " pixels";
    return false;
  }
  if (width * height > limits.maxPixels) {
    *error = "too large: " + size + " pixels, beyond the limit of " +
             std::to_string(limits.maxPixels) + " pixels";
    return false;
  }
  return true;
}

bool CheckWriterInfo(const ImageInfo& info, std::string* error) {
  if (info.width < 1 || info.height < 1) {
    *error = "a picture with no pixels cannot be written";
    return false;
  }
  if (info.channels != 3 && info.channels != 4) {
    *error = "pictures of " + std::to_string(info.channels) + " channels cannot be written";
    return false;
  }
  return true;
}

bool RowCount::Take(std::string* error) {
  if (taken_ < height_) {
    ++taken_;
    return true;
  }
  *error = "a row past the picture's last one";
  return false;
}

bool RowCount::Complete(std::string* error) const {
  if (taken_ == height_) return true;
  *error =
      "only " + std::to_string(taken_) + " of " + std::to_string(height_) + " rows were written";
  return false;
}
