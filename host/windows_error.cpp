/*
 * Turns a Windows error code into UTF-8 text from the system's message table, keeping the number
 * in every result.
 */
#include "host/windows_error.h"

#include "host/utf8_path.h"

std::string WindowsErrorText(DWORD code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text / sizeof text[0], nullptr);
  // System messages end in punctuation and a line break, which would split the text from its
  // number.
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.')) {
    --length;
  }
  const std::string number = "Windows error " + std::to_string(code);
  if (length == 0) return number;
  return Utf8Of(std::filesystem::path(std::wstring(text, length))) + " (" + number + ")";
}
