// PNM, plain (P1 bits, P2 grey, P3 RGB, in decimal text) and raw (P4, P5, P6) read, any maxval
// up to 65535, samples scaled to 8 bits; P6 at maxval 255 written. Rows are read and written
// in file order, one at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "relief/codecs/codec_base.h"
#include "relief/codecs/codec_openers.h"
#include "relief/codecs/file_stream.h"

namespace {

constexpr int64_t kMaxPnmNumber = int64_t{1} << 31;

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next byte after whitespace and comments (from '#' to the line's end), or EOF.
int SkipToToken(std::FILE* file) {
  int c = std::fgetc(file);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
    } else if (IsSpace(c)) {
      c = std::fgetc(file);
    } else {
      return c;
    }
  }
}

// The next decimal number, after whitespace and comments, up to `limit`; false (with the
// cause) at anything else. The byte that ends the number is taken too: whitespace, a comment
// (which is skipped to its line end), or, when `endMayBeLast`, the file's end.
bool ReadNumber(std::FILE* file, int64_t limit, bool endMayBeLast, int64_t* number,
                std::string* error, const char* tooLarge) {
  int c = SkipToToken(file);
  if (c == EOF) {
    *error = "cut short";
    return false;
  }
  if (c < '0' || c > '9') {
    *error = "damaged: the PNM file holds no number where one belongs";
    return false;
  }
  int64_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    if (value > limit) {
      *error = tooLarge;
      return false;
    }
    c = std::fgetc(file);
  }
  if (c == '#') {
    while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
  }
  if (!IsSpace(c) && !(c == EOF && endMayBeLast)) {
    *error = c == EOF ? "cut short" : "damaged: the PNM file holds no number where one belongs";
    return false;
  }
  *number = value;
  return true;
}

// The header's next number; one whitespace byte, or a comment and its line end, ends it, and
// after maxval that byte is the last of the header.
bool ReadHeaderNumber(std::FILE* file, int64_t* number, std::string* error) {
  return ReadNumber(file, kMaxPnmNumber, false, number, error,
                    "damaged: a number in the PNM header is too large");
}

class PnmReader : public RowReader {
 public:
  PnmReader(std::FILE* file, char kind, int64_t width, int64_t height, uint32_t maxval,
            int64_t storedRow)
      : file_(file),
        kind_(kind),
        maxval_(maxval),
        stored_(kind <= '3' ? 0 : static_cast<size_t>(storedRow)),
        totalSamples_(width * height * (kind == '3' ? 3 : 1)) {
    info_.width = static_cast<int32_t>(width);
    info_.height = static_cast<int32_t>(height);
    info_.channels = 3;
  }

  bool ReadRow(uint8_t* row, std::string* error) override {
    const bool plain = kind_ <= '3';
    const size_t width = static_cast<size_t>(info_.width);
    // The common case, rows stored as they are read, straight into place.
    if (kind_ == '6' && maxval_ == 255) return ReadExact(file_, row, 3 * width, error);
    if (!plain && !ReadExact(file_, stored_.data(), stored_.size(), error)) return false;
    if (kind_ == '5' || kind_ == '6') return ScaleRawRow(row, error);
    if (kind_ == '1' || kind_ == '4') {
      for (size_t x = 0; x < width; ++x) {
        bool black = false;
        if (plain && !ReadPlainBit(&black, error)) return false;
        if (!plain) black = (stored_[x / 8] >> (7 - x % 8)) & 1;
        std::memset(row + 3 * x, black ? 0 : 255, 3);
      }
      return true;
    }
    // Plain PGM and PPM: decimal samples.
    const bool rgb = kind_ == '3';
    const size_t samples = rgb ? 3 * width : width;
    for (size_t i = 0; i < samples; ++i) {
      int64_t value = 0;
      const bool last = ++samplesRead_ == totalSamples_;
      if (!ReadNumber(file_, maxval_, last, &value, error,
                      "damaged: a sample is above the PNM maxval")) {
        return false;
      }
      const uint8_t scaled = Scaled(static_cast<uint32_t>(value));
      if (rgb) {
        row[i] = scaled;
      } else {
        std::memset(row + 3 * i, scaled, 3);
      }
    }
    return true;
  }

