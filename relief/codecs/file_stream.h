// What the simple layouts' readers and writers share: exact reads and seeks on the caller's
// std::FILE* with their causes, the size checks every reader makes before it takes memory, and
// little-endian fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "relief/codecs/image_codec.h"

// 64-bit offsets in both builds (a long is 32 bits on Windows). False when the stream cannot
// seek there.
bool SeekFile(std::FILE* file, int64_t offset);
// The stream's current offset, or -1.
int64_t TellFile(std::FILE* file);
// The stream's length, leaving it at `restore`; -1 when it cannot tell.
int64_t FileLength(std::FILE* file, int64_t restore);

// Reads exactly `size` bytes; "cut short" when the file ends first.
bool ReadExact(std::FILE* file, void* bytes, size_t size, std::string* error);
// Seeks for reading; "cut short" when it cannot (the offset lies past the end).
bool SeekForRead(std::FILE* file, int64_t offset, std::string* error);
// Writes all `size` bytes, or says why not (strerror).
bool WriteExact(std::FILE* file, const void* bytes, size_t size, std::string* error);
bool SeekForWrite(std::FILE* file, int64_t offset, std::string* error);
bool FlushFile(std::FILE* file, std::string* error);

// Whether a picture of `width` x `height` pixels is within kMaxPictureSide and `limits`;
// otherwise false with the cause.
bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error);
// Whether `info` is a picture a writer can take (sides positive, 3 or 4 channels).
bool CheckWriterInfo(const ImageInfo& info, std::string* error);

// The rows a writer has taken, against the picture's height.
class RowCount {
 public:
  explicit RowCount(int32_t height) : height_(height) {}
  int32_t Taken() const { return taken_; }
  // Counts one more row; false when the picture already has all of its rows.
  bool Take(std::string* error);
  // False unless every row was taken.
  bool Complete(std::string* error) const;

 private:
  int32_t height_;
  int32_t taken_ = 0;
};

// What each of these writers keeps: its stream, the picture and the rows it has taken.
class CountingRowWriter : public RowWriter {
 public:
  CountingRowWriter(std::FILE* file, const ImageInfo& info)
      : file_(file), info_(info), rows_(info.height) {}
  // Writes what goes before the rows.
  virtual bool Start(std::string* error) = 0;
  bool Finish(std::string* error) override {
    return rows_.Complete(error) && FlushFile(file_, error);
  }

 protected:
  std::FILE* file_;
  ImageInfo info_;
  RowCount rows_;
};

// A `Writer` on `file`, once `info` passes CheckWriterInfo and its Start has written.
template <typename Writer>
std::unique_ptr<RowWriter> StartWriter(std::FILE* file, const ImageInfo& info, std::string* error) {
  if (!CheckWriterInfo(info, error)) return nullptr;
  auto writer = std::make_unique<Writer>(file, info);
  if (!writer->Start(error)) return nullptr;
  return writer;
}

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t value) {
  PutLe16(p, value);
  PutLe16(p + 2, value >> 16);
}
