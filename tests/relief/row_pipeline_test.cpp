// The relief tool's row pipeline and orientation, over readers and writers that hold their
// rows in memory, with a stand-in filter that takes rows in the plug-in's order.
#include "relief/picture/row_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>

#include "relief/picture/upright_reader.h"
#include "tests/support/reference_relief.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// A byte for each pixel channel that shows where it came from.
uint8_t SourceByte(int32_t x, int32_t y, int32_t channel) {
  // The sum wraps at 256: x 4, y 10, channel 2 gives 28 + 130 + 122 = 280, stored as 24.
  // Neighbouring rows differ by 13, so a row served in another's place is noticed. Channels lie 61
  // apart, so the three colour bytes of a pixel are not all zero, and a row of zeros cannot pass
  // for a source row.
  return static_cast<uint8_t>(x * 7 + y * 13 + channel * 61);
}

// Serves `height` rows made by SourceByte, failing at row `failAt` (or throwing there).
class FakeReader : public RowReader {
 public:
  // Rows are counted from 0, so the default failAt of -1 matches none and the reader does not
  // fail.
  FakeReader(int32_t width, int32_t height, int32_t channels, int32_t failAt = -1,
             bool throws = false)
      : failAt_(failAt), throws_(throws) {
    info_.width = width;
    info_.height = height;
    info_.channels = channels;
  }
  // Serves the given rows instead of generated ones. At least one is needed, since the width comes
  // from the first: 111 bytes at 3 channels make 37 pixels.
  explicit FakeReader(const Rows& rows, int32_t channels, int32_t orientation) : rows_(rows) {
    info_.width = static_cast<int32_t>(rows[0].size()) / channels;
    info_.height = static_cast<int32_t>(rows.size());
    info_.channels = channels;
    info_.orientation = orientation;
    // A small recognisable profile, so a test can see whether a wrapping reader passes it on.
    info_.iccProfile = {1, 2, 3};
  }
  bool ReadRow(uint8_t* row, std::string* error) override {
    // Counted before the outcome is known, so a failing call counts too: after a failure at row
    // 20, RowsRead() is 21.
    const int32_t y = next_++;
    if (y == failAt_) {
      // Stands for a decoder that runs out of memory. The pipeline has to turn the exception into
      // a cause, not let it escape.
      if (throws_) throw std::bad_alloc();
      *error = "cut short at row " + std::to_string(y);
      return false;
    }
    // Rows given to the constructor are served as they are; when there are none, the row is worked
    // out from SourceByte.
    if (!rows_.empty()) {
      std::copy(rows_[static_cast<size_t>(y)].begin(), rows_[static_cast<size_t>(y)].end(), row);
      return true;
    }
    for (int32_t x = 0; x < info_.width; ++x) {
      for (int32_t c = 0; c < info_.channels; ++c)
        row[x * info_.channels + c] = SourceByte(x, y, c);
    }
    return true;
  }
  int32_t RowsRead() const { return next_; }
  // For readers of generated rows, whose constructor takes no orientation. Call it before the
  // reader is wrapped.
  void SetOrientation(int32_t orientation) { info_.orientation = orientation; }

 private:
  Rows rows_;
  int32_t failAt_ = -1;
  bool throws_ = false;
  int32_t next_ = 0;
};

// Keeps what it is given (unless `keep` is off), failing at row `failAt`, or at Finish when
// that is the height.
class FakeWriter : public RowWriter {
 public:
  FakeWriter(const ImageInfo& info, int32_t failAt = -1, bool keep = true)
      : info_(info), failAt_(failAt), keep_(keep) {}
  bool WriteRow(const uint8_t* row, std::string* error) override {
    // The refused row is counted as well, so RowsGiven() is the number of calls and not of rows
    // kept.
    if (written_++ == failAt_) {
      *error = "disk full at row " + std::to_string(failAt_);
      return false;
    }
    // With `keep` off a row is counted and dropped, so that a tall picture does not pile up in the
    // writer itself.
    if (keep_) rows_.emplace_back(row, row + info_.RowBytes());
    return true;
  }
  bool Finish(std::string* error) override {
    // Counted before the failure below, so a Finish that fails still shows as called.
    ++finished_;
    if (failAt_ == info_.height) {
      *error = "disk full at the end";
      return false;
    }
    return true;
  }
  const Rows& Written() const { return rows_; }
  int32_t RowsGiven() const { return written_; }
  int Finished() const { return finished_; }

