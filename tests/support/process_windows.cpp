/*
 * Runs child processes through the Windows API and gives tests access to the environment. Both
 * runners build a quoted command line, start the child with StartProcess and collect its status in
 * Wait, which also closes the process handles. SpawnAndWait redirects the standard streams to
 * files and runs one child; RunTogether starts all its commands before waiting for the first, so
 * they can overlap.
 */
#include <windows.h>

#include "host/utf8_path.h"
#include "tests/support/start_process_windows.h"
#include "tests/support/tool_run.h"

namespace {

// The TRUE makes the handle inheritable, without which the child could not use it as a standard
// stream. A failed open returns INVALID_HANDLE_VALUE.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(PathOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string LastError() {
  return "Windows error " + std::to_string(GetLastError());
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string commandLine = QuotedArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + QuotedArgument(argument);
  return commandLine;
}

// The process's exit status, once it has ended; its handles are closed.
int Wait(const PROCESS_INFORMATION& process) {
  DWORD status = 0;
  // The exit code is final only after the process ends; before that, Windows reports it as still
  // active. A crash code such as 0xC0000005 comes back as the negative int -1073741819.
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process = {};
  const BOOL started = StartProcess(program, CommandLine(program, arguments), TRUE, &startup,
                                    &process, workingDirectory);
  // Read before the handles are closed, since later API calls may overwrite the last error.
  if (!started) *error = LastError();
  const int status = started ? Wait(process) : -1;
  // The child has its own inherited copies; these belong to this process and are closed whether or
  // not the start succeeded.
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return status;
}

std::vector<int> RunTogether(const std::vector<std::vector<std::string>>& commands) {
  std::vector<PROCESS_INFORMATION> processes;
  for (const std::vector<std::string>& command : commands) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProcess(command.front(),
                      CommandLine(command.front(), {command.begin() + 1, command.end()}), FALSE,
                      &startup, &process)) {
      // A null hProcess marks a command that did not start, so it gets -1 below and the statuses
      // stay in the order of the commands.
      process = {};
    }
    processes.push_back(process);
  }
  std::vector<int> statuses;
  for (const PROCESS_INFORMATION& process : processes) {
    statuses.push_back(process.hProcess != nullptr ? Wait(process) : -1);
  }
  return statuses;
}

// GetTempPathW reads TMP first, then TEMP.
bool UnderWine() {
  // Wine's ntdll exports wine_get_version, which Windows' own does not.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::string> TemporaryFolderVariables() {
  return {"TMP", "TEMP"};
}

std::string Environment(const std::string& name) {
  const std::wstring wide = PathOf(name).wstring();
  // 32768 characters hold the longest value with its terminator. The call returns the length
  // without the terminator, or 0 for an unset variable, which therefore reads as empty.
  std::wstring value(32768, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), 32768));
  return Utf8Of(std::filesystem::path(value));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  const std::wstring wide = PathOf(value).wstring();
  // A null value removes the variable, so setting an empty string unsets it.
  SetEnvironmentVariableW(PathOf(name).c_str(), value.empty() ? nullptr : wide.c_str());
}
