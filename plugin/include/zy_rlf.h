/* zy_rlf.h: how an image application (the host) drives the ZY_RLF plug-in, which offers the
 * filter "Relief". Valid C99 and C++.
 *
 * The host loads the module (ZY_RLF.dll on 64-bit Windows, libZY_RLF.so natively), looks up
 * the three exports by name (on Windows also by ordinal: 1, 2, 3) and calls them through the
 * function pointer types below. All strings are 8-bit, in the system's ANSI code page on
 * Windows. docs/host-api.md in the ZY_RLF sources tells the whole story; the comments here are
 * its summary. */
#ifndef ZY_RLF_H
#define ZY_RLF_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#error "ZY_RLF.dll is a 64-bit module; a 32-bit host cannot load it"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of the exports and of the row callbacks: the platform's standard
 * one (on 64-bit Windows the only one; natively the System V ABI). */
#ifdef _WIN32
#define ZY_RLF_CALL __cdecl
#else
#define ZY_RLF_CALL
#endif

/* The plug-in's exports; hosts see them by name whatever visibility they build with. */
#if !defined(_WIN32) && defined(__GNUC__)
#define ZY_RLF_EXPORTED __attribute__((visibility("default")))
#else
#define ZY_RLF_EXPORTED
#endif

/* A window of the host. On Windows an HWND (STRICT, as <windows.h> declares it by default).
 * Natively there is no window system: a window is the address of a HostWindowRecord. */
#ifdef _WIN32
typedef struct HWND__* HostWindow;
#else
typedef void* HostWindow;

/* Natively the module delivers a message by calling the record's procedure synchronously on
 * the calling thread, as SendMessageA calls a window procedure; the result is ignored. A host
 * may put more behind the first member: the procedure gets the record's address back. */
typedef intptr_t (*HostWindowProcedure)(HostWindow window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam);
typedef struct HostWindowRecord {
  HostWindowProcedure procedure;
} HostWindowRecord;
#endif

/* The picture's size, read through a pointer: two signed 32-bit integers, nothing more. Both
 * must be at least 1. */
typedef struct ImageSize {
  int32_t width;  /* pixels per row */
  int32_t height; /* rows */
} ImageSize;

/* Reads or writes one row of 3-byte pixels, 3 * width bytes without gaps, in the host's own
 * channel order: the filter treats the three bytes alike. Arguments: the row (0 to height - 1),
 * the first column (always 0), the last column (always width - 1), the row buffer, owned by
 * the plug-in and valid only during the call, and a value that is always -1. The read callback
 * fills the buffer; the write callback takes it as the row's new content. The result is
 * ignored.
 *
 * FilterProc takes the address of a cell holding the function, never the function itself, and
 * loads the function from the cell at every call. No context pointer is passed: a host keeps
 * the run's state where the callbacks find it (a global, or a thread-local). */
typedef int32_t(ZY_RLF_CALL* RowCallback)(int32_t row, int32_t firstColumn, int32_t lastColumn,
                                          uint8_t* buffer, int32_t flag);

/* Progress: FilterProc sends this message (WM_USER) to its window synchronously, on the thread
 * that called it: wParam ZY_RLF_PROGRESS_RUNNING with lParam row * 100 / height (truncated)
 * before rows 0, 5, 10, ..., then once wParam ZY_RLF_PROGRESS_DONE with lParam 0. */
#define ZY_RLF_PROGRESS_MESSAGE 0x0400
#define ZY_RLF_PROGRESS_RUNNING 3
#define ZY_RLF_PROGRESS_DONE 0

/* The title: FilterGetTitle writes ZY_RLF_TITLE_BYTES bytes ("Relief" and its zero) and
 * stores these two integers, always the same; what they mean is the host's to decide. */
#define ZY_RLF_TITLE_BYTES 7
#define ZY_RLF_TITLE_FIRST 1
#define ZY_RLF_TITLE_SECOND 10

/* The settings file, named by appending this name directly to the settings directory the
 * host gives: that directory ends in a separator and holds at most
 * ZY_RLF_SETTINGS_DIRECTORY_MAX characters. */
#define ZY_RLF_SETTINGS_FILE_NAME "zy_rlf.dat"
#define ZY_RLF_SETTINGS_FILE_BYTES 64
#define ZY_RLF_SETTINGS_DIRECTORY_MAX 245

/* The settings file's content: these sixteen fields in order, each a little-endian signed
 * 32-bit integer, no header. Only direction and gray carry a choice; every run rewrites the
 * others before it uses them:
 * - kernel: the 3x3 coefficients column by column, kernel[3 * col + row], where col 0, 1, 2
 *   is x - 1, x, x + 1 and row 0, 1, 2 is y - 1, y, y + 1;
 * - offset, added after the division by divisor (when that is nonzero);
 * - applyByte2, applyByte1, applyByte0: nonzero where that channel byte takes the filtered
 *   value;
 * - direction: 0 for "UpperLeft->LowerRight", any other value for "LowerRight->UpperLeft";
 * - gray: nonzero to reduce the relief to grey.
 * With no file a run takes direction 1 and gray 1. A shorter file replaces only the fields it
 * holds, so a host that writes the file writes all 64 bytes. */
typedef struct FilterSettings {
  int32_t kernel[9];
  int32_t offset;
  int32_t divisor;
  int32_t applyByte2;
  int32_t applyByte1;
  int32_t applyByte0;
  int32_t direction;
  int32_t gray;
} FilterSettings;
/* A compiler that pads the record refuses this. */
typedef char FilterSettingsIs64Bytes[sizeof(FilterSettings) == 64 ? 1 : -1];

/* Copies the title into `title` (at least ZY_RLF_TITLE_BYTES bytes) and the two integers into
 * `first` and `second`. `unused` is not looked at. Returns 1. */
ZY_RLF_EXPORTED int32_t ZY_RLF_CALL FilterGetTitle(void* unused, char* title, int32_t* first,
                                                   int32_t* second);
/* Filters the whole picture: loads the settings from `directory`, reads rows through the
 * function in *readCell and writes each filtered row through the one in *writeCell, row 0 first,
 * sending progress to `window`. Returns 1 when the run completed, 0 when it got no scratch
 * memory (then it called no callback and sent no message). There is no way to stop a run:
 * serve rows until it returns. The module keeps its settings in one record per process, so a
 * process makes one call of FilterProc or FilterOption at a time. */
ZY_RLF_EXPORTED int32_t ZY_RLF_CALL FilterProc(HostWindow window, const ImageSize* size,
                                               RowCallback* writeCell, RowCallback* readCell,
                                               const char* directory);
/* Loads the settings from `directory`, shows the modal options dialog owned by `parent` and
 * saves the settings when the user confirms. Natively there is no dialog: the settings are
 * saved as loaded. Returns 1. */
ZY_RLF_EXPORTED int32_t ZY_RLF_CALL FilterOption(HostWindow parent, const char* directory);

/* The exports as a host finds them (GetProcAddress, dlsym). */
typedef int32_t(ZY_RLF_CALL* FilterGetTitleFunction)(void* unused, char* title, int32_t* first,
                                                     int32_t* second);
typedef int32_t(ZY_RLF_CALL* FilterProcFunction)(HostWindow window, const ImageSize* size,
                                                 RowCallback* writeCell, RowCallback* readCell,
                                                 const char* directory);
typedef int32_t(ZY_RLF_CALL* FilterOptionFunction)(HostWindow parent, const char* directory);

#ifdef __cplusplus
}
#endif

#endif
