#include "filter/convolve_row.h"

void ConvolveRow(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                 const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                 uint8_t* nextPadded, int32_t count, const FilterSettings* settings) {
  ConvolveRowPlain(output, previousRow, currentRow, nextRow, previousPadded, currentPadded,
                   nextPadded, count, settings);
}
