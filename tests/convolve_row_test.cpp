/*
 * Checks the row filter: a 3x3 kernel over three source rows of 3-byte pixels, then division,
 * offset, clamping and a switch for each byte, plus the reduction of a row to grey. Tests start
 * from neutral settings, change what they are about, and run them through a fixture that owns the
 * source, padded and output rows. Expected bytes are worked out by hand or, for random input,
 * taken from ConvolveRowPlain. Source rows can be changed between runs, while each run overwrites
 * the same output and returns a copy.
 */
#include "filter/convolve_row.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "tests/reference_relief.h"

namespace {

using Row = std::vector<uint8_t>;
using Engine = decltype(&ConvolveRow);

// Leaves a row unchanged: index 4 is 3 * 1 + 1, the pixel itself, and the offset is zero from the
// initializer.
FilterSettings Identity() {
  FilterSettings settings = {};
  settings.kernel[4] = 1;
  settings.divisor = 1;
  settings.applyByte0 = settings.applyByte1 = settings.applyByte2 = 1;
  return settings;
}

// Three rows whose pixels and channel bytes all differ, so shifts and swaps show.
struct Rows {
  // With four pixels the rows hold 1 to 12, 81 to 92 and 161 to 172. The padded rows have six
  // extra bytes, one pixel at either end, and the 0xee filling shows up any byte left unwritten.
  explicit Rows(int32_t count) : count(count) {
    for (int r = 0; r < 3; ++r) {
      source[r].resize(3 * count);
      for (int32_t i = 0; i < 3 * count; ++i) source[r][i] = static_cast<uint8_t>(1 + r * 80 + i);
      padded[r].assign(3 * count + 6, 0xee);
    }
    output.assign(3 * count, 0xee);
  }
  // The padded rows keep what the engine put there, so a test can look at them afterwards.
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

// Row 0 becomes 1 2 3, then 1 to 12, then 10 11 12.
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
  // With one pixel, left and right neighbours both clamp to the pixel itself; five pixels have
  // interior ones as well. Position 7 is column 2, row 1: the right neighbour.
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
  // Worked through: -7 * 1 / 2 is -3, plus 10 gives 7; flooring would give 6. In the division case
  // 255 / 4 is 63, plus 100 gives 163.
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
    // The switches receive 4, 2 or 1, so any non-zero value has to count as on.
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
  // No result is compared here; the run only has to finish.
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

// The engine in use equals the plain definition on random rows and records.
TEST(ConvolveRowTest, MatchesPlainEngineOnRandomRecords) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> anyValue(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int32_t> small(-4, 4);
  for (int32_t count = 1; count <= 300; ++count) {
    FilterSettings settings;
    int32_t* fields = &settings.kernel[0];
    // Fills the record as 14 consecutive 32-bit fields: nine coefficients, divisor, offset and
    // three switches. Every third width draws from the full range; the others stay within -4 to 4,
    // where a zero divisor or switch is common.
    for (int i = 0; i < 14; ++i) fields[i] = count % 3 == 0 ? anyValue(random) : small(random);
    Rows fast(count);
    Rows plain(count);
    for (int r = 0; r < 3; ++r) {
      for (uint8_t& value : fast.source[r]) value = static_cast<uint8_t>(random());
      plain.source[r] = fast.source[r];
    }
    ASSERT_EQ(fast.Run(settings), plain.Run(settings, ConvolveRowPlain)) << "count " << count;
  }
}

TEST(ConvolveRowTest, GrayIsTheTruncatedMean) {
  // (0 + 1 + 1) / 3 is 0 and (255 + 255 + 254) / 3 is 254, so rounding to nearest would fail on
  // both.
  Row row = {0, 1, 1, 255, 255, 254, 10, 20, 30};
  ReduceRowToGray(row.data(), 3);
  EXPECT_EQ(row, (Row{0, 0, 0, 254, 254, 254, 20, 20, 20}));
}

}  // namespace
