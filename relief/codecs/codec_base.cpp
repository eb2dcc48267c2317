#include "relief/codecs/codec_base.h"

#include <sys/types.h>

#include <new>

uint8_t* RowBand::Reserve(size_t rowBytes, size_t rows) {
  rowBytes_ = rowBytes;
  rows_ = 0;
  next_ = 0;
  if (rows != 0 && rowBytes > SIZE_MAX / rows) return nullptr;
  const size_t bytes = rowBytes * rows;
  if (bytes > capacity_) {
    pixels_.reset(new (std::nothrow) uint8_t[bytes]);
    capacity_ = pixels_ ? bytes : 0;
    if (!pixels_) return nullptr;
  }
  return pixels_.get();
}

void RowBand::Filled(size_t rows) {
  rows_ = rows;
  next_ = 0;
}

const uint8_t* RowBand::NextRow() {
  if (next_ == rows_) return nullptr;
  return Row(next_++);
}
