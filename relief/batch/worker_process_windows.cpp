#include <windows.h>

#include <vector>

#include "host/plugin_module.h"
#include "host/utf8_path.h"
#include "host/windows_error.h"
#include "relief/batch/worker_process.h"

struct WorkerProcess::System {
  HANDLE process = nullptr;
  HANDLE input = nullptr;   // the worker's standard input, our end
  HANDLE output = nullptr;  // its standard output, our end
};

namespace {

// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled
// only where they precede a quote.
void AppendQuoted(std::wstring* line, const std::wstring& argument) {
  line->push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(2 * backslashes, L'\\');
  line->push_back(L'"');
}

// A job that ends every process in it once its last handle closes: ours, whenever we end,
// killed outright included, so no worker outlives the batch. Null when the system refuses.
HANDLE WorkersJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created != nullptr && !SetInformationJobObject(created, JobObjectExtendedLimitInformation,
                                                       &limits, sizeof limits)) {
      CloseHandle(created);
      created = nullptr;
    }
    return created;
  }();
  return job;
}

}  // namespace

WorkerProcess::WorkerProcess(std::unique_ptr<System> system) : system_(std::move(system)) {}

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::vector<std::string>& arguments,
                                                    std::string* error) {
  const std::wstring program = PathOf(ExecutablePath()).wstring();
  std::wstring line;
  AppendQuoted(&line, program);
  for (const std::string& argument : arguments) {
    line.push_back(L' ');
    AppendQuoted(&line, PathOf(argument).wstring());
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childInput = nullptr, ourInput = nullptr, ourOutput = nullptr, childOutput = nullptr;
  if (program.empty() || !CreatePipe(&childInput, &ourInput, &inheritable, 0) ||
      !CreatePipe(&ourOutput, &childOutput, &inheritable, 0)) {
    *error = "cannot start a worker: " + WindowsErrorText(GetLastError());
    for (HANDLE handle : {childInput, ourInput, ourOutput, childOutput}) {
      if (handle != nullptr) CloseHandle(handle);
    }
    return nullptr;
  }
  // Only the child's ends are inherited, so our ends close when we close them.
  SetHandleInformation(ourInput, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ourOutput, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that it does nothing outside it.
  const BOOL created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &started);
  const DWORD createError = GetLastError();
  CloseHandle(childInput);
  CloseHandle(childOutput);
  if (!created) {
    *error = "cannot start a worker: " + WindowsErrorText(createError);
    CloseHandle(ourInput);
    CloseHandle(ourOutput);
    return nullptr;
  }
  if (HANDLE job = WorkersJob()) AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  auto system = std::make_unique<System>();
  system->process = started.hProcess;
  system->input = ourInput;
  system->output = ourOutput;
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(std::move(system)));
}

WorkerProcess::~WorkerProcess() {
  Finish();
}

bool WorkerProcess::Send(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    DWORD wrote = 0;
    if (!WriteFile(system_->input, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent),
                   &wrote, nullptr) ||
        wrote == 0) {
      return false;
    }
    sent += wrote;
  }
  return true;
}

long WorkerProcess::ReadSome(char* buffer, unsigned long size) {
  DWORD got = 0;
  // A broken pipe is the end of its output.
  if (!ReadFile(system_->output, buffer, size, &got, nullptr)) return 0;
  return static_cast<long>(got);
}

std::string WorkerProcess::Finish() {
  if (finished_) return ending_;
  finished_ = true;
  CloseHandle(system_->input);
  WaitForSingleObject(system_->process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(system_->process, &status);
  CloseHandle(system_->process);
  CloseHandle(system_->output);
  if (status != 0) ending_ = "exited with status " + std::to_string(status);
  return ending_;
}