 private:
  ImageInfo info_;
  int32_t failAt_;
  bool keep_;
  Rows rows_;
  int32_t written_ = 0;
  int finished_ = 0;
};

// Takes rows as the plug-in does: row 0, then for each row y, y and y + 1 (the last row for
// the last), then writes y with every colour byte inverted. Counts the served rows that are
// not SourceByte's: once a run has failed, rows are zeros to the end, and they are zeros
// from row `zerosFrom` on.
struct PluginOrder {
  // The default lies beyond the last row of the pictures used here, so no row is expected to be
  // zeros from the start.
  int32_t zerosFrom = INT32_MAX;
  // Off, the reads are still counted but their bytes are not looked at, which spares a very large
  // run the comparison.
  bool checkServed = true;
  int32_t reads = 0;
  int32_t writes = 0;
  int32_t wrongRows = 0;
  // Stays set once a row of zeros was served; from then on a source row counts as wrong.
  bool zerosSeen = false;

  // Returns 1 for success, where 0 would mean that the filter refused the picture.
  int32_t operator()(const StreamedRows& rows) {
    // Three bytes a pixel even for a picture of four channels: the filter is handed colours only,
    // and the pipeline has to join the alpha to them again.
    std::vector<uint8_t> current(3 * static_cast<size_t>(rows.width));
    std::vector<uint8_t> next(current.size());
    // This extra read of row 0 is the one in the 2 * height + 1 reads that the tests expect.
    Read(rows, 0, current);
    for (int32_t y = 0; y < rows.height; ++y) {
      Read(rows, y, current);
      // min keeps the last row inside the picture: with 17 rows, y = 16 reads row 16 again. A
      // picture of one row has its row 0 read three times.
      Read(rows, std::min(y + 1, rows.height - 1), next);
      // Inverting gives each written byte a value the test can work out, and one that differs from
      // the byte read.
      for (uint8_t& byte : current) byte = static_cast<uint8_t>(255 - byte);
      rows.write(y, current.data());
      ++writes;
    }
    return 1;
  }
  void Read(const StreamedRows& rows, int32_t y, std::vector<uint8_t>& row) {
    rows.read(y, row.data());
    ++reads;
    if (!checkServed) return;
    bool source = true;
    for (int32_t x = 0; x < rows.width; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        source = source && row[static_cast<size_t>(x * 3 + c)] == SourceByte(x, y, c);
      }
    }
    const bool zeros = std::all_of(row.begin(), row.end(), [](uint8_t byte) { return byte == 0; });
    zerosSeen = zerosSeen || zeros;
    // The condition covers both halves of the || before the ? applies. From a failing reader's row
    // on, zeros are required. When the writer fails, the row at which zeros begin is not fixed
    // beforehand, so the first one seen sets the point instead, and everything after it has to be
    // zeros as well.
    if (zerosSeen || y >= zerosFrom ? !zeros : !source) ++wrongRows;
  }
};

// The pipeline on its three threads, and on the caller's alone.
class RowPipelineTest : public testing::TestWithParam<bool> {};

// The heights include the edge cases: one row, where the next row is the row itself, and two and
// three, where the picture ends almost as soon as it starts.
TEST_P(RowPipelineTest, ServesEachRowAsDecodedAndWritesItWithItsOwnAlpha) {
  for (int32_t channels : {3, 4}) {
    for (int32_t height : {1, 2, 3, 17, 100}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(height) + " rows");
      constexpr int32_t kWidth = 5;
      FakeReader reader(kWidth, height, channels);
      FakeWriter writer(reader.Info());
      PluginOrder filter;
      const PipelineResult result = RunRowPipeline(
          reader, writer, [&filter](const StreamedRows& rows) { return filter(rows); }, GetParam());
      ASSERT_EQ(result.fault, PipelineResult::Fault::None) << result.cause;
      EXPECT_EQ(filter.reads, 2 * height + 1);
      EXPECT_EQ(filter.wrongRows, 0);
      EXPECT_EQ(writer.Finished(), 1);
      ASSERT_EQ(writer.Written().size(), static_cast<size_t>(height));
      for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> expected;
        for (int32_t x = 0; x < kWidth; ++x) {
          for (int32_t c = 0; c < channels; ++c) {
            const uint8_t source = SourceByte(x, y, c);
            // Colours are inverted and alpha is kept from the same row. For x 0, y 1 the colours
            // 13, 74 and 135 become 242, 181 and 120, while the alpha of 196 stays, so alpha
            // joined to the wrong row would show.
            expected.push_back(c == 3 ? source : static_cast<uint8_t>(255 - source));
          }
        }
        const std::vector<uint8_t>& row = writer.Written()[static_cast<size_t>(y)];
        EXPECT_EQ(row, expected) << "row " << y << ": " << HexRow(row.data(), row.size());
      }
    }
  }
}

