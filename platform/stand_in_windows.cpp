#include "platform/stand_in_windows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct BlockHeader {
  uint64_t magic;
  int64_t locks;
};
constexpr uint64_t kBlockMagic = 0x5a59524c46424c4bull;

unsigned armedFaults = 0;
int liveBlocks = 0;
int openFiles = 0;

bool TakeFault(StandInFault fault) {
  const unsigned bit = 1u << static_cast<unsigned>(fault);
  const bool armed = (armedFaults & bit) != 0;
  armedFaults &= ~bit;
  return armed;
}

BlockHeader* HeaderOf(HGLOBAL memory) { return static_cast<BlockHeader*>(memory); }

}  // namespace

void StandInFailNext(StandInFault fault) { armedFaults |= 1u << static_cast<unsigned>(fault); }
void StandInClearFaults() { armedFaults = 0; }
bool StandInFaultArmed(StandInFault fault) {
  return (armedFaults & (1u << static_cast<unsigned>(fault))) != 0;
}
int StandInLiveBlocks() { return liveBlocks; }
int StandInOpenFiles() { return openFiles; }

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  if (TakeFault(StandInFault::Allocation) || bytes > SIZE_MAX - sizeof(BlockHeader)) {
    return nullptr;
  }
  // Every block is handed out zero-filled, as GMEM_ZEROINIT asks; the plug-in never wants less.
  auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
  if (header == nullptr) return nullptr;
  header->magic = kBlockMagic;
  ++liveBlocks;
  return header;
}

void* GlobalLock(HGLOBAL memory) {
  if (memory == nullptr || TakeFault(StandInFault::Lock)) return nullptr;
  BlockHeader* header = HeaderOf(memory);
  ++header->locks;
  return header + 1;
}

HGLOBAL GlobalHandle(const void* memory) {
  if (memory == nullptr) return nullptr;
  auto* header = const_cast<BlockHeader*>(static_cast<const BlockHeader*>(memory) - 1);
  return header->magic == kBlockMagic ? header : nullptr;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  if (memory == nullptr) return FALSE;
  BlockHeader* header = HeaderOf(memory);
  if (header->locks > 0) --header->locks;
  return header->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  HeaderOf(memory)->magic = 0;
  std::free(memory);
  --liveBlocks;
  return nullptr;
}

HFILE _lopen(LPCSTR path, int) {
  if (TakeFault(StandInFault::Open)) return HFILE_ERROR;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return HFILE_ERROR;
  ++openFiles;
  return file;
}

UINT _lread(HFILE file, void* buffer, UINT bytes) {
  UINT done = 0;
  while (done < bytes) {
    const ssize_t got = read(file, static_cast<char*>(buffer) + done, bytes - done);
    if (got < 0) return static_cast<UINT>(HFILE_ERROR);
    if (got == 0) break;
    done += static_cast<UINT>(got);
  }
  return done;
}

HFILE _lcreat(LPCSTR path, int) {
  if (TakeFault(StandInFault::Create)) return HFILE_ERROR;
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return HFILE_ERROR;
  ++openFiles;
  return file;
}

UINT _lwrite(HFILE file, const char* buffer, UINT bytes) {
  // A short write stands for a full disk: half the bytes reach the file.
  if (TakeFault(StandInFault::ShortWrite)) bytes /= 2;
  UINT done = 0;
  while (done < bytes) {
    const ssize_t put = write(file, buffer + done, bytes - done);
    if (put <= 0) return put < 0 ? static_cast<UINT>(HFILE_ERROR) : done;
    done += static_cast<UINT>(put);
  }
  return done;
}

HFILE _lclose(HFILE file) {
  const bool fault = TakeFault(StandInFault::Close);
  if (close(file) != 0) return HFILE_ERROR;
  --openFiles;
  return fault ? HFILE_ERROR : 0;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD) {
  if (TakeFault(StandInFault::Move)) return FALSE;
  return std::rename(existing, replacement) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR path) { return unlink(path) == 0 ? TRUE : FALSE; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  return static_cast<StandInWindow*>(window)->procedure(window, message, wParam, lParam);
}
