// A small stand-in for the Windows calls the plug-in makes, for native builds and tests.
// It keeps the system's names and the behaviour the plug-in relies on, and lets tests
// inject faults. A window handle is the address of a StandInWindow record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
typedef intptr_t INT_PTR;
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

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
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t{-1});
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL memory);
HGLOBAL GlobalHandle(const void* memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

// Files. POSIX knows no sharing modes: opens never clash here, except where a test makes them.
// As on Windows, a folder does not open, and a pipe or device opens without waiting.
HFILE _lopen(LPCSTR path, int mode);
UINT _lread(HFILE file, void* buffer, UINT bytes);
HFILE _lclose(HFILE file);
// Opens for writing only, creating the file: CREATE_NEW fails with ERROR_FILE_EXISTS where a
// file of that name exists. Access, sharing, security and attributes are not examined.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD attributes, HANDLE model);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, OVERLAPPED* overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE file);
// FILE_TYPE_DISK for a file, FILE_TYPE_CHAR for a device, FILE_TYPE_PIPE for a FIFO or socket.
DWORD GetFileType(HANDLE file);
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
BOOL DeleteFileA(LPCSTR path);
// Why the last failing call of this layer failed, as the system's error codes say it.
DWORD GetLastError();
void Sleep(DWORD milliseconds);
DWORD GetCurrentProcessId();

typedef LRESULT (*StandInWindowProcedure)(void* window, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam);
struct StandInWindow {
  StandInWindowProcedure procedure;
};
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test hooks: an armed fault makes the next `times` matching calls fail.
enum class StandInFault {
  Allocation,  // GlobalAlloc
  Lock,        // GlobalLock
  Open,        // _lopen: ERROR_FILE_NOT_FOUND
  Create,      // CreateFileA: ERROR_ACCESS_DENIED
  NameTaken,   // CreateFileA: ERROR_FILE_EXISTS, as if another file had the name
  ShortWrite,  // WriteFile: half the bytes reach the file, ERROR_HANDLE_DISK_FULL
  Flush,       // FlushFileBuffers
  Close,       // _lclose and CloseHandle: the file is closed all the same
  Move,        // MoveFileExA: ERROR_GEN_FAILURE, which no second try mends
  // As while another process has the file open without sharing it: _lopen fails with
  // ERROR_SHARING_VIOLATION, and MoveFileExA over it with ERROR_ACCESS_DENIED, as the system
  // reports them
  Sharing,
};
void StandInFailNext(StandInFault fault, int times = 1);
void StandInClearFaults();
// How many failures an armed fault still has in store, so a test knows its fault struck.
int StandInFaultsLeft(StandInFault fault);
// What is still held, so tests can check that every call gives back what it took.
int StandInLiveBlocks();
int StandInOpenFiles();

// Dialogs: a headless modal dialog. It holds its template's buttons and their check states and acts
// on clicks as the system's buttons do. Nothing is drawn; a test installs a user to work it.

#define CALLBACK
typedef int32_t LONG;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
// Control styles, as dialog templates give them.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;

// Looks the template up among those a test defined (names compare case-blind, as resource
// names do), sends WM_INITDIALOG, hands the dialog to the installed user and returns what
// EndDialog was given. Returns -1 when no user is installed or the template is unknown,
// as the system does for a dialog it cannot show, and -1 too when the user walks away from
// a dialog still open. The instance handle is not examined.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Window rectangles exist for open dialogs only; other handles fail.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
int GetSystemMetrics(int index);

// Test hooks for dialogs. A control as its template gives it: identifier and style.
struct StandInControl {
  int id;
  DWORD style;
};
// Defines (or replaces) a template: where the dialog's window starts on the screen, in
// pixels, and its controls in template order.
void StandInDefineDialog(const char* name, const RECT& rect, std::vector<StandInControl> controls);
// Plays the user of each dialog shown from now on; an empty function means nothing can show one.
void StandInSetDialogUser(std::function<void(HWND dialog)> user);
// A click on control `id`, as BM_CLICK gives it: an automatic radio button checks itself and
// clears the other automatic radio buttons of its group, an automatic check box toggles, then
// the dialog procedure receives WM_COMMAND. FALSE, and nothing happens, when there is no such
// control or the dialog has ended already; a group box takes no clicks.
BOOL StandInClickButton(HWND dialog, int id);
// The parent window a dialog was shown for.
HWND StandInDialogParent(HWND dialog);
// The primary screen's size in pixels (1024 x 768 until set).
void StandInSetScreenSize(int width, int height);
