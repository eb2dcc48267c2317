#include "filter/convolve_row.h"

#include <algorithm>

#include "filter/processor_features.h"
#include "filter/row_engine.h"
#include "filter/row_plan.h"
#include "filter/wrapping_arithmetic.h"

namespace {

struct VectorLoops {
  SpanLoop convolve;
  SpanLoop convolveGray;
};
constexpr VectorLoops kSse2Loops = {ConvolveSpanSse2, ConvolveGraySpanSse2};
constexpr VectorLoops kAvx2Loops = {ConvolveSpanAvx2, ConvolveGraySpanAvx2};

RowEngine g_rowEngine = RowEngine::Best;

// The loops of the engine in use, or none for the plain engine.
const VectorLoops* ActiveLoops() {
  switch (g_rowEngine) {
    case RowEngine::Plain:
      return nullptr;
    case RowEngine::Sse2:
      return &kSse2Loops;
    case RowEngine::Avx2:
      return &kAvx2Loops;
    case RowEngine::Best:
      break;
  }
  return ProcessorHasAvx2() ? &kAvx2Loops : &kSse2Loops;
}

RowPlan PlanRow(const FilterSettings& settings) {
  RowPlan plan = {};
  // The range every partial sum stays in: the offset plus any of the products, each of which
  // lies between 0 and 255 times its coefficient.
  int64_t lowest = settings.offset;
  int64_t highest = settings.offset;
  bool bytesFit = true;
  for (int position = 0; position < 9; ++position) {
    const int32_t coefficient = settings.kernel[position];
    // A zero coefficient adds nothing, the centre's included, so no tap is kept for it.
    if (coefficient == 0) continue;
    plan.rows[plan.tapCount] = position % 3;
    plan.shifts[plan.tapCount] = 3 * (position / 3 - 1);
    plan.coefficients[plan.tapCount] = coefficient;
    ++plan.tapCount;
    (coefficient < 0 ? lowest : highest) += 255 * static_cast<int64_t>(coefficient);
    bytesFit = bytesFit && coefficient >= INT8_MIN && coefficient <= INT8_MAX;
  }
  plan.offset = settings.offset;
  // Dividing by 1 changes nothing, so it costs nothing either.
  plan.divisor = settings.divisor == 1 ? 0 : settings.divisor;
  plan.applies[0] = settings.applyByte0;
  plan.applies[1] = settings.applyByte1;
  plan.applies[2] = settings.applyByte2;
  plan.narrow = bytesFit && lowest >= INT16_MIN && highest <= INT16_MAX && plan.divisor == 0 &&
                plan.applies[0] != 0 && plan.applies[1] != 0 && plan.applies[2] != 0;
  plan.pairsNarrow = plan.narrow;
  for (int t = 0; t < plan.tapCount; t += 2) {
    int64_t pairLowest = 0;
    int64_t pairHighest = 0;
    for (int u = t; u < std::min(t + 2, plan.tapCount); ++u) {
      (plan.coefficients[u] < 0 ? pairLowest : pairHighest) +=
          255 * static_cast<int64_t>(plan.coefficients[u]);
    }
    plan.pairsNarrow = plan.pairsNarrow && pairLowest >= INT16_MIN && pairHighest <= INT16_MAX;
  }
  return plan;
}

// The general path, for any record: `bytes` output bytes (whole pixels), each exactly as the
// plain engine computes it, where taps[t][i] is tap t's byte for output byte i and current[i]
// the source byte.
void ConvolveBytes(const RowPlan& plan, const uint8_t* const taps[9], const uint8_t* current,
                   uint8_t* out, size_t bytes) {
  for (size_t pixel = 0; pixel < bytes; pixel += 3) {
    for (int b = 0; b < 3; ++b) {
      const size_t i = pixel + b;
      if (plan.applies[b] == 0) {
        out[i] = current[i];
        continue;
      }
      int32_t sum = 0;
      for (int t = 0; t < plan.tapCount; ++t) {
        sum = WrapAdd(sum, WrapMultiply(plan.coefficients[t], taps[t][i]));
      }
      if (plan.divisor != 0) sum = WrapDivide(sum, plan.divisor);
      out[i] = ClampToByte(WrapAdd(sum, plan.offset));
    }
  }
}

// Pixels [first, last) through the general path. rows[r] must be readable wherever the taps
// reach from the span.
void ConvolvePixels(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                    int32_t first, int32_t last) {
  const size_t begin = 3 * static_cast<size_t>(first);
  const uint8_t* taps[9];
  for (int t = 0; t < plan.tapCount; ++t) taps[t] = rows[plan.rows[t]] + begin + plan.shifts[t];
  ConvolveBytes(plan, taps, rows[1] + begin, output + begin, 3 * static_cast<size_t>(last - first));
}

// Pixels [first, last) through the vector loop where the plan allows, the rest through the
// general path.
void ConvolveSpan(const VectorLoops& loops, const RowPlan& plan, const uint8_t* const rows[3],
                  uint8_t* output, int32_t first, int32_t last, bool gray) {
  int32_t done = 0;
  if (plan.narrow && last > first) {
    done = (gray ? loops.convolveGray : loops.convolve)(plan, rows, output, first, last);
  }
  ConvolvePixels(plan, rows, output, first + done, last);
  if (gray) ReduceRowToGray(output + 3 * static_cast<size_t>(first + done), last - first - done);
}

// An edge pixel sees its row's first or last pixel twice: each tap reads the pixel of its
// column clamped to the row, so the rows themselves are never padded.
void ConvolveEdgePixel(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                       int32_t x, int32_t count, bool gray) {
  const uint8_t* taps[9];
  for (int t = 0; t < plan.tapCount; ++t) {
    const int32_t column = std::clamp(x + plan.shifts[t] / 3, 0, count - 1);
    taps[t] = rows[plan.rows[t]] + 3 * static_cast<size_t>(column);
  }
  uint8_t* pixel = output + 3 * static_cast<size_t>(x);
  ConvolveBytes(plan, taps, rows[1] + 3 * static_cast<size_t>(x), pixel, 3);
  if (gray) ReduceRowToGray(pixel, 1);
}

}  // namespace

