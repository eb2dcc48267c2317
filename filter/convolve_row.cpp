#include "filter/convolve_row.h"

#include <algorithm>
#include <cstring>

#include "filter/processor_features.h"
#include "filter/row_engine.h"
#include "filter/row_plan.h"
#include "filter/wrapping_arithmetic.h"

namespace {

RowEngine g_rowEngine = RowEngine::Best;

// Both ends of the range 255 times each coefficient of taps [first, last) spans, when the
// products are summed by sign.
struct Reach {
  int64_t lowest = 0;
  int64_t highest = 0;
};
Reach ProductReach(const RowPlan& plan, int first, int last, int32_t sign) {
  Reach reach;
  for (int t = first; t < last; ++t) {
    const int64_t extreme = 255 * static_cast<int64_t>(sign) * plan.coefficients[t];
    (extreme < 0 ? reach.lowest : reach.highest) += extreme;
  }
  return reach;
}
bool FitsWords(int64_t value) {
  return value >= INT16_MIN && value <= INT16_MAX;
}
bool FitsBytes(int64_t value) {
  return value >= INT8_MIN && value <= INT8_MAX;
}

RowPlan PlanRow(const FilterSettings& settings) {
  RowPlan plan = {};
  // The centre first: the AVX2 loop that carries the current row stores what tap 0 loads.
  for (int position : {4, 0, 1, 2, 3, 5, 6, 7, 8}) {
    const int32_t coefficient = settings.kernel[position];
    // A zero coefficient adds nothing, the centre's included, so no tap is kept for it.
    if (coefficient == 0) continue;
    plan.rows[plan.tapCount] = position % 3;
    plan.shifts[plan.tapCount] = 3 * (position / 3 - 1);
    plan.coefficients[plan.tapCount] = coefficient;
    plan.readsLeft = plan.readsLeft || position / 3 == 0;
    plan.readsRight = plan.readsRight || position / 3 == 2;
    plan.readsPrevious = plan.readsPrevious || position % 3 == 0;
    ++plan.tapCount;
  }
  plan.offset = settings.offset;
  // Dividing by 1 changes nothing, so it costs nothing either.
  plan.divisor = settings.divisor == 1 ? 0 : settings.divisor;
  plan.applies[0] = settings.applyByte0;
  plan.applies[1] = settings.applyByte1;
  plan.applies[2] = settings.applyByte2;
  const bool whole =
      plan.divisor == 0 && plan.applies[0] != 0 && plan.applies[1] != 0 && plan.applies[2] != 0;
  bool bytes = true;
  bool negatedBytes = true;
  for (int t = 0; t < plan.tapCount; ++t) {
    bytes = bytes && FitsBytes(plan.coefficients[t]);
    negatedBytes = negatedBytes && FitsBytes(-static_cast<int64_t>(plan.coefficients[t]));
  }
  const Reach sum = ProductReach(plan, 0, plan.tapCount, 1);
  plan.narrow =
      whole && bytes && FitsWords(plan.offset + sum.lowest) && FitsWords(plan.offset + sum.highest);
  const int64_t bias = 127 - static_cast<int64_t>(plan.offset);
  plan.pairsNarrow =
      whole && negatedBytes && FitsWords(bias - sum.highest) && FitsWords(bias - sum.lowest);
  for (int t = 0; t < plan.tapCount; t += 2) {
    const Reach pair = ProductReach(plan, t, std::min(t + 2, plan.tapCount), -1);
    plan.pairsNarrow = plan.pairsNarrow && FitsWords(pair.lowest) && FitsWords(pair.highest);
  }
  return plan;
}

// The general path, for any record: `bytes` output bytes (whole pixels), each exactly as the
// plain engine computes it, where taps[t][i] is tap t's byte for output byte i and current[i]
// the source byte.
void ConvolveBytes(const RowPlan& plan, const uint8_t* const taps[9], const uint8_t* current,
                   uint8_t* out, size_t bytes) {
  for (size_t pixel = 0; pixel < bytes; pixel += 3) {
    // Tap by tap, the pixel's three sums together.
    int32_t sums[3] = {0, 0, 0};
    for (int t = 0; t < plan.tapCount; ++t) {
      const uint8_t* tap = taps[t] + pixel;
      for (int b = 0; b < 3; ++b)
        sums[b] = WrapAdd(sums[b], WrapMultiply(plan.coefficients[t], tap[b]));
    }
    for (int b = 0; b < 3; ++b) {
      const size_t i = pixel + b;
      if (plan.applies[b] == 0) {
        out[i] = current[i];
        continue;
      }
      const int32_t sum = plan.divisor != 0 ? WrapDivide(sums[b], plan.divisor) : sums[b];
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

// Pixels [first, last) through the filter's vector loop where it has one, the rest through the
// general path.
void ConvolveSpan(const RowFilter& filter, const uint8_t* const rows[3], uint8_t* output,
                  int32_t first, int32_t last, bool gray) {
  int32_t done = 0;
  if (filter.span != nullptr && last > first) {
    done = filter.span(filter.plan, rows, output, first, last);
  }
  ConvolvePixels(filter.plan, rows, output, first + done, last);
  if (gray) ReduceRowToGray(output + 3 * static_cast<size_t>(first + done), last - first - done);
}

// An edge pixel sees its row's first or last pixel twice: each tap reads the pixel of its
// column clamped to the row, so the rows themselves are never padded. Taps reach one pixel at
// most, so for the first or last pixel, x, a tap that would leave the row reads pixel x.
void ConvolveEdgePixel(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                       int32_t x, int32_t count, bool gray) {
  const int32_t start = 3 * x;
  const uint8_t* taps[9];
  for (int t = 0; t < plan.tapCount; ++t) {
    const int32_t reach = start + plan.shifts[t];
    taps[t] = rows[plan.rows[t]] + (reach < 0 || reach >= 3 * count ? start : reach);
  }
  uint8_t* pixel = output + start;
  ConvolveBytes(plan, taps, rows[1] + start, pixel, 3);
  if (gray) ReduceRowToGray(pixel, 1);
}

// The paired-tap loops (AVX2 and SSSE3) convolve only, and grey, if on, follows as a pass of
// its own.
void UsePairedLoops(RowFilter& filter, const PairedLoops& loops) {
  filter.span = loops.span;
  filter.carryingSpan = loops.carryingSpan;
  if (filter.gray) filter.grayPass = loops.grayPass;
}

RowEngine BestRowEngine() {
  if (ProcessorHasAvx2()) return RowEngine::Avx2;
  return ProcessorHasSsse3() ? RowEngine::Ssse3 : RowEngine::Sse2;
}

}  // namespace

bool SetRowEngine(RowEngine engine) {
  if (engine == RowEngine::Avx2 && !ProcessorHasAvx2()) return false;
  if (engine == RowEngine::Ssse3 && !ProcessorHasSsse3()) return false;
  g_rowEngine = engine;
  return true;
}

RowFilter PrepareRowFilter(const FilterSettings& settings, bool gray) {
  RowFilter filter = {};
  filter.plan = PlanRow(settings);
  filter.settings = &settings;
  filter.gray = gray;
  switch (g_rowEngine == RowEngine::Best ? BestRowEngine() : g_rowEngine) {
    case RowEngine::Plain:
      filter.plain = true;
      break;
    case RowEngine::Sse2:
      filter.span = PickSpanLoopSse2(filter.plan, gray);
      break;
    case RowEngine::Ssse3:
      UsePairedLoops(filter, PickPairedLoopsSsse3(filter.plan));
      break;
    case RowEngine::Avx2:
    case RowEngine::Best:  // BestRowEngine never answers Best
      UsePairedLoops(filter, PickPairedLoopsAvx2(filter.plan));
      break;
  }
  return filter;
}

bool ReadsPreviousRow(const RowFilter& filter) {
  return filter.plan.readsPrevious;
}

void ConvolveRow(uint8_t* output, const uint8_t* previousRow, const uint8_t* currentRow,
                 const uint8_t* nextRow, uint8_t* previousPadded, uint8_t* currentPadded,
                 uint8_t* nextPadded, int32_t count, const FilterSettings* settings) {
  const RowFilter filter = PrepareRowFilter(*settings, false);
  if (filter.plain) {
    ConvolveRowPlain(output, previousRow, currentRow, nextRow, previousPadded, currentPadded,
                     nextPadded, count, settings);
    return;
  }
  PadRow(previousPadded, previousRow, count);
  PadRow(currentPadded, currentRow, count);
  PadRow(nextPadded, nextRow, count);
  // Reading only the padded copies lets the output be the current row itself.
  const uint8_t* const rows[3] = {previousPadded + 3, currentPadded + 3, nextPadded + 3};
  ConvolveSpan(filter, rows, output, 0, count, false);
}

namespace {

// FilterRow's colours to `output`, and with `gray` its grey too.
void FilterRowInto(const RowFilter& filter, uint8_t* output, uint8_t* previousRow,
                   const uint8_t* currentRow, const uint8_t* nextRow, int32_t count, bool carry,
                   bool gray) {
  const auto carryRow = [&] {
    if (carry) std::memcpy(previousRow, currentRow, 3 * static_cast<size_t>(count));
  };
  const uint8_t* const rows[3] = {previousRow, currentRow, nextRow};
  // Only an edge that a tap reaches past needs its own pixel; between such edges every
  // neighbour lies inside the rows as they are.
  const int32_t first = filter.plan.readsLeft ? 1 : 0;
  const int32_t last = filter.plan.readsRight ? count - 1 : count;
  if (first > 0) ConvolveEdgePixel(filter.plan, rows, output, 0, count, gray);
  if (last < count && last >= first)
    ConvolveEdgePixel(filter.plan, rows, output, last, count, gray);
  if (last <= first) {
    carryRow();
    return;
  }
  // Carried in the output pass, the current row costs a store more, not a second pass.
  if (carry && filter.carryingSpan != nullptr &&
      filter.carryingSpan(filter.plan, rows, output, first, last, previousRow, count) != 0) {
    return;
  }
  ConvolveSpan(filter, rows, output, first, last, gray);
  carryRow();
}

}  // namespace

void FilterRow(const RowFilter& filter, uint8_t* output, uint8_t* previousRow,
               const uint8_t* currentRow, const uint8_t* nextRow, uint8_t* previousPadded,
               uint8_t* currentPadded, uint8_t* nextPadded, int32_t count, bool carry) {
  if (filter.plain) {
    ConvolveRowPlain(output, previousRow, currentRow, nextRow, previousPadded, currentPadded,
                     nextPadded, count, filter.settings);
    if (filter.gray) ReduceRowToGray(output, count);
    if (carry) std::memcpy(previousRow, currentRow, 3 * static_cast<size_t>(count));
    return;
  }
  FilterRowInto(filter, output, previousRow, currentRow, nextRow, count, carry,
                filter.gray && filter.grayPass == nullptr);
  if (filter.grayPass != nullptr) {
    const int32_t done = filter.grayPass(output, count);
    ReduceRowToGray(output + 3 * static_cast<size_t>(done), count - done);
  }
}
