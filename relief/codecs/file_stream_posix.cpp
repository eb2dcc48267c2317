/*
 * Seeks and tells through the off_t calls, refusing negative offsets before they are converted.
 */
#include <sys/types.h>

#include "relief/codecs/file_stream.h"

bool SeekFile(std::FILE* file, int64_t offset) {
  return offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t TellFile(std::FILE* file) {
  return static_cast<int64_t>(ftello(file));
}
