/*
 * Holds the expected layout of the relief dialog as plain data, renders layouts and button states
 * as text for test output, and pairs settings files with the button states they should lead to.
 * StoredFile builds the file contents that OpeningCases uses, and the two description functions
 * and the stream operator put values in a readable form. The code here neither opens a dialog nor
 * writes to disk; callers do that with the data they get.
 */
#include "tests/support/relief_dialog_model.h"

#include <climits>
#include <cstdio>

#include "host/settings_directory.h"

// The identifiers the host and the saved choice rely on.
static_assert(IDC_GRAY == 100 && IDC_UPPER_LEFT == 110 && IDC_LOWER_RIGHT == 111 &&
                  IDC_STATIC == -1 && IDOK == 1 && IDCANCEL == 2,
              "control identifiers");

const DialogTemplateLayout& ReliefTemplate() {
  constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
  // Built on the first call and shared by later ones, so callers can keep the reference instead of
  // copying the layout.
  static const DialogTemplateLayout layout = {
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      52,
      19,
      138,
      100,
      "Relief",
      10,
      "Arial",
      {
          {IDC_STATIC, kChild | BS_GROUPBOX, 2, 2, 120, 42, "Button", "Direction"},
          {IDC_UPPER_LEFT, kChild | BS_AUTORADIOBUTTON, 6, 14, 112, 10, "Button",
           "&UpperLeft->LowerRight"},
          {IDC_LOWER_RIGHT, kChild | BS_AUTORADIOBUTTON, 6, 28, 112, 10, "Button",
           "&LowerRight->UpperLeft"},
          {IDC_GRAY, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 4, 52, 40, 10, "Button", "&Gray"},
          {IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 41, 82, 40, 12, "Button", "OK"},
          {IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 88, 82, 40, 12, "Button", "Cancel"},
      }};
  return layout;
}

std::string Describe(const TemplateControl& control) {
  char line[160];
  // Only numbers go through the fixed buffer, and they stay below 100 characters even at their
  // widest. The class name and text have no length limit, so they are appended as strings.
  std::snprintf(line, sizeof line, "id %d style 0x%08x at %d,%d size %dx%d ", control.id,
                static_cast<unsigned>(control.style), control.x, control.y, control.width,
                control.height);
  return line + control.className + " \"" + control.text + "\"";
}

std::string DescribeFrame(const DialogTemplateLayout& layout) {
  char line[160];
  std::snprintf(line, sizeof line, "style 0x%08x at %d,%d size %dx%d font %d ",
                static_cast<unsigned>(layout.style), layout.x, layout.y, layout.width,
                layout.height, layout.pointSize);
  return line + layout.font + " caption \"" + layout.caption + "\" controls " +
         std::to_string(layout.controls.size());
}

std::ostream& operator<<(std::ostream& out, const ShownStates& shown) {
  return out << "{UpperLeft " << shown.upperLeft << ", LowerRight " << shown.lowerRight << ", Gray "
             << shown.gray << "}";
}

std::vector<uint8_t> StoredFile(int32_t direction, int32_t gray) {
  std::vector<uint8_t> bytes = SettingsBytes(direction, gray);
  for (size_t field = 0; field < 14; ++field) {
    // Each of the first 14 fields gets its own nonzero value, from 256 in field 0 to 269 in field
    // 13, so a field that was zeroed or swapped with another can be told apart.
    SetSettingsField(bytes, field, static_cast<int32_t>(0x100 + field));
  }
  return bytes;
}

std::vector<OpeningCase> OpeningCases() {
  constexpr UINT kOff = BST_UNCHECKED;
  constexpr UINT kOn = BST_CHECKED;
  // States are listed as upper left, lower right, grey. Direction 0 or 1 selects one button and
  // other values select neither, while a nonzero grey value, even 2 or -1, ticks the box:
  // StoredFile(2, 1) expects off, off, on. With no file, lower right and grey are on.
  return {
      {"no file", std::nullopt, {kOff, kOn, kOn}},
      {"stored 0/0", StoredFile(0, 0), {kOn, kOff, kOff}},
      {"stored 1/0", StoredFile(1, 0), {kOff, kOn, kOff}},
      {"direction 2", StoredFile(2, 1), {kOff, kOff, kOn}},
      {"direction -1", StoredFile(-1, 0), {kOff, kOff, kOff}},
      {"direction INT32_MAX", StoredFile(INT32_MAX, 0), {kOff, kOff, kOff}},
      {"gray 2", StoredFile(0, 2), {kOn, kOff, kOn}},
      {"gray -1", StoredFile(1, -1), {kOff, kOn, kOn}},
  };
}
