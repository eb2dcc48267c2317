// A bar on one terminal line, as wide as the terminal, redrawn as work goes on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

// What a bar's line tells.
struct ProgressState {
  int percent = 0;  // 0 to 100
  // A batch: pictures done of all (0 for a single picture), the one begun last, and the
  // seconds left once they can be told.
  int done = 0;
  int pictures = 0;
  std::string current;
  std::optional<int> secondsLeft;
};

// `state`'s line for a terminal `columns` wide (0 when unknown: 80), at most one column short
// of it, since a character in the last column makes some terminals wrap: a bar with the
// percentage, and in a batch the pictures done of all, the time left and the current
// picture's name (shortened in the middle as the room asks); a plain percentage when no bar
// fits.
std::string ProgressLine(const ProgressState& state, int columns);

// The seconds left of work that is `fraction` (0 to 1) done after `elapsed` seconds, at that
// pace; nothing until enough is done for the pace to mean something.
std::optional<int> SecondsLeft(double fraction, double elapsed);

class ProgressBar {
 public:
  // `columns` tells the terminal's width at each redraw, so the bar follows a resized window;
  // null or 0 for unknown.
  ProgressBar(std::ostream& stream, bool enabled, std::function<int()> columns = nullptr);
  // Ends the bar's line if it is still open.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Draws `state`; a single picture's line ends at 100. A batch's time left comes from the
  // time since the bar was made, unless `state` has it.
  void Show(ProgressState state);
  // Ends the bar's line, so that a message can stand on a line of its own; the next Show
  // draws the bar again below it.
  void Break();

 private:
  std::ostream& stream_;
  bool enabled_;
  std::function<int()> columns_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool open_ = false;
  std::string shown_;
};
