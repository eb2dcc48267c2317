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

ZY_INLINE __m256i LoadLane(const uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

ZY_INLINE void Store(uint8_t* bytes, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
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

  // Output bytes i to i + 31; with `lead`, also the bytes tap 0 read for them.
  ZY_INLINE __m256i Step(size_t i, __m256i* lead = nullptr) const {
    __m256i low = Biased || N == 0 ? bias_ : _mm256_setzero_si256();
    __m256i high = low;
#pragma GCC unroll 8
    for (int q = 0; q < kPairs; ++q) {
      const __m256i a = Load(first_[q] + i);
      const __m256i b = Load(second_[q] + i);
      if (q == 0 && lead != nullptr) *lead = a;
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

// Grey off: one register of output a step, four to an iteration.
template <int N, bool Biased>
int32_t ConvolveTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                     int32_t first, int32_t last) {
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStep) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  // Every step computes from the rows afresh, so steps may overlap.
  ForEachStep<4>(out, bytes, kStep, kStep, 1,
                 [&](int32_t i) ZY_INLINE_LAMBDA { Store(out + i, taps.Step(i)); });
  return last - first;
}

// The loop that also carries the current row over the previous one, tap 0 being on it: the
// bytes tap 0 loads for a step are stored over the previous row one step later, once the next
// step has loaded, since no step after the next reads them there (taps shift by 3 bytes at
// most). The steps that overlap others go first, before anything is carried, and the bytes
// the steps leave are copied at the end.
template <int N, bool Biased>
int32_t ConvolveCarryingTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                             int32_t first, int32_t last, uint8_t* previous, int32_t count) {
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStep) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  const auto step = [&](int32_t i) ZY_INLINE_LAMBDA { Store(out + i, taps.Step(i)); };
  step(bytes - kStep);
  int32_t i = AlignedStart(out, kStep, 1);
  if (i > 0) step(0);
  // Where in the rows tap 0 reads span byte 0 (a tap reading before the row's first pixel
  // would have made that pixel an edge, outside the span).
  const size_t carried = begin + plan.shifts[0];
  uint8_t* to = previous + carried;
  const int32_t start = i;
  __m256i pending = _mm256_setzero_si256();
  const auto carryingStep = [&]() ZY_INLINE_LAMBDA {
    __m256i lead = pending;
    Store(out + i, taps.Step(i, &lead));
    Store(to + i - kStep, pending);
    pending = lead;
    i += kStep;
  };
  if (i + kStep <= bytes) {
    Store(out + i, taps.Step(i, &pending));
    i += kStep;
    while (i + 4 * kStep <= bytes) {
      carryingStep();
      carryingStep();
      carryingStep();
      carryingStep();
    }
    while (i + kStep <= bytes) carryingStep();
    Store(to + i - kStep, pending);
  }
  std::memcpy(previous, rows[1], carried + start);
  std::memcpy(to + i, rows[1] + carried + i, 3 * static_cast<size_t>(count) - carried - i);
  return last - first;
}

// The grey pass, in place: 8 pixels a step. Each 128-bit lane takes 4 pixels, as byte shuffles
// do not cross lanes; each pixel is spread to 4 bytes and summed by multiply-adds, the last of
// which also multiplies by 21846: for every sum s of three bytes (0 to 765) the upper half of
// s * 21846 is s / 3. Each lane's 12 bytes of grey are stored on their own, the 4 bytes past
// them overwritten by the next store; so each step's pixels are loaded before the step before
// stores, and the last step stores its 24 bytes exactly.
int32_t ReduceRowToGrayAvx2(uint8_t* row, int32_t count) {
  constexpr int32_t kStepBytes = 24;
  constexpr int32_t kReach = kStepBytes + 4;  // bytes a step reads
  const int32_t bytes = 3 * count;
  if (bytes < kReach) return 0;
  const __m256i spread = Repeat(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i spreadBack = Repeat(2, 2, 2, 6, 6, 6, 10, 10, 10, 14, 14, 14, -1, -1, -1, -1);
  const __m256i bytesOne = _mm256_set1_epi8(1);
  const __m256i third = _mm256_set1_epi16(21846);
  const auto load = [row](int32_t i) ZY_INLINE_LAMBDA {
    return _mm256_blend_epi32(LoadLane(row + i), LoadLane(row + i + 12), 0xf0);
  };
  const auto reduce = [&](__m256i pixels) ZY_INLINE_LAMBDA {
    const __m256i sums = _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, spread), bytesOne);
    return _mm256_shuffle_epi8(_mm256_madd_epi16(sums, third), spreadBack);
  };
  const auto storeLow = [row](int32_t i, __m256i gray) ZY_INLINE_LAMBDA {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm256_castsi256_si128(gray));
    return _mm256_extracti128_si256(gray, 1);
  };
  int32_t i = 0;
  __m256i pixels = load(0);
  const auto step = [&]() ZY_INLINE_LAMBDA {
    const __m256i next = load(i + kStepBytes);
    const __m128i high = storeLow(i, reduce(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 12), high);
    pixels = next;
    i += kStepBytes;
  };
  // Written out four times: the pragma that unrolls the other loops leaves this one at -O2.
  while (i + 4 * kStepBytes + kReach <= bytes) {
    step();
    step();
    step();
    step();
  }
  while (i + kStepBytes + kReach <= bytes) step();
  const __m128i high = storeLow(i, reduce(pixels));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i + 12), high);
  const int32_t last = _mm_extract_epi32(high, 2);
  std::memcpy(row + i + 20, &last, 4);
  return (i + kStepBytes) / 3;
}

template <bool Biased>
constexpr auto kConvolveTaps = TapTable<SpanLoop>([](auto taps) {
  return &ConvolveTaps<decltype(taps)::value, Biased>;
});

template <bool Biased>
constexpr auto kConvolveCarryingTaps = TapTable<CarryingSpanLoop>([](auto taps) {
  return &ConvolveCarryingTaps<decltype(taps)::value, Biased>;
});

}  // namespace

SpanLoop PickSpanLoopAvx2(const RowPlan& plan) {
  if (!plan.pairsNarrow) return nullptr;
  return (plan.offset != 127 ? kConvolveTaps<true> : kConvolveTaps<false>)[plan.tapCount];
}

CarryingSpanLoop PickCarryingSpanLoopAvx2(const RowPlan& plan) {
  if (!plan.pairsNarrow || !plan.readsPrevious || plan.rows[0] != 1) return nullptr;
  return (plan.offset != 127 ? kConvolveCarryingTaps<true>
                             : kConvolveCarryingTaps<false>)[plan.tapCount];
}

GrayPass PickGrayPassAvx2() {
  return ReduceRowToGrayAvx2;
}
