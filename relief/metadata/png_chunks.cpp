#include "relief/metadata/png_chunks.h"

#include <cstring>

#include "relief/codecs/file_stream.h"

namespace {

constexpr int64_t kSignatureBytes = 8;
// A chunk's length and type before its data, its checksum after.
constexpr int64_t kChunkFrameBytes = 12;
// More EXIF than this is no camera's; such a chunk is passed over.
constexpr uint32_t kMaxExifChunkBytes = 16u << 20;

// Calls `visit(at, length, type)` for each chunk from the first to IEND, by their stated
// lengths alone, until it returns false; the last chunk may run past `size`. Leaves the file
// at its start.
template <typename Visit>
void WalkPngChunks(std::FILE* file, int64_t size, Visit visit) {
  int64_t at = kSignatureBytes;
  uint8_t head[8];
  while (at < size && SeekFile(file, at) && std::fread(head, 1, sizeof head, file) == sizeof head) {
    const uint32_t length = Be32(head);
    if (!visit(at, length, head + 4) || std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += kChunkFrameBytes + length;
  }
  SeekFile(file, 0);
}

}  // namespace

bool PngChunksFit(std::FILE* file, int64_t size, PixelChunks pixels) {
  bool fits = true;
  WalkPngChunks(file, size, [&](int64_t at, uint32_t length, const uint8_t* type) {
    if (at + kChunkFrameBytes + length <= size) return true;
    fits = pixels == PixelChunks::Streamed && std::memcmp(type, "IDAT", 4) == 0;
    return false;
  });
  return fits;
}

std::vector<uint8_t> PngExifChunk(std::FILE* file, int64_t size) {
  std::vector<uint8_t> exif;
  WalkPngChunks(file, size, [&](int64_t at, uint32_t length, const uint8_t* type) {
    if (at + kChunkFrameBytes + length > size) return false;
    if (std::memcmp(type, "eXIf", 4) != 0) return true;
    if (length <= kMaxExifChunkBytes) {
      exif.resize(length);
      if (!SeekFile(file, at + 8) || std::fread(exif.data(), 1, length, file) != length) {
        exif.clear();
      }
    }
    return false;
  });
  return exif;
}
