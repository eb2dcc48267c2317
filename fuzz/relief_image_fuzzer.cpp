// Any bytes as a picture file for the relief tool: decoding either refuses them with a reason
// or gives a picture within the size checks, every pixel of it readable, and never crashes.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "relief/image_files.h"

// The size checks at a bound that keeps each run small; the bound itself is a parameter.
constexpr int64_t kFuzzMaxBytes = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<Picture> picture = DecodeImage(data, size, &error, kFuzzMaxBytes);
  if (!picture) {
    if (error.empty()) FuzzFailure("a refused picture came without a reason");
    return 0;
  }
  if (picture->width < 1 || picture->height < 1 || picture->width > kMaxImageSide ||
      picture->height > kMaxImageSide ||
      static_cast<int64_t>(picture->ByteCount()) > kFuzzMaxBytes) {
    FuzzFailure("decoded " + std::to_string(picture->width) + "x" +
                std::to_string(picture->height) + " beyond the size checks");
  }
  if (picture->channels != 3 && picture->channels != 4) FuzzFailure("channels not 3 or 4");
  // Touch every byte, so a buffer shorter than its stated size shows under the sanitizers.
  static volatile uint8_t sink;
  const uint8_t* pixels = picture->pixels.get();
  for (size_t i = 0; i < picture->ByteCount(); ++i) sink = sink ^ pixels[i];
  return 0;
}
