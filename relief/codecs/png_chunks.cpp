/*
 * Walks a PNG's chunks by their length fields alone to tell whether they end within `size`, then
 * rewinds.
 */
#include "relief/codecs/png_chunks.h"

#include <cstring>

#include "relief/codecs/file_stream.h"

namespace {

constexpr int64_t kSignatureBytes = 8;
// A chunk's length and type before its data, its checksum after.
constexpr int64_t kChunkFrameBytes = 12;

}  // namespace

bool PngChunksFit(std::FILE* file, int64_t size, PixelChunks pixels) {
  bool fits = true;
  int64_t at = kSignatureBytes;
  uint8_t head[8];
  // A missing IEND or a chunk head cut short ends the walk without failing it.
  while (at < size && SeekFile(file, at) && std::fread(head, 1, sizeof head, file) == sizeof head) {
    const int64_t next = at + kChunkFrameBytes + Be32(head);
    if (next > size) {
      // With streamed pixels an IDAT may run past the end; any other chunk may not.
      fits = pixels == PixelChunks::Streamed && std::memcmp(head + 4, "IDAT", 4) == 0;
      break;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at = next;
  }
  SeekFile(file, 0);
  return fits;
}
