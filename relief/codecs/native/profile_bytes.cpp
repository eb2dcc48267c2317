/*
 * Saves a profile in two passes, one for its size and one for its bytes, then patches the header
 * in place. An empty vector means failure.
 */
#include "relief/codecs/native/profile_bytes.h"

#include <lcms2.h>

namespace {

// The header's creation date and time: six big-endian 16-bit numbers from byte 24.
constexpr size_t kDateAt = 24;
constexpr uint16_t kFixedDate[6] = {2026, 1, 1, 0, 0, 0};

}  // namespace

std::vector<uint8_t> ProfileBytes(void* profile) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size < kDateAt + 12) {
    return bytes;
  }
  bytes.resize(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  for (size_t i = 0; i < 6; ++i) {
    // The high byte goes first: 2026 is 0x07EA, so byte 24 becomes 07 and byte 25 EA.
    bytes[kDateAt + 2 * i] = static_cast<uint8_t>(kFixedDate[i] >> 8);
    bytes[kDateAt + 2 * i + 1] = static_cast<uint8_t>(kFixedDate[i]);
  }
  return bytes;
}
