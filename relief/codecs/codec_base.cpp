/*
 * Holds the size checks made around decoding and encoding, a writer's row count and a band of
 * decoded rows. Checks report through a bool and fill in the cause only on failure. A band goes
 * through Reserve, Filled and NextRow in turn, and reserving again discards whatever rows were
 * left.
 */
#include "relief/codecs/codec_base.h"

#include <sys/types.h>

#include <algorithm>
#include <new>
#include <string>

uint8_t* RowBand::Reserve(size_t rowBytes, size_t rows) {
  rowBytes_ = rowBytes;
  rows_ = 0;
  next_ = 0;
  if (rows != 0 && rowBytes > SIZE_MAX / rows) return nullptr;
  const size_t bytes = rowBytes * rows;
  // The buffer is replaced only when it must grow, and old pixels are not carried over. A failed
  // allocation leaves capacity 0, so a later Reserve tries again.
  if (bytes > capacity_) {
    pixels_.reset(new (std::nothrow) uint8_t[bytes]);
    capacity_ = pixels_ ? bytes : 0;
    if (!pixels_) return nullptr;
  }
  return pixels_.get();
}

void RowBand::Filled(size_t rows) {
  // The count is not checked here: it must not exceed the rows last reserved, or NextRow would
  // point past the buffer.
  rows_ = rows;
  next_ = 0;
}

const uint8_t* RowBand::NextRow() {
  if (next_ == rows_) return nullptr;
  return Row(next_++);
}

bool CheckPictureSize(int64_t width, int64_t height, const ReadLimits& limits, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "damaged: the picture has no pixels";
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    *error = "too large: " + size + " pixels";
    return false;
  }
  // The sides are tested first so that both factors are bounded before they are multiplied.
  if (width * height > limits.maxPixels) {
    *error = "too large: " + size + " pixels, beyond the limit of " +
             std::to_string(limits.maxPixels) + " pixels";
    return false;
  }
  return true;
}

namespace {

constexpr int64_t kBasePixels = int64_t{1} << 24;
constexpr int64_t kPixelsPerFileByte = 1024;

}  // namespace

int64_t PixelsAFileCanFill(int64_t fileBytes) {
  // Saturates instead of overflowing. A 1000-byte file gives 16777216 + 1024000 = 17801216 pixels;
  // a length of -1 counts as 0 and gives the base alone.
  return fileBytes > (INT64_MAX - kBasePixels) / kPixelsPerFileByte
             ? INT64_MAX
             : kBasePixels + std::max<int64_t>(fileBytes, 0) * kPixelsPerFileByte;
}

bool CheckPixelsAFileCanFill(int64_t width, int64_t height, int64_t fileBytes, std::string* error) {
  if (width * height <= PixelsAFileCanFill(fileBytes)) return true;
  *error = "damaged: the picture needs more memory than a file of this size can fill";
  return false;
}

bool CheckWriterInfo(const ImageInfo& info, std::string* error) {
  if (info.width < 1 || info.height < 1) {
    *error = "a picture with no pixels cannot be written";
    return false;
  }
  if (info.channels != 3 && info.channels != 4) {
    *error = "pictures of " + std::to_string(info.channels) + " channels cannot be written";
    return false;
  }
  return true;
}

bool RowCount::Take(std::string* error) {
  // A refused row is not counted, so the count stops at the height and Complete can test for
  // equality.
  if (taken_ < height_) {
    ++taken_;
    return true;
  }
  *error = "a row past the picture's last one";
  return false;
}

bool RowCount::Complete(std::string* error) const {
  if (taken_ == height_) return true;
  *error =
      "only " + std::to_string(taken_) + " of " + std::to_string(height_) + " rows were written";
  return false;
}
