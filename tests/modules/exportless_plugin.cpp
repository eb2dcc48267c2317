// A loadable module that is no filter plug-in: none of its exports is one a host looks for.
#include "plugin/plugin_api.h"

ZY_RLF_EXPORT int32_t ExportlessPluginAnswer() {
  return 42;
}
