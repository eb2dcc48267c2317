// Identifiers shared by the options dialog's resource script and its code. The resource
// script includes this too, so it holds nothing but #define lines.
#pragma once

// The template is RELIEFDLG in the script; resource names are looked up case-blind.
#define IDD_RELIEF "reliefdlg"

#define IDC_STATIC (-1)
#define IDC_GRAY 100
// direction 0 and direction 1, in that order: the checked one is IDC_UPPER_LEFT + direction.
#define IDC_UPPER_LEFT 110
#define IDC_LOWER_RIGHT 111

#define IDS_TITLE 100
