// Runs the built programs as a user does, as separate processes, and the file helpers the
// tests around them share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ProcessResult {
  int status = -1;  // exit status; -1 when the program could not be started
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, no input, and its output and errors captured as text
// with \n line ends.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments);

// The built `relief` tool and the test modules, beside the running test executable.
std::string ReliefPath();
std::string TestModulePath(const std::string& name);
// A committed test picture.
std::string FixturePath(const std::string& name);

// A file's bytes; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The platform's side: runs `program`, its output and errors into the files named, and
// returns its exit status, or -1 with the reason in `error`.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath, std::string* error);
// Starts every command (a program, then its arguments) at once, their output and errors going
// where this process sends its own, then waits for them all. Each one's exit status, or -1
// when it could not be started or did not end by exiting.
std::vector<int> RunTogether(const std::vector<std::vector<std::string>>& commands);
