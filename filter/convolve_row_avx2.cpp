// The wide vector loops: AVX2, built for that instruction set alone and run only when the
// processor has it. Taps go two at a time: their bytes interleaved, one multiply-add by the
// pair of signed-byte coefficients gives both products, summed, in 16-bit lanes. The sum is
// formed negated, as w = (127 - offset) - products, because 127 - w clamped to 0..255 is the
// signed saturation of w to a byte with its low seven bits flipped: for the relief's offset of
// 127 no offset is added at all.
#include <immintrin.h>

#include <cstring>

#include "filter/row_plan.h"
#include "filter/span_steps.h"

namespace {

constexpr int32_t kStep = 32;

// Loads are what the loop runs short of: each tap's bytes are loaded once and kept in a
// register, rather than folded into both unpacks as two loads.
ZY_INLINE __m256i Load(const uint8_t* bytes) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  __asm__("" : "+x"(v));
  return v;
}

template <int N, bool Biased>
class PairedTaps {
 public:
  ZY_INLINE PairedTaps(const RowPlan& plan, const uint8_t* const rows[3], size_t begin) {
#pragma GCC unroll 8
    for (int q = 0; q < kPairs; ++q) {
      // An odd tap pairs with itself under a zero coefficient.
      const int a = 2 * q;
      const int b = a + 1 < N ? a + 1 : a;
      first_[q] = rows[plan.rows[a]] + begin + plan.shifts[a];
      second_[q] = rows[plan.rows[b]] + begin + plan.shifts[b];
      const uint8_t low = static_cast<uint8_t>(-plan.coefficients[a]);
      const uint8_t high = b != a ? static_cast<uint8_t>(-plan.coefficients[b]) : 0;
      coefficients_[q] = _mm256_set1_epi16(static_cast<int16_t>(low | high << 8));
    }
    bias_ = _mm256_set1_epi16(static_cast<int16_t>(127 - plan.offset));
  }

  // Output bytes i to i + 31.
  ZY_INLINE __m256i Step(size_t i) const {
    __m256i low = Biased || N == 0 ? bias_ : _mm256_setzero_si256();
    __m256i high = low;
#pragma GCC unroll 8
    for (int q = 0; q < kPairs; ++q) {
      const __m256i a = Load(first_[q] + i);
      const __m256i b = Load(second_[q] + i);
      const __m256i lowPair = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), coefficients_[q]);
      const __m256i highPair = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), coefficients_[q]);
      if (q == 0 && !Biased) {
        low = lowPair;
        high = highPair;
      } else {
        low = _mm256_add_epi16(low, lowPair);
        high = _mm256_add_epi16(high, highPair);
      }
    }
    // Unpacking and packing both work within 128-bit lanes, so the bytes come back in order.
    return _mm256_xor_si256(_mm256_packs_epi16(low, high), _mm256_set1_epi8(0x7f));
  }

 private:
  static constexpr int kPairs = (N + 1) / 2;
  static constexpr int kSlots = kPairs > 0 ? kPairs : 1;
  const uint8_t* first_[kSlots];
  const uint8_t* second_[kSlots];
  __m256i coefficients_[kSlots];
  __m256i bias_;
};

