#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "host/utf8_path.h"
#include "host/windows_error.h"
#include "relief/files/file_system_calls.h"

namespace {

// errno for what went wrong in the last call, as far as messages need to tell.
int ErrnoOfLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// `handle` as a C stream, or null (and closed) when the runtime cannot take it.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfLastError();
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, mode);
  if (file == nullptr) _close(descriptor);
  return file;
}

}  // namespace

std::FILE* OpenFileForReading(const std::string& path) {
  // Sharing as the C runtime's fopen does, so that a file another program writes still reads.
  return StreamOf(
      CreateFileW(PathOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
      _O_RDONLY, "rb");
}

std::FILE* CreateNewFile(const std::string& path) {
  // DELETE for DeleteWhenClosed.
  return StreamOf(CreateFileW(PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  _O_RDWR, "w+b");
}

// A batch's workers end with the parent's job object, killed outright: the system removes
// their files as it closes their handles.
bool DeleteWhenClosed(std::FILE* file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  if (SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                                 FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  errno = ErrnoOfLastError();
  return false;
}

std::FILE* CreateScratchFile(const std::string& path) {
  return StreamOf(
      CreateFileW(PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
      _O_RDWR, "w+b");
}

bool SyncFile(std::FILE* file) {
  return std::fflush(file) == 0 && SyncWrittenBytes(file);
}

bool SyncWrittenBytes(std::FILE* file) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) return true;
  errno = ErrnoOfLastError();
  return false;
}

std::FILE* CreateUnnamedFile(const std::string&) {
  return nullptr;
}

MoveResult NameFinishedFile(std::FILE*, const std::string&, bool, std::string* cause) {
  *cause = "no unnamed files here";
  return MoveResult::Failed;
}

MoveResult MoveFinishedFile(const std::string& from, const std::string& to, bool replace,
                            std::string* cause) {
  // Write-through: the call returns once the move is on the disk.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(PathOf(from).c_str(), PathOf(to).c_str(), flags)) return MoveResult::Moved;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return MoveResult::TargetExists;
  *cause = WindowsErrorText(code);
  return MoveResult::Failed;
}

bool FileSystemIsFull(const std::string& directory) {
  ULARGE_INTEGER available = {};
  const std::wstring folder = directory.empty() ? L"." : PathOf(directory).wstring();
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  return available.QuadPart < kFullBelowBytes;
}
