#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/interrupt_cleanup.h"
#include "host/utf8_path.h"
#include "relief/files/file_system_calls.h"

namespace {

// Reserves `to` as an empty file of our own, made only where no file has the name, and moves
// `from` over that reservation: for file systems with neither RENAME_NOREPLACE nor hard links
// (FAT, exFAT). Only ever a file this run made is replaced; until the move, the interrupt
// cleanup takes the reservation away.
int RenameOverReservation(const char* from, const char* to) {
  const int reservation = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reservation < 0) return -1;
  close(reservation);
  const InterruptCleanup cleanup(to, InterruptCleanup::Kind::File);
  if (std::rename(from, to) == 0) return 0;
  const int error = errno;
  unlink(to);
  errno = error;
  return -1;
}

// Renames without ever replacing: renameat2 where the kernel and the file system have it,
// else a second link and the first one's removal, which fails too when `to` exists, else over
// a reservation of `to`.
int RenameWithoutReplacing(const char* from, const char* to) {
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kNoReplace) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return -1;
  if (link(from, to) == 0) return unlink(from);
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return -1;
  return RenameOverReservation(from, to);
}

// The rename itself is on the disk once its directory is; a file system that cannot sync a
// directory has nothing to wait for, so a failure here changes nothing for the caller.
void SyncDirectoryOf(const std::string& path) {
  const std::string directory = Utf8Of(PathOf(path).parent_path());
  const int descriptor =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace

std::FILE* OpenFileForReading(const std::string& path) {
  return std::fopen(path.c_str(), "rb");
}

std::FILE* CreateNewFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) close(descriptor);
  return file;
}

// A batch's parent removes a killed worker's file; a run killed on its own has no one to.
bool DeleteWhenClosed(std::FILE*, bool) {
  return true;
}

std::FILE* CreateScratchFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) close(descriptor);
  return file;
}

bool SyncFile(std::FILE* file) {
  return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool SyncWrittenBytes(std::FILE* file) {
  return fdatasync(fileno(file)) == 0;
}

MoveResult MoveFinishedFile(const std::string& from, const std::string& to, bool replace,
                            std::string* cause) {
  const int moved = replace ? std::rename(from.c_str(), to.c_str())
                            : RenameWithoutReplacing(from.c_str(), to.c_str());
  if (moved != 0) {
    if (errno == EEXIST) return MoveResult::TargetExists;
    *cause = std::strerror(errno);
    return MoveResult::Failed;
  }
  SyncDirectoryOf(to);
  return MoveResult::Moved;
}

namespace {

// Where the system shows an open file to link it by: linkat with AT_EMPTY_PATH would need a
// privilege, the descriptor's /proc entry none.
std::string DescriptorPath(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

int LinkDescriptor(int descriptor, const std::string& to) {
  return linkat(AT_FDCWD, DescriptorPath(descriptor).c_str(), AT_FDCWD, to.c_str(),
                AT_SYMLINK_FOLLOW);
}

}  // namespace

std::FILE* CreateUnnamedFile(const std::string& directory) {
  const int descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  // Without /proc it could never be named.
  std::FILE* file =
      access(DescriptorPath(descriptor).c_str(), F_OK) == 0 ? fdopen(descriptor, "w+b") : nullptr;
  if (file == nullptr) close(descriptor);
  return file;
}

MoveResult NameFinishedFile(std::FILE* file, const std::string& to, bool durably,
                            std::string* cause) {
  if (LinkDescriptor(fileno(file), to) != 0) {
    if (errno == EEXIST) return MoveResult::TargetExists;
    *cause = std::strerror(errno);
    return MoveResult::Failed;
  }
  if (durably) SyncDirectoryOf(to);
  return MoveResult::Moved;
}

bool FileSystemIsFull(const std::string& directory) {
  struct statvfs status;
  if (statvfs(directory.empty() ? "." : directory.c_str(), &status) != 0) return false;
  return static_cast<uint64_t>(status.f_bavail) * status.f_frsize < kFullBelowBytes;
}
