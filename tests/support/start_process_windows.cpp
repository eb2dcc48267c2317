/*
 * Builds Windows command lines from single arguments and starts processes, converting UTF-8
 * strings to wide ones and retrying failed starts.
 */
#include "tests/support/start_process_windows.h"

#include "host/utf8_path.h"

std::string QuotedArgument(const std::string& argument) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there they are doubled and one more escapes the
    // quote, elsewhere they stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

BOOL StartProcess(const std::string& application, const std::string& commandLine,
                  BOOL inheritHandles, STARTUPINFOW* startup, PROCESS_INFORMATION* process,
                  const std::string& workingDirectory) {
  const std::wstring program = PathOf(application).wstring();
  std::wstring command = PathOf(commandLine).wstring();
  const std::wstring directory = PathOf(workingDirectory).wstring();
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write to the command line, so it gets a mutable buffer.
    if (CreateProcessW(program.empty() ? nullptr : program.c_str(), command.data(), nullptr,
                       nullptr, inheritHandles, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), startup, process)) {
      return TRUE;
    }
    if (attempt == kAttempts || GetLastError() == ERROR_FILE_NOT_FOUND) return FALSE;
    // Waits 200, 400, 600 and 800 ms, two seconds in all before the fifth and last attempt.
    Sleep(200 * attempt);
  }
}
