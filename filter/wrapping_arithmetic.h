// Signed 32-bit arithmetic that wraps instead of overflowing, as every engine computes it.
#pragma once

#include <cstdint>

inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapDivide(int32_t a, int32_t b) {
  // INT32_MIN / -1 is the one quotient that leaves the range; it wraps back to INT32_MIN.
  if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
  return a / b;
}
inline uint8_t ClampToByte(int32_t value) {
  return value > 255 ? 255 : value < 0 ? 0 : static_cast<uint8_t>(value);
}
