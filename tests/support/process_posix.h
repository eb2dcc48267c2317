// Child processes on POSIX systems, for tests that act on a program while it runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Starts `program` with `arguments`, no input, its output and errors into the files named, in
// `workingDirectory` when given; its process id, or -1 with the reason in `error`. With
// `ownGroup`, it leads a process group of its own, as a shell's job does, which kill(-id, ...)
// signals as a terminal's Ctrl-C does.
pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error, bool ownGroup = false);
// How far the resident memory of a copy of this process (a fork) rises while it runs `work`,
// in bytes, above what it held when it began; -1 when `work` returns false or the copy
// cannot run. Only the copy takes the memory, so a test can measure what a fault would cost.
int64_t PeakMemoryGrowth(const std::function<bool()>& work);
// The same for the memory the copy still holds once `work` has returned, its heaps emptied of
// free memory before it begins.
int64_t MemoryKeptAfter(const std::function<bool()>& work);
// The processes `parent` has started and not yet reaped.
std::vector<pid_t> ChildrenOf(pid_t parent);
// Waits for `child` to end: its exit status, 128 + the signal's number when a signal ended
// it, or -1 with the reason in `error`.
int WaitForChild(pid_t child, std::string* error);
