// How the vector loops walk a span. Included by each instruction-set file and kept inside an
// unnamed namespace, so every file compiles its own copy for its own instruction set and no
// copy can stand in for another at link time.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

// Inlined at every optimisation level: the loops' speed must not hang on the compiler's mood.
#define ZY_INLINE __attribute__((always_inline)) inline
#define ZY_INLINE_LAMBDA __attribute__((always_inline))

namespace {

// The first offset from `output` that is a whole number of `multiple` bytes and falls on an
// `alignment`-byte boundary (a power of two coprime to `multiple`).
ZY_INLINE int32_t AlignedStart(const uint8_t* output, int32_t alignment, int32_t multiple) {
  int32_t start = static_cast<int32_t>(-reinterpret_cast<uintptr_t>(output) & (alignment - 1));
  while (start % multiple != 0) start += alignment;
  return start;
}

// Calls step(i) at offsets, whole numbers of `multiple`, whose steps of `stepBytes` cover
// [0, bytes), bytes being at least one step. Stores are aligned from the first step that can
// be and one step covers the bytes before it; the last step overlaps the one before rather
// than leave a tail. So a step must give the same bytes when it is repeated over its own or
// an earlier step's output. The aligned steps go `Unroll` at a time, written out whatever the
// optimisation level.
template <int Unroll, typename Step>
ZY_INLINE void ForEachStep(const uint8_t* out, int32_t bytes, int32_t stepBytes, int32_t alignment,
                           int32_t multiple, Step step) {
  int32_t i = AlignedStart(out, alignment, multiple);
  if (i > 0) step(0);
  for (; i + Unroll * stepBytes <= bytes; i += Unroll * stepBytes) {
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) step(i + u * stepBytes);
  }
  for (; i + stepBytes <= bytes; i += stepBytes) step(i);
  if (i < bytes) step(bytes - stepBytes);
}

// Calls step(i) at i = 0, stepBytes, 2 * stepBytes, ... as long as the step after it, which
// reads `reach` bytes from its own i, lies inside [0, bytes), and returns the i of that last
// step, which the caller makes itself. Written out four times: the pragma that unrolls the
// other loops leaves this one rolled at -O2.
template <typename Step>
ZY_INLINE int32_t ForEachStepButLast(int32_t bytes, int32_t stepBytes, int32_t reach, Step step) {
  int32_t i = 0;
  for (; i + 4 * stepBytes + reach <= bytes; i += 4 * stepBytes) {
    step(i);
    step(i + stepBytes);
    step(i + 2 * stepBytes);
    step(i + 3 * stepBytes);
  }
  for (; i + stepBytes + reach <= bytes; i += stepBytes) step(i);
  return i;
}

template <typename Loop, typename Make, size_t... N>
constexpr std::array<Loop, sizeof...(N)> MakeTapTable(Make make, std::index_sequence<N...>) {
  return {make(std::integral_constant<int, static_cast<int>(N)>())...};
}

// The loops for 0 to 9 taps, indexed by tap count: make(std::integral_constant<int, N>()) is
// the loop for N taps.
template <typename Loop, typename Make>
constexpr std::array<Loop, 10> TapTable(Make make) {
  return MakeTapTable<Loop>(make, std::make_index_sequence<10>());
}

}  // namespace
