#include "dialog/options_dialog.h"

#include "dialog/resource.h"
#include "plugin/module_instance.h"
#include "plugin/plugin_api.h"

namespace {

void ShowSettings(HWND dialog, const FilterSettings& settings) {
  // Unsigned arithmetic: a stored direction far outside 0-1 must not overflow; it lands
  // outside the range and no button is checked.
  const unsigned checked = IDC_UPPER_LEFT + static_cast<unsigned>(settings.direction);
  CheckRadioButton(dialog, IDC_UPPER_LEFT, IDC_LOWER_RIGHT, static_cast<int>(checked));
  CheckDlgButton(dialog, IDC_GRAY, static_cast<UINT>(settings.gray));
}

}  // namespace

void ApplyOptionsCommand(int id, FilterSettings* settings) {
  switch (id) {
    case IDC_GRAY:
      settings->gray = settings->gray == 0 ? 1 : 0;
      break;
    case IDC_UPPER_LEFT:
    case IDC_LOWER_RIGHT:
      settings->direction = id - IDC_UPPER_LEFT;
      break;
    default:
      break;
  }
}

void CenterWindowOnScreen(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  MoveWindow(window, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
             (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, TRUE);
}

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CenterWindowOnScreen(dialog);
      ShowSettings(dialog, g_filterSettings);
      break;
    case WM_COMMAND: {
      // The notification code in the high half is not looked at.
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id == IDOK ? 1 : 0);
      } else {
        ApplyOptionsCommand(id, &g_filterSettings);
      }
      break;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFFF) == SC_CLOSE) EndDialog(dialog, 0);
      break;
    default:
      break;
  }
  return 0;
}

ZY_RLF_EXPORT int32_t FilterOption(HostWindow parent, const char* directory) {
  LoadSettings(directory);
  // -1, a dialog that could not be shown, is nonzero too: the settings go back as loaded.
  if (DialogBoxParamA(g_moduleInstance, IDD_RELIEF, parent, OptionsDialogProc, 0) != 0) {
    SaveSettings(directory);
  }
  return 1;
}
