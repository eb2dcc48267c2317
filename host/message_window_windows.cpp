/*
 * Receives the plug-in's messages in a message-only window and hands them to the MessageWindow
 * that owns it. The constructor stores the owner's address in the window's user data, where the
 * window procedure looks it up.
 */
#include <windows.h>

#include "host/filter_run.h"

namespace {

constexpr char kClassName[] = "ZyRlfHostMessages";

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER) {
    // Null until the constructor has stored the owner, which happens only after CreateWindowExA
    // returns.
    auto* owner = reinterpret_cast<const MessageWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (owner != nullptr) owner->Deliver(message, wParam, lParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClassOnce() {
  // A static initialiser runs once per process; registering the same class name again would fail.
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

// A message-only window on the calling thread: SendMessageA from that thread calls it directly.
MessageWindow::MessageWindow(std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage)
    : onMessage_(std::move(onMessage)) {
  RegisterClassOnce();
  HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  handle_ = window;
}

MessageWindow::~MessageWindow() {
  if (handle_ != nullptr) DestroyWindow(static_cast<HWND>(handle_));
}
