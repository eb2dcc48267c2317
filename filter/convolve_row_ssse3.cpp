// The narrow multiply-add loops: SSSE3, built for that instruction set alone and run only when
// the processor has it (every x86-64 processor of the last fifteen years or so, AVX2 or not):
// the paired-tap loops (paired_taps.h) 16 bytes a step, and a grey pass.
#include <tmmintrin.h>

#include <cstring>

#include "filter/paired_taps.h"
#include "filter/row_plan.h"
#include "filter/span_steps.h"

namespace {

// The paired-tap loops' registers.
struct Ssse3 {
  using Reg = __m128i;
  static constexpr int32_t kBytes = 16;
  // Each tap's bytes loaded once and kept in a register, as the AVX2 loops do.
  static ZY_INLINE Reg Load(const uint8_t* bytes) {
    Reg v = _mm_loadu_si128(reinterpret_cast<const Reg*>(bytes));
    __asm__("" : "+x"(v));
    return v;
  }
  static ZY_INLINE void Store(uint8_t* bytes, Reg value) {
    _mm_storeu_si128(reinterpret_cast<Reg*>(bytes), value);
  }
  static ZY_INLINE Reg Zero() { return _mm_setzero_si128(); }
  static ZY_INLINE Reg Set1Words(int16_t value) { return _mm_set1_epi16(value); }
  static ZY_INLINE Reg Set1Bytes(char value) { return _mm_set1_epi8(value); }
  static ZY_INLINE Reg UnpackLowBytes(Reg a, Reg b) { return _mm_unpacklo_epi8(a, b); }
  static ZY_INLINE Reg UnpackHighBytes(Reg a, Reg b) { return _mm_unpackhi_epi8(a, b); }
  static ZY_INLINE Reg MultiplyAddBytes(Reg a, Reg b) { return _mm_maddubs_epi16(a, b); }
  static ZY_INLINE Reg AddWords(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  static ZY_INLINE Reg PackSignedWords(Reg a, Reg b) { return _mm_packs_epi16(a, b); }
  static ZY_INLINE Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
};

// The grey pass, in place: 4 pixels a step, spread to 4 bytes each by a byte shuffle and
// summed by two multiply-adds, the second of which also multiplies by 21846: for every sum s
// of three bytes (0 to 765) the upper half of s * 21846 is s / 3. A step stores its 12 bytes
// of grey and 4 bytes past them, which the next step overwrites; so each step's pixels are
// loaded before the step before stores, and the last step stores its 12 bytes exactly.
int32_t ReduceRowToGraySsse3(uint8_t* row, int32_t count) {
  constexpr int32_t kStepBytes = 12;
  constexpr int32_t kReach = 16;  // bytes a step reads
  const int32_t bytes = 3 * count;
  if (bytes < kReach) return 0;
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i spreadBack =
      _mm_setr_epi8(2, 2, 2, 6, 6, 6, 10, 10, 10, 14, 14, 14, -1, -1, -1, -1);
  const __m128i bytesOne = _mm_set1_epi8(1);
  const __m128i third = _mm_set1_epi16(21846);
  const auto load = [row](int32_t i) ZY_INLINE_LAMBDA {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
  };
  const auto reduce = [&](__m128i pixels) ZY_INLINE_LAMBDA {
    const __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(pixels, spread), bytesOne);
    return _mm_shuffle_epi8(_mm_madd_epi16(sums, third), spreadBack);
  };
  __m128i pixels = load(0);
  const int32_t i = ForEachStepButLast(bytes, kStepBytes, kReach, [&](int32_t at) ZY_INLINE_LAMBDA {
    const __m128i next = load(at + kStepBytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at), reduce(pixels));
    pixels = next;
  });
  const __m128i gray = reduce(pixels);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), gray);
  const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(gray, 8));
  std::memcpy(row + i + 8, &last, 4);
  return (i + kStepBytes) / 3;
}

}  // namespace

PairedLoops PickPairedLoopsSsse3(const RowPlan& plan) {
  return PickPairedLoops<Ssse3>(plan, ReduceRowToGraySsse3);
}
