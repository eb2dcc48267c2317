#include "filter/convolve_row.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "filter/row_engine.h"
#include "tests/support/reference_relief.h"

namespace {

using Row = std::vector<uint8_t>;
using Engine = decltype(&ConvolveRow);

FilterSettings Identity() {
  FilterSettings settings = {};
  settings.kernel[4] = 1;
  settings.divisor = 1;
  settings.applyByte0 = settings.applyByte1 = settings.applyByte2 = 1;
  return settings;
}

// Three rows whose pixels and channel bytes all differ, so shifts and swaps show.
struct Rows {
  explicit Rows(int32_t count) : count(count) {
    for (int r = 0; r < 3; ++r) {
      source[r].resize(3 * count);
      for (int32_t i = 0; i < 3 * count; ++i) source[r][i] = static_cast<uint8_t>(1 + r * 80 + i);
      padded[r].assign(3 * count + 6, 0xee);
    }
    output.assign(3 * count, 0xee);
  }
  Row Run(const FilterSettings& settings, Engine engine = ConvolveRow) {
    engine(output.data(), source[0].data(), source[1].data(), source[2].data(), padded[0].data(),
           padded[1].data(), padded[2].data(), count, &settings);
    return output;
  }
  int32_t count;
  Row source[3];
  Row padded[3];
  Row output;
};

TEST(ConvolveRowTest, PadsEachRowByReplicatingItsEdgePixels) {
  Rows rows(4);
  rows.Run(Identity());
  for (int r = 0; r < 3; ++r) {
    const Row& source = rows.source[r];
    Row expected(source.begin(), source.begin() + 3);
    expected.insert(expected.end(), source.begin(), source.end());
    expected.insert(expected.end(), source.end() - 3, source.end());
    EXPECT_EQ(rows.padded[r], expected) << "row " << r;
  }
}

// A lone coefficient of 1 at each kernel position picks that neighbour: kernel[3 * col + row].
TEST(ConvolveRowTest, EachKernelPositionReadsItsNeighbour) {
  for (int32_t count : {1, 5}) {
    for (int position = 0; position < 9; ++position) {
      SCOPED_TRACE("count " + std::to_string(count) + " position " + std::to_string(position));
      FilterSettings settings = Identity();
      settings.kernel[4] = 0;
      settings.kernel[position] = 1;
      Rows rows(count);
      const Row output = rows.Run(settings);
      const int col = position / 3;
      const int row = position % 3;
      for (int32_t x = 0; x < count; ++x) {
        const int32_t from = std::clamp(x + col - 1, 0, count - 1);
        for (int b = 0; b < 3; ++b) {
          ASSERT_EQ(output[3 * x + b], rows.source[row][3 * from + b]) << "x " << x << " b " << b;
        }
      }
    }
  }
}

struct PixelCase {
  const char* name;
  int32_t centre;  // kernel[4]
  int32_t divisor;
  int32_t offset;
  uint8_t pixel[3];
  uint8_t expected[3];
};

TEST(ConvolveRowTest, DivisionOffsetAndClampPerChannel) {
  const PixelCase cases[] = {
      {"identity", 1, 1, 0, {10, 20, 30}, {10, 20, 30}},
      {"negative sums truncate toward zero", -7, 2, 10, {1, 2, 0}, {7, 3, 10}},
      {"divisor 0 leaves sums undivided", 3, 0, 0, {10, 20, 90}, {30, 60, 255}},
      {"above 255 and below 0 in one pixel", 1, 1, -100, {250, 50, 255}, {150, 0, 155}},
      {"division before offset", 1, 4, 100, {7, 8, 255}, {101, 102, 163}},
      {"divisor -1", 1, -1, 255, {0, 5, 255}, {255, 250, 0}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    FilterSettings settings = Identity();
    settings.kernel[4] = c.centre;
    settings.divisor = c.divisor;
    settings.offset = c.offset;
    Rows rows(1);
    std::copy(c.pixel, c.pixel + 3, rows.source[1].begin());
    const Row output = rows.Run(settings);
    EXPECT_EQ(output, Row(c.expected, c.expected + 3));
  }
}

TEST(ConvolveRowTest, SwitchesKeepSourceBytesFromByteTwoDown) {
  FilterSettings settings = Identity();
  settings.offset = 100;
  Rows rows(3);
  const Row& current = rows.source[1];
  for (int mask = 0; mask < 8; ++mask) {
    settings.applyByte2 = mask & 4;
    settings.applyByte1 = mask & 2;
    settings.applyByte0 = mask & 1;
    const Row output = rows.Run(settings);
    for (int32_t x = 0; x < 3; ++x) {
      for (int b = 0; b < 3; ++b) {
        const bool applied = (mask >> b) & 1;
        const int filtered = std::min(255, current[3 * x + b] + 100);
        EXPECT_EQ(output[3 * x + b], applied ? filtered : current[3 * x + b])
            << "mask " << mask << " x " << x << " b " << b;
      }
    }
  }
}

// Sums that leave 32 bits wrap instead of trapping (the sanitizer build checks there is no UB).
TEST(ConvolveRowTest, ExtremeRecordsWrap) {
  FilterSettings settings = Identity();
  for (int32_t& k : settings.kernel) k = INT32_MAX;
  settings.divisor = -1;
  settings.offset = INT32_MIN;
  Rows rows(2);
  rows.Run(settings);
  settings.kernel[4] = INT32_MIN;
  for (int i = 0; i < 9; ++i) {
    if (i != 4) settings.kernel[i] = 0;
  }
  settings.offset = 0;
  std::fill(rows.source[1].begin(), rows.source[1].end(), 1);
  // INT32_MIN / -1 wraps to INT32_MIN, which clamps to 0.
  EXPECT_EQ(rows.Run(settings), Row(6, 0));
}

// Records that take every path: the vector loops' case, either side of its bound, and the
// general path's (any value, a divisor of -1, switches off).
struct RecordKind {
  const char* name;
  FilterSettings (*make)(std::mt19937& random, int32_t count);
  bool extremeBytes;  // rows of 0 and 255 only, so the largest sums occur
};

FilterSettings WithSwitchesOn(FilterSettings settings) {
  settings.applyByte0 = settings.applyByte1 = settings.applyByte2 = 1;
  return settings;
}

int32_t Between(std::mt19937& random, int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random);
}

// A sparse kernel and the offset that brings its largest (or smallest) sum `past` beyond the
// edge of 16-bit lanes: 0 puts it on the edge.
FilterSettings AtLaneEdge(std::mt19937& random, int32_t past) {
  FilterSettings settings = {};
  int32_t positive = 0;
  int32_t negative = 0;
  for (int32_t& k : settings.kernel) {
    k = Between(random, 0, 1) == 0 ? 0 : Between(random, -20, 20);
    (k < 0 ? negative : positive) += k;
  }
  settings.offset = Between(random, 0, 1) == 0 ? INT16_MAX + past - 255 * positive
                                               : INT16_MIN - past - 255 * negative;
  settings.divisor = Between(random, 0, 1);
  return WithSwitchesOn(settings);
}

const RecordKind kRecordKinds[] = {
    {"relief",
     [](std::mt19937&, int32_t count) {
       FilterSettings settings = {};
       const int32_t relief[2][9] = {{0, 0, 0, 0, -3, 1, 0, 1, 1}, {1, 1, 0, 1, -3, 0, 0, 0, 0}};
       std::copy(relief[count % 2], relief[count % 2] + 9, settings.kernel);
       settings.offset = 127;
       settings.divisor = 1;
       return WithSwitchesOn(settings);
     },
     false},
    {"small coefficients",
     [](std::mt19937& random, int32_t) {
       FilterSettings settings = {};
       for (int32_t& k : settings.kernel) {
         k = Between(random, 0, 2) == 0 ? 0 : Between(random, -4, 4);
       }
       settings.offset = Between(random, -300, 300);
       settings.divisor = Between(random, 0, 1);
       return WithSwitchesOn(settings);
     },
     false},
    {"sums reaching the edge of 16-bit lanes",
     [](std::mt19937& random, int32_t) { return AtLaneEdge(random, 0); }, true},
    {"sums one past the edge of 16-bit lanes",
     [](std::mt19937& random, int32_t) { return AtLaneEdge(random, 1); }, true},
    {"two taps whose products together leave 16-bit lanes",
     [](std::mt19937& random, int32_t count) {
       // The whole sum fits, so only a pair of taps summed before the offset can overflow.
       const int32_t sign = count % 2 == 0 ? 1 : -1;
       const int32_t first = sign * Between(random, 100, 127 + (sign < 0));
       const int32_t second = sign * Between(random, 100, 127 + (sign < 0));
       FilterSettings settings = {};
       const int position = count % 8;
       settings.kernel[position] = first;
       settings.kernel[position + 1] = second;
       const int32_t reach = 255 * (first + second);
       settings.offset = sign > 0 ? Between(random, INT16_MIN, INT16_MAX - reach)
                                  : Between(random, INT16_MIN - reach, INT16_MAX);
       settings.divisor = 1;
       return WithSwitchesOn(settings);
     },
     true},
    {"coefficients at the signed-byte limits",
     [](std::mt19937& random, int32_t count) {
       // Sums that fit 16-bit lanes, so only the coefficient's own size can rule the lanes out.
       const int32_t limits[] = {-129, -128, 127, 128};
       FilterSettings settings = {};
       const int32_t k = limits[count % 4];
       settings.kernel[count % 9] = k;
       if (count % 8 == 0) settings.kernel[(count + 4) % 9] = Between(random, -1, 1);
       settings.offset = k < 0 ? Between(random, 128, 300) : Between(random, -100, 127);
       settings.divisor = 1;
       return WithSwitchesOn(settings);
     },
     true},
    {"any fields",
     [](std::mt19937& random, int32_t count) {
       FilterSettings settings;
       int32_t* fields = &settings.kernel[0];
       for (int i = 0; i < 14; ++i) {
         fields[i] =
             count % 3 == 0 ? Between(random, INT32_MIN, INT32_MAX) : Between(random, -4, 4);
       }
       return settings;
     },
     false},
    {"extreme values",
     [](std::mt19937& random, int32_t) {
       const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -256, -1, 0, 1, 255, INT32_MAX};
       FilterSettings settings;
       int32_t* fields = &settings.kernel[0];
       for (int i = 0; i < 14; ++i) fields[i] = extremes[Between(random, 0, 7)];
       if (Between(random, 0, 1) != 0) settings.divisor = -1;
       return settings;
     },
     true},
};

