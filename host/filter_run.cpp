/*
 * Runs a filter over rows the caller supplies, answering its read and write callbacks through a
 * global pointer to the current run. The callbacks get no context argument, so RunFilter sets that
 * pointer before the call and clears it afterwards. Messages take a separate path, through a
 * window whose handler captures the options.
 */
#include "host/filter_run.h"

#include <cstring>

namespace {

constexpr uint32_t kWmUser = 0x0400;

struct ActiveRun {
  const StreamedRows* rows;
  const FilterRunOptions* options;
};
ActiveRun* activeRun = nullptr;

// Valid only during a run, as it reads activeRun. With a width of 6, columns 0 to 5 pass, while 1
// to 5 or 0 to 6 do not.
bool InPicture(int32_t row, int32_t firstColumn, int32_t lastColumn) {
  const StreamedRows& rows = *activeRun->rows;
  return row >= 0 && row < rows.height && firstColumn == 0 && lastColumn == rows.width - 1;
}

// Shows a callback exactly as the plug-in made it.
void SeeCall(bool write, int32_t row, int32_t firstColumn, int32_t lastColumn, int32_t flag) {
  if (activeRun->options->onRowCall) {
    activeRun->options->onRowCall(write, row, firstColumn, lastColumn, flag);
  }
}

int32_t ReadRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                int32_t flag) {
  SeeCall(false, row, firstColumn, lastColumn, flag);
  // A call outside the picture leaves the buffer untouched yet still returns 1.
  if (InPicture(row, firstColumn, lastColumn)) activeRun->rows->read(row, buffer);
  return 1;
}

int32_t WriteRow(int32_t row, int32_t firstColumn, int32_t lastColumn, uint8_t* buffer,
                 int32_t flag) {
  SeeCall(true, row, firstColumn, lastColumn, flag);
  if (InPicture(row, firstColumn, lastColumn)) activeRun->rows->write(row, buffer);
  return 1;
}

}  // namespace

void CopyColours(uint8_t* target, size_t targetStride, const uint8_t* source, size_t sourceStride,
                 int32_t width) {
  const size_t count = static_cast<size_t>(width);
  if (targetStride == 3 && sourceStride == 3) {
    std::memcpy(target, source, 3 * count);
    return;
  }
  for (size_t x = 0; x < count; ++x) {
    // Three bytes only, so the fourth byte of a 4-byte target pixel keeps its value.
    std::memcpy(target + x * targetStride, source + x * sourceStride, 3);
  }
}

int32_t RunFilter(FilterProcFunction filterProc, const StreamedRows& rows,
                  const std::string& directory, const FilterRunOptions& options) {
  MessageWindow window([&options](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (options.onMessage) options.onMessage(message, wParam, lParam);
    if (message == kWmUser && options.onProgress) {
      options.onProgress(wParam == kProgressDone ? 100 : static_cast<int>(lParam));
    }
  });
  ActiveRun run{&rows, &options};
  activeRun = &run;
  // The filter gets the addresses of these pointers, so they must live until it returns.
  RowCallback writeCell = WriteRow;
  RowCallback readCell = ReadRow;
  const ImageSize size{rows.width, rows.height};
  const int32_t result =
      filterProc(window.Handle(), &size, &writeCell, &readCell, directory.c_str());
  activeRun = nullptr;
  return result;
}
