// A plug-in that hands every row back unchanged, except that it crashes on a picture 7 rows
// high, as a broken module might on one picture of a batch.
#include <cstdlib>
#include <vector>

#include "plugin/plugin_api.h"

ZY_RLF_EXPORT int32_t FilterProc(HostWindow, const ImageSize* size, RowCallback* writeCell,
                                 RowCallback* readCell, const char*) {
  if (size->height == 7) std::abort();
  std::vector<uint8_t> row(3 * static_cast<size_t>(size->width));
  for (int32_t y = 0; y < size->height; ++y) {
    (*readCell)(y, 0, size->width - 1, row.data(), -1);
    (*writeCell)(y, 0, size->width - 1, row.data(), -1);
  }
  return 1;
}
