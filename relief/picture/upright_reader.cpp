#include "relief/picture/upright_reader.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Whether turning a picture stored with `orientation` upright needs all of it at once: every
// orientation but 1 (upright) and 2 (mirrored, row by row).
bool OrientationNeedsWholePicture(int32_t orientation) {
  return orientation >= 3 && orientation <= 8;
}

struct Point {
  int32_t x;
  int32_t y;
};

// Serves the upright picture's rows, each pixel gathered from where the stored picture holds
// it: the stored row alone for a mirror, the whole stored picture otherwise.
class UprightRows : public RowReader {
 public:
  explicit UprightRows(std::unique_ptr<RowReader> stored)
      : stored_(std::move(stored)), orientation_(stored_->Info().orientation) {
    info_ = stored_->Info();
    info_.orientation = 1;
    if (orientation_ >= 5) std::swap(info_.width, info_.height);
    info_.wholePicture = info_.wholePicture || OrientationNeedsWholePicture(orientation_);
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    const int32_t y = next_++;
    if (orientation_ == 2) {
      held_.resize(stored_->Info().RowBytes());
      if (!stored_->ReadRow(held_.data(), error)) return false;
      heldFirst_ = y;
    } else if (held_.empty() && !HoldStoredPicture(error)) {
      return false;
    }
    const size_t channels = static_cast<size_t>(info_.channels);
    const size_t storedWidth = static_cast<size_t>(stored_->Info().width);
    for (int32_t x = 0; x < info_.width; ++x) {
      const Point from = StoredPoint({x, y});
      const size_t at =
          (static_cast<size_t>(from.y - heldFirst_) * storedWidth + static_cast<size_t>(from.x)) *
          channels;
      std::memcpy(row + static_cast<size_t>(x) * channels, held_.data() + at, channels);
    }
    return true;
  }

 private:
  // Where the stored picture holds the upright picture's pixel `upright`.
  Point StoredPoint(Point upright) const {
    const int32_t right = stored_->Info().width - 1;
    const int32_t bottom = stored_->Info().height - 1;
    const int32_t x = upright.x;
    const int32_t y = upright.y;
    switch (orientation_) {
      case 2:
        return {right - x, y};
      case 3:
        return {right - x, bottom - y};
      case 4:
        return {x, bottom - y};
      case 5:
        return {y, x};
      case 6:
        return {y, bottom - x};
      case 7:
        return {right - y, bottom - x};
      default:  // 8
        return {right - y, x};
    }
  }

  bool HoldStoredPicture(std::string* error) {
    const ImageInfo& stored = stored_->Info();
    const size_t rowBytes = stored.RowBytes();
    try {
      held_.resize(rowBytes * static_cast<size_t>(stored.height));
    } catch (const std::bad_alloc&) {
      *error = "out of memory turning the picture upright (it needs " +
               std::to_string(rowBytes * static_cast<size_t>(stored.height)) + " bytes at once)";
      return false;
    }
    for (int32_t y = 0; y < stored.height; ++y) {
      if (!stored_->ReadRow(held_.data() + rowBytes * static_cast<size_t>(y), error)) return false;
    }
    return true;
  }

  std::unique_ptr<RowReader> stored_;
  const int32_t orientation_;
  // The stored rows at hand, from row `heldFirst_` on.
  std::vector<uint8_t> held_;
  int32_t heldFirst_ = 0;
  int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> UprightReader(std::unique_ptr<RowReader> stored) {
  const int32_t orientation = stored->Info().orientation;
  if (orientation < 2 || orientation > 8) return stored;
  return std::make_unique<UprightRows>(std::move(stored));
}
