// Runs the built programs as a user does, as separate processes, and the file helpers the
// tests around them share. Paths are UTF-8 (host/utf8_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ProcessResult {
  // Exit status as a shell reports it (128 + the signal's number when a signal ended it);
  // -1 when the program could not be started.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, no input, and its output and errors captured as text
// with \n line ends; in `workingDirectory` when given, else in this one's.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "");

// The built `relief` tool and the test modules, beside the running test executable.
std::string ReliefPath();
std::string TestModulePath(const std::string& name);
// A committed test picture.
std::string FixturePath(const std::string& name);

// A file's bytes; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
// Copies the built relief tool and its plug-in into `directory` (ending in a separator), as
// an installation elsewhere; returns the copied tool's path.
std::string InstallRelief(const std::string& directory);

// How many entries `folder` holds; 0 when it does not exist.
size_t EntriesIn(const std::string& folder);
// Polls for up to `seconds` until `done` says so; what it says last.
bool WaitUntil(const std::function<bool()>& done, int seconds);

// Gives this process and the programs it starts the environment variables `values` (name,
// value; "" unsets one) while the object lives.
class EnvironmentSetting {
 public:
  explicit EnvironmentSetting(const std::vector<std::pair<std::string, std::string>>& values);
  ~EnvironmentSetting();
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Points this process and the programs it starts at `folder` as their temporary folder,
// while the object lives.
class TemporaryFolderSetting : public EnvironmentSetting {
 public:
  explicit TemporaryFolderSetting(const std::string& folder);
};

// The platform's side: runs `program`, its output and errors into the files named, and
// returns its exit status as ProcessResult has it, or -1 with the reason in `error`.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& outPath, const std::string& errPath,
                 const std::string& workingDirectory, std::string* error);
// Starts every command (a program, then its arguments) at once, their output and errors going
// where this process sends its own, then waits for them all. Each one's exit status as
// ProcessResult has it, or -1 when it could not be started.
std::vector<int> RunTogether(const std::vector<std::vector<std::string>>& commands);
// The environment variables that name the temporary folder.
std::vector<std::string> TemporaryFolderVariables();
// Whether the programs run under Wine, whose imaging component lacks a few things Windows has.
bool UnderWine();
// An environment variable's value ("" when unset), and setting one ("" unsets it).
std::string Environment(const std::string& name);
void SetEnvironment(const std::string& name, const std::string& value);
