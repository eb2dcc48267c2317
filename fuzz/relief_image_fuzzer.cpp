// Any bytes as a picture file for the relief tool's readers: each refuses them with a cause or
// gives rows of a picture within the limits, every byte of them readable, and never crashes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "relief/codecs/image_codec.h"

// A limit that keeps each run small; the limit itself is a parameter of the readers.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen takes no empty buffer.
  std::FILE* file =
      size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) FuzzFailure("cannot open the input as a stream");
  ReadLimits limits;
  limits.maxPixels = kFuzzMaxPixels;
  // Half the inputs on two threads, which TIFF's compressed strips and JPEG's restart
  // intervals are decoded on apart.
  limits.threads = size % 2 == 0 ? 1 : 2;
  std::string error;
  std::unique_ptr<RowReader> reader = OpenRowReader(file, limits, &error);
  if (!reader) {
    if (error.empty()) FuzzFailure("a refused picture came without a cause");
    std::fclose(file);
    return 0;
  }
  const ImageInfo info = reader->Info();
  if (info.width < 1 || info.height < 1 || info.width > kFuzzMaxPixels / info.height) {
    FuzzFailure("opened " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " beyond the limit");
  }
  if (info.channels != 3 && info.channels != 4) FuzzFailure("channels not 3 or 4");
  if (info.orientation < 1 || info.orientation > 8) FuzzFailure("orientation not 1 to 8");
  // Touch every byte, so a row shorter than its stated size shows under the sanitizers.
  static volatile uint8_t sink;
  std::vector<uint8_t> row(info.RowBytes());
  for (int32_t y = 0; y < info.height; ++y) {
    if (!reader->ReadRow(row.data(), &error)) {
      if (error.empty()) FuzzFailure("a refused row came without a cause");
      break;
    }
    for (const uint8_t byte : row) sink = sink ^ byte;
  }
  reader.reset();
  std::fclose(file);
  return 0;
}
