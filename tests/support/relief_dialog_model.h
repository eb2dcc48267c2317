// What the host expects of the "Relief" dialog, for the tests of both builds: its template
// (what the DLL's RELIEFDLG resource must hold, and what the native stand-in is given so its
// headless dialog has the same buttons) and the states it opens with.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dialog/resource.h"
#include "platform/windows_api.h"

struct TemplateControl {
  int id;
  uint32_t style;
  int x, y, width, height;  // dialog units
  std::string className;
  std::string text;
};

struct DialogTemplateLayout {
  uint32_t style;
  int x, y, width, height;  // dialog units
  std::string caption;
  int pointSize;
  std::string font;
  std::vector<TemplateControl> controls;
};

const DialogTemplateLayout& ReliefTemplate();

// One line per item, so a mismatch shows which field of which control differs.
std::string Describe(const TemplateControl& control);
std::string DescribeFrame(const DialogTemplateLayout& layout);

// The check states of the two direction buttons and the grey box.
struct ShownStates {
  UINT upperLeft;
  UINT lowerRight;
  UINT gray;
  bool operator==(const ShownStates& other) const {
    return upperLeft == other.upperLeft && lowerRight == other.lowerRight && gray == other.gray;
  }
};
std::ostream& operator<<(std::ostream& out, const ShownStates& shown);

// As a user sees them: through the buttons' own check states.
inline ShownStates ReadShownStates(HWND dialog) {
  return {IsDlgButtonChecked(dialog, IDC_UPPER_LEFT), IsDlgButtonChecked(dialog, IDC_LOWER_RIGHT),
          IsDlgButtonChecked(dialog, IDC_GRAY)};
}

// A 64-byte settings file with `direction` and `gray`, and fields 0-13 set to values that
// show whether a save kept them.
std::vector<uint8_t> StoredFile(int32_t direction, int32_t gray);

// A settings file (or none) and the states the dialog must open with for it.
struct OpeningCase {
  std::string name;
  std::optional<std::vector<uint8_t>> file;
  ShownStates shown;
};
std::vector<OpeningCase> OpeningCases();
