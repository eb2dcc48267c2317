#include <cstring>

#include "plugin/plugin_api.h"

namespace {
constexpr char kTitle[] = "Relief";
static_assert(sizeof kTitle == ZY_RLF_TITLE_BYTES, "the host's title buffer holds this much");
}  // namespace

ZY_RLF_EXPORT int32_t FilterGetTitle(void*, char* title, int32_t* first, int32_t* second) {
  std::memcpy(title, kTitle, sizeof kTitle);
  *first = ZY_RLF_TITLE_FIRST;
  *second = ZY_RLF_TITLE_SECOND;
  return 1;
}
