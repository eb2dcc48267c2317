#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/interrupt_cleanup.h"
#include "host/plugin_module.h"
#include "relief/batch/worker_process.h"

extern char** environ;

struct WorkerProcess::System {
  pid_t pid = -1;
  // An interruption of ours reaches the worker too, so its temporary file goes with ours.
  std::unique_ptr<InterruptForwarding> forwarding;
  int input = -1;   // the worker's standard input, our end
  int output = -1;  // its standard output, our end
};

namespace {

void CloseBoth(int pipe[2]) {
  if (pipe[0] >= 0) close(pipe[0]);
  if (pipe[1] >= 0) close(pipe[1]);
}

}  // namespace

WorkerProcess::WorkerProcess(std::unique_ptr<System> system) : system_(std::move(system)) {}

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::vector<std::string>& arguments,
                                                    std::string* error) {
  // A worker that has died must fail its picture, not kill us with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const std::string program = ExecutablePath();
  int toWorker[2] = {-1, -1};
  int fromWorker[2] = {-1, -1};
  if (program.empty() || pipe2(toWorker, O_CLOEXEC) != 0 || pipe2(fromWorker, O_CLOEXEC) != 0) {
    *error = std::string("cannot start a worker: ") + std::strerror(errno);
    CloseBoth(toWorker);
    CloseBoth(fromWorker);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toWorker[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromWorker[1], STDOUT_FILENO);
  // We ignore SIGPIPE; the worker must not, so that it ends when we are gone.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  auto system = std::make_unique<System>();
  const int failure =
      posix_spawn(&system->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(toWorker[0]);
  close(fromWorker[1]);
  if (failure != 0) {
    *error = "cannot start a worker: " + std::string(std::strerror(failure));
    close(toWorker[1]);
    close(fromWorker[0]);
    return nullptr;
  }
  system->forwarding = std::make_unique<InterruptForwarding>(system->pid);
  system->input = toWorker[1];
  system->output = fromWorker[0];
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(std::move(system)));
}

WorkerProcess::~WorkerProcess() {
  Finish();
}

bool WorkerProcess::Send(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t wrote = write(system_->input, bytes.data() + sent, bytes.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

long WorkerProcess::ReadSome(char* buffer, unsigned long size) {
  for (;;) {
    const ssize_t got = read(system_->output, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

std::string WorkerProcess::Finish() {
  if (finished_) return ending_;
  finished_ = true;
  close(system_->input);
  // Its id stays its own until it is reaped, so the interruption table lets go of it between
  // the end and the reaping.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(system_->pid), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  system_->forwarding.reset();
  int status = 0;
  while (waitpid(system_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(system_->output);
  if (WIFSIGNALED(status)) {
    ending_ = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    ending_ = "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return ending_;
}
