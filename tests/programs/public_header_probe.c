/* Every name the public header gives hosts, used as a host uses it; the tests compile this as
 * C99 and as C++, warnings as errors, and never link it. Function pointers are assigned from
 * the exports, so a prototype that strays from its pointer type fails too. */
#include "zy_rlf.h"

static int32_t ZY_RLF_CALL ServeRow(int32_t row, int32_t firstColumn, int32_t lastColumn,
                                    uint8_t* buffer, int32_t flag) {
  buffer[0] = (uint8_t)(row + firstColumn + lastColumn + flag);
  return 1;
}

#ifndef _WIN32
static intptr_t Receive(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  (void)window;
  return message == ZY_RLF_PROGRESS_MESSAGE && wParam == ZY_RLF_PROGRESS_RUNNING ? lParam : 0;
}
static HostWindowRecord record = {Receive};
#endif

int main(void) {
  const FilterGetTitleFunction getTitle = FilterGetTitle;
  const FilterProcFunction filterProc = FilterProc;
  const FilterOptionFunction filterOption = FilterOption;
  const ImageSize size = {1, 1};
  RowCallback readCell = ServeRow;
  RowCallback writeCell = ServeRow;
  const char directory[ZY_RLF_SETTINGS_DIRECTORY_MAX + 1] = "./";
  const char path[] = "./" ZY_RLF_SETTINGS_FILE_NAME;
  char title[ZY_RLF_TITLE_BYTES];
  int32_t first = ZY_RLF_TITLE_FIRST;
  int32_t second = ZY_RLF_TITLE_SECOND;
  FilterSettings settings = {{0, 0, 0, 0, -3, 1, 0, 1, 1}, 127, 1, 1, 1, 1, 0, 0};
  HostWindow window = 0;
#ifndef _WIN32
  window = &record;
#endif
  getTitle(0, title, &first, &second);
  filterOption(window, directory);
  settings.gray = filterProc(window, &size, &writeCell, &readCell, directory);
  return sizeof settings == ZY_RLF_SETTINGS_FILE_BYTES && ZY_RLF_PROGRESS_DONE == 0 &&
                 sizeof path > sizeof ZY_RLF_SETTINGS_FILE_NAME
             ? 0
             : 1;
}
