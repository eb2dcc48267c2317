/*
 * Seeks and tells through the Microsoft runtime's 64-bit calls, refusing negative offsets.
 */
#include "relief/codecs/file_stream.h"

bool SeekFile(std::FILE* file, int64_t offset) {
  return offset >= 0 && _fseeki64(file, offset, SEEK_SET) == 0;
}

int64_t TellFile(std::FILE* file) {
  return _ftelli64(file);
}
