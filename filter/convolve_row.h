// The row engine: one output row of a 3x3 convolution over 3-byte pixels.
#pragma once

#include <cstdint>

#include "settings/filter_settings.h"

// Fills the three padded rows (count + 2 pixels each, the edge pixels replicated) from the
// three source rows, then writes `count` filtered pixels to `output`. Reads fields 0-13 of
// `settings` and never writes them. Arithmetic wraps as 32-bit two's complement does.
void ConvolveRow(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                 const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                 uint8_t* nextPadded, int32_t count, const FilterSettings* settings);

// The reference engine, straight from the definition: the one every faster path must equal.
void ConvolveRowPlain(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                      const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                      uint8_t* nextPadded, int32_t count, const FilterSettings* settings);

// Fills `padded` (count + 2 pixels) with `row`, its first and last pixel replicated.
void PadRow(uint8_t* padded, const uint8_t* row, int32_t count);

// Replaces each of the `count` pixels of `row` by the truncated mean of its three bytes.
void ReduceRowToGray(uint8_t* row, int32_t count);
