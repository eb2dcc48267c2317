#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/interrupt_cleanup.h"

namespace {

// Every signal whose default action ends the process and that a handler may catch: those
// sent from outside (a closed terminal, a reader gone from a pipe, a limit reached, kill),
// and the faults, after which the removal is the last thing done. The real-time signals end
// it too.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,   SIGTRAP,   SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,   SIGPIPE,
                                  SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGSYS,  SIGPWR,  SIGSTKFLT};

void OnInterrupt(int number) {
  // The removals and kills set errno; the interrupted code may be about to read its own.
  const int interruptedErrno = errno;
  NoteInterruption();
  // Whatever ended us, our workers are asked to end as a stopped run's are.
  ForwardToRegisteredProcesses(SIGTERM);
  RemoveRegisteredPaths();
  // Ended by the signal itself, so the parent sees what happened (a shell shows 128 + number).
  signal(number, SIG_DFL);
  raise(number);
  errno = interruptedErrno;
}

template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  for (const int number : kEndingSignals) visit(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) visit(number);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Every one waits while another is handled, so the removal runs once.
  ForEachEndingSignal([&](int number) { sigaddset(&action.sa_mask, number); });
  ForEachEndingSignal([&](int number) {
    struct sigaction before = {};
    // One ignored when we started stays so: a run under nohup outlives its terminal.
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
    sigaction(number, &action, nullptr);
  });
}

bool InterruptPendingNow() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  bool any = false;
  ForEachEndingSignal([&](int number) { any = any || sigismember(&pending, number) == 1; });
  return any;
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
