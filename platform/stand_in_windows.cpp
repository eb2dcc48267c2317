/*
 * Carries out Windows memory, file and dialog calls on POSIX, so that plug-in code can be tested
 * there. Failures armed with StandInFailNext are used up one at a time by the calls that look for
 * them, and the counts of live blocks and open files show what was not released. For a dialog, a
 * test first defines a template and sets a user callback; DialogBoxParamA then runs the dialog
 * procedure and that callback before it returns. The state is in plain globals without locks, so
 * calls must not overlap between threads.
 */
#include "platform/stand_in_windows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Sits directly before the caller's bytes: the handle points at the header, the locked pointer 16
// bytes further on.
struct BlockHeader {
  uint64_t magic;
  int64_t locks;
};
constexpr uint64_t kBlockMagic = 0x5a59524c46424c4bull;

// One counter per fault, indexed by the enum's value, so Sharing must stay the highest.
int armedFaults[static_cast<size_t>(StandInFault::Sharing) + 1] = {};
int liveBlocks = 0;
int openFiles = 0;
// Written only by Fail and never cleared by a success, so it has meaning only after a failed call
// that records an error; the memory and dialog calls record none.
DWORD lastError = 0;

// Uses up one armed failure, if any. Where a call looks for two, the order counts: with Open and
// Sharing each armed once, the first _lopen reports a missing file and the second a sharing
// violation.
bool TakeFault(StandInFault fault) {
  int& armed = armedFaults[static_cast<size_t>(fault)];
  if (armed == 0) return false;
  --armed;
  return true;
}

// Records why a call failed; gives what a failing call returns, so callers can end with it.
template <typename Result>
Result Fail(DWORD error, Result result) {
  lastError = error;
  return result;
}

// ENOENT becomes the path error because a creating open meets it when a folder is missing; _lopen
// handles its own ENOENT before coming here.
DWORD ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
      return ERROR_HANDLE_DISK_FULL;
    default:
      return ERROR_GEN_FAILURE;
  }
}

int DescriptorOf(HANDLE file) {
  return static_cast<int>(reinterpret_cast<intptr_t>(file));
}

BlockHeader* HeaderOf(HGLOBAL memory) {
  return static_cast<BlockHeader*>(memory);
}

}  // namespace

void StandInFailNext(StandInFault fault, int times) {
  armedFaults[static_cast<size_t>(fault)] += times;
}
void StandInClearFaults() {
  std::fill(std::begin(armedFaults), std::end(armedFaults), 0);
}
int StandInFaultsLeft(StandInFault fault) {
  return armedFaults[static_cast<size_t>(fault)];
}
int StandInLiveBlocks() {
  return liveBlocks;
}
int StandInOpenFiles() {
  return openFiles;
}

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  // The size check keeps the sum with the header from wrapping round to a tiny block.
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

// Blocks never move, so each lock gives the same address; the count only serves GlobalUnlock's
// answer.
void* GlobalLock(HGLOBAL memory) {
  if (memory == nullptr || TakeFault(StandInFault::Lock)) return nullptr;
  BlockHeader* header = HeaderOf(memory);
  ++header->locks;
  return header + 1;
}

HGLOBAL GlobalHandle(const void* memory) {
  if (memory == nullptr) return nullptr;
  // The header is read just before `memory`, so this must be the exact pointer GlobalLock gave,
  // not one further into the block.
  auto* header = const_cast<BlockHeader*>(static_cast<const BlockHeader*>(memory) - 1);
  return header->magic == kBlockMagic ? header : nullptr;
}

// TRUE means still locked: after two locks, the first unlock gives TRUE and the second FALSE,
// which is no failure.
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
  if (TakeFault(StandInFault::Open)) return Fail(ERROR_FILE_NOT_FOUND, HFILE_ERROR);
  if (TakeFault(StandInFault::Sharing)) return Fail(ERROR_SHARING_VIOLATION, HFILE_ERROR);
  // Without O_NONBLOCK, a FIFO would keep the open waiting for a writer.
  const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno), HFILE_ERROR);
  // Windows opens no directory as a file; POSIX would.
  struct stat status;
  // Non-blocking mode was wanted only for the open; clearing it makes later reads from a pipe wait
  // for data.
  if (fstat(file, &status) != 0 || S_ISDIR(status.st_mode) ||
      fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
    // Closed directly, because _lclose would lower openFiles, which has not been raised yet.
    close(file);
    return Fail(ERROR_ACCESS_DENIED, HFILE_ERROR);
  }
  ++openFiles;
  return file;
}

