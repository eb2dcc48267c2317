/*
 * Builds command-line arguments that survive the C runtime's parsing, and starts processes with
 * growing pauses between attempts.
 */
#include "tests/start_process_windows.h"

std::string QuotedArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, backslashes are doubled and one more escapes the quote, so two become five;
    // before other characters they stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

BOOL StartProcess(const char* application, std::string commandLine, BOOL inheritHandles,
                  STARTUPINFOA* startup, PROCESS_INFORMATION* process) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(application, commandLine.data(), nullptr, nullptr, inheritHandles, 0,
                       nullptr, nullptr, startup, process)) {
      return TRUE;
    }
    if (attempt == kAttempts || GetLastError() == ERROR_FILE_NOT_FOUND) return FALSE;
    // Waits 200, 400, 600 and 800 ms, two seconds in all.
    Sleep(200 * attempt);
  }
}
