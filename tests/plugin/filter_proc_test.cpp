/*
 * Runs FilterProc inside the test process and checks its pictures, the order of its callbacks and
 * messages, the scratch addresses it hands out and the settings record it leaves behind. A test
 * that depends on the stored choice writes it to a temporary directory first; the filter then
 * reads that file and rewrites the image in place, and its events can be recorded on the way.
 * Pictures are held against ReferenceRelief, the plain row engine or values worked out by hand.
 * The row engine and g_buffers outlive a single run, so the tests that use them set or clear them
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "filter/row_engine.h"
#include "host/settings_directory.h"
#include "plugin/plugin_api.h"
#include "settings/filter_settings.h"
#include "tests/support/reference_relief.h"
#include "tests/support/run_events.h"

namespace {

// Until Store is called the directory holds no settings file, and a run goes by the defaults,
// direction 1 and gray on.
class FilterProcTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(directory_.Valid()); }
  void Store(int32_t direction, int32_t gray) {
    ASSERT_TRUE(WriteSettingsFile(directory_.Path(), SettingsBytes(direction, gray)));
  }
  // The picture is filtered in place, so a test that needs the source, or a reference made from
  // it, takes it before this call.
  int32_t Run(RgbImage& image, std::vector<RunEvent>* events = nullptr) {
    return RunFilter(FilterProc, image, directory_.Path(), RecordingInto(events));
  }
  TemporaryDirectory directory_;
};

std::vector<RunEvent> Messages(const std::vector<RunEvent>& events) {
  std::vector<RunEvent> messages;
  for (const RunEvent& event : events) {
    if (event.kind == RunEvent::Kind::Message) messages.push_back(event);
  }
  return messages;
}

void ExpectEvents(const std::vector<RunEvent>& actual, const std::vector<RunEvent>& expected) {
  // A fatal assertion leaves this function, so unequal sizes never reach the loop and actual[i]
  // stays within bounds.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i])
        << "event " << i << ": " << Describe(actual[i]) << ", expected " << Describe(expected[i]);
  }
}

// After one opening read of row 0, each row y reads itself and the row below and then writes
// itself; the last row stands in for the row missing below it. Three rows give 1 + 2 * 3 reads, 3
// writes and 2 messages, 12 events. The second number of a read or write is the last column, width
// - 1.
TEST_F(FilterProcTest, CallOrderOfThreeRowsAndOfOneRow) {
  RgbImage three = FlatImage(4, 3, 1, 2, 3);
  std::vector<RunEvent> events;
  EXPECT_EQ(Run(three, &events), 1);
  ExpectEvents(events, {ReadEvent(0, 3), MessageEvent(3, 0), ReadEvent(0, 3), ReadEvent(1, 3),
                        WriteEvent(0, 3), ReadEvent(1, 3), ReadEvent(2, 3), WriteEvent(1, 3),
                        ReadEvent(2, 3), ReadEvent(2, 3), WriteEvent(2, 3), MessageEvent(0, 0)});

  RgbImage one = FlatImage(1, 1, 9, 9, 9);
  events.clear();
  EXPECT_EQ(Run(one, &events), 1);
  ExpectEvents(events, {ReadEvent(0, 0), MessageEvent(3, 0), ReadEvent(0, 0), ReadEvent(0, 0),
                        WriteEvent(0, 0), MessageEvent(0, 0)});
}

// Where each callback's buffer lies, as an offset from the first read's (the block's start).
std::vector<std::pair<char, intptr_t>> g_buffers;
// The callback signature has no context argument, hence the global list. The buffer is left
// unfilled, since the test looks at addresses and not at pixels.
int32_t NoteRead(int32_t, int32_t, int32_t, uint8_t* buffer, int32_t) {
  g_buffers.push_back({'r', reinterpret_cast<intptr_t>(buffer)});
  return 1;
}
int32_t NoteWrite(int32_t, int32_t, int32_t, uint8_t* buffer, int32_t) {
  g_buffers.push_back({'w', reinterpret_cast<intptr_t>(buffer)});
  return 1;
}

// Row 0 goes to slot 0, then rows to slots 1 and 2 and out of slot 6, whatever the kernel.
TEST_F(FilterProcTest, CallbacksGetTheScratchSlots) {
  const ImageSize size{7, 3};
  // Width 7 makes a slot 128 bytes, so rows are written from block + 768.
  const intptr_t slot = 4 * (7 + 25);
  for (int32_t direction : {0, 1}) {
    Store(direction, 1);
    g_buffers.clear();
    // FilterProc takes the addresses of the callback pointers, so they need variables of their
    // own.
    RowCallback read = NoteRead;
    RowCallback write = NoteWrite;
    const MessageWindow window([](uint32_t, uintptr_t, intptr_t) {});
    ASSERT_EQ(FilterProc(window.Handle(), &size, &write, &read, directory_.Path().c_str()), 1);
    // One opening read, then two reads and a write for each of the 3 rows: 1 + 3 * 3.
    ASSERT_EQ(g_buffers.size(), 10u);
    const intptr_t block = g_buffers[0].second;
    std::vector<std::pair<char, intptr_t>> expected = {{'r', block}};
    for (int y = 0; y < 3; ++y) {
      expected.insert(expected.end(),
                      {{'r', block + slot}, {'r', block + 2 * slot}, {'w', block + 6 * slot}});
    }
    EXPECT_EQ(g_buffers, expected) << "direction " << direction;
  }
}

// Rows 0, 5 and 10 of 12 report, with the percentage rounded down: 5 * 100 / 12 gives 41 and 10 *
// 100 / 12 gives 83. The run closes with (0, 0) and not with a 100.
TEST_F(FilterProcTest, ProgressEveryFifthRow) {
  RgbImage image = FlatImage(2, 12, 0, 0, 0);
  std::vector<RunEvent> events;
  Run(image, &events);
  ExpectEvents(Messages(events),
               {MessageEvent(3, 0), MessageEvent(3, 41), MessageEvent(3, 83), MessageEvent(0, 0)});
}

// Past 21474836 rows, row * 100 leaves 32 bits; the percentage stays exact.
TEST_F(FilterProcTest, ProgressIsExactForTallImages) {
  // The last row to report is 21474895, and 21474895 * 100 = 2147489500 is past the 32-bit limit
  // of 2147483647. A single column keeps the picture to about 64 MB.
  const int32_t height = 21474900;
  RgbImage image{1, height, std::vector<uint8_t>(3 * static_cast<size_t>(height))};
  std::vector<int> percents;
  FilterRunOptions options;
  options.onProgress = [&percents](int percent) { percents.push_back(percent); };
  ASSERT_EQ(RunFilter(FilterProc, image, directory_.Path(), options), 1);
  // One report for every fifth row, rounded up, and the closing one: 4294980 + 1.
  ASSERT_EQ(percents.size(), static_cast<size_t>((height + 4) / 5 + 1));
  for (size_t i = 0; i + 1 < percents.size(); ++i) {
    // Report i belongs to row 5 * i. The product is taken in 64 bits so that the expected value
    // does not wrap.
    ASSERT_EQ(percents[i], static_cast<int>(5 * static_cast<int64_t>(i) * 100 / height)) << i;
  }
  // The last reporting row gives 99, so the 100 can only stand for the end of the run.
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(FilterProcTest, MatchesReferenceForBothDirectionsAndGray) {
  std::mt19937 random(7);
  // With a side of 1 or 2 every pixel lies on an edge, where neighbours are missing; the other
  // sizes have inner pixels too.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {13, 9}, {2, 2}, {33, 5}};
  for (int32_t direction : {0, 1}) {
    for (int32_t gray : {0, 1}) {
      for (auto [width, height] : sizes) {
        SCOPED_TRACE("direction " + std::to_string(direction) + " gray " + std::to_string(gray) +
                     " size " + std::to_string(width) + "x" + std::to_string(height));
        Store(direction, gray);
        RgbImage image = RandomImage(width, height, random);
        const RgbImage expected = ReferenceRelief(image, direction, gray != 0);
        ASSERT_EQ(Run(image), 1);
        EXPECT_EQ(FirstDifference(expected, image), "");
      }
    }
  }
}

// The kernel weights, -3 and three times 1, add up to zero, so a flat colour leaves just the
// offset of 127, whatever its channels are.
TEST_F(FilterProcTest, FlatImageBecomesMidGrey) {
  for (int32_t direction : {0, 1}) {
    for (int32_t gray : {0, 1}) {
      Store(direction, gray);
      RgbImage image = FlatImage(5, 4, 200, 3, 90);
      Run(image);
      EXPECT_EQ(FirstDifference(FlatImage(5, 4, 127, 127, 127), image), "");
    }
  }
}

// A bright pixel at (2, 2) of a dark field: it falls, and the three neighbours that see it
// through a +1 rise: up and left for direction 0, down and right for direction 1.
TEST_F(FilterProcTest, SingleBrightPixelRaisesItsDirectionsNeighbours) {
  for (int32_t direction : {0, 1}) {
    Store(direction, 0);
    RgbImage image = FlatImage(5, 5, 10, 10, 10);
    uint8_t* bright = &image.pixels[3 * (2 * 5 + 2)];
    bright[0] = bright[1] = bright[2] = 110;
    Run(image);
    // The first channel is enough, because the three start out equal and gray is off.
    auto at = [&image](int x, int y) { return image.pixels[3 * (y * 5 + x)]; };
    const int step = direction == 0 ? -1 : 1;
    // The bright pixel gives -3 * 110 + 3 * 10 + 127 = -173, which is held at 0. A neighbour that
    // sees it gives -3 * 10 + 110 + 10 + 10 + 127 = 227.
    EXPECT_EQ(at(2, 2), 0) << direction;
    EXPECT_EQ(at(2 + step, 2), 227) << direction;
    EXPECT_EQ(at(2, 2 + step), 227) << direction;
    EXPECT_EQ(at(2 + step, 2 + step), 227) << direction;
    // The neighbours on the opposite side see only the field: -3 * 10 + 3 * 10 + 127 = 127.
    EXPECT_EQ(at(2 - step, 2), 127) << direction;
    EXPECT_EQ(at(2 - step, 2 - step), 127) << direction;
  }
}

TEST_F(FilterProcTest, AnyNonzeroStoredValueMeansSecondKernelAndGray) {
  std::mt19937 random(3);
  // Stored values are told apart by being zero or not, so 2 and negative numbers must act just as
  // 1 does.
  for (auto [direction, gray] : {std::pair{2, 2}, std::pair{-1, -5}}) {
    Store(direction, gray);
    RgbImage image = RandomImage(6, 4, random);
    const RgbImage expected = ReferenceRelief(image, 1, true);
    Run(image);
    EXPECT_EQ(FirstDifference(expected, image), "") << direction;
  }
}

TEST_F(FilterProcTest, RunLeavesThePresetInTheRecord) {
  Store(0, 0);
  RgbImage image = FlatImage(2, 2, 0, 0, 0);
  Run(image);
  // This is the kernel of direction 0: -3 at the centre, index 4, and 1 for the pixels to the
  // right, below and below right, at 5, 7 and 8. The last two fields are the stored direction and
  // gray.
  const FilterSettings expected = {{0, 0, 0, 0, -3, 1, 0, 1, 1}, 127, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(std::memcmp(&g_filterSettings, &expected, sizeof expected), 0);
}

// Sizes no scratch block can serve: result 0, not a single callback or message.
TEST_F(FilterProcTest, RefusedSizes) {
  // Seven slots of 4 * (width + 25) bytes outgrow a signed 32-bit size at width 76695820: 7 *
  // 306783380 = 2147483660, against a limit of 2147483647. One column less gives 2147483632, which
  // still fits.
  const std::pair<int32_t, int32_t> sizes[] = {
      {0, 5}, {5, 0}, {-1, 5}, {5, -3}, {INT32_MIN, 1}, {76695820, 1}, {INT32_MAX, 1}};
  for (auto [width, height] : sizes) {
    // The image can go without pixels, since a refused run must not ask for any row.
    RgbImage image{width, height, {}};
    std::vector<RunEvent> events;
    EXPECT_EQ(Run(image, &events), 0) << width << "x" << height;
    EXPECT_TRUE(events.empty()) << width << "x" << height;
  }
}

// Every engine gives the plain engine's picture and the very same callbacks and messages.
class FilterProcEngineTest : public FilterProcTest,
                             public ::testing::WithParamInterface<RowEngine> {
 protected:
  void SetUp() override {
    FilterProcTest::SetUp();
    // Skipping in SetUp keeps the test body from running, but TearDown still runs.
    if (!SetRowEngine(GetParam())) GTEST_SKIP() << "this processor lacks the engine";
  }
  // The engine choice holds for the whole process, so it is put back for the tests that follow.
  void TearDown() override { SetRowEngine(RowEngine::Best); }
};

TEST_P(FilterProcEngineTest, SameBytesAndEventsAsPlainEngine) {
  std::mt19937 random(5);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},  {3, 1},  {1, 5},   {2, 3},   {11, 7},
                                               {37, 5}, {97, 9}, {301, 3}, {1001, 2}};
  for (int32_t direction : {0, 1}) {
    for (int32_t gray : {0, 1}) {
      Store(direction, gray);
      for (auto [width, height] : sizes) {
        SCOPED_TRACE("direction " + std::to_string(direction) + " gray " + std::to_string(gray) +
                     " size " + std::to_string(width) + "x" + std::to_string(height));
        // At this point expected is still the source. The copy for the engine under test has to be
        // taken before the plain run overwrites it with the expected picture.
        RgbImage expected = RandomImage(width, height, random);
        RgbImage image = expected;
        std::vector<RunEvent> expectedEvents;
        std::vector<RunEvent> events;
        SetRowEngine(RowEngine::Plain);
        ASSERT_EQ(Run(expected, &expectedEvents), 1);
        // The plain run displaced the engine chosen in SetUp, so it is chosen again for each
        // picture.
        SetRowEngine(GetParam());
        ASSERT_EQ(Run(image, &events), 1);
        EXPECT_EQ(FirstDifference(expected, image), "");
        ExpectEvents(events, expectedEvents);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterProcEngineTest,
                         ::testing::Values(RowEngine::Sse2, RowEngine::Ssse3, RowEngine::Avx2,
                                           RowEngine::Best),
                         [](const ::testing::TestParamInfo<RowEngine>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names
                           // and needs them to differ, which binds RowEngineName for each engine
                           // listed.
                           return RowEngineName(info.param);
                         });

}  // namespace