std::string Describe(const FilterSettings& settings) {
  std::string text;
  const int32_t* fields = &settings.kernel[0];
  for (int i = 0; i < 14; ++i) text += std::to_string(fields[i]) + (i < 13 ? "," : "");
  return text;
}

// Empty when equal, else where the rows first differ.
std::string RowDifference(const Row& expected, const Row& actual, int32_t count) {
  return FirstDifference(RgbImage{count, 1, expected}, RgbImage{count, 1, actual});
}

class RowEngineTest : public ::testing::TestWithParam<RowEngine> {
 protected:
  void SetUp() override {
    if (!SetRowEngine(GetParam())) GTEST_SKIP() << "this processor lacks the engine";
  }
  void TearDown() override { SetRowEngine(RowEngine::Best); }

  // Every kind of record at every count from 1 to 300, so every tail length occurs, and a few
  // longer rows.
  template <typename Check>
  void ForEveryRecordAndCount(Check check) {
    std::mt19937 random(12345);
    std::vector<int32_t> counts;
    for (int32_t count = 1; count <= 300; ++count) counts.push_back(count);
    counts.insert(counts.end(), {1025, 2049, 4000});
    for (const RecordKind& kind : kRecordKinds) {
      for (int32_t count : counts) {
        const FilterSettings settings = kind.make(random, count);
        Rows rows(count);
        for (Row& source : rows.source) {
          for (uint8_t& value : source) {
            value = static_cast<uint8_t>(kind.extremeBytes ? (random() & 1) * 255 : random());
          }
        }
        check(rows, settings,
              std::string(kind.name) + ", count " + std::to_string(count) + ", record " +
                  Describe(settings));
        if (HasFailure()) return;
      }
    }
  }
};

