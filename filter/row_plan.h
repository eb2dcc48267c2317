// What the row engines share: a record's nonzero taps, collected once per row, and the
// vector loops that run the common records. Plain declarations only: the loops' files are
// built for different instruction sets, so nothing here may be compiled into them inline.
#pragma once

#include <cstdint>

// Tap t adds coefficients[t] times byte i + shifts[t] of row rows[t] (0 previous, 1 current,
// 2 next) to the sum of output byte i: in a row of 3-byte pixels a column offset c is a byte
// shift of 3c, so every tap is a shifted byte array and channels need no care.
struct RowPlan {
  int32_t tapCount;
  int32_t rows[9];
  int32_t shifts[9];
  int32_t coefficients[9];
  int32_t offset;
  int32_t divisor;     // 0 for none, 1 included
  int32_t applies[3];  // by channel byte 0, 1, 2
  // The vector loops' case: all switches on, no division, coefficients that fit signed bytes,
  // and the offset plus the products' extremes (0 or 255 times each coefficient, summed by
  // sign) within 16-bit lanes, so no partial sum can wrap or saturate.
  bool narrow;
  // And each pair of taps (0 and 1, 2 and 3, ...) on its own within 16-bit lanes: the AVX2
  // loops sum a pair's two products in one step that saturates.
  bool pairsNarrow;
};

// A vector loop over pixels [first, last) of a narrow plan. rows[r] points at pixel 0 of row r,
// which must be readable wherever the taps reach from the span. Returns how many pixels from
// `first` it did; the scalar loop does the rest. Output may not overlap the rows.
using SpanLoop = int32_t (*)(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last);

// One pair per instruction set: the span convolved, and the span convolved then reduced to grey.
// The AVX2 loops do nothing (return 0) unless the plan's pairs are narrow too.
// The SSE2 grey loop reads output bytes up to two bytes either side of the span, so that span
// must lie inside the output row.
int32_t ConvolveSpanSse2(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                         int32_t first, int32_t last);
int32_t ConvolveGraySpanSse2(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last);
int32_t ConvolveSpanAvx2(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                         int32_t first, int32_t last);
int32_t ConvolveGraySpanAvx2(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last);
