// The system's own words for a Windows error code.
#pragma once

#include <windows.h>

#include <string>

// "text (Windows error N)" in UTF-8, or "Windows error N" when the system has no text.
std::string WindowsErrorText(DWORD code);
