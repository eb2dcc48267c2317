#include "host/filter_run.h"

#include <cstring>

namespace {

constexpr uint32_t kWmUser = 0x0400;

struct ActiveRun {
  const StreamedRows* rows;
  const FilterRunOptions* options;
};
ActiveRun* activeRun = nullptr;

bool InPicture(int32_t row, int32_t firstColumn, int32_t lastColumn) {
  const StreamedRows& rows = *activeRun->rows;
  return row >= 0 && row < rows.height && firstColumn == 0 && lastColumn == rows.width - 1;
}

// Notes a callback exactly as the plug-in made it.
void RecordCall(RunEvent::Kind kind, int32_t row, int32_t firstColumn, int32_t lastColumn,
                int32_t flag) {
  if (activeRun->options->events == nullptr) return;
  activeRun->options->events->push_back({kind, row, firstColumn, lastColumn, flag});
}

int32_t ReadRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                int32_t flag) {
  RecordCall(RunEvent::Kind::Read, row, firstColumn, lastColumn, flag);
  if (InPicture(row, firstColumn, lastColumn)) activeRun->rows->read(row, buffer);
  return 1;
}

int32_t WriteRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                 int32_t flag) {
  RecordCall(RunEvent::Kind::Write, row, firstColumn, lastColumn, flag);
  if (InPicture(row, firstColumn, lastColumn)) activeRun->rows->write(row, buffer);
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

void CopyColours(uint8_t* target, size_t targetStride, const uint8_t* source, size_t sourceStride,
                 int32_t width) {
  const size_t count = static_cast<size_t>(width);
  if (targetStride == 3 && sourceStride == 3) {
    std::memcpy(target, source, 3 * count);
    return;
  }
  for (size_t x = 0; x < count; ++x) {
    std::memcpy(target + x * targetStride, source + x * sourceStride, 3);
  }
}

int32_t RunFilter(FilterProcFunction filterProc, const StreamedRows& rows,
                  const std::string& directory, const FilterRunOptions& options) {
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
  ActiveRun run{&rows, &options};
  activeRun = &run;
  RowCallback writeCell = WriteRow;
  RowCallback readCell = ReadRow;
  const ImageSize size{rows.width, rows.height};
  const int32_t result =
      filterProc(window.Handle(), &size, &writeCell, &readCell, directory.c_str());
  activeRun = nullptr;
  return result;
}
