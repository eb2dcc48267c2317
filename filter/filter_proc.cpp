#include <cstring>

#include "filter/row_engine.h"
#include "platform/windows_api.h"
#include "plugin/plugin_api.h"
#include "settings/filter_settings.h"

namespace {

// The relief kernels, column by column as the record stores them.
constexpr int32_t kUpperLeftToLowerRight[9] = {0, 0, 0, 0, -3, 1, 0, 1, 1};
constexpr int32_t kLowerRightToUpperLeft[9] = {1, 1, 0, 1, -3, 0, 0, 0, 0};

constexpr int kSlotCount = 7;
enum Slot { kPrevious, kCurrent, kNext, kPreviousPadded, kCurrentPadded, kNextPadded, kOutput };

void PresetRelief(FilterSettings* settings) {
  std::memcpy(settings->kernel,
              settings->direction == 0 ? kUpperLeftToLowerRight : kLowerRightToUpperLeft,
              sizeof settings->kernel);
  settings->divisor = 1;
  settings->offset = 127;
  settings->applyByte2 = 1;
  settings->applyByte1 = 1;
  settings->applyByte0 = 1;
}

// Slot bytes for a width, or 0 when the scratch block would leave the signed 32-bit range
// the run's arithmetic works in (and for images with no pixels, which have nothing to filter).
int64_t SlotBytes(const ImageSize& size) {
  if (size.width < 1 || size.height < 1) return 0;
  const int64_t slot = 4 * (static_cast<int64_t>(size.width) + 25);
  return kSlotCount * slot > INT32_MAX ? 0 : slot;
}

void Progress(HostWindow window, uintptr_t state, intptr_t percent) {
  SendMessageA(window, WM_USER, state, percent);
}

}  // namespace

ZY_RLF_EXPORT int32_t FilterProc(HostWindow window, const ImageSize* size, RowCallback* writeCell,
                                 RowCallback* readCell, const char* directory) {
  LoadSettings(directory);
  PresetRelief(&g_filterSettings);

  const int32_t width = size->width;
  const int32_t height = size->height;
  const int64_t slotBytes = SlotBytes(*size);
  if (slotBytes == 0) return 0;
  const HGLOBAL memory =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(kSlotCount * slotBytes));
  if (memory == nullptr) return 0;
  auto* scratch = static_cast<uint8_t*>(GlobalLock(memory));
  if (scratch == nullptr) {
    GlobalFree(memory);
    return 0;
  }
  uint8_t* slots[kSlotCount];
  for (int i = 0; i < kSlotCount; ++i) slots[i] = scratch + i * slotBytes;
  const int32_t lastColumn = width - 1;

  const RowFilter filter = PrepareRowFilter(g_filterSettings, g_filterSettings.gray != 0);
  // Nothing but the filter reads the previous row's slot, so a kernel that never looks at the
  // previous row needs no copy of it.
  const bool carry = ReadsPreviousRow(filter);

  (*readCell)(0, 0, lastColumn, slots[kPrevious], -1);
  for (int32_t y = 0; y < height; ++y) {
    if (y % 5 == 0) Progress(window, kProgressRunning, static_cast<intptr_t>(y * 100LL / height));
    (*readCell)(y, 0, lastColumn, slots[kCurrent], -1);
    (*readCell)(y + 1 < height ? y + 1 : height - 1, 0, lastColumn, slots[kNext], -1);
    FilterRow(filter, slots[kOutput], slots[kPrevious], slots[kCurrent], slots[kNext],
              slots[kPreviousPadded], slots[kCurrentPadded], slots[kNextPadded], width, carry);
    (*writeCell)(y, 0, lastColumn, slots[kOutput], -1);
  }

  const HGLOBAL handle = GlobalHandle(scratch);
  GlobalUnlock(handle);
  GlobalFree(handle);
  Progress(window, kProgressDone, 0);
  return 1;
}
