/*
 * Runs child processes for the tests and turns each one's end into a number: its exit status, or
 * -1 if it could not start or was ended by a signal. One entry point runs a single child with its
 * streams tied to files; the other starts all its children before it waits for the first, so that
 * they run side by side.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "tests/tool_run.h"

extern char** environ;

namespace {

// The child's id, or -1 with the reason in `error`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const posix_spawn_file_actions_t* actions, std::string* error) {
  // posix_spawn wants non-const pointers. These point into `program` and `arguments`, which
  // outlive the call, and the list has to end in a null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failure = posix_spawn(&child, program.c_str(), actions, nullptr, argv.data(), environ);
  // The error number is the return value here, not errno.
  if (failure != 0) {
    *error = std::strerror(failure);
    return -1;
  }
  return child;
}

int Wait(pid_t child, std::string* error) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    *error = std::strerror(errno);
    return -1;
  }
  if (!WIFEXITED(status)) {
    *error = "ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace

int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const pid_t child = Spawn(program, arguments, &actions, error);
  posix_spawn_file_actions_destroy(&actions);
  return child < 0 ? -1 : Wait(child, error);
}

std::vector<int> RunTogether(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> children;
  std::string error;
  for (const std::vector<std::string>& command : commands) {
    children.push_back(
        Spawn(command.front(), {command.begin() + 1, command.end()}, nullptr, &error));
  }
  std::vector<int> statuses;
  // Statuses come in the order of the commands, whichever child ends first; one that never started
  // has no process to wait for.
  for (const pid_t child : children) statuses.push_back(child < 0 ? -1 : Wait(child, &error));
  return statuses;
}
