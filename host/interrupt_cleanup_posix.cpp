#include <signal.h>
#include <unistd.h>

#include "host/interrupt_cleanup.h"

namespace {

void OnInterrupt(int number) {
  ForwardToRegisteredProcesses(number);
  RemoveRegisteredPaths();
  // Ended by the signal itself, so the parent sees what happened (a shell shows 128 + number).
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Both signals wait while either is handled, so the removal runs once.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int number : {SIGINT, SIGTERM}) sigaction(number, &action, nullptr);
}

void RemoveFileNow(const char* path) {
  unlink(path);
}

void RemoveDirectoryNow(const char* path) {
  rmdir(path);
}

void SendInterruptNow(long processId, int number) {
  kill(static_cast<pid_t>(processId), number);
}
