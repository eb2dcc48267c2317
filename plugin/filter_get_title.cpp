#include <cstring>

#include "plugin/plugin_api.h"

namespace {
constexpr char kTitle[] = "Relief";
static_assert(sizeof kTitle == 7, "the host's title buffer holds at least seven bytes");
}  // namespace

ZY_RLF_EXPORT int32_t FilterGetTitle(void*, char* title, int32_t* first, int32_t* second) {
  std::memcpy(title, kTitle, sizeof kTitle);
  *first = 1;
  *second = 10;
  return 1;
}
