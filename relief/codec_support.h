// What the library codecs share: the size checks a reader makes before any pixel memory, and
// the rows a library hands over ahead of the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "relief/image_codec.h"

// False, with the cause, for a picture with no pixels or more than `limits` allow.
bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error);

// The file's length in bytes, its position kept, or -1 when the stream cannot tell.
int64_t FileSize(std::FILE* file);

// A new `Codec`, handed back only when its Open(args...) succeeds.
template <typename Codec, typename... Args>
std::unique_ptr<Codec> OpenCodec(Args&&... args) {
  auto codec = std::make_unique<Codec>();
  if (!codec->Open(std::forward<Args>(args)...)) return nullptr;
  return codec;
}

// Rows decoded ahead of the caller: a batch, a band of strips or tiles, or a whole picture.
class RowBand {
 public:
  // Room for `rows` rows, left uninitialised, so the system commits the pages only as a
  // library writes them. Null when there is no memory for it.
  uint8_t* Reserve(size_t rowBytes, size_t rows);
  uint8_t* Row(size_t index) { return pixels_.get() + index * rowBytes_; }
  // The first `rows` rows hold pixels, none of them taken yet.
  void Filled(size_t rows);
  // The next row, or null when the band has none left.
  const uint8_t* NextRow();

 private:
  std::unique_ptr<uint8_t[]> pixels_;
  size_t capacity_ = 0;
  size_t rowBytes_ = 0;
  size_t rows_ = 0;
  size_t next_ = 0;
};