// Whichever side fails, the filter cannot be stopped halfway: it is served zeros and its writes
// are accepted until it returns. Only then does the run report the failure, with the text of the
// side that failed.
TEST_P(RowPipelineTest, AReaderOrWriterFailureIsTheRunsOneCause) {
  constexpr int32_t kHeight = 50;
  const struct {
    const char* name;
    int32_t readerFailsAt;
    bool readerThrows;
    // -1 in either column means that this side does not fail.
    int32_t writerFailsAt;  // kHeight: at Finish
    PipelineResult::Fault fault;
    std::string cause;
  } cases[] = {
      {"reader at row 0", 0, false, -1, PipelineResult::Fault::Reader, "cut short at row 0"},
      {"reader at row 1", 1, false, -1, PipelineResult::Fault::Reader, "cut short at row 1"},
      {"reader at row 20", 20, false, -1, PipelineResult::Fault::Reader, "cut short at row 20"},
      {"reader at the last row", kHeight - 1, false, -1, PipelineResult::Fault::Reader,
       "cut short at row 49"},
      {"reader out of memory", 7, true, -1, PipelineResult::Fault::Reader, "out of memory"},
      {"writer at row 0", -1, false, 0, PipelineResult::Fault::Writer, "disk full at row 0"},
      {"writer at row 20", -1, false, 20, PipelineResult::Fault::Writer, "disk full at row 20"},
      {"writer at the last row", -1, false, kHeight - 1, PipelineResult::Fault::Writer,
       "disk full at row 49"},
      {"writer at the end", -1, false, kHeight, PipelineResult::Fault::Writer,
       "disk full at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReader reader(4, kHeight, 3, c.readerFailsAt, c.readerThrows);
    FakeWriter writer(reader.Info(), c.writerFailsAt);
    PluginOrder filter;
    // When the writer fails this stays at its default, and the filter goes by the first row of
    // zeros it meets.
    if (c.readerFailsAt >= 0) filter.zerosFrom = c.readerFailsAt;
    const PipelineResult result = RunRowPipeline(
        reader, writer, [&filter](const StreamedRows& rows) { return filter(rows); }, GetParam());
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.cause, c.cause);
    // The plug-in still made its whole run.
    EXPECT_EQ(filter.reads, 2 * kHeight + 1);
    EXPECT_EQ(filter.writes, kHeight);
    EXPECT_EQ(filter.wrongRows, 0);
    // Neither side went on after the failure.
    if (c.readerFailsAt >= 0) {
      // The failing call is the last one: a failure at row 20 means 21 calls and no attempt at row
      // 21.
      EXPECT_EQ(reader.RowsRead(), c.readerFailsAt + 1);
      // An upper limit and not an exact number, since rows already decoded may be dropped once the
      // run has failed. With a failure at row 20, at most rows 0 to 19 reach the writer.
      EXPECT_LE(writer.RowsGiven(), c.readerFailsAt);
    }
    if (c.writerFailsAt >= 0 && c.writerFailsAt < kHeight) {
      EXPECT_EQ(writer.RowsGiven(), c.writerFailsAt + 1);
    }
    // Finish is called only when every row was accepted, so of these cases only the one that fails
    // in Finish itself reaches it.
    EXPECT_EQ(writer.Finished(), c.writerFailsAt == kHeight ? 1 : 0);
  }
}

