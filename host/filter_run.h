// Drives one FilterProc run over an in-memory picture, as the host application does:
// rows served and taken back through callback cells, progress through a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/plugin_api.h"

// Rows of 3-byte pixels, top row first, no gaps.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Rows of pixels held elsewhere, top row first, no gaps: `pixelBytes` bytes a pixel, of which
// the plug-in sees and replaces the first three; a fourth (alpha) stays as it is.
struct PixelRows {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelBytes = 3;  // 3 or 4
  uint8_t* data = nullptr;
};

// One thing the plug-in did to the host, in the order it happened.
struct RunEvent {
  enum class Kind { Read, Write, Message };
  Kind kind;
  int32_t row = 0;  // Read, Write
  int32_t firstColumn = 0;
  int32_t lastColumn = 0;
  int32_t flag = 0;
  uint32_t message = 0;  // Message
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  bool operator==(const RunEvent& other) const;
};
RunEvent ReadEvent(int32_t row, int32_t lastColumn);
RunEvent WriteEvent(int32_t row, int32_t lastColumn);
RunEvent MessageEvent(uintptr_t wParam, intptr_t lParam);
std::string Describe(const RunEvent& event);

struct FilterRunOptions {
  // Receives every callback and message, when set.
  std::vector<RunEvent>* events = nullptr;
  // Called with each progress percentage the plug-in reports, then with 100 at the end.
  std::function<void(int percent)> onProgress;
};

// Runs `filterProc` over `image`, whose rows are replaced by the filtered rows (the plug-in
// reads every row for the last time before writing it). `directory` is the settings
// directory, ending in a separator. Returns what FilterProc returned. Callbacks outside the
// image are recorded and otherwise ignored. One run at a time per process.
int32_t RunFilter(FilterProcFunction filterProc, RgbImage& image, const std::string& directory,
                  const FilterRunOptions& options = {});
// The same over rows held elsewhere, with any alpha kept in place.
int32_t RunFilter(FilterProcFunction filterProc, const PixelRows& rows,
                  const std::string& directory, const FilterRunOptions& options = {});

// A window that receives the plug-in's messages.
class MessageWindow {
 public:
  explicit MessageWindow(std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  void* Handle() const { return handle_; }
  void Deliver(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    onMessage_(message, wParam, lParam);
  }

 private:
  std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage_;
  void* handle_ = nullptr;
};
