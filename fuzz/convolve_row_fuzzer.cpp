// ConvolveRow and the filter run's row step, on every vector engine, with any record (every
// field any 32-bit value) on rows of any small count, equal the plain engine byte for byte, in
// the output and in the padded rows ConvolveRow fills. Every buffer is a block of exactly the
// size the engine is lent, so AddressSanitizer sees any stray access.
// The row step also runs carrying the current row over the previous one, and must leave the
// current row there. Input: the record's 64 bytes (missing ones zero), a byte for the count,
// then the source rows' bytes (repeated as needed to fill them).
#include <cstring>
#include <memory>
#include <vector>

#include "filter/convolve_row.h"
#include "filter/row_engine.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int32_t kMaxCount = 100;

using Block = std::unique_ptr<uint8_t[]>;

struct Buffers {
  explicit Buffers(int32_t count)
      : rowBytes(3 * static_cast<size_t>(count)), paddedBytes(rowBytes + 6) {
    // The same fill in both sets, so a byte either engine leaves unwritten compares equal.
    for (Block& padded : padded) padded.reset(Filled(paddedBytes));
    output.reset(Filled(rowBytes));
  }
  static uint8_t* Filled(size_t bytes) {
    uint8_t* block = new uint8_t[bytes];
    std::memset(block, 0xee, bytes);
    return block;
  }
  size_t rowBytes;
  size_t paddedBytes;
  Block padded[3];
  Block output;
};

void Run(decltype(&ConvolveRow) engine, const Block (&source)[3], Buffers& buffers, int32_t count,
         const FilterSettings& settings) {
  engine(buffers.output.get(), source[0].get(), source[1].get(), source[2].get(),
         buffers.padded[0].get(), buffers.padded[1].get(), buffers.padded[2].get(), count,
         &settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FilterSettings settings = {};
  const size_t recordBytes = std::min(size, sizeof settings);
  std::memcpy(&settings, data, recordBytes);
  const bool hasCount = size > recordBytes;
  const int32_t count = 1 + (hasCount ? data[recordBytes] : 0) % kMaxCount;
  const uint8_t* rowData = data + recordBytes + (hasCount ? 1 : 0);
  const size_t rowDataBytes = size - recordBytes - (hasCount ? 1 : 0);

  const size_t rowBytes = 3 * static_cast<size_t>(count);
  Block source[3];
  for (int r = 0; r < 3; ++r) {
    source[r].reset(new uint8_t[rowBytes]);
    for (size_t i = 0; i < rowBytes; ++i) {
      const size_t at = r * rowBytes + i;
      source[r][i] = rowDataBytes == 0 ? static_cast<uint8_t>(at) : rowData[at % rowDataBytes];
    }
  }

  const FilterSettings record = settings;
  Buffers plain(count);
  Run(ConvolveRowPlain, source, plain, count, settings);
  std::vector<uint8_t> plainGray(plain.output.get(), plain.output.get() + rowBytes);
  ReduceRowToGray(plainGray.data(), count);

  // Every vector engine this processor has, through ConvolveRow and through the filter run's
  // fused row step, grey off and on.
  for (RowEngine kind : {RowEngine::Sse2, RowEngine::Ssse3, RowEngine::Avx2}) {
    if (!SetRowEngine(kind)) continue;
    const std::string where =
        std::string(RowEngineName(kind)) + ", count " + std::to_string(count) + ", ";
    Buffers engine(count);
    Run(ConvolveRow, source, engine, count, settings);
    std::string difference =
        FirstByteDifference("output", plain.output.get(), engine.output.get(), rowBytes);
    for (int r = 0; r < 3 && difference.empty(); ++r) {
      difference =
          FirstByteDifference(("padded row " + std::to_string(r)).c_str(), plain.padded[r].get(),
                              engine.padded[r].get(), plain.paddedBytes);
    }
    for (int pass = 0; pass < 4 && difference.empty(); ++pass) {
      const bool gray = pass % 2 != 0;
      const bool carry = pass >= 2;
      Buffers fused(count);
      Block previous(new uint8_t[rowBytes]);
      std::memcpy(previous.get(), source[0].get(), rowBytes);
      FilterRow(PrepareRowFilter(settings, gray), fused.output.get(), previous.get(),
                source[1].get(), source[2].get(), fused.padded[0].get(), fused.padded[1].get(),
                fused.padded[2].get(), count, carry);
      difference = FirstByteDifference(gray ? "grey row" : "row",
                                       gray ? plainGray.data() : plain.output.get(),
                                       fused.output.get(), rowBytes);
      if (difference.empty()) {
        difference = FirstByteDifference(carry ? "carried row" : "previous row",
                                         source[carry ? 1 : 0].get(), previous.get(), rowBytes);
      }
    }
    if (!difference.empty()) FuzzFailure(where + difference);
  }
  SetRowEngine(RowEngine::Best);
  if (std::memcmp(&record, &settings, sizeof record) != 0) FuzzFailure("the record changed");
  return 0;
}
