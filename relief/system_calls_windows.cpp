#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "relief/system_calls.h"

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StdoutIsTerminal() {
  // A console, not the NUL device, which _isatty takes for one too.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int StderrColumns() {
  // The window onto the console's buffer: what shows of a line without scrolling sideways.
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &buffer)) return 0;
  return buffer.srWindow.Right - buffer.srWindow.Left + 1;
}

DialogSupport DialogSupportHere() {
  // A window that cannot be made has no desktop to be shown on, and neither has a dialog.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return DialogSupport::NoDisplay;
  DestroyWindow(probe);
  return DialogSupport::Shown;
}

void EndWithParent() {}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

// Windows has no SIGPIPE: such a write fails already.
void ReportBrokenPipes() {}

void KeepBandMemoryForReuse() {}