 private:
  // A raw PGM's or PPM's row, from the samples stored, through the table of their 8-bit values.
  bool ScaleRawRow(uint8_t* row, std::string* error) {
    if (scaled_.empty()) {
      scaled_.resize(maxval_ + 1);
      for (uint32_t v = 0; v <= maxval_; ++v) scaled_[v] = Scaled(v);
    }
    const bool wide = maxval_ > 255;
    const size_t samples = stored_.size() / (wide ? 2 : 1);
    uint32_t largest = 0;
    for (size_t i = 0; i < samples; ++i) {
      const uint32_t value =
          wide ? (uint32_t{stored_[2 * i]} << 8) | stored_[2 * i + 1] : stored_[i];
      largest = std::max(largest, value);
      const uint8_t scaled = scaled_[std::min(value, maxval_)];
      if (kind_ == '6') {
        row[i] = scaled;
      } else {
        std::memset(row + 3 * i, scaled, 3);
      }
    }
    if (largest <= maxval_) return true;
    *error = "damaged: a sample is above the PNM maxval";
    return false;
  }

  uint8_t Scaled(uint32_t sample) const {
    return static_cast<uint8_t>(maxval_ == 255 ? sample : (sample * 255 + maxval_ / 2) / maxval_);
  }

  // A plain PBM's next pixel: '1' (black) or '0', with or without whitespace between.
  bool ReadPlainBit(bool* black, std::string* error) {
    const int c = SkipToToken(file_);
    if (c == '0' || c == '1') {
      *black = c == '1';
      return true;
    }
    *error = c == EOF ? "cut short" : "damaged: a plain PBM pixel is neither 0 nor 1";
    return false;
  }

  std::FILE* file_;
  char kind_;
  uint32_t maxval_;
  std::vector<uint8_t> stored_;
  // The 8-bit value of each raw sample up to maxval, made at the first row.
  std::vector<uint8_t> scaled_;
  // Plain samples read so far and in all: the last may end at the file's end.
  int64_t samplesRead_ = 0;
  int64_t totalSamples_ = 0;
};

class PnmWriter : public CountingRowWriter {
 public:
  PnmWriter(std::FILE* file, const ImageInfo& info)
      : CountingRowWriter(file, info), stored_(3 * static_cast<size_t>(info.width)) {}

  bool Start(std::string* error) override {
    const std::string header =
        "P6\n" + std::to_string(info_.width) + " " + std::to_string(info_.height) + "\n255\n";
    return WriteExact(file_, header.data(), header.size(), error);
  }

  bool WriteRow(const uint8_t* row, std::string* error) override {
    if (!rows_.Take(error)) return false;
    if (info_.channels == 3) return WriteExact(file_, row, stored_.size(), error);
    for (size_t x = 0; x < static_cast<size_t>(info_.width); ++x) {
      std::memcpy(&stored_[3 * x], row + 4 * x, 3);
    }
    return WriteExact(file_, stored_.data(), stored_.size(), error);
  }

 private:
  std::vector<uint8_t> stored_;
};

}  // namespace

std::unique_ptr<RowReader> OpenPnmReader(std::FILE* file, const ReadLimits& limits,
                                         std::string* error) {
  // From the start, wherever a sniff left the stream.
  if (!SeekForRead(file, 0, error)) return nullptr;
  uint8_t magic[2];
  if (!ReadExact(file, magic, 2, error)) return nullptr;
  if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    *error = "not a PNM file";
    return nullptr;
  }
  const char kind = static_cast<char>(magic[1]);
  const bool bits = kind == '1' || kind == '4';
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 1;
  if (!ReadHeaderNumber(file, &width, error) || !ReadHeaderNumber(file, &height, error)) {
    return nullptr;
  }
  if (!bits && !ReadHeaderNumber(file, &maxval, error)) return nullptr;
  if (maxval < 1 || maxval > 65535) {
    *error = "damaged: PNM maxval " + std::to_string(maxval) + " is outside 1 to 65535";
    return nullptr;
  }
  if (!CheckPictureSize(width, height, limits, error)) return nullptr;
  const int64_t start = TellFile(file);
  const int64_t length = FileLength(file, start);
  if (start < 0 || length < 0) {
    *error = "cannot tell the file's length";
    return nullptr;
  }
  // Raw rows as stored; a plain sample takes at least a digit, and all but a plain PBM's a
  // separator too, which bounds what a small file can promise.
  const int64_t samples = width * (kind == '3' || kind == '6' ? 3 : 1);
  const int64_t storedRow = kind == '4'   ? (width + 7) / 8
                            : kind == '1' ? width
                            : kind <= '3' ? 2 * samples - 1
                                          : samples * (maxval > 255 ? 2 : 1);
  if (storedRow * height > length - start) {
    *error = "cut short";
    return nullptr;
  }
  return std::make_unique<PnmReader>(file, kind, width, height, static_cast<uint32_t>(maxval),
                                     storedRow);
}

std::unique_ptr<RowWriter> OpenPnmWriter(std::FILE* file, const ImageInfo& info,
                                         std::string* error) {
  return StartWriter<PnmWriter>(file, info, error);
}
