// A plug-in whose every run fails, as the real one does when it gets no scratch memory.
#include "plugin/plugin_api.h"

ZY_RLF_EXPORT int32_t FilterProc(HostWindow, const ImageSize*, RowCallback*, RowCallback*,
                                 const char*) {
  return 0;
}