// Reads on until the buffer is full or the file ends, since one POSIX read may give less: asking
// 10 bytes of a 6-byte file gives 6. An error gives HFILE_ERROR even when some bytes have already
// arrived.
UINT _lread(HFILE file, void* buffer, UINT bytes) {
  UINT done = 0;
  while (done < bytes) {
    const ssize_t got = read(file, static_cast<char*>(buffer) + done, bytes - done);
    if (got < 0) return Fail(ErrorOf(errno), static_cast<UINT>(HFILE_ERROR));
    if (got == 0) break;
    done += static_cast<UINT>(got);
  }
  return done;
}

HFILE _lclose(HFILE file) {
  // An armed fault is reported only after the real close, so testing a failed close leaks no
  // descriptor and keeps openFiles right.
  const bool fault = TakeFault(StandInFault::Close);
  if (close(file) != 0) return Fail(ErrorOf(errno), HFILE_ERROR);
  --openFiles;
  return fault ? Fail(ERROR_GEN_FAILURE, HFILE_ERROR) : 0;
}

HANDLE CreateFileA(LPCSTR path, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD,
                   HANDLE) {
  if (TakeFault(StandInFault::Create)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (TakeFault(StandInFault::NameTaken)) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
  // CREATE_NEW refuses an existing name; every other disposition creates the file or empties it.
  const int exclusive = disposition == CREATE_NEW ? O_EXCL : O_TRUNC;
  const int file = open(path, O_WRONLY | O_CREAT | exclusive | O_CLOEXEC, 0644);
  if (file < 0) return Fail(ErrorOf(errno), INVALID_HANDLE_VALUE);
  ++openFiles;
  return reinterpret_cast<HANDLE>(intptr_t{file});
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, OVERLAPPED*) {
  // A short write stands for a full disk: half the bytes reach the file.
  const bool full = TakeFault(StandInFault::ShortWrite);
  // A faulted write of 101 bytes puts 50 in the file, gives 50 in `written` and still returns
  // FALSE.
  if (full) bytes /= 2;
  DWORD done = 0;
  while (done < bytes) {
    const ssize_t put =
        write(DescriptorOf(file), static_cast<const char*>(buffer) + done, bytes - done);
    if (put <= 0) break;
    done += static_cast<DWORD>(put);
  }
  if (written != nullptr) *written = done;
  if (done < bytes) return Fail(ErrorOf(errno), FALSE);
  return full ? Fail(ERROR_HANDLE_DISK_FULL, FALSE) : TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  if (TakeFault(StandInFault::Flush)) return Fail(ERROR_GEN_FAILURE, FALSE);
  return fsync(DescriptorOf(file)) == 0 ? TRUE : Fail(ErrorOf(errno), FALSE);
}

// Goes through _lclose, so both ways of closing share the Close fault and the open-file count.
BOOL CloseHandle(HANDLE file) {
  return _lclose(DescriptorOf(file)) == 0 ? TRUE : FALSE;
}

DWORD GetFileType(HANDLE file) {
  struct stat status;
  if (fstat(DescriptorOf(file), &status) != 0) return Fail(ErrorOf(errno), FILE_TYPE_UNKNOWN);
  if (S_ISREG(status.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD) {
  if (TakeFault(StandInFault::Move)) return Fail(ERROR_GEN_FAILURE, FALSE);
  // Draws on the same counter as _lopen, but reports access denied instead of a sharing violation.
  if (TakeFault(StandInFault::Sharing)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  return std::rename(existing, replacement) == 0 ? TRUE : Fail(ErrorOf(errno), FALSE);
}

BOOL DeleteFileA(LPCSTR path) {
  return unlink(path) == 0 ? TRUE : Fail(ErrorOf(errno), FALSE);
}

DWORD GetLastError() {
  return lastError;
}

void Sleep(DWORD milliseconds) {
  // Split because nanosleep wants under a billion nanoseconds: 1500 ms becomes 1 s and 500000000
  // ns. After a signal, `wait` holds the time left, so the loop sleeps only the remainder.
  timespec wait = {static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  return static_cast<StandInWindow*>(window)->procedure(window, message, wParam, lParam);
}

// Dialogs: templates defined by tests, the dialogs now open, and the one user working them.
namespace {

struct DialogTemplate {
  std::string name;
  RECT rect;
  std::vector<StandInControl> controls;
};

// Lives on DialogBoxParamA's stack, and its address is the window handle, valid only while that
// call runs. states[i] belongs to controls[i], so both vectors keep the same length.
struct OpenDialog {
  StandInWindow window;  // first, so SendMessageA reaches the dialog procedure
  HWND parent;
  RECT rect;
  std::vector<StandInControl> controls;
  std::vector<UINT> states;
  bool ended = false;
  INT_PTR result = 0;
};

std::vector<DialogTemplate> dialogTemplates;
std::vector<OpenDialog*> openDialogs;
std::function<void(HWND)> dialogUser;
int screenWidth = 1024;
int screenHeight = 768;

// Resource names ignore case. The cast matters because tolower is undefined for negative char
// values.
bool SameName(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

const DialogTemplate* FindTemplate(LPCSTR name) {
  // Values below 0x10000 are numbered resources; tests define named ones only.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
  for (const DialogTemplate& candidate : dialogTemplates) {
    if (SameName(candidate.name, name)) return &candidate;
  }
  return nullptr;
}

// Compares addresses without following them, so the handle of a closed or foreign window simply
// gives null.
OpenDialog* FindDialog(HWND window) {
  for (OpenDialog* dialog : openDialogs) {
    if (dialog == window) return dialog;
  }
  return nullptr;
}

// Index of control `id`, or the control count when there is none.
size_t IndexOf(const OpenDialog& dialog, int id) {
  size_t index = 0;
  while (index < dialog.controls.size() && dialog.controls[index].id != id) ++index;
  return index;
}

DWORD TypeOf(const StandInControl& control) {
  return control.style & BS_TYPEMASK;
}

// A group runs from a WS_GROUP control to the next, wrapping around the end of the template;
// with no WS_GROUP at all every control is in one group. Returns where the group starts.
size_t GroupOf(const std::vector<StandInControl>& controls, size_t index) {
  // With WS_GROUP on controls 1 and 4 of 0 to 5, control 2 finds 1, control 5 finds 4, and control
  // 0 finds nothing before it and wraps round to 4.
  for (size_t i = index + 1; i-- > 0;) {
    if (controls[i].style & WS_GROUP) return i;
  }
  for (size_t i = controls.size(); i-- > index + 1;) {
    if (controls[i].style & WS_GROUP) return i;
  }
  return controls.size();
}

// The system caps a check state at what the kind of button can show: a two-state box or
// radio button shows any nonzero state as checked, a push button or group box none.
void SetCheck(OpenDialog& dialog, size_t index, UINT state) {
  // The comparison relies on the states' order, unchecked 0, checked 1, indeterminate 2: a check
  // box given 2 ends up checked.
  const DWORD type = TypeOf(dialog.controls[index]);
  const UINT most =
      type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON ? BST_CHECKED : BST_UNCHECKED;
  dialog.states[index] = state > most ? most : state;
}

}  // namespace

void StandInDefineDialog(const char* name, const RECT& rect, std::vector<StandInControl> controls) {
  // Replaces a template of the same name, since FindTemplate stops at the first match and would
  // never reach a second one.
  for (DialogTemplate& existing : dialogTemplates) {
    if (SameName(existing.name, name)) {
      existing = {name, rect, std::move(controls)};
      return;
    }
  }
  dialogTemplates.push_back({name, rect, std::move(controls)});
}

void StandInSetDialogUser(std::function<void(HWND)> user) {
  dialogUser = std::move(user);
}

void StandInSetScreenSize(int width, int height) {
  screenWidth = width;
  screenHeight = height;
}

HWND StandInDialogParent(HWND window) {
  const OpenDialog* dialog = FindDialog(window);
  return dialog != nullptr ? dialog->parent : nullptr;
}

// Changes the button's state before notifying the procedure, which can therefore read the new
// state with IsDlgButtonChecked. TRUE means the click was delivered, not that the procedure acted
// on it.
BOOL StandInClickButton(HWND window, int id) {
  OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr || dialog->ended) return FALSE;
  const size_t index = IndexOf(*dialog, id);
  if (index == dialog->controls.size()) return FALSE;
  switch (TypeOf(dialog->controls[index])) {
    case BS_GROUPBOX:
      return FALSE;
    case BS_AUTOCHECKBOX:
      dialog->states[index] = dialog->states[index] == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTORADIOBUTTON: {
      const size_t group = GroupOf(dialog->controls, index);
      for (size_t i = 0; i < dialog->controls.size(); ++i) {
        // Only radio buttons that share the clicked one's group are cleared; check boxes among
        // them keep their state.
        if (TypeOf(dialog->controls[i]) == BS_AUTORADIOBUTTON &&
            GroupOf(dialog->controls, i) == group) {
          dialog->states[i] = i == index ? BST_CHECKED : BST_UNCHECKED;
        }
      }
      break;
    }
    default:
      break;
  }
  // BN_CLICKED is notification code 0; controls have no handles of their own here.
  dialog->window.procedure(dialog, WM_COMMAND, static_cast<WPARAM>(id) & 0xFFFF, 0);
  return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM parameter) {
  const DialogTemplate* found = FindTemplate(templateName);
  // A copy, so the callback may set another user, for a nested dialog say, without destroying the
  // function being run.
  const std::function<void(HWND)> user = dialogUser;
  if (found == nullptr || !user || procedure == nullptr) return -1;
  // The rectangle and controls are copied, so moving the dialog or redefining its template while
  // it is open does not affect the other.
  OpenDialog dialog{{procedure},
                    parent,
                    found->rect,
                    found->controls,
                    std::vector<UINT>(found->controls.size(), BST_UNCHECKED)};
  // Must come before WM_INITDIALOG, as the procedure's calls on its own window find it through
  // this list.
  openDialogs.push_back(&dialog);
  procedure(&dialog, WM_INITDIALOG, 0, parameter);
  // The dialog stays open until the callback returns, even once EndDialog has been called;
  // returning without EndDialog gives -1.
  user(&dialog);
  openDialogs.erase(std::find(openDialogs.begin(), openDialogs.end(), &dialog));
  return dialog.ended ? dialog.result : -1;
}

// Only marks the dialog: it can still be queried, but takes no more clicks. A second call replaces
// the result.
BOOL EndDialog(HWND window, INT_PTR result) {
  OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

// Goes by the range of ids and ignores groups: for 10 to 12 with 11 chosen, 10 and 12 are cleared.
// A `checkId` outside the range clears them all.
BOOL CheckRadioButton(HWND window, int firstId, int lastId, int checkId) {
  OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr) return FALSE;
  for (size_t i = 0; i < dialog->controls.size(); ++i) {
    const int id = dialog->controls[i].id;
    if (id >= firstId && id <= lastId)
      SetCheck(*dialog, i, id == checkId ? BST_CHECKED : BST_UNCHECKED);
  }
  return TRUE;
}

// Unlike a click, this sends no WM_COMMAND and leaves the other radio buttons in the group alone.
BOOL CheckDlgButton(HWND window, int id, UINT check) {
  OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr) return FALSE;
  const size_t index = IndexOf(*dialog, id);
  if (index == dialog->controls.size()) return FALSE;
  SetCheck(*dialog, index, check);
  return TRUE;
}

// An unknown window or id also reads as unchecked.
UINT IsDlgButtonChecked(HWND window, int id) {
  const OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr) return BST_UNCHECKED;
  const size_t index = IndexOf(*dialog, id);
  return index < dialog->controls.size() ? dialog->states[index] : BST_UNCHECKED;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  const OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr || rect == nullptr) return FALSE;
  *rect = dialog->rect;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  OpenDialog* dialog = FindDialog(window);
  if (dialog == nullptr) return FALSE;
  // The rectangle holds edges, not sizes: 200 by 80 at (100, 50) becomes {100, 50, 300, 130}.
  dialog->rect = {x, y, x + width, y + height};
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return screenWidth;
    case SM_CYSCREEN:
      return screenHeight;
    default:
      return 0;
  }
}
