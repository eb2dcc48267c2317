#include "relief/picture/upright_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "relief/codecs/file_stream.h"
#include "relief/files/scratch_file.h"

namespace {

// Whether turning a picture stored with `orientation` upright needs all of it at once: every
// orientation but 1 (upright) and 2 (mirrored, row by row).
bool OrientationNeedsWholePicture(int32_t orientation) {
  return orientation >= 3 && orientation <= 8;
}

// Memory rows are held in, a block at a time.
constexpr size_t kBlockBytes = size_t{4} << 20;

struct Point {
  int32_t x;
  int32_t y;
};

// The stored picture's rows, taken as they arrive, so that memory (or disk) follows what the
// file actually held, whatever its header claims.
class HeldRows {
 public:
  ~HeldRows() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Rows of `rowBytes`, `height` of them at most, in memory up to `inMemory` bytes.
  bool Start(size_t rowBytes, int32_t height, size_t inMemory, std::string* error) {
    rowBytes_ = rowBytes;
    rowsPerBlock_ = std::max<size_t>(1, kBlockBytes / rowBytes);
    if (rowBytes * static_cast<size_t>(height) <= inMemory) return true;
    std::string cause;
    file_ = OpenScratchFile(&cause);
    if (file_ != nullptr) return true;
    *error = "cannot turn the picture upright: " + cause;
    return false;
  }

  bool Add(const uint8_t* row, std::string* error) {
    if (file_ != nullptr) {
      if (!WriteExact(file_, row, rowBytes_, error)) {
        *error = "cannot hold the picture to turn it upright: " + *error;
        return false;
      }
    } else {
      if (rows_ % rowsPerBlock_ == 0) {
        blocks_.emplace_back(new (std::nothrow) uint8_t[rowsPerBlock_ * rowBytes_]);
        if (!blocks_.back()) {
          *error = "out of memory turning the picture upright";
          return false;
        }
      }
      std::memcpy(At(rows_, 0), row, rowBytes_);
    }
    ++rows_;
    return true;
  }

  // `size` bytes of row `y` from its byte `offset` on.
  bool Copy(size_t y, size_t offset, size_t size, uint8_t* out, std::string* error) {
    if (file_ == nullptr) {
      std::memcpy(out, At(y, offset), size);
      return true;
    }
    if (SeekForRead(file_, static_cast<int64_t>(y * rowBytes_ + offset), error) &&
        ReadExact(file_, out, size, error)) {
      return true;
    }
    *error = "cannot read back the picture held to turn it upright: " + *error;
    return false;
  }

 private:
  uint8_t* At(size_t y, size_t offset) {
    return blocks_[y / rowsPerBlock_].get() + (y % rowsPerBlock_) * rowBytes_ + offset;
  }

  size_t rowBytes_ = 0;
  size_t rowsPerBlock_ = 1;
  size_t rows_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::FILE* file_ = nullptr;
};

// Serves the upright picture's rows, each pixel gathered from where the stored picture holds
// it: the stored row alone for a mirror; otherwise a band of the whole stored picture, held
// first: the stored row an upright row comes from (orientations 3 and 4), or the stored
// columns that make the next few upright rows (5 to 8).
class UprightRows : public RowReader {
 public:
  UprightRows(std::unique_ptr<RowReader> stored, const UprightHolding& holding)
      : stored_(std::move(stored)), orientation_(stored_->Info().orientation), holding_(holding) {
    info_ = stored_->Info();
    info_.orientation = 1;
    if (orientation_ >= 5) std::swap(info_.width, info_.height);
    info_.wholePicture = info_.wholePicture || OrientationNeedsWholePicture(orientation_);
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    const int32_t y = next_++;
    if (orientation_ == 2) {
      band_.Frame({0, y}, stored_->Info().width, 1, static_cast<size_t>(info_.channels));
      if (!stored_->ReadRow(band_.pixels.data(), error)) return false;
    } else if (!held_ && !HoldStoredPicture(error)) {
      return false;
    } else if (!band_.Holds(StoredPoint({0, y})) && !LoadBand(y, error)) {
      return false;
    }
    const size_t channels = static_cast<size_t>(info_.channels);
    for (int32_t x = 0; x < info_.width; ++x) {
      std::memcpy(row + static_cast<size_t>(x) * channels, band_.At(StoredPoint({x, y}), channels),
                  channels);
    }
    return true;
  }

 private:
  // A rectangle of the stored picture.
  struct Band {
    Point corner{0, -1};
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    // Becomes the rectangle of `width` x `height` from `topLeft`, its pixels yet to come.
    void Frame(Point topLeft, int32_t columns, int32_t rows, size_t channels) {
      corner = topLeft;
      width = columns;
      height = rows;
      pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
    }
    bool Holds(Point p) const {
      return p.x >= corner.x && p.x < corner.x + width && p.y >= corner.y &&
             p.y < corner.y + height;
    }
    const uint8_t* At(Point p, size_t channels) const {
      return pixels.data() + (static_cast<size_t>(p.y - corner.y) * static_cast<size_t>(width) +
                              static_cast<size_t>(p.x - corner.x)) *
                                 channels;
    }
  };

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
    held_ = std::make_unique<HeldRows>();
    if (!held_->Start(stored.RowBytes(), stored.height, holding_.inMemory, error)) return false;
    std::vector<uint8_t> row(stored.RowBytes());
    for (int32_t y = 0; y < stored.height; ++y) {
      if (!stored_->ReadRow(row.data(), error) || !held_->Add(row.data(), error)) return false;
    }
    return true;
  }

  // The stored rectangle upright rows from `y` on come from: one stored row, or as many whole
  // stored columns as the band's bytes allow.
  bool LoadBand(int32_t y, std::string* error) {
    const ImageInfo& stored = stored_->Info();
    const size_t channels = static_cast<size_t>(stored.channels);
    if (orientation_ <= 4) {
      band_.Frame({0, StoredPoint({0, y}).y}, stored.width, 1, channels);
    } else {
      const size_t columnBytes = static_cast<size_t>(stored.height) * channels;
      const int32_t rows = static_cast<int32_t>(std::clamp<size_t>(
          holding_.bandBytes / columnBytes, 1, static_cast<size_t>(info_.height - y)));
      const int32_t first = StoredPoint({0, y}).x;
      const int32_t last = StoredPoint({0, y + rows - 1}).x;
      band_.Frame({std::min(first, last), 0}, rows, stored.height, channels);
    }
    const size_t bandRowBytes = static_cast<size_t>(band_.width) * channels;
    for (int32_t r = 0; r < band_.height; ++r) {
      if (!held_->Copy(static_cast<size_t>(band_.corner.y + r),
                       static_cast<size_t>(band_.corner.x) * channels, bandRowBytes,
                       band_.pixels.data() + static_cast<size_t>(r) * bandRowBytes, error)) {
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<RowReader> stored_;
  const int32_t orientation_;
  const UprightHolding holding_;
  std::unique_ptr<HeldRows> held_;
  Band band_;
  int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> UprightReader(std::unique_ptr<RowReader> stored,
                                         const UprightHolding& holding) {
  const int32_t orientation = stored->Info().orientation;
  if (orientation < 2 || orientation > 8) return stored;
  return std::make_unique<UprightRows>(std::move(stored), holding);
}
