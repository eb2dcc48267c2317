#include "host/filter_run.h"

namespace {

// Natively a window handle is the address of a record whose first member is the window's
// message procedure; the plug-in's SendMessageA calls it.
struct WindowRecord {
  intptr_t (*procedure)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  const MessageWindow* owner;
};

intptr_t WindowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  static_cast<WindowRecord*>(window)->owner->Deliver(message, wParam, lParam);
  return 0;
}

}  // namespace

MessageWindow::MessageWindow(std::function<void(uint32_t, uintptr_t, intptr_t)> onMessage)
    : onMessage_(std::move(onMessage)) {
  handle_ = new WindowRecord{WindowProcedure, this};
}

MessageWindow::~MessageWindow() {
  delete static_cast<WindowRecord*>(handle_);
}
