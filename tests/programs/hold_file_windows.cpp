// Holds a file open, sharing reads only, as another program may while it works on the file:
// opens it for writing (for reading only with "read"), signals the event "zy_rlf-held-TAG",
// and keeps the file open until the event "zy_rlf-release-TAG" is signalled.
// Usage: hold_file PATH TAG [read]
#include <windows.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "read") == 0)) return 2;
  const DWORD access = argc == 4 ? GENERIC_READ : GENERIC_WRITE;
  const std::string tag = argv[2];
  HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, ("zy_rlf-held-" + tag).c_str());
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, ("zy_rlf-release-" + tag).c_str());
  if (held == nullptr || release == nullptr) return 1;
  HANDLE file = CreateFileA(argv[1], access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  SetEvent(held);
  // Never outlive a test that died without releasing the file.
  WaitForSingleObject(release, 60000);
  CloseHandle(file);
  CloseHandle(release);
  CloseHandle(held);
  return 0;
}