// The loops align their stores, so the output (and a carried-over previous row) lies at every
// offset from a 32-byte boundary.
struct OffsetOutput {
  explicit OffsetOutput(int32_t count, int32_t offset = -1)
      : count(count), offset(offset < 0 ? count % 32 : offset), bytes(3 * count + 32, 0xee) {}
  uint8_t* Data() { return bytes.data() + offset; }
  Row Written() { return Row(Data(), Data() + 3 * count); }
  // Nothing written before or after the row.
  bool MarginsUntouched() const {
    const auto untouched = [](uint8_t byte) { return byte == 0xee; };
    return std::all_of(bytes.begin(), bytes.begin() + offset, untouched) &&
           std::all_of(bytes.begin() + offset + 3 * count, bytes.end(), untouched);
  }
  int32_t count;
  int32_t offset;
  Row bytes;
};

TEST_P(RowEngineTest, ConvolveRowMatchesPlainEngine) {
  ForEveryRecordAndCount([](Rows& rows, const FilterSettings& settings, const std::string& where) {
    Rows plain = rows;
    const Row expected = plain.Run(settings, ConvolveRowPlain);
    OffsetOutput output(rows.count);
    ConvolveRow(output.Data(), rows.source[0].data(), rows.source[1].data(), rows.source[2].data(),
                rows.padded[0].data(), rows.padded[1].data(), rows.padded[2].data(), rows.count,
                &settings);
    EXPECT_EQ(RowDifference(expected, output.Written(), rows.count), "") << where;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rows.padded[r], plain.padded[r]) << where;
  });
}

