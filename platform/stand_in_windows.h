// A small stand-in for the Windows calls the plug-in makes, for native builds and tests.
// It keeps the system's names and the behaviour the plug-in relies on, and lets tests
// inject faults. A window handle is the address of a StandInWindow record.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HWND;
typedef void* HGLOBAL;
typedef void* HINSTANCE;
typedef int HFILE;
typedef const char* LPCSTR;
typedef size_t SIZE_T;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr UINT WM_USER = 0x0400;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr int OF_READ = 0x0000;
constexpr int OF_SHARE_DENY_WRITE = 0x0020;
constexpr HFILE HFILE_ERROR = -1;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL memory);
HGLOBAL GlobalHandle(const void* memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

HFILE _lopen(LPCSTR path, int mode);
UINT _lread(HFILE file, void* buffer, UINT bytes);
HFILE _lcreat(LPCSTR path, int attributes);
UINT _lwrite(HFILE file, const char* buffer, UINT bytes);
HFILE _lclose(HFILE file);
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
BOOL DeleteFileA(LPCSTR path);

typedef LRESULT (*StandInWindowProcedure)(void* window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam);
struct StandInWindow {
  StandInWindowProcedure procedure;
};
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test hooks: each armed fault makes the next matching call fail once.
enum class StandInFault { Allocation, Lock, Open, Create, ShortWrite, Close, Move };
void StandInFailNext(StandInFault fault);
void StandInClearFaults();
// Whether an armed fault is still waiting for its call, so a test knows its fault struck.
bool StandInFaultArmed(StandInFault fault);
// What is still held, so tests can check that every call gives back what it took.
int StandInLiveBlocks();
int StandInOpenFiles();
