#include <windows.h>

#include "host/interrupt_cleanup.h"

namespace {

// Runs on a thread of its own while the program goes on; the files it removes may still be
// open, which works because the tool opens them sharing deletion.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
      event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    NoteInterruption();
    RemoveRegisteredPaths();
  }
  // The system's own handler then ends the process as it always does.
  return FALSE;
}

}  // namespace

void InstallInterruptCleanup() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The console's handler runs on a thread of its own as the event arrives: nothing waits.
bool InterruptPendingNow() {
  return false;
}

void RemoveFileNow(const wchar_t* path) {
  DeleteFileW(path);
}

void RemoveDirectoryNow(const wchar_t* path) {
  RemoveDirectoryW(path);
}

// Never called: console events reach the workers themselves.
void SendInterruptNow(long, int) {}