ZY_INLINE __m256i Repeat(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                         char b8, char b9, char b10, char b11, char b12, char b13, char b14,
                         char b15) {
  return _mm256_broadcastsi128_si256(
      _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

// 32 pixels (96 bytes in c0, c1, c2) to grey. Rearranged first into two 48-byte blocks, one per
// 128-bit lane, since byte shuffles do not cross lanes; then each pixel is spread to 4 bytes
// and summed by multiply-adds, the last of which also multiplies by 21846: for every sum s of
// three bytes (0 to 765) the upper half of s * 21846 is s / 3. The halves of two registers
// are interleaved rather than packed, as shuffles are what the loop runs short of, and spread
// back to three bytes each.
ZY_INLINE void ReduceToGray(__m256i& c0, __m256i& c1, __m256i& c2) {
  const __m256i x0 = _mm256_permute2x128_si256(c0, c1, 0x30);
  const __m256i x1 = _mm256_permute2x128_si256(c0, c2, 0x21);
  const __m256i x2 = _mm256_permute2x128_si256(c1, c2, 0x30);
  const __m256i spread = Repeat(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i spreadLast = Repeat(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i bytesOne = _mm256_set1_epi8(1);
  const __m256i third = _mm256_set1_epi16(21846);
  // Pixel j of a lane (0 to 3) has s / 3 in the upper half of 32-bit element j.
  const auto thirds = [&](__m256i spreadPixels) ZY_INLINE_LAMBDA {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(spreadPixels, bytesOne), third);
  };
  const __m256i s0 = thirds(_mm256_shuffle_epi8(x0, spread));
  const __m256i s1 = thirds(_mm256_shuffle_epi8(_mm256_alignr_epi8(x1, x0, 12), spread));
  const __m256i s2 = thirds(_mm256_shuffle_epi8(_mm256_alignr_epi8(x2, x1, 8), spread));
  const __m256i s3 = thirds(_mm256_shuffle_epi8(x2, spreadLast));
  // Per lane, byte 2j is pixel j of s0, 2j + 1 of s1, 8 + 2j of s2 and 9 + 2j of s3: the
  // lane's pixels 0 to 15 lie at bytes 0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15.
  const __m256i gray = _mm256_packus_epi16(_mm256_blend_epi16(_mm256_srli_epi32(s0, 16), s1, 0xaa),
                                           _mm256_blend_epi16(_mm256_srli_epi32(s2, 16), s3, 0xaa));
  const __m256i y0 =
      _mm256_shuffle_epi8(gray, Repeat(0, 0, 0, 2, 2, 2, 4, 4, 4, 6, 6, 6, 1, 1, 1, 3));
  const __m256i y1 =
      _mm256_shuffle_epi8(gray, Repeat(3, 3, 5, 5, 5, 7, 7, 7, 8, 8, 8, 10, 10, 10, 12, 12));
  const __m256i y2 = _mm256_shuffle_epi8(
      gray, Repeat(12, 14, 14, 14, 9, 9, 9, 11, 11, 11, 13, 13, 13, 15, 15, 15));
  c0 = _mm256_permute2x128_si256(y0, y1, 0x20);
  c1 = _mm256_permute2x128_si256(y2, y0, 0x30);
  c2 = _mm256_permute2x128_si256(y1, y2, 0x31);
}

// Output bytes [i, i + 32) of a span, or with grey [i, i + 96): 32 whole pixels.
template <int N, bool Biased, bool Gray>
ZY_INLINE void ConvolveStep(const PairedTaps<N, Biased>& taps, uint8_t* out, int32_t i) {
  const auto store = [out](int32_t at, __m256i value) ZY_INLINE_LAMBDA {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), value);
  };
  if constexpr (Gray) {
    __m256i c0 = taps.Step(i);
    __m256i c1 = taps.Step(i + kStep);
    __m256i c2 = taps.Step(i + 2 * kStep);
    ReduceToGray(c0, c1, c2);
    store(i, c0);
    store(i + kStep, c1);
    store(i + 2 * kStep, c2);
  } else {
    store(i, taps.Step(i));
  }
}

// Grey off: one register of output a step, four to an iteration. Grey on: three, 32 whole
// pixels.
template <int N, bool Biased, bool Gray>
int32_t ConvolveTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                     int32_t first, int32_t last) {
  constexpr int32_t kStepBytes = Gray ? 3 * kStep : kStep;
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStepBytes) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  // Every step computes from the rows afresh, so steps may overlap.
  ForEachStep<Gray ? 1 : 4>(out, bytes, kStepBytes, kStep, Gray ? 3 : 1,
                            [&](int32_t i)
                                ZY_INLINE_LAMBDA { ConvolveStep<N, Biased, Gray>(taps, out, i); });
  return last - first;
}

