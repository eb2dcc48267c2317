// The paired-tap loops, for any register width that has a multiply-add of unsigned by signed
// bytes (SSSE3's 128 bits, AVX2's 256). Taps go two at a time: their bytes interleaved, one
// multiply-add by the pair of signed-byte coefficients gives both products, summed, in 16-bit
// lanes. The sum is formed negated, as w = (127 - offset) - products, because 127 - w clamped
// to 0..255 is the signed saturation of w to a byte with its low seven bits flipped: for the
// relief's offset of 127 no offset is added at all.
// Included, like span_steps.h, by each instruction-set file and kept inside an unnamed
// namespace. V is that file's registers: a struct of ZY_INLINE static functions over V::Reg,
// kBytes wide, named after the instructions they stand for.
#pragma once

#include <cstring>

#include "filter/row_plan.h"
#include "filter/span_steps.h"

namespace {

template <typename V, int N, bool Biased>
class PairedTaps {
 public:
  using Reg = typename V::Reg;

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
      coefficients_[q] = V::Set1Words(static_cast<int16_t>(low | high << 8));
    }
    bias_ = V::Set1Words(static_cast<int16_t>(127 - plan.offset));
  }

  // Output bytes i to i + kBytes - 1; with `lead`, also the bytes tap 0 read for them.
  ZY_INLINE Reg Step(size_t i, Reg* lead = nullptr) const {
    Reg low = Biased || N == 0 ? bias_ : V::Zero();
    Reg high = low;
#pragma GCC unroll 8
    for (int q = 0; q < kPairs; ++q) {
      const Reg a = V::Load(first_[q] + i);
      const Reg b = V::Load(second_[q] + i);
      if (q == 0 && lead != nullptr) *lead = a;
      const Reg lowPair = V::MultiplyAddBytes(V::UnpackLowBytes(a, b), coefficients_[q]);
      const Reg highPair = V::MultiplyAddBytes(V::UnpackHighBytes(a, b), coefficients_[q]);
      if (q == 0 && !Biased) {
        low = lowPair;
        high = highPair;
      } else {
        low = V::AddWords(low, lowPair);
        high = V::AddWords(high, highPair);
      }
    }
    // Unpacking and packing both work within 128-bit lanes, so the bytes come back in order.
    return V::Xor(V::PackSignedWords(low, high), V::Set1Bytes(0x7f));
  }

 private:
  static constexpr int kPairs = (N + 1) / 2;
  static constexpr int kSlots = kPairs > 0 ? kPairs : 1;
  const uint8_t* first_[kSlots];
  const uint8_t* second_[kSlots];
  Reg coefficients_[kSlots];
  Reg bias_;
};

// Grey off: one register of output a step, four to an iteration.
template <typename V, int N, bool Biased>
int32_t ConvolvePairedTaps(const RowPlan& plan, const uint8_t* const rows[3], uint8_t* output,
                           int32_t first, int32_t last) {
  constexpr int32_t kStep = V::kBytes;
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStep) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<V, N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  // Every step computes from the rows afresh, so steps may overlap.
  ForEachStep<4>(out, bytes, kStep, kStep, 1,
                 [&](int32_t i) ZY_INLINE_LAMBDA { V::Store(out + i, taps.Step(i)); });
  return last - first;
}

// The loop that also carries the current row over the previous one, tap 0 being on it: the
// bytes tap 0 loads for a step are stored over the previous row one step later, once the next
// step has loaded, since no step after the next reads them there (taps shift by 3 bytes at
// most). The steps that overlap others go first, before anything is carried, and the bytes
// the steps leave are copied at the end.
template <typename V, int N, bool Biased>
int32_t ConvolveCarryingPairedTaps(const RowPlan& plan, const uint8_t* const rows[3],
                                   uint8_t* output, int32_t first, int32_t last, uint8_t* previous,
                                   int32_t count) {
  using Reg = typename V::Reg;
  constexpr int32_t kStep = V::kBytes;
  const int32_t bytes = 3 * (last - first);
  if (bytes < kStep) return 0;
  const size_t begin = 3 * static_cast<size_t>(first);
  const PairedTaps<V, N, Biased> taps(plan, rows, begin);
  uint8_t* out = output + begin;
  const auto step = [&](int32_t i) ZY_INLINE_LAMBDA { V::Store(out + i, taps.Step(i)); };
  step(bytes - kStep);
  int32_t i = AlignedStart(out, kStep, 1);
  if (i > 0) step(0);
  // Where in the rows tap 0 reads span byte 0 (a tap reading before the row's first pixel
  // would have made that pixel an edge, outside the span).
  const size_t carried = begin + plan.shifts[0];
  uint8_t* to = previous + carried;
  const int32_t start = i;
  Reg pending = V::Zero();
  const auto carryingStep = [&]() ZY_INLINE_LAMBDA {
    Reg lead = pending;
    V::Store(out + i, taps.Step(i, &lead));
    V::Store(to + i - kStep, pending);
    pending = lead;
    i += kStep;
  };
  if (i + kStep <= bytes) {
    V::Store(out + i, taps.Step(i, &pending));
    i += kStep;
    while (i + 4 * kStep <= bytes) {
      carryingStep();
      carryingStep();
      carryingStep();
      carryingStep();
    }
    while (i + kStep <= bytes) carryingStep();
    V::Store(to + i - kStep, pending);
  }
  std::memcpy(previous, rows[1], carried + start);
  std::memcpy(to + i, rows[1] + carried + i, 3 * static_cast<size_t>(count) - carried - i);
  return last - first;
}

template <typename V, bool Biased>
constexpr auto kPairedTaps = TapTable<SpanLoop>([](auto taps) {
  return &ConvolvePairedTaps<V, decltype(taps)::value, Biased>;
});

template <typename V, bool Biased>
constexpr auto kCarryingPairedTaps = TapTable<CarryingSpanLoop>([](auto taps) {
  return &ConvolveCarryingPairedTaps<V, decltype(taps)::value, Biased>;
});

// The loops for a plan, with the instruction set's grey pass.
template <typename V>
PairedLoops PickPairedLoops(const RowPlan& plan, GrayPass grayPass) {
  PairedLoops loops = {nullptr, nullptr, grayPass};
  if (!plan.pairsNarrow) return loops;
  const bool biased = plan.offset != 127;
  loops.span = (biased ? kPairedTaps<V, true> : kPairedTaps<V, false>)[plan.tapCount];
  if (plan.readsPrevious && plan.rows[0] == 1) {
    loops.carryingSpan =
        (biased ? kCarryingPairedTaps<V, true> : kCarryingPairedTaps<V, false>)[plan.tapCount];
  }
  return loops;
}

}  // namespace
