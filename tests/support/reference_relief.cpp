/*
 * Computes the relief filter in the plainest way, so that a test can hold the plug-in's output
 * against it, and supplies pictures to filter. ReferenceRelief picks a kernel by direction and
 * works on three interleaved bytes per pixel without padding between rows. FirstDifference then
 * compares two pictures and describes the first differing byte, with HexRow printing its
 * surroundings.
 */
#include "tests/support/reference_relief.h"

#include <algorithm>
#include <cstdio>

namespace {
// Previous row on top, as one sees the kernel on the picture.
const LaidKernel kUpperLeftToLowerRight = {{0, 0, 0}, {0, -3, 1}, {0, 1, 1}};
// The first kernel turned by 180 degrees. The weights of each add up to 0, so a flat area comes
// out as 127 in both directions.
const LaidKernel kLowerRightToUpperLeft = {{1, 1, 0}, {1, -3, 0}, {0, 0, 0}};
}  // namespace

// Any direction other than 0 selects the second kernel.
const LaidKernel& ReliefKernel(int32_t direction) {
  return direction == 0 ? kUpperLeftToLowerRight : kLowerRightToUpperLeft;
}

RgbImage ReferenceRelief(const RgbImage& image, int32_t direction, bool gray) {
  const LaidKernel& kernel = ReliefKernel(direction);
  RgbImage out = image;
  // Coordinates outside the picture repeat the nearest edge pixel. Reads go to the source and not
  // to `out`, so pixels already filtered do not affect their neighbours.
  auto at = [&](int x, int y, int b) {
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    return static_cast<int>(image.pixels[3 * (static_cast<size_t>(y) * image.width + x) + b]);
  };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int value[3];
      for (int b = 0; b < 3; ++b) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) sum += kernel[dy + 1][dx + 1] * at(x + dx, y + dy, b);
        }
        // With 100 in the centre and 110 under the three weights of 1, the sum is -300 + 330 = 30
        // and the result 157.
        value[b] = std::clamp(sum + 127, 0, 255);
      }
      uint8_t* pixel = &out.pixels[3 * (static_cast<size_t>(y) * image.width + x)];
      for (int b = 0; b < 3; ++b) {
        // Grey averages the three values after clamping, rounding down; averaging before it would
        // give other results where a channel saturates.
        pixel[b] = static_cast<uint8_t>(gray ? (value[0] + value[1] + value[2]) / 3 : value[b]);
      }
    }
  }
  return out;
}

RgbImage RandomImage(int32_t width, int32_t height, std::mt19937& random) {
  RgbImage image{width, height, std::vector<uint8_t>(3 * static_cast<size_t>(width) * height)};
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& value : image.pixels) value = static_cast<uint8_t>(byte(random));
  return image;
}

RgbImage FlatImage(int32_t width, int32_t height, uint8_t b0, uint8_t b1, uint8_t b2) {
  RgbImage image{width, height, {}};
  for (int32_t i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), {b0, b1, b2});
  return image;
}

std::string HexRow(const uint8_t* bytes, size_t count) {
  std::string text;
  char cell[4];
  for (size_t i = 0; i < count; ++i) {
    // A bar closes each pixel, as in "01 02 03|"; a cell is three characters and the terminator.
    std::snprintf(cell, sizeof cell, i % 3 == 2 ? "%02x|" : "%02x ", bytes[i]);
    text += cell;
  }
  return text;
}

std::string FirstDifference(const RgbImage& expected, const RgbImage& actual) {
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.pixels.size() != actual.pixels.size()) {
    return "sizes differ";
  }
  const auto mismatch =
      std::mismatch(expected.pixels.begin(), expected.pixels.end(), actual.pixels.begin());
  if (mismatch.first == expected.pixels.end()) return "";
  const size_t index = static_cast<size_t>(mismatch.first - expected.pixels.begin());
  const size_t rowBytes = 3 * static_cast<size_t>(expected.width);
  const size_t row = index / rowBytes;
  const size_t column = index % rowBytes / 3;
  // Shows up to nine pixels, from at most four before the difference, and stays within its row. At
  // width 5, index 50 is row 3, column 1, byte 2; printing starts at 45 and stops after 15 bytes.
  const size_t from = row * rowBytes + (column > 4 ? column - 4 : 0) * 3;
  const size_t count = std::min<size_t>(27, row * rowBytes + rowBytes - from);
  return "first difference at x=" + std::to_string(column) + " y=" + std::to_string(row) +
         " byte " + std::to_string(index % 3) + "\n  expected " +
         HexRow(&expected.pixels[from], count) + "\n  actual   " +
         HexRow(&actual.pixels[from], count);
}