// One tap of 1, every byte value, and offsets 256 apart: 127 - sum, which the AVX2 loops clamp
// by saturating words to bytes, takes every 16-bit value (and the sum nearly every one).
TEST_P(RowEngineTest, EverySixteenBitSumClampsAsThePlainEngine) {
  constexpr int32_t kCount = 86;  // 258 bytes: each byte value at least once
  Rows rows(kCount);
  for (int32_t i = 0; i < 3 * kCount; ++i) rows.source[1][i] = static_cast<uint8_t>(i);
  FilterSettings settings = Identity();
  for (int32_t lowest = INT16_MIN; lowest < INT16_MAX; lowest += 256) {
    settings.offset = 127 - (lowest + 255);
    Rows plain = rows;
    const Row expected = plain.Run(settings, ConvolveRowPlain);
    EXPECT_EQ(RowDifference(expected, rows.Run(settings), kCount), "")
        << "offset " << settings.offset;
  }
}

// The identity record with grey on: pixels whose three bytes sum to every value from 0 to 765,
// each one's grey the truncated third of its sum.
TEST_P(RowEngineTest, GrayOfEverySumOfThreeBytes) {
  constexpr int32_t kCount = 766;
  Rows rows(kCount);
  Row expected(3 * kCount);
  for (int32_t sum = 0; sum < kCount; ++sum) {
    for (int b = 0; b < 3; ++b) {
      rows.source[1][3 * sum + b] = static_cast<uint8_t>(std::clamp(sum - 255 * b, 0, 255));
      expected[3 * sum + b] = static_cast<uint8_t>(sum / 3);
    }
  }
  OffsetOutput output(kCount);
  FilterRow(PrepareRowFilter(Identity(), true), output.Data(), rows.source[0].data(),
            rows.source[1].data(), rows.source[2].data(), rows.padded[0].data(),
            rows.padded[1].data(), rows.padded[2].data(), kCount, false);
  EXPECT_EQ(RowDifference(expected, output.Written(), kCount), "");
}

