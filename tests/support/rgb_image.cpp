/*
 * Feeds a filter run from a picture in memory and stores the filtered rows in the same buffer.
 */
#include "tests/support/rgb_image.h"

#include <cstring>

int32_t RunFilter(FilterProcFunction filterProc, RgbImage& image, const std::string& directory,
                  const FilterRunOptions& options) {
  const size_t rowBytes = 3 * static_cast<size_t>(image.width);
  StreamedRows rows;
  rows.width = image.width;
  rows.height = image.height;
  // Both callbacks capture the image and rowBytes by reference, so they are valid only until this
  // function returns.
  rows.read = [&](int32_t row, uint8_t* rgb) {
    std::memcpy(rgb, image.pixels.data() + rowBytes * static_cast<size_t>(row), rowBytes);
  };
  rows.write = [&](int32_t row, const uint8_t* rgb) {
    std::memcpy(image.pixels.data() + rowBytes * static_cast<size_t>(row), rgb, rowBytes);
  };
  return RunFilter(filterProc, rows, directory, options);
}
