// Drives one FilterProc run as the host application does: rows served and taken back through
// callback cells, progress through a window. The rows come from functions of the caller's
// (a picture streamed from and to files, or one in memory).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin/plugin_api.h"

struct FilterRunOptions {
  // When set, see every row callback exactly as the plug-in made it (`write` false for a
  // read), and every message it sent, in order, before the run answers it.
  std::function<void(bool write, int32_t row, int32_t firstColumn, int32_t lastColumn,
                     int32_t flag)>
      onRowCall;
  std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)> onMessage;
  // Called with each progress percentage the plug-in reports, then with 100 at the end.
  std::function<void(int percent)> onProgress;
};

// Rows the caller serves and takes, one at a time, as the plug-in asks for them; `read` fills
// and `write` takes 3 * `width` bytes (R, G, B). Both are called on the thread that runs the
// filter, only for rows 0 to `height` - 1 asked for whole, and must not throw: the plug-in
// cannot be unwound.
struct StreamedRows {
  int32_t width = 0;
  int32_t height = 0;
  std::function<void(int32_t row, uint8_t* rgb)> read;
  std::function<void(int32_t row, const uint8_t* rgb)> write;
};

// Runs `filterProc` over `rows`. `directory` is the settings directory, ending in a separator.
// Returns what FilterProc returned. Callbacks outside the picture are seen by `onRowCall` and
// otherwise ignored. One run at a time per process.
int32_t RunFilter(FilterProcFunction filterProc, const StreamedRows& rows,
                  const std::string& directory, const FilterRunOptions& options = {});

// Copies the three colour bytes of each of `width` pixels from `source`, whose pixels are
// `sourceStride` bytes apart, to `target`, whose pixels are `targetStride` bytes apart.
void CopyColours(uint8_t* target, size_t targetStride, const uint8_t* source, size_t sourceStride,
                 int32_t width);

// A window that receives the plug-in's messages.
class MessageWindow {
 public:
  explicit MessageWindow(std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  HostWindow Handle() const { return static_cast<HostWindow>(handle_); }
  void Deliver(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    onMessage_(message, wParam, lParam);
  }

 private:
  std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage_;
  void* handle_ = nullptr;
};