// Every pixel there is, as rows of 65536 pixels whose first two bytes take every pair of values,
// one row for each value of the third.
TEST_P(RowEngineTest, GrayOfEveryPixel) {
  constexpr int32_t kCount = 65536;
  Rows rows(kCount);
  for (int32_t x = 0; x < kCount; ++x) {
    rows.source[1][3 * x] = static_cast<uint8_t>(x);
    rows.source[1][3 * x + 1] = static_cast<uint8_t>(x >> 8);
  }
  OffsetOutput output(kCount);
  const RowFilter filter = PrepareRowFilter(Identity(), true);
  for (int32_t third = 0; third < 256; ++third) {
    for (int32_t x = 0; x < kCount; ++x) rows.source[1][3 * x + 2] = static_cast<uint8_t>(third);
    FilterRow(filter, output.Data(), rows.source[0].data(), rows.source[1].data(),
              rows.source[2].data(), rows.padded[0].data(), rows.padded[1].data(),
              rows.padded[2].data(), kCount, false);
    const uint8_t* gray = output.Data();
    for (int32_t x = 0; x < kCount; ++x) {
      const int32_t expected = ((x & 255) + (x >> 8) + third) / 3;
      for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(gray[3 * x + b], expected)
            << "pixel " << (x & 255) << "," << (x >> 8) << "," << third << " byte " << b;
      }
    }
  }
}

// FilterRow gives the plain engine's row, grey off and on, and also carrying the current row
// over the previous one, which the row's own taps must not see before they are done with it.
void ExpectFilterRowMatchesPlainEngine(Rows& rows, const FilterSettings& settings,
                                       const std::string& where) {
  for (bool gray : {false, true}) {
    Rows plain = rows;
    Row expected = plain.Run(settings, ConvolveRowPlain);
    if (gray) ReduceRowToGray(expected.data(), rows.count);
    for (bool carry : {false, true}) {
      // Apart from the output, so the two lie at different offsets.
      OffsetOutput previous(rows.count, (5 * rows.count + 7) % 32);
      std::copy(rows.source[0].begin(), rows.source[0].end(), previous.Data());
      OffsetOutput output(rows.count);
      FilterRow(PrepareRowFilter(settings, gray), output.Data(), previous.Data(),
                rows.source[1].data(), rows.source[2].data(), rows.padded[0].data(),
                rows.padded[1].data(), rows.padded[2].data(), rows.count, carry);
      EXPECT_EQ(RowDifference(expected, output.Written(), rows.count), "")
          << where << ", gray " << gray << ", carry " << carry;
      EXPECT_EQ(
          RowDifference(carry ? rows.source[1] : rows.source[0], previous.Written(), rows.count),
          "")
          << where << ", previous row, gray " << gray << ", carry " << carry;
      EXPECT_TRUE(output.MarginsUntouched() && previous.MarginsUntouched())
          << where << ", gray " << gray << ", carry " << carry;
    }
  }
}

TEST_P(RowEngineTest, FilterRowMatchesPlainEngineAndGray) {
  ForEveryRecordAndCount(ExpectFilterRowMatchesPlainEngine);
}

// The records the plug-in runs, on rows of every width up to 2048 pixels.
TEST_P(RowEngineTest, ReliefOfEveryWidthMatchesPlainEngine) {
  const RecordKind& relief = kRecordKinds[0];
  std::mt19937 random(2048);
  for (int32_t count = 1; count <= 2048; ++count) {
    Rows rows(count);
    for (Row& source : rows.source) {
      for (uint8_t& value : source) value = static_cast<uint8_t>(random());
    }
    // The relief record picks its kernel by the number it is given: both, at every count.
    for (int32_t pick : {count, count + 1}) {
      ExpectFilterRowMatchesPlainEngine(
          rows, relief.make(random, pick),
          "count " + std::to_string(count) + ", relief kernel " + std::to_string(pick % 2));
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RowEngineTest,
                         ::testing::Values(RowEngine::Sse2, RowEngine::Ssse3, RowEngine::Avx2,
                                           RowEngine::Best),
                         [](const ::testing::TestParamInfo<RowEngine>& info) {
                           return RowEngineName(info.param);
                         });

TEST(ConvolveRowTest, GrayIsTheTruncatedMean) {
  Row row = {0, 1, 1, 255, 255, 254, 10, 20, 30};
  ReduceRowToGray(row.data(), 3);
  EXPECT_EQ(row, (Row{0, 0, 0, 254, 254, 254, 20, 20, 20}));
}

}  // namespace
