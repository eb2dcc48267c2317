#include <malloc.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "relief/system_calls.h"

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

int StderrColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The native plug-in's dialog is a headless stand-in with no one to click it.
DialogSupport DialogSupportHere() {
  return DialogSupport::NeedsWindows;
}

void UseBinaryStandardStreams() {}

void EndWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
}

void ReportBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

void KeepBandMemoryForReuse() {
  // Blocks this large (whole pictures, never a band) have mappings of their own, given back
  // when freed; freed memory up to the other figure stays in each heap.
  constexpr int kOwnMappingBytes = 4 << 20;
  constexpr int kHeapKeptBytes = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
}