// The filter may read the row that is next to write and the one after it, and has to write the
// rows in order. Each script but the first breaks one rule and still returns 1, so the return
// value alone does not make a run good.
TEST_P(RowPipelineTest, AFilterOutOfOrderOrRefusingFailsTheRun) {
  // Reads (r) and writes (w) of rows, in the order made.
  const struct {
    const char* name;
    // Played back in full, even after the call that breaks the order.
    std::vector<std::pair<char, int32_t>> calls;
    int32_t result;
    std::string cause;
  } cases[] = {
      {"refuses", {}, 0, "did not filter it (FilterProc returned 0)"},
      {"reads ahead", {{'r', 5}}, 1, "read row 5 where row 0 was next to write"},
      {"reads back", {{'r', 0}, {'w', 0}, {'r', 0}}, 1, "read row 0 where row 1 was next to write"},
      {"writes out of order",
       {{'r', 0}, {'r', 1}, {'w', 1}},
       1,
       "wrote row 1 where row 0 was next"},
      {"stops early", {{'r', 0}, {'w', 0}}, 1, "wrote 1 of the 40 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReader reader(3, 40, 4);
    FakeWriter writer(reader.Info());
    const PipelineResult result = RunRowPipeline(
        reader, writer,
        [&c](const StreamedRows& rows) {
          std::vector<uint8_t> row(3 * static_cast<size_t>(rows.width));
          for (const auto& [kind, y] : c.calls) {
            if (kind == 'r') rows.read(y, row.data());
            if (kind == 'w') rows.write(y, row.data());
          }
          return c.result;
        },
        GetParam());
    EXPECT_EQ(result.fault, PipelineResult::Fault::Filter);
    // rfind from position 0 matches only at the start, so the cause must begin with this text and
    // may go on after it.
    EXPECT_EQ(result.cause.rfind(c.cause, 0), 0u) << result.cause;
    // Finish would complete the output, so a run that the filter spoiled must not get that far.
    EXPECT_EQ(writer.Finished(), 0);
  }
}

TEST_P(RowPipelineTest, AnExceptionFromTheFilterLeavesNoThreadRunning) {
  // Held by pointers so that both can be destroyed inside the test, straight after the exception.
  auto reader = std::make_unique<FakeReader>(3, 1000, 3);
  auto writer = std::make_unique<FakeWriter>(reader->Info());
  EXPECT_THROW(RunRowPipeline(
                   *reader, *writer,
                   [](const StreamedRows& rows) -> int32_t {
                     std::vector<uint8_t> row(3 * static_cast<size_t>(rows.width));
                     rows.read(0, row.data());
                     // Thrown after one row of 1000, when reading is far from done. The exception
                     // has to come out of RunRowPipeline itself, with its type kept.
                     throw std::runtime_error("lost");
                   },
                   GetParam()),
               std::runtime_error);
  // Were a thread still at work, it would use these after they are gone (the sanitizers see).
  reader.reset();
  writer.reset();
}

// The decoded picture would take 1000 x 4 x 100000 bytes, 400 MB, so a pipeline that held all of
// it would stand out clearly in the number of buffers.
TEST_P(RowPipelineTest, MemoryDoesNotFollowTheHeight) {
  constexpr int32_t kWidth = 1000;
  constexpr int32_t kHeight = 100000;
  FakeReader reader(kWidth, kHeight, 4);
  // The writer must not keep its rows, or the test would hold the whole picture itself.
  FakeWriter writer(reader.Info(), -1, false);
  PluginOrder filter;
  filter.checkServed = false;
  const PipelineResult result = RunRowPipeline(
      reader, writer, [&filter](const StreamedRows& rows) { return filter(rows); }, GetParam());
  ASSERT_EQ(result.fault, PipelineResult::Fault::None) << result.cause;
  EXPECT_EQ(writer.RowsGiven(), kHeight);
  // Rules out a count that was simply left at zero, which would pass the limit below.
  EXPECT_GT(result.rowBuffers, 0u);
  // 200 buffers for 100000 rows, a limit that does not depend on the height.
  EXPECT_LE(result.rowBuffers, 200u);
}

// Runs each test above twice, once for either value of the flag that is passed to RunRowPipeline
// last.
INSTANTIATE_TEST_SUITE_P(Threads, RowPipelineTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The flag asks for one thread, so true is the run on the caller's
                           // thread alone.
                           return info.param ? "OneThread" : "ThreeThreads";
                         });

