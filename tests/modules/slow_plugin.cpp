// A plug-in that takes its time: it reads the first row, then waits, up to a minute, before
// giving up, so that a test can act on the host while a run is under way.
#include <chrono>
#include <thread>
#include <vector>

#include "plugin/plugin_api.h"

ZY_RLF_EXPORT int32_t FilterProc(HostWindow, const ImageSize* size, RowCallback*,
                                 RowCallback* readCell, const char*) {
  std::vector<uint8_t> row(3 * static_cast<size_t>(size->width));
  (*readCell)(0, 0, size->width - 1, row.data(), -1);
  for (int wait = 0; wait < 600; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
