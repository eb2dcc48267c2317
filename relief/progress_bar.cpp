#include "relief/progress_bar.h"

ProgressBar::~ProgressBar() {
  Break();
}

void ProgressBar::Show(int percent, const std::string& note) {
  // A finished bar is not drawn again for the same figure.
  const bool same = percent == shown_ && note == note_;
  if (!enabled_ || (same && (open_ || (percent == 100 && note.empty())))) return;
  shown_ = percent;
  note_ = note;
  constexpr int kCells = 40;
  const int filled = percent * kCells / 100;
  stream_ << "\rrelief: [" << std::string(filled, '#') << std::string(kCells - filled, '.') << "] "
          << (percent < 10    ? "  "
              : percent < 100 ? " "
                              : "")
          << percent << "%" << (note.empty() ? "" : " ") << note;
  open_ = true;
  if (percent == 100 && note.empty()) Break();
  stream_.flush();
}

void ProgressBar::Break() {
  if (!open_) return;
  stream_ << "\n";
  stream_.flush();
  open_ = false;
}
