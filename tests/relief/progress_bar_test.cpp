// The progress bar's line laid out for terminals of many widths, and how it is redrawn.
#include "relief/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Compares the progress line's exact text at many terminal widths, the estimate of the time left,
// and the bytes a bar writes as it is redrawn. Bar, Batch and Single build the expected bars and
// the states, which go to ProgressLine directly or through ProgressBar::Show into a string stream.
// The redraw test takes its expected text from ProgressLine too, so it checks only carriage
// returns, wiping and line ends, while the layout test pins the text itself.
std::string Bar(int cells, int filled) {
  return "relief: [" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
}

ProgressState Batch(int percent, int done, int pictures, const std::string& current,
                    std::optional<int> secondsLeft) {
  ProgressState state;
  state.percent = percent;
  state.done = done;
  state.pictures = pictures;
  state.current = current;
  state.secondsLeft = secondsLeft;
  return state;
}

// Leaves the other fields at their defaults, for which the line is expected to show no count, time
// or name.
ProgressState Single(int percent) {
  ProgressState state;
  state.percent = percent;
  return state;
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "é" is two
// bytes but counts as 1.
int Characters(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The filled part is rounded down: 38% of 24 cells is 9.12, so 9. That line takes 9 + 24 + 1 + 5 =
// 39 of 40 columns. As the terminal narrows, the name goes first, then the time, then the bar;
// below that the time returns in the bar's place until it no longer fits either.
TEST(ProgressBarTest, LineFitsTheTerminal) {
  const std::string longName = "a-very-long-name-of-a-holiday-picture.jpeg";
  const struct {
    const char* name;
    ProgressState state;
    // 0 stands for an unknown width, which is laid out as 80 columns.
    int columns;
    std::string line;
  } cases[] = {
      {"single, 40 columns", Single(38), 40, Bar(24, 9) + "  38%"},
      {"single, 80 columns", Single(50), 80, Bar(64, 32) + "  50%"},
      {"single, width unknown", Single(50), 0, Bar(64, 32) + "  50%"},
      {"single, over 100", Single(150), 40, Bar(24, 24) + " 100%"},
      {"single, too narrow for a bar", Single(38), 20, "relief: 38%"},
      {"single, too narrow for the name", Single(5), 10, "5%"},
      {"batch, no time yet", Batch(35, 3, 10, "holiday.jpg", std::nullopt), 80,
       Bar(39, 13) + "  35%  3/10 holiday.jpg"},
      {"batch, time left", Batch(35, 3, 10, "holiday.jpg", 42), 80,
       Bar(39, 13) + "  35%  3/10 0:42 left ho...jpg"},
      {"batch, hours left, a long name", Batch(12, 12, 100, longName, 3725), 120,
       Bar(64, 7) + "  12%  12/100 1:02:05 left a-very-...ure.jpeg"},
      {"batch, minutes left", Batch(60, 6, 10, "", 725), 80,
       Bar(39, 23) + "  60%  6/10 12:05 left"},
      {"batch, a name in UTF-8", Batch(35, 3, 10, "żółć-ęą-photo.png", 42), 80,
       Bar(39, 13) + "  35%  3/10 0:42 left żó...png"},
      {"batch, room for the bar alone", Batch(35, 3, 10, "holiday.jpg", 42), 40,
       Bar(12, 4) + "  35%  3/10"},
      {"batch, too narrow for a bar", Batch(35, 3, 10, "holiday.jpg", 42), 30,
       "relief: 35% 3/10 0:42 left"},
      {"batch, too narrow for the time", Batch(35, 3, 10, "holiday.jpg", 42), 16, "35% 3/10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressLine(c.state, c.columns), c.line);
  }
  // Never into the last column, however narrow the terminal, once the figure itself fits.
  for (int columns = 6; columns <= 300; ++columns) {
    SCOPED_TRACE(columns);
    // 359999 seconds is 99:59:59, one second short of 100 hours, so the time is at its widest
    // along with the count and the percentage.
    for (const ProgressState& state :
         {Single(100), Batch(100, 100, 100, longName, 359999), Batch(0, 0, 1, "é", std::nullopt)}) {
      const std::string line = ProgressLine(state, columns);
      // Measured in characters, since a name in UTF-8 has more bytes than it takes columns.
      EXPECT_LE(Characters(line), columns - 1) << line;
      EXPECT_NE(line.find(std::to_string(state.percent) + "%"), std::string::npos) << line;
    }
  }
}

// The estimate is elapsed * (1 - fraction) / fraction: a tenth done after 30 seconds leaves 30 *
// 0.9 / 0.1 = 270. Too small a fraction or too short a time gives no estimate, and a fraction of 0
// could not be divided by.
TEST(ProgressBarTest, TimeLeftOnceThePaceMeansSomething) {
  const struct {
    double fraction;
    double elapsed;
    std::optional<int> left;
  } cases[] = {
      {0.5, 10, 10},
      {0.1, 30, 270},
      {0.25, 2, 6},
      {1, 40, 0},
      {0.02, 10, std::nullopt},
      {0.5, 1, std::nullopt},
      {0, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fraction) + " after " + std::to_string(c.elapsed));
    EXPECT_EQ(SecondsLeft(c.fraction, c.elapsed), c.left);
  }
}

TEST(ProgressBarTest, RedrawsOnOneLine) {
  const auto columns = [] { return 80; };
  // Has to be the longer of the two lines, because the expected padding below is the difference of
  // their sizes, which are unsigned. Both names are ASCII, so bytes equal columns.
  const std::string first = ProgressLine(Batch(10, 1, 10, "a-long-name.png", 42), 80);
  const std::string second = ProgressLine(Batch(20, 2, 10, "b.png", 42), 80);
  std::ostringstream err;
  {
    // The bar's last line end is written when it is destroyed, so this scope must close before the
    // stream is compared.
    ProgressBar bar(err, true, columns);
    bar.Show(Batch(10, 1, 10, "a-long-name.png", 42));
    // The same line again writes nothing.
    bar.Show(Batch(10, 1, 10, "a-long-name.png", 42));
    // A shorter line wipes what the longer one left beyond it.
    bar.Show(Batch(20, 2, 10, "b.png", 42));
    // Ends the current line, after which the next Show draws afresh, even though its state is
    // unchanged and without wiping anything.
    bar.Break();
    bar.Show(Batch(20, 2, 10, "b.png", 42));
  }
  // After the padding the shorter line is written once more, which leaves the cursor right behind
  // its text instead of behind the blanks.
  EXPECT_EQ(err.str(), "\r" + first + "\r" + second +
                           std::string(first.size() - second.size(), ' ') + "\r" + second + "\n\r" +
                           second + "\n");

  std::ostringstream single;
  {
    ProgressBar bar(single, true, columns);
    bar.Show(Single(100));
    bar.Show(Single(100));
  }
  EXPECT_EQ(single.str(), "\r" + ProgressLine(Single(100), 80) + "\n");

  std::ostringstream off;
  {
    // A bar that is switched off writes nothing, not even the line end on destruction.
    ProgressBar bar(off, false, columns);
    bar.Show(Single(50));
  }
  EXPECT_EQ(off.str(), "");
}

}  // namespace
