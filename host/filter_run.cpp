#include "host/filter_run.h"

#include <cstring>

namespace {

constexpr uint32_t kWmUser = 0x0400;

struct ActiveRun {
  RgbImage* image;
  const FilterRunOptions* options;
};
ActiveRun* activeRun = nullptr;

uint8_t* RowAt(int32_t row, int32_t firstColumn, int32_t lastColumn) {
  RgbImage& image = *activeRun->image;
  if (row < 0 || row >= image.height || firstColumn != 0 || lastColumn != image.width - 1) {
    return nullptr;
  }
  return image.pixels.data() + 3 * static_cast<size_t>(image.width) * static_cast<size_t>(row);
}

void Record(RunEvent event) {
  if (activeRun->options->events != nullptr) activeRun->options->events->push_back(event);
}

int32_t ReadRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                int32_t flag) {
  RunEvent event = ReadEvent(row, lastColumn);
  event.firstColumn = firstColumn;
  event.flag = flag;
  Record(event);
  if (const uint8_t* source = RowAt(row, firstColumn, lastColumn)) {
    std::memcpy(buffer, source, 3 * static_cast<size_t>(activeRun->image->width));
  }
  return 1;
}

int32_t WriteRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                 int32_t flag) {
  RunEvent event = WriteEvent(row, lastColumn);
  event.firstColumn = firstColumn;
  event.flag = flag;
  Record(event);
  if (uint8_t* target = RowAt(row, firstColumn, lastColumn)) {
    std::memcpy(target, buffer, 3 * static_cast<size_t>(activeRun->image->width));
  }
  return 1;
}

}  // namespace

bool RunEvent::operator==(const RunEvent& other) const {
  return kind == other.kind && row == other.row && firstColumn == other.firstColumn &&
         lastColumn == other.lastColumn && flag == other.flag && message == other.message &&
         wParam == other.wParam && lParam == other.lParam;
}

RunEvent ReadEvent(int32_t row, int32_t lastColumn) {
  return {RunEvent::Kind::Read, row, 0, lastColumn, -1};
}
RunEvent WriteEvent(int32_t row, int32_t lastColumn) {
  return {RunEvent::Kind::Write, row, 0, lastColumn, -1};
}
RunEvent MessageEvent(uintptr_t wParam, intptr_t lParam) {
  return {RunEvent::Kind::Message, 0, 0, 0, 0, kWmUser, wParam, lParam};
}

std::string Describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Read:
    case RunEvent::Kind::Write:
      return std::string(event.kind == RunEvent::Kind::Read ? "read " : "write ") +
             std::to_string(event.row) + " [" + std::to_string(event.firstColumn) + ".." +
             std::to_string(event.lastColumn) + "] " + std::to_string(event.flag);
    case RunEvent::Kind::Message:
      return "message " + std::to_string(event.message) + " (" + std::to_string(event.wParam) +
             ", " + std::to_string(event.lParam) + ")";
  }
  return "?";
}

int32_t RunFilter(FilterProcFunction filterProc, RgbImage& image, const std::string& directory,
                  const FilterRunOptions& options) {
  MessageWindow window([&options](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (options.events != nullptr) {
      RunEvent event = MessageEvent(wParam, lParam);
      event.message = message;
      options.events->push_back(event);
    }
    if (message == kWmUser && options.onProgress) {
      options.onProgress(wParam == kProgressDone ? 100 : static_cast<int>(lParam));
    }
  });
  ActiveRun run{&image, &options};
  activeRun = &run;
  RowCallback writeCell = WriteRow;
  RowCallback readCell = ReadRow;
  const ImageSize size{image.width, image.height};
  const int32_t result =
      filterProc(window.Handle(), &size, &writeCell, &readCell, directory.c_str());
  activeRun = nullptr;
  return result;
}
