// A bar on one terminal line, redrawn as work goes on.
#pragma once

#include <ostream>
#include <string>

class ProgressBar {
 public:
  ProgressBar(std::ostream& stream, bool enabled) : stream_(stream), enabled_(enabled) {}
  // Ends the bar's line if it is still open.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Draws `percent` (0 to 100) with `note` after it; at 100 without a note the line ends.
  void Show(int percent, const std::string& note = "");
  // Ends the bar's line, so that a message can stand on a line of its own; the next Show
  // draws the bar again below it.
  void Break();

 private:
  std::ostream& stream_;
  bool enabled_;
  bool open_ = false;
  int shown_ = -1;
  std::string note_;
};
