// The wide vector loops: AVX2, built for that instruction set alone and run only when the
// processor has it: the paired-tap loops (paired_taps.h) 32 bytes a step, and a grey pass.
#include <immintrin.h>

#include <cstring>

#include "filter/paired_taps.h"
#include "filter/row_plan.h"
#include "filter/span_steps.h"

namespace {

ZY_INLINE __m256i LoadLane(const uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// The paired-tap loops' registers.
struct Avx2 {
  using Reg = __m256i;
  static constexpr int32_t kBytes = 32;
  // Loads are what the loop runs short of: each tap's bytes are loaded once and kept in a
  // register, rather than folded into both unpacks as two loads.
  static ZY_INLINE Reg Load(const uint8_t* bytes) {
    Reg v = _mm256_loadu_si256(reinterpret_cast<const Reg*>(bytes));
    __asm__("" : "+x"(v));
    return v;
  }
  static ZY_INLINE void Store(uint8_t* bytes, Reg value) {
    _mm256_storeu_si256(reinterpret_cast<Reg*>(bytes), value);
  }
  static ZY_INLINE Reg Zero() { return _mm256_setzero_si256(); }
  static ZY_INLINE Reg Set1Words(int16_t value) { return _mm256_set1_epi16(value); }
  static ZY_INLINE Reg Set1Bytes(char value) { return _mm256_set1_epi8(value); }
  static ZY_INLINE Reg UnpackLowBytes(Reg a, Reg b) { return _mm256_unpacklo_epi8(a, b); }
  static ZY_INLINE Reg UnpackHighBytes(Reg a, Reg b) { return _mm256_unpackhi_epi8(a, b); }
  static ZY_INLINE Reg MultiplyAddBytes(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
  static ZY_INLINE Reg AddWords(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  static ZY_INLINE Reg PackSignedWords(Reg a, Reg b) { return _mm256_packs_epi16(a, b); }
  static ZY_INLINE Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
};

ZY_INLINE __m256i Repeat(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7,
                         char b8, char b9, char b10, char b11, char b12, char b13, char b14,
                         char b15) {
  return _mm256_broadcastsi128_si256(
      _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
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
  __m256i pixels = load(0);
  const int32_t i = ForEachStepButLast(bytes, kStepBytes, kReach, [&](int32_t at) ZY_INLINE_LAMBDA {
    const __m256i next = load(at + kStepBytes);
    const __m128i high = storeLow(at, reduce(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at + 12), high);
    pixels = next;
  });
  const __m128i high = storeLow(i, reduce(pixels));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i + 12), high);
  const int32_t last = _mm_extract_epi32(high, 2);
  std::memcpy(row + i + 20, &last, 4);
  return (i + kStepBytes) / 3;
}

}  // namespace

PairedLoops PickPairedLoopsAvx2(const RowPlan& plan) {
  return PickPairedLoops<Avx2>(plan, ReduceRowToGrayAvx2);
}
