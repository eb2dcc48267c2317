// Child processes on POSIX systems, for tests that act on a program while it runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts `program` with `arguments`, no input, its output and errors into the files named, in
// `workingDirectory` when given; its process id, or -1 with the reason in `error`.
pid_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error);
// Waits for `child` to end: its exit status, 128 + the signal's number when a signal ended
// it, or -1 with the reason in `error`.
int WaitForChild(pid_t child, std::string* error);
