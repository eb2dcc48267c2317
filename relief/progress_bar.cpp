#include "relief/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kPrefix[] = "relief: ";
// Narrower than this, a bar tells too little to be worth its room.
constexpr int kLeastCells = 10;
// The most a batch's line gives the time left and the picture's name.
constexpr int kMostNoteColumns = 50;
// The least room a shortened name is worth showing in.
constexpr int kLeastNameColumns = 8;
constexpr char kCut[] = "...";

// Columns `text` takes: one a character of its UTF-8.
int Columns(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The byte where `text`'s character number `characters` starts (its size past the last).
size_t ByteOfCharacter(const std::string& text, int characters) {
  size_t at = 0;
  for (int seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && seen++ == characters) break;
  }
  return at;
}

// `name` in at most `columns` (more than the cut mark's), cut in its middle so that its start
// and its extension stay.
std::string Shortened(const std::string& name, int columns) {
  const int length = Columns(name);
  if (length <= columns) return name;
  const int kept = columns - static_cast<int>(sizeof kCut - 1);
  const int head = kept / 2;
  const int tail = kept - head;
  return name.substr(0, ByteOfCharacter(name, head)) + kCut +
         name.substr(ByteOfCharacter(name, length - tail));
}

// "0:42 left", "12:05 left", "1:02:03 left".
std::string TimeLeft(int seconds) {
  const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 % 60;
  return (hours > 0 ? std::to_string(hours) + ":" + two(minutes) : std::to_string(minutes)) + ":" +
         two(seconds % 60) + " left";
}

// Appends `part` to `line` if the whole still fits in `width`.
void AddIfItFits(std::string* line, const std::string& part, int width) {
  if (Columns(*line) + Columns(part) <= width) *line += part;
}

}  // namespace

std::string ProgressLine(const ProgressState& state, int columns) {
  const int width = (columns > 0 ? columns : 80) - 1;
  const int percent = std::clamp(state.percent, 0, 100);
  const bool batch = state.pictures > 0;
  const std::string total = std::to_string(state.pictures);
  std::string done = std::to_string(state.done);
  // Padded, so that the bar keeps its place as the count grows.
  done.insert(0, total.size() - std::min(total.size(), done.size()), ' ');
  const std::string count = batch ? " " + done + "/" + total : "";
  const std::string time = state.secondsLeft ? " " + TimeLeft(*state.secondsLeft) : "";
  std::string figure = std::to_string(percent) + "%";

  const int room = width - Columns(kPrefix) - static_cast<int>(sizeof "[] 100%" - 1) -
                   static_cast<int>(count.size());
  if (room < kLeastCells) {
    const std::string plainCount = batch ? " " + std::to_string(state.done) + "/" + total : "";
    std::string line = figure;
    AddIfItFits(&line, plainCount, width);
    if (line.size() == figure.size() + plainCount.size()) AddIfItFits(&line, time, width);
    if (Columns(kPrefix) + Columns(line) <= width) line.insert(0, kPrefix);
    return line;
  }
  // A batch shares the room between the bar and what follows it, the same whatever follows,
  // so that the bar keeps its length from picture to picture.
  const int noteRoom = batch ? std::min({room / 3, kMostNoteColumns, room - kLeastCells}) : 0;
  const int cells = room - noteRoom;
  const int filled = percent * cells / 100;
  figure.insert(0, 4 - figure.size(), ' ');
  std::string line = kPrefix + ("[" + std::string(filled, '#')) + std::string(cells - filled, '.') +
                     "] " + figure + count;
  std::string note;
  AddIfItFits(&note, time, noteRoom);
  const int nameRoom = noteRoom - Columns(note) - 1;
  if (!state.current.empty() && nameRoom >= kLeastNameColumns) {
    note += " " + Shortened(state.current, nameRoom);
  }
  return line + note;
}

std::optional<int> SecondsLeft(double fraction, double elapsed) {
  // A few seconds and a few percent in, the pace has settled past the start-up's.
  if (fraction < 0.03 || fraction > 1 || elapsed < 2) return std::nullopt;
  return static_cast<int>(std::ceil(elapsed * (1 - fraction) / fraction));
}

ProgressBar::ProgressBar(std::ostream& stream, bool enabled, std::function<int()> columns)
    : stream_(stream), enabled_(enabled), columns_(std::move(columns)) {}

ProgressBar::~ProgressBar() {
  Break();
}

void ProgressBar::Show(ProgressState state) {
  if (!enabled_) return;
  const bool batch = state.pictures > 0;
  if (batch && !state.secondsLeft) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    state.secondsLeft = SecondsLeft(state.percent / 100.0, elapsed.count());
  }
  std::string line = ProgressLine(state, columns_ ? columns_() : 0);
  const bool finished = !batch && state.percent >= 100;
  // A line is not drawn again as it stands, nor a finished bar below itself.
  if (line == shown_ && (open_ || finished)) return;
  // Whatever the last line had beyond this one is wiped.
  const int wipe = open_ ? std::max(Columns(shown_), Columns(line)) - Columns(line) : 0;
  shown_ = line;
  stream_ << "\r" << line << std::string(static_cast<size_t>(wipe), ' ');
  if (wipe > 0) stream_ << "\r" << line;
  open_ = true;
  if (finished) Break();
  stream_.flush();
}

void ProgressBar::Break() {
  if (!open_) return;
  stream_ << "\n";
  stream_.flush();
  open_ = false;
}
