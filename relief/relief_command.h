// The `relief` command: applies the plug-in to an image file. Apart from main, so that tests
// can run it in-process too.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct ReliefStreams {
  std::ostream& out;
  std::ostream& err;
  // A progress bar is drawn on `err` only when it is a terminal.
  bool errIsTerminal = false;
  // The terminal's width in columns, asked at each redraw of the bar; null or 0 for unknown.
  std::function<int()> errColumns;
  // A picture is not written to `out` when it is a terminal.
  bool outIsTerminal = false;
};

// Runs `relief` with `arguments` (not including the program name) and returns its exit
// status: 0 done, 1 bad input or a failed run (one line on `err`), 2 wrong usage.
int RunRelief(const std::vector<std::string>& arguments, const ReliefStreams& streams);