// The loop that also carries the current row over the previous one. Steps go in groups, and
// after each group the stretch of the previous row that no later step reads is overwritten,
// a group's length at a time on 32-byte boundaries of the previous row: the stores may not
// reach bytes a later load reads, nor split cache lines. The steps that overlap others go
// first, before anything is carried, and the bytes the groups leave are copied at the end.
template <int N, bool Biased, bool Gray>
int32_t ConvolveCarryingTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last, uint8_t* previous, int32_t count) {
  constexpr int32_t kStepBytes = Gray ? 3 * kStep : kStep;
  constexpr int32_t kGroup = Gray ? 1 : 4;
  constexpr int32_t kGroupBytes = kGroup * kStepBytes;
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStepBytes) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  const auto step = [&](int32_t i)
                        ZY_INLINE_LAMBDA { ConvolveStep<N, Biased, Gray>(taps, out, i); };
  step(bytes - kStepBytes);
  int32_t i = AlignedStart(out, kStep, Gray ? 3 : 1);
  if (i > 0) step(0);
  // Once the group at i is done, the previous row is read from begin + i + kGroupBytes +
  // previousShift on. The first chunk ends there or before it, on a boundary.
  const intptr_t unread = static_cast<intptr_t>(begin) + i + kGroupBytes + plan.previousShift;
  intptr_t chunk =
      unread - ((reinterpret_cast<uintptr_t>(previous) + unread) & (kStep - 1)) - kGroupBytes;
  intptr_t copiedBegin = -1;
  intptr_t copiedEnd = 0;
  const uint8_t* current = rows[1];
  for (; i + kGroupBytes <= bytes; i += kGroupBytes, chunk += kGroupBytes) {
#pragma GCC unroll 4
    for (int32_t u = 0; u < kGroup; ++u) step(i + u * kStepBytes);
    // Only the first chunk can start before the row.
    if (chunk < 0) continue;
#pragma GCC unroll 4
    for (int32_t k = 0; k < kGroupBytes; k += kStep) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(previous + chunk + k),
                         Load(current + chunk + k));
    }
    if (copiedBegin < 0) copiedBegin = chunk;
    copiedEnd = chunk + kGroupBytes;
  }
  for (; i + kStepBytes <= bytes; i += kStepBytes) step(i);
  const size_t rowBytes = 3 * static_cast<size_t>(count);
  if (copiedBegin < 0) {
    std::memcpy(previous, current, rowBytes);
  } else {
    std::memcpy(previous, current, static_cast<size_t>(copiedBegin));
    std::memcpy(previous + copiedEnd, current + copiedEnd, rowBytes - copiedEnd);
  }
  return last - first;
}

template <bool Biased, bool Gray>
constexpr auto kConvolveTaps = TapTable<SpanLoop>([](auto taps) {
  return &ConvolveTaps<decltype(taps)::value, Biased, Gray>;
});

template <bool Biased, bool Gray>
constexpr auto kConvolveCarryingTaps = TapTable<CarryingSpanLoop>([](auto taps) {
  return &ConvolveCarryingTaps<decltype(taps)::value, Biased, Gray>;
});

}  // namespace

SpanLoop PickSpanLoopAvx2(const RowPlan& plan, bool gray) {
  if (!plan.pairsNarrow) return nullptr;
  const bool biased = plan.offset != 127;
  if (gray) return (biased ? kConvolveTaps<true, true> : kConvolveTaps<false, true>)[plan.tapCount];
  return (biased ? kConvolveTaps<true, false> : kConvolveTaps<false, false>)[plan.tapCount];
}

CarryingSpanLoop PickCarryingSpanLoopAvx2(const RowPlan& plan, bool gray) {
  if (!plan.pairsNarrow || !plan.readsPrevious) return nullptr;
  const bool biased = plan.offset != 127;
  if (gray) {
    return (biased ? kConvolveCarryingTaps<true, true>
                   : kConvolveCarryingTaps<false, true>)[plan.tapCount];
  }
  return (biased ? kConvolveCarryingTaps<true, false>
                 : kConvolveCarryingTaps<false, false>)[plan.tapCount];
}
