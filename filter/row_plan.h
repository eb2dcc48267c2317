// What the row engines share: a record's nonzero taps, collected once per run, and the
// vector loops that run the common records. Plain declarations only: the loops' files are
// built for different instruction sets, so nothing here may be compiled into them inline.
#pragma once

#include <cstdint>

// Tap t adds coefficients[t] times byte i + shifts[t] of row rows[t] (0 previous, 1 current,
// 2 next) to the sum of output byte i: in a row of 3-byte pixels a column offset c is a byte
// shift of 3c, so every tap is a shifted byte array and channels need no care.
// The centre, when nonzero, is tap 0.
struct RowPlan {
  int32_t tapCount;
  int32_t rows[9];
  int32_t shifts[9];
  int32_t coefficients[9];
  int32_t offset;
  int32_t divisor;     // 0 for none, 1 included
  int32_t applies[3];  // by channel byte 0, 1, 2
  bool readsLeft;      // some tap reads the pixel before, x - 1
  bool readsRight;     // some tap reads the pixel after, x + 1
  bool readsPrevious;  // some tap reads the previous row, y - 1
  // The SSE2 loops' case: all switches on, no division, coefficients that fit signed bytes,
  // and the offset plus the products' extremes (0 or 255 times each coefficient, summed by
  // sign) within 16-bit lanes, so the sum cannot wrap.
  bool narrow;
  // The paired-tap loops' case (AVX2 and SSSE3). They sum w = (127 - offset) - products in
  // 16-bit lanes and store 127 - w clamped: the same switches and divisor, negated coefficients
  // that fit signed bytes, every pair of taps (0 and 1, 2 and 3, ...) within the lanes on its own,
  // as a pair is summed in one step that saturates, and w within them too.
  bool pairsNarrow;
};

// A vector loop over pixels [first, last) of a plan it was picked for. rows[r] points at pixel
// 0 of row r, which must be readable wherever the taps reach from the span. Returns how many
// pixels from `first` it did; the scalar loop does the rest. Output may not overlap the rows.
using SpanLoop = int32_t (*)(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last);

// A vector loop as above that also copies the current row rows[1] over `previous`, the
// previous row rows[0] made writable, all `count` pixels of it, or does nothing (returns 0).
using CarryingSpanLoop = int32_t (*)(const RowPlan& plan, const uint8_t* const rows[3],
                                     uint8_t* output, int32_t first, int32_t last,
                                     uint8_t* previous, int32_t count);

// A pass that reduces the `count` pixels of `row` to grey, or the first so many of them, and
// returns how many it did.
using GrayPass = int32_t (*)(uint8_t* row, int32_t count);

// The SSE2 loop for a plan, or none when the plan is not its case. It also reduces to grey with
// `gray`, and its grey loop reads output bytes up to two bytes either side of the span, so that
// span must lie inside the output row.
SpanLoop PickSpanLoopSse2(const RowPlan& plan, bool gray);

// The loops of an instruction set that pairs its taps (AVX2, SSSE3) for a plan: its loop, and
// the one that carries the current row over the previous one, each none when the plan is not
// its case (the carrying one also when tap 0 is not on the current row); and its grey pass,
// as these loops only convolve.
struct PairedLoops {
  SpanLoop span;
  CarryingSpanLoop carryingSpan;
  GrayPass grayPass;
};
PairedLoops PickPairedLoopsSsse3(const RowPlan& plan);
PairedLoops PickPairedLoopsAvx2(const RowPlan& plan);
