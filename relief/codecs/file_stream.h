// Bytes in and out of the caller's std::FILE*, for every codec that reads or writes the file
// itself: 64-bit seeks and lengths, exact reads and writes that say why they failed, and the
// fields of relief/metadata/byte_fields.h; resolutions as the formats store them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "relief/metadata/byte_fields.h"

// 64-bit offsets in both builds (a long is 32 bits on Windows). False when the stream cannot
// seek there.
bool SeekFile(std::FILE* file, int64_t offset);
// The stream's current offset, or -1.
int64_t TellFile(std::FILE* file);
// The stream's length, leaving it at `restore`; -1 when it cannot tell.
int64_t FileLength(std::FILE* file, int64_t restore);
// The file's length in bytes, its position kept, or -1 when the stream cannot tell.
inline int64_t FileSize(std::FILE* file) {
  return FileLength(file, TellFile(file));
}

// Reads `size` bytes at `offset`; false when the file holds fewer there, or cannot seek.
bool ReadAt(std::FILE* file, int64_t offset, void* bytes, size_t size);
// Reads exactly `size` bytes; "cut short" when the file ends first.
bool ReadExact(std::FILE* file, void* bytes, size_t size, std::string* error);
// Seeks for reading; "cut short" when it cannot (the offset lies past the end).
bool SeekForRead(std::FILE* file, int64_t offset, std::string* error);
// Writes all `size` bytes, or says why not (strerror).
bool WriteExact(std::FILE* file, const void* bytes, size_t size, std::string* error);
bool SeekForWrite(std::FILE* file, int64_t offset, std::string* error);
bool FlushFile(std::FILE* file, std::string* error);

constexpr double kMetresPerInch = 0.0254;
// A resolution in pixels per metre, as PNG and BMP store it, from one in pixels per inch.
// An aspect x:y as two whole numbers of at most `most`, as near to its ratio as they can be.
inline std::pair<uint32_t, uint32_t> WholeAspect(double x, double y, uint32_t most) {
  const double scale = std::min(1.0, most / std::max(x, y));
  const auto whole = [scale](double v) {
    return static_cast<uint32_t>(std::max(1.0, std::floor(v * scale + 0.5)));
  };
  return {whole(x), whole(y)};
}

inline uint32_t PixelsPerMetre(double dpi) {
  return static_cast<uint32_t>(std::min(dpi / kMetresPerInch + 0.5, 2147483647.0));
}
