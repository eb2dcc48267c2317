// Files and directories to remove should the process be interrupted: natively by any signal
// that ends a process by default (SIGINT, SIGTERM, SIGHUP, SIGPIPE, ...), and on Windows by
// Ctrl-C, Ctrl-Break, a closed console, a logoff or a shutdown. The handler reads a small fixed
// table of paths prepared beforehand in the system's own encoding and only removes what it names,
// so it is safe whenever it runs: no allocation, no locks.
#pragma once

#include <atomic>
#include <filesystem>

// Installs the handler. After the removal the process ends as the interruption would have
// ended it (natively the signal again, with its default action).
void InstallInterruptCleanup();

// Registers `path` for as long as the object lives. Register once the thing exists, and let
// the object go only after removing it yourself: a removal that finds nothing is harmless.
// Files are removed before directories. With the table full, nothing is registered.
class InterruptCleanup {
 public:
  enum class Kind { File = 1, Directory = 2 };
  InterruptCleanup(const std::filesystem::path& path, Kind kind);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  int slot_ = -1;
};

// Passes an interruption on to the process `processId` (a worker of ours) for as long as the
// object lives, so that it cleans up after itself too. On Windows the console's events reach
// every process attached to it, so there is nothing to pass on.
class InterruptForwarding {
 public:
  explicit InterruptForwarding(long processId);
  ~InterruptForwarding();
  InterruptForwarding(const InterruptForwarding&) = delete;
  InterruptForwarding& operator=(const InterruptForwarding&) = delete;

 private:
  int slot_ = -1;
};

// Whether an interruption has arrived: the process is ending, so it starts nothing new and
// takes the ends of what it started for its own doing.
bool Interrupted();

// The handler's work, async-signal-safe: noting the interruption first, then removing every
// registered path, files first.
void NoteInterruption();
void RemoveRegisteredPaths();
// The system's side, async-signal-safe: remove one file or one empty directory.
void RemoveFileNow(const std::filesystem::path::value_type* path);
void RemoveDirectoryNow(const std::filesystem::path::value_type* path);
// Passes the signal `number` on to every registered process. Async-signal-safe.
void ForwardToRegisteredProcesses(int number);
// The system's side: whether an interruption has arrived that no thread handles yet. A worker
// ended by the same Ctrl-C as ours may be seen gone before our own handler runs.
bool InterruptPendingNow();
// The system's side, async-signal-safe: interrupt one process.
void SendInterruptNow(long processId, int number);
