#include <fcntl.h>
#include <unistd.h>

#include "relief/system_calls.h"

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

std::FILE* CreateNewFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
  return file;
}

// The native plug-in's dialog is a headless stand-in with no one to click it.
bool SystemShowsDialogs() {
  return false;
}

bool FileNamesIgnoreCase() {
  return false;
}

void UseBinaryStandardStreams() {}
