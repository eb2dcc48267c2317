// What the library codecs share beyond what the simple layouts do (relief/codec_file.h): the
// rows a library hands over ahead of the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "relief/codecs/file_stream.h"
#include "relief/codecs/image_codec.h"

// The file's length in bytes, its position kept, or -1 when the stream cannot tell.
inline int64_t FileSize(std::FILE* file) {
  return FileLength(file, TellFile(file));
}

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
