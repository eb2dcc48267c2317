// What every codec builds on, whoever decodes: the size checks a reader makes before it takes
// memory, the row count a writer keeps, how codecs are opened, and the rows a library hands
// over ahead of the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "relief/codecs/file_stream.h"
#include "relief/codecs/image_codec.h"

// Whether a picture of `width` x `height` pixels is within kMaxPictureSide and `limits`;
// otherwise false with the cause.
bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error);
// The pixels a file of `fileBytes` may decode to, for codecs whose libraries take a whole
// picture's memory for the size a header states, before they know whether the file holds it.
// HEVC, AV1 and JPEG XL spend at least a few bits on each block of 64x64 pixels, so 1024
// pixels a file byte, beyond a base any real picture's tiles fit in, is far more than any real
// picture needs, yet a small file that states a vast picture is refused before it takes
// gigabytes.
int64_t PixelsAFileCanFill(int64_t fileBytes);
// Whether a picture of `width` x `height` is within PixelsAFileCanFill; otherwise false with
// the cause.
bool CheckPixelsAFileCanFill(int64_t width, int64_t height, int64_t fileBytes, std::string* error);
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

// What a writer of a file layout of our own keeps: its stream, the picture and the rows it has
// taken.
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
  // Gives the memory back, once its rows are used up.
  void Free() { *this = RowBand(); }

 private:
  std::unique_ptr<uint8_t[]> pixels_;
  size_t capacity_ = 0;
  size_t rowBytes_ = 0;
  size_t rows_ = 0;
  size_t next_ = 0;
};
