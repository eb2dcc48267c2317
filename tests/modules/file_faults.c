// Faults for a program under test, put in by LD_PRELOAD, in the one folder that ZY_FAULT_FOLDER
// names (an absolute path) and nowhere else. ZY_FAULT says which:
//   close-fails              fclose of a stream open for writing there closes it, then says
//                            it failed (EIO), as a file system that reports a lost write late
//   signal-after-link:N      linkat that names a file there does, then signal N arrives
//   signal-before-rename:N   signal N arrives just before rename moves a file there
// Calls from the program and its libraries reach these through the dynamic linker; the C
// library's calls within itself do not, so only what is asked of the system directly is touched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The signal that ZY_FAULT ("name:N") asks for; 0 when it asks for another fault.
static int SignalFor(const char* name) {
  const char* const fault = getenv("ZY_FAULT");
  const size_t length = strlen(name);
  if (fault == NULL || strncmp(fault, name, length) != 0 || fault[length] != ':') return 0;
  return atoi(fault + length + 1);
}

// Whether `path` lies in the folder, directly or deeper.
static int InFaultFolder(const char* path) {
  const char* const folder = getenv("ZY_FAULT_FOLDER");
  if (folder == NULL || path == NULL) return 0;
  const size_t length = strlen(folder);
  return length > 0 && strncmp(path, folder, length) == 0 &&
         (folder[length - 1] == '/' || path[length] == '/');
}

// Where the system shows `descriptor` to be open: its path, ending in " (deleted)" for a
// nameless file, whose folder it still names.
static int DescriptorInFaultFolder(int descriptor) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return 0;
  path[length] = 0;
  return InFaultFolder(path);
}

int fclose(FILE* stream) {
  int (*const next)(FILE*) = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
  const char* const fault = getenv("ZY_FAULT");
  const int descriptor = stream != NULL ? fileno(stream) : -1;
  const int failing = fault != NULL && strcmp(fault, "close-fails") == 0 && descriptor >= 0 &&
                      (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_RDONLY &&
                      DescriptorInFaultFolder(descriptor);
  const int closed = next(stream);
  if (!failing || closed != 0) return closed;
  errno = EIO;
  return EOF;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  int (*const next)(int, const char*, int, const char*, int) =
      (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  const int linked = next(fromFolder, from, toFolder, to, flags);
  const int number = SignalFor("signal-after-link");
  if (linked == 0 && number != 0 && InFaultFolder(to)) raise(number);
  return linked;
}

int rename(const char* from, const char* to) {
  int (*const next)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int number = SignalFor("signal-before-rename");
  if (number != 0 && InFaultFolder(to)) raise(number);
  return next(from, to);
}
