// The relief tool at a terminal: the progress bar, and no picture's bytes written to one.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "relief/relief_command.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/reference_relief.h"
#include "tests/support/relief_test_fixture.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// In-process, so that the run's stderr can pass for a terminal of the width the case gives.
TEST(ReliefCommandTest, ProgressBarOnlyOnATerminalWithoutQuiet) {
  TemporaryDirectory work;
  ASSERT_TRUE(work.Valid());
  auto bar = [](int cells, int filled, const char* percent) {
    return "\rrelief: [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " +
           percent;
  };
  // 13 rows: the plug-in reports rows 0, 5 and 10, then the end.
  auto progress = [&bar](int cells) {
    return bar(cells, 0, "  0%") + bar(cells, cells * 38 / 100, " 38%") +
           bar(cells, cells * 76 / 100, " 76%") + bar(cells, cells, "100%") + "\n";
  };
  const struct {
    bool terminal;
    bool quiet;
    int columns;
    std::string err;
  } cases[] = {
      {true, false, 40, progress(24)},
      {true, false, 132, progress(116)},
      // A terminal that does not say its width is taken as 80 columns.
      {true, false, 0, progress(64)},
      {true, false, 20, "\rrelief: 0%\rrelief: 38%\rrelief: 76%\rrelief: 100%\n"},
      {true, true, 40, ""},
      {false, false, 40, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal " : "file ") + std::to_string(c.columns) +
                 (c.quiet ? ", quiet" : ""));
    std::vector<std::string> arguments = {"--force", FixturePath("photo.jpg"),
                                          work.Path() + "out.png"};
    if (c.quiet) arguments.insert(arguments.begin(), "-q");
    std::ostringstream out;
    std::ostringstream err;
    const int columns = c.columns;
    EXPECT_EQ(RunRelief(arguments, {out, err, c.terminal, [columns] { return columns; }}), 0)
        << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.err);
  }
}

// A picture's bytes are no text for a terminal: "-" as OUTPUT there is refused, and a file or
// a pipe takes them.
TEST(ReliefCommandTest, NoPictureToATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    for (const bool dryRun : {false, true}) {
      std::vector<std::string> arguments = {"--format", "png", FixturePath("rgb.ppm"), "-"};
      if (dryRun) arguments.insert(arguments.begin(), "--dry-run");
      std::ostringstream out;
      std::ostringstream err;
      const int status = RunRelief(arguments, {out, err, false, nullptr, terminal});
      EXPECT_EQ(status, terminal ? 2 : 0) << err.str();
      if (terminal) {
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("relief: - as OUTPUT writes the picture's bytes to standard "
                                 "output, here a terminal"),
                  std::string::npos)
            << err.str();
      } else {
        EXPECT_NE(out.str(), "");
      }
    }
  }
}

}  // namespace
