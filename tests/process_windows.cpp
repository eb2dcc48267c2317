/*
 * Runs a program with its standard streams tied to files, waits for it and returns its exit code,
 * or -1 with the error text if it could not start; also reads and sets this process's environment
 * variables. The stream handles are opened inheritable so that the child can use them, and this
 * process closes its own after the child has ended.
 */
#include <windows.h>

#include "host/utf8_path.h"
#include "tests/start_process_windows.h"
#include "tests/tool_run.h"

namespace {

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(PathOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string LastError() {
  return "Windows error " + std::to_string(GetLastError());
}

}  // namespace

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error) {
  std::string commandLine = QuotedArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + QuotedArgument(argument);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process = {};
  const BOOL started =
      StartProcess(program, commandLine, TRUE, &startup, &process, workingDirectory);
  // Taken at once, before the CloseHandle calls below can change the thread's last error.
  if (!started) *error = LastError();
  DWORD status = 0;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return started ? static_cast<int>(status) : -1;
}

// GetTempPathW reads TMP first, then TEMP.
std::vector<std::string> TemporaryFolderVariables() {
  return {"TMP", "TEMP"};
}

std::string Environment(const std::string& name) {
  const std::wstring wide = PathOf(name).wstring();
  std::wstring value(32768, L'\0');
  // The call returns the length without the closing null, or 0 for a variable that is not set, so
  // the string shrinks to the value alone.
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), 32768));
  return Utf8Of(std::filesystem::path(value));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  const std::wstring wide = PathOf(value).wstring();
  // A null value removes the variable, so an empty `value` unsets it.
  SetEnvironmentVariableW(PathOf(name).c_str(), value.empty() ? nullptr : wide.c_str());
}