// Reads and writes on the threads it is called from, and says whether any was another.
class ThreadCheckingReader : public FakeReader {
 public:
  using FakeReader::FakeReader;
  bool ReadRow(uint8_t* row, std::string* error) override {
    // Once set it stays set, so a single call from another thread is enough. Ask Elsewhere() only
    // after the pipeline has returned, as the flag is written without a lock.
    elsewhere_ = elsewhere_ || std::this_thread::get_id() != caller_;
    return FakeReader::ReadRow(row, error);
  }
  bool Elsewhere() const { return elsewhere_; }

 private:
  // Set while the object is constructed, so it must be made on the thread that will call
  // RunRowPipeline.
  const std::thread::id caller_ = std::this_thread::get_id();
  bool elsewhere_ = false;
};

class ThreadCheckingWriter : public FakeWriter {
 public:
  using FakeWriter::FakeWriter;
  bool WriteRow(const uint8_t* row, std::string* error) override {
    elsewhere_ = elsewhere_ || std::this_thread::get_id() != caller_;
    return FakeWriter::WriteRow(row, error);
  }
  // Finishing the output is part of encoding, so it counts here just like a row.
  bool Finish(std::string* error) override {
    elsewhere_ = elsewhere_ || std::this_thread::get_id() != caller_;
    return FakeWriter::Finish(error);
  }
  bool Elsewhere() const { return elsewhere_; }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  bool elsewhere_ = false;
};

// Checks both ways: with one thread no call may come from elsewhere, and with three both the
// reader and the writer must have been called from another thread.
TEST(RowPipelineThreadsTest, OneThreadDecodesAndEncodesOnTheCallersThread) {
  for (const bool oneThread : {false, true}) {
    ThreadCheckingReader reader(6, 300, 3);
    ThreadCheckingWriter writer(reader.Info());
    PluginOrder filter;
    const PipelineResult result = RunRowPipeline(
        reader, writer, [&filter](const StreamedRows& rows) { return filter(rows); }, oneThread);
    ASSERT_EQ(result.fault, PipelineResult::Fault::None) << result.cause;
    EXPECT_EQ(writer.Finished(), 1);
    EXPECT_EQ(reader.Elsewhere(), !oneThread);
    EXPECT_EQ(writer.Elsewhere(), !oneThread);
  }
}

// A 3 x 2 picture of six distinct pixels a b c / d e f, each channel byte telling the pixel
// (alpha too, when there is one).
std::vector<uint8_t> Pixels(const std::string& letters, int32_t channels) {
  // Letters differ by 1 and channels by 32, so among a to f no two bytes of different meaning are
  // equal. 'f' in channel 3 is 102 + 96 = 198, which still fits a byte.
  std::vector<uint8_t> bytes;
  for (char letter : letters) {
    for (int32_t c = 0; c < channels; ++c) bytes.push_back(static_cast<uint8_t>(letter + 32 * c));
  }
  return bytes;
}

// One string for each row and one letter for each pixel.
Rows Picture(const std::vector<std::string>& rows, int32_t channels) {
  Rows picture;
  for (const std::string& row : rows) picture.push_back(Pixels(row, channels));
  return picture;
}

