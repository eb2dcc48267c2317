// Any bytes as a BMP, a TGA and a PNM file: each reader either refuses them with a cause or
// gives a picture within its limits, every row of it, and never crashes or reads out of bounds.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "relief/codecs/codec_openers.h"

namespace {

// Pixels a run may take on; the bound itself is what a caller passes.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 22;

using OpenReader = std::unique_ptr<RowReader> (*)(std::FILE*, const ReadLimits&, std::string*);

void ReadEveryRow(OpenReader open, std::FILE* file) {
  std::rewind(file);
  std::string error;
  std::unique_ptr<RowReader> reader = open(file, ReadLimits{kFuzzMaxPixels}, &error);
  if (!reader) {
    if (error.empty()) FuzzFailure("a refused picture came without a cause");
    return;
  }
  const ImageInfo& info = reader->Info();
  if (info.width < 1 || info.height < 1 || int64_t{info.width} * info.height > kFuzzMaxPixels) {
    FuzzFailure("opened " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " beyond the limit");
  }
  if (info.channels != 3 && info.channels != 4) FuzzFailure("channels not 3 or 4");
  // A row exactly as long as promised, so writing past it shows under the sanitizers.
  std::vector<uint8_t> row(info.RowBytes());
  for (int32_t y = 0; y < info.height; ++y) {
    if (!reader->ReadRow(row.data(), &error)) {
      if (error.empty()) FuzzFailure("a row refused without a cause");
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // fmemopen wants a writable buffer even to read.
  std::vector<uint8_t> bytes(data, data + size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) FuzzFailure("fmemopen failed");
  for (OpenReader open : {OpenBmpReader, OpenTgaReader, OpenPnmReader}) ReadEveryRow(open, file);
  std::fclose(file);
  return 0;
}
