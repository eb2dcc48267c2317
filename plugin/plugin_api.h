// What crosses the boundary between the host image application and the plug-in.
// Window handles travel as void*: the same word the host's HWND is.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define ZY_RLF_EXPORT extern "C"
#else
#define ZY_RLF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct ImageSize {
  int32_t width;
  int32_t height;
};

// Reads or writes one row: row index, first column (0), last column (width - 1), a row of
// 3 * width bytes owned by the plug-in for the duration of the call, and -1. The host hands
// over the address of a cell holding the function, not the function itself.
typedef int32_t (*RowCallback)(int32_t row, int32_t firstColumn, int32_t lastColumn,
                               uint8_t* buffer, int32_t flag);

// Progress reaches the host window as WM_USER with this wParam.
constexpr uintptr_t kProgressRunning = 3;
constexpr uintptr_t kProgressDone = 0;

typedef int32_t (*FilterGetTitleFunction)(void* unused, char* title, int32_t* first,
                                          int32_t* second);
typedef int32_t (*FilterProcFunction)(void* window, const ImageSize* size, RowCallback* writeCell,
                                      RowCallback* readCell, const char* directory);
typedef int32_t (*FilterOptionFunction)(void* parent, const char* directory);

ZY_RLF_EXPORT int32_t FilterGetTitle(void* unused, char* title, int32_t* first, int32_t* second);
ZY_RLF_EXPORT int32_t FilterProc(void* window, const ImageSize* size, RowCallback* writeCell,
                                 RowCallback* readCell, const char* directory);
ZY_RLF_EXPORT int32_t FilterOption(void* parent, const char* directory);
