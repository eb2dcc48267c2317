/*
 * Refuses pictures whose stated size is empty or over the limit, measures a file without losing
 * its position, and keeps a reusable buffer of decoded rows. The buffer's order of use is Reserve,
 * writing through Row, Filled, then NextRow until it gives null.
 */
#include "relief/codec_support.h"

#include <sys/types.h>

#include <new>

bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "damaged: the header gives a picture of no pixels";
    return false;
  }
  // Dividing avoids a product that could overflow: with 100 pixels allowed and a height of 30 the
  // quotient is 3, so width 3 passes and 4 fails.
  if (width > limits.maxPixels / height) {
    *error = "too large: " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels, more than the " + std::to_string(limits.maxPixels) + " allowed";
    return false;
  }
  return true;
}

int64_t FileSize(std::FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(end);
}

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