bool SetRowEngine(RowEngine engine) {
  if (engine == RowEngine::Avx2 && !ProcessorHasAvx2()) return false;
  g_rowEngine = engine;
  return true;
}

void ConvolveRow(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                 const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                 uint8_t* nextPadded, int32_t count, const FilterSettings* settings) {
  const VectorLoops* loops = ActiveLoops();
  if (loops == nullptr) {
    ConvolveRowPlain(output, previousRow, currentRow, nextRow, previousPadded, currentPadded,
                     nextPadded, count, settings);
    return;
  }
  PadRow(previousPadded, previousRow, count);
  PadRow(currentPadded, currentRow, count);
  PadRow(nextPadded, nextRow, count);
  // Reading only the padded copies lets the output be the current row itself.
  const uint8_t* const rows[3] = {previousPadded + 3, currentPadded + 3, nextPadded + 3};
  ConvolveSpan(*loops, PlanRow(*settings), rows, output, 0, count, false);
}

void FilterRow(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
               const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
               uint8_t* nextPadded, int32_t count, const FilterSettings* settings, bool gray) {
  const VectorLoops* loops = ActiveLoops();
  if (loops == nullptr) {
    ConvolveRowPlain(output, previousRow, currentRow, nextRow, previousPadded, currentPadded,
                     nextPadded, count, settings);
    if (gray) ReduceRowToGray(output, count);
    return;
  }
  const RowPlan plan = PlanRow(*settings);
  const uint8_t* const rows[3] = {previousRow, currentRow, nextRow};
  ConvolveEdgePixel(plan, rows, output, 0, count, gray);
  if (count > 1) ConvolveEdgePixel(plan, rows, output, count - 1, count, gray);
  // Between the edges every neighbour lies inside the rows as they are.
  if (count > 2) ConvolveSpan(*loops, plan, rows, output, 1, count - 1, gray);
}
