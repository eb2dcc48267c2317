// The "Relief" options dialog: it edits the direction and grey fields of the process-wide
// settings record in place while it is open.
#pragma once

#include "platform/windows_api.h"
#include "settings/filter_settings.h"

// Routes the dialog's messages; returns 0 for every message, WM_INITDIALOG included.
INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the window to the middle of the primary screen, keeping its size.
void CenterWindowOnScreen(HWND window);

// What the command of control `id` does to the record: the grey box toggles `gray`, a
// direction button sets `direction`; other identifiers change nothing.
void ApplyOptionsCommand(int id, FilterSettings* settings);