// Orientation 6 shows how to read the table: its first upright row, d a, is the first stored
// column from the bottom up. The values 0 and 9 lie outside the range of 1 to 8, and the rows must
// come through as stored.
TEST(OrientationTest, EveryOrientationComesOutUpright) {
  const struct {
    int32_t orientation;
    std::vector<std::string> upright;
  } cases[] = {
      {1, {"abc", "def"}},     {2, {"cba", "fed"}},     {3, {"fed", "cba"}},
      {4, {"def", "abc"}},     {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}},
      {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}}, {0, {"abc", "def"}},
      {9, {"abc", "def"}},
  };
  for (int32_t channels : {3, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + ", " +
                   std::to_string(channels) + " channels");
      const std::unique_ptr<RowReader> reader = UprightReader(
          std::make_unique<FakeReader>(Picture({"abc", "def"}, channels), channels, c.orientation));
      const ImageInfo& info = reader->Info();
      const Rows expected = Picture(c.upright, channels);
      // Orientations 5 to 8 swap the sides, from 3 x 2 to 2 x 3. The size has to be right first,
      // because the loop below takes its rows and buffer from it.
      ASSERT_EQ(info.height, static_cast<int32_t>(expected.size()));
      ASSERT_EQ(info.width, static_cast<int32_t>(c.upright[0].size()));
      EXPECT_EQ(info.channels, channels);
      // A picture that was turned reports 1, so that nobody turns it again. The values 0 and 9
      // must not come out as 1.
      EXPECT_EQ(info.orientation == 1, c.orientation >= 1 && c.orientation <= 8);
      // Orientations 1 and 2 can be served row by row as they are read. From 3 on, the first
      // upright row needs pixels of the last stored row or of every stored row, so the picture has
      // to be held first.
      EXPECT_EQ(info.wholePicture, c.orientation >= 3 && c.orientation <= 8);
      EXPECT_EQ(info.iccProfile, (std::vector<uint8_t>{1, 2, 3}));
      for (int32_t y = 0; y < info.height; ++y) {
        std::vector<uint8_t> row(info.RowBytes());
        std::string error;
        ASSERT_TRUE(reader->ReadRow(row.data(), &error)) << error;
        EXPECT_EQ(row, expected[static_cast<size_t>(y)])
            << "row " << y << ": " << HexRow(row.data(), row.size());
      }
    }
  }
}

TEST(OrientationTest, AFailingReaderFailsTheUprightOne) {
  // One of each kind: 2 only mirrors each row as it passes, while 6 has to take in the whole
  // picture before it can serve a row.
  for (int32_t orientation : {2, 6}) {
    SCOPED_TRACE(orientation);
    auto stored = std::make_unique<FakeReader>(3, 4, 3, 2);
    stored->SetOrientation(orientation);
    const std::unique_ptr<RowReader> reader = UprightReader(std::move(stored));
    std::vector<uint8_t> row(reader->Info().RowBytes());
    std::string error;
    bool read = true;
    // Stops at the first failure. Which call fails is left open, since a reader that holds the
    // whole picture meets the bad row earlier than one that passes rows on.
    for (int32_t y = 0; y < reader->Info().height && read; ++y)
      read = reader->ReadRow(row.data(), &error);
    EXPECT_FALSE(read);
    // The stored reader's own text has to come through, with the row numbered as stored.
    EXPECT_EQ(error, "cut short at row 2");
  }
}

// Held in a temporary file and served a few stored columns at a time, a picture comes out as
// it does held in memory at once.
TEST(OrientationTest, HeldInAFileAndInBandsAlike) {
  Rows stored;
  for (int32_t y = 0; y < 23; ++y) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < 37; ++x) {
      // The first two channels are the pixel's column and row, so a misplaced pixel tells in the
      // output where it came from.
      for (const int value : {x, y, x * 7 + y * 3}) row.push_back(static_cast<uint8_t>(value));
    }
    stored.push_back(row);
  }
  UprightHolding spilled;
  // With nothing allowed in memory, even this small picture has to go to the file.
  spilled.inMemory = 0;
  // Room for five stored columns of 23 pixels at 3 bytes, 345 bytes in all. The width of 37 is no
  // multiple of five, so the last band is a narrower one of two columns.
  spilled.bandBytes = 5 * 23 * 3;
  // Starts at 3 because orientations 1 and 2 are not held at all.
  for (int32_t orientation = 3; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::unique_ptr<RowReader> whole =
        UprightReader(std::make_unique<FakeReader>(stored, 3, orientation));
    // A second reader of the same rows, since a reader gives its rows only once.
    const std::unique_ptr<RowReader> banded =
        UprightReader(std::make_unique<FakeReader>(stored, 3, orientation), spilled);
    ASSERT_EQ(banded->Info().width, whole->Info().width);
    ASSERT_EQ(banded->Info().height, whole->Info().height);
    std::vector<uint8_t> expected(whole->Info().RowBytes());
    std::vector<uint8_t> row(expected.size());
    for (int32_t y = 0; y < whole->Info().height; ++y) {
      std::string error;
      ASSERT_TRUE(whole->ReadRow(expected.data(), &error)) << error;
      ASSERT_TRUE(banded->ReadRow(row.data(), &error)) << error;
      // The version in memory is the reference here; the table of orientations above checks that
      // one against known pictures.
      EXPECT_EQ(row, expected) << "row " << y;
    }
  }
}

}  // namespace
