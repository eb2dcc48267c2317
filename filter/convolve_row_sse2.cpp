// The baseline vector loops: SSE2, which every x86-64 processor has. 16 bytes a step, each
// widened to 16-bit lanes, so any narrow plan fits.
#include <emmintrin.h>

#include <initializer_list>

#include "filter/convolve_row.h"
#include "filter/row_plan.h"
#include "filter/span_steps.h"

namespace {

constexpr int32_t kStep = 16;
// Grey works on whole pixels: 16 of them fill three registers.
constexpr int32_t kGrayBlock = 48;

// Multiplies are what this loop runs short of, and most coefficients are 1: unless
// `EveryTapMultiplies`, only the first tap in the loop's order multiplies, the taps whose
// coefficient is not 1 (one at most, then) going first. The sums wrap, so the order is free.
template <int N, bool EveryTapMultiplies>
int32_t ConvolveTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                     int32_t first, int32_t last) {
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStep) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const uint8_t* taps[N > 0 ? N : 1] = {};
  __m128i coefficients[N > 0 ? N : 1] = {};
  int placed = 0;
  for (bool ones : {false, true}) {
    for (int t = 0; t < N; ++t) {
      if ((plan.coefficients[t] == 1) != ones) continue;
      taps[placed] = rows[plan.rows[t]] + begin + plan.shifts[t];
      coefficients[placed] = _mm_set1_epi16(static_cast<int16_t>(plan.coefficients[t]));
      ++placed;
    }
  }
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(plan.offset));
  const __m128i zero = _mm_setzero_si128();
  uint8_t* out = output + begin;
  const auto step = [&](int32_t i) ZY_INLINE_LAMBDA {
    __m128i low = offset;
    __m128i high = offset;
#pragma GCC unroll 9
    for (int t = 0; t < N; ++t) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t] + i));
      __m128i lowWords = _mm_unpacklo_epi8(v, zero);
      __m128i highWords = _mm_unpackhi_epi8(v, zero);
      if (EveryTapMultiplies || t == 0) {
        lowWords = _mm_mullo_epi16(lowWords, coefficients[t]);
        highWords = _mm_mullo_epi16(highWords, coefficients[t]);
      }
      low = _mm_add_epi16(low, lowWords);
      high = _mm_add_epi16(high, highWords);
    }
    // Saturating to unsigned bytes is the clamp to 0..255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  };
  // Every step computes from the rows afresh, so steps may overlap.
  ForEachStep<1>(out, bytes, kStep, kStep, 1, step);
  return last - first;
}

template <bool EveryTapMultiplies>
constexpr auto kConvolveTaps = TapTable<SpanLoop>([](auto taps) {
  return &ConvolveTaps<decltype(taps)::value, EveryTapMultiplies>;
});

SpanLoop ConvolveLoop(const RowPlan& plan) {
  int multiplying = 0;
  for (int t = 0; t < plan.tapCount; ++t) multiplying += plan.coefficients[t] != 1;
  return (multiplying > 1 ? kConvolveTaps<true> : kConvolveTaps<false>)[plan.tapCount];
}

// placeMasks.bytes[r]: 0xff where a byte of a pixel-aligned block is byte r of its pixel.
struct PlaceMasks {
  alignas(16) uint8_t bytes[3][kGrayBlock];
};
constexpr PlaceMasks MakePlaceMasks() {
  PlaceMasks masks = {};
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < kGrayBlock; ++j) masks.bytes[r][j] = j % 3 == r ? 0xff : 0;
  }
  return masks;
}
constexpr PlaceMasks kPlaceMasks = MakePlaceMasks();

ZY_INLINE __m128i PlaceMask(int r, int k) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPlaceMasks.bytes[r] + 16 * k));
}

// Grey over `bytes` pixel-aligned bytes: every byte takes the mean of its pixel, whose other two
// bytes lie one and two places before or after it, by its place in the pixel.
void ReduceSpanToGray(uint8_t* out, int32_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i third = _mm_set1_epi16(21846);  // (s * 21846) >> 16 is s / 3 below 32768
  const auto block = [&](int32_t i) ZY_INLINE_LAMBDA {
    __m128i gray[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const uint8_t* p = out + i + 16 * k;
      const auto at = [p](int d) ZY_INLINE_LAMBDA {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + d));
      };
      const __m128i self = at(0);
      const __m128i before1 = at(-1);
      const __m128i first = PlaceMask(0, k);
      const __m128i middle = PlaceMask(1, k);
      const __m128i last = PlaceMask(2, k);
      const __m128i one =
          _mm_or_si128(_mm_or_si128(_mm_and_si128(first, at(2)), _mm_and_si128(middle, before1)),
                       _mm_and_si128(last, at(-2)));
      const __m128i other =
          _mm_or_si128(_mm_and_si128(last, before1), _mm_andnot_si128(last, at(1)));
      const auto sum = [&](auto unpack) ZY_INLINE_LAMBDA {
        return _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(unpack(self, zero), unpack(one, zero)),
                                             unpack(other, zero)),
                               third);
      };
      gray[k] = _mm_packus_epi16(
          sum([](__m128i a, __m128i b) ZY_INLINE_LAMBDA { return _mm_unpacklo_epi8(a, b); }),
          sum([](__m128i a, __m128i b) ZY_INLINE_LAMBDA { return _mm_unpackhi_epi8(a, b); }));
    }
    // Stored only once the block is read: its bytes are each other's neighbours.
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * k), gray[k]);
    }
  };
  // Every other block first, then the rest: a block reads a byte or two of each neighbour
  // (masked off), and reading bytes just stored would stall on them.
  const int32_t aligned = AlignedStart(out, kStep, 3);
  for (int32_t start : {aligned, aligned + kGrayBlock}) {
    for (int32_t i = start; i + kGrayBlock <= bytes; i += 2 * kGrayBlock) block(i);
  }
  // Grey pixels stay as they are, so the blocks at either end may overlap the others.
  if (aligned > 0) block(0);
  if ((bytes - aligned) % kGrayBlock != 0) block(bytes - kGrayBlock);
}

// Grey reads a byte or two beyond each block, so the span's two end pixels, whose neighbours
// may lie outside the output row, are reduced one by one.
int32_t ConvolveGraySpan(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                         int32_t first, int32_t last) {
  if (3 * (last - first) < kGrayBlock + 6) return 0;
  ConvolveLoop(plan)(plan, rows, output, first, last);
  uint8_t* out = output + 3 * static_cast<size_t>(first);
  const int32_t bytes = 3 * (last - first);
  ReduceRowToGray(out, 1);
  ReduceSpanToGray(out + 3, bytes - 6);
  ReduceRowToGray(out + bytes - 3, 1);
  return last - first;
}

}  // namespace

SpanLoop PickSpanLoopSse2(const RowPlan& plan, bool gray) {
  if (!plan.narrow) return nullptr;
  return gray ? ConvolveGraySpan : ConvolveLoop(plan);
}
