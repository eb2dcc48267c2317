#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "relief/system_calls.h"

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::FILE* CreateNewFile(const std::string& path) {
  const int descriptor =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool SystemShowsDialogs() {
  return true;
}

bool FileNamesIgnoreCase() {
  return true;
}

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}
