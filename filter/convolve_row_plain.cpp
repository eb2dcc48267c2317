/*
 * Computes each output byte directly from the kernel, one channel at a time. The three source rows
 * are padded first, so the sums need no edge cases. Grey is a separate in-place pass over a
 * finished row.
 */
#include <cstring>

#include "filter/convolve_row.h"
#include "filter/wrapping_arithmetic.h"

void PadRow(uint8_t* padded, const uint8_t* row, int32_t count) {
  const size_t bytes = 3 * static_cast<size_t>(count);
  // `count` must be at least 1: the first and last pixels are read unconditionally.
  std::memcpy(padded, row, 3);
  std::memcpy(padded + 3, row, bytes);
  std::memcpy(padded + 3 + bytes, row + bytes - 3, 3);
}

void ConvolveRowPlain(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                      const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                      uint8_t* nextPadded, int32_t count, const FilterSettings* settings) {
  PadRow(previousPadded, previousRow, count);
  PadRow(currentPadded, currentRow, count);
  PadRow(nextPadded, nextRow, count);
  const uint8_t* padded[3] = {previousPadded, currentPadded, nextPadded};
  const int32_t applies[3] = {settings->applyByte0, settings->applyByte1, settings->applyByte2};

  for (int32_t x = 0; x < count; ++x) {
    for (int b = 0; b < 3; ++b) {
      int32_t sum = WrapMultiply(settings->kernel[4], currentRow[3 * x + b]);
      for (int position = 0; position < 9; ++position) {
        const int32_t coefficient = settings->kernel[position];
        // The centre tap already started the sum.
        if (position == 4 || coefficient == 0) continue;
        // The kernel is stored by columns: position 5 gives col 1, row 2, the pixel directly
        // below. Padding shifts pixels by one, so col 1 is x itself.
        const int col = position / 3;
        const int row = position % 3;
        sum = WrapAdd(sum, WrapMultiply(coefficient, padded[row][3 * (x + col) + b]));
      }
      // A zero divisor skips the division.
      if (settings->divisor != 0) sum = WrapDivide(sum, settings->divisor);
      sum = WrapAdd(sum, settings->offset);
      output[3 * x + b] = applies[b] != 0 ? ClampToByte(sum) : currentRow[3 * x + b];
    }
  }
}

void ReduceRowToGray(uint8_t* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    uint8_t* pixel = row + 3 * x;
    // The bytes add as int, so 765 cannot overflow; 10, 20, 31 give 20.
    const uint8_t gray = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
    pixel[0] = pixel[1] = pixel[2] = gray;
  }
}
