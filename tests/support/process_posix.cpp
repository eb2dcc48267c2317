#include "tests/support/process_posix.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/tool_run.h"

extern char** environ;

namespace {

// The child's id, or -1 with the reason in `error`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const posix_spawn_file_actions_t* actions, std::string* error,
            const posix_spawnattr_t* attributes = nullptr) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failure =
      posix_spawn(&child, program.c_str(), actions, attributes, argv.data(), environ);
  if (failure != 0) {
    *error = std::strerror(failure);
    return -1;
  }
  return child;
}

}  // namespace

pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error, bool ownGroup) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Every signal at its default action, as a user's shell starts a program: a test run in
  // the background (whose shell ignores SIGINT) still sees the tool handle its signals.
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  const pid_t child = Spawn(program, arguments, &actions, error, &attributes);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

int WaitForChild(pid_t child, std::string* error) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    *error = std::strerror(errno);
    return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error) {
  const pid_t child = StartChild(program, arguments, outPath, errPath, workingDirectory, error);
  return child < 0 ? -1 : WaitForChild(child, error);
}

std::vector<int> RunTogether(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> children;
  std::string error;
  for (const std::vector<std::string>& command : commands) {
    children.push_back(
        Spawn(command.front(), {command.begin() + 1, command.end()}, nullptr, &error));
  }
  std::vector<int> statuses;
  for (const pid_t child : children) {
    statuses.push_back(child < 0 ? -1 : WaitForChild(child, &error));
  }
  return statuses;
}

bool UnderWine() {
  return false;
}

std::vector<std::string> TemporaryFolderVariables() {
  return {"TMPDIR"};
}

std::string Environment(const std::string& name) {
  const char* value = getenv(name.c_str());
  return value != nullptr ? value : "";
}

void SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code status;
  // Each thread's own children, as the system lists them.
  const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
  for (std::filesystem::directory_iterator it(tasks, status), end; !status && it != end;
       it.increment(status)) {
    std::ifstream list(it->path() / "children");
    for (pid_t child = 0; list >> child;) children.push_back(child);
  }
  return children;
}

namespace {

// A line "Name:   N kB" of /proc/self/status, in bytes; 0 when it has none.
int64_t StatusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string field;
  int64_t kilobytes = 0;
  while (status >> field) {
    if (field == name) {
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

}  // namespace

namespace {

// How far the copy's `field` (its peak or its present resident memory) stands, once `work` has
// returned, above the resident memory it held when it began; with `emptied`, it begins with
// the memory its heaps hold free given back, which `work` could otherwise take unseen.
int64_t MemoryGrowthInCopy(const std::function<bool()>& work, const char* field, bool emptied) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (emptied) malloc_trim(0);
    // The peak starts again from what the copy holds now.
    const int64_t before = StatusBytes("VmRSS:");
    int64_t growth = -1;
    if (work()) growth = StatusBytes(field) - before;
    const ssize_t wrote = write(channel[1], &growth, sizeof growth);
    _exit(wrote == sizeof growth ? 0 : 1);
  }
  close(channel[1]);
  int64_t growth = -1;
  if (child < 0 || read(channel[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return growth;
}

}  // namespace

int64_t PeakMemoryGrowth(const std::function<bool()>& work) {
  return MemoryGrowthInCopy(work, "VmHWM:", false);
}

int64_t MemoryKeptAfter(const std::function<bool()>& work) {
  return MemoryGrowthInCopy(work, "VmRSS:", true);
}
