/*
 * Runs programs with their output captured in files, locates the built programs and fixtures, and
 * provides file, waiting and environment helpers for tests. RunProcess leaves the actual start to
 * SpawnAndWait, then reads the captured files back and evens out their line ends. The environment
 * classes change variables of the whole process and put the old values back when destroyed, so
 * nested objects have to end in reverse order.
 */
#include "tests/support/tool_run.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/plugin_module.h"
#include "host/settings_directory.h"
#include "host/utf8_path.h"

namespace {

// Windows' text-mode streams end lines with \r\n; tests read lines alike on both systems.
std::string Lines(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    // Removing the \r moves the \n to this position, so the search can go on from here. A \r
    // without a \n after it is kept.
    text.erase(at, 1);
  }
  return text;
}

// Every variable that names the temporary folder, naming `folder`.
std::vector<std::pair<std::string, std::string>> TemporaryFolderValues(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& name : TemporaryFolderVariables()) values.emplace_back(name, folder);
  return values;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
  TemporaryDirectory capture;
  const std::string outPath = capture.Path() + "out";
  const std::string errPath = capture.Path() + "err";
  ProcessResult result;
  std::string error;
  result.status = SpawnAndWait(program, arguments, outPath, errPath, workingDirectory, &error);
  // A failed start leaves out empty and puts the reason in err, so a test that prints err shows
  // why.
  if (result.status < 0) {
    result.err = "cannot start " + program + ": " + error;
    return result;
  }
  result.out = Lines(ReadBytes(outPath));
  result.err = Lines(ReadBytes(errPath));
  return result;
}

std::string ReliefPath() {
  return ExecutableDirectory() + "relief" + ZY_EXECUTABLE_SUFFIX;
}

std::string TestModulePath(const std::string& name) {
  return ExecutableDirectory() + name + ZY_MODULE_SUFFIX;
}

std::string FixturePath(const std::string& name) {
  return ZY_FIXTURES_DIR + name;
}

size_t EntriesIn(const std::string& folder) {
  std::error_code status;
  // The error_code overloads report a missing or unreadable folder without throwing. If opening it
  // fails, the iterator equals the end iterator and the count is 0.
  if (!std::filesystem::exists(PathOf(folder), status)) return 0;
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(PathOf(folder), status),
                    std::filesystem::directory_iterator()));
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  // Polls 100 times per second of waiting, not counting the time done itself takes. With 0 seconds
  // it is asked just once.
  for (int poll = 0; poll < seconds * 100 && !done(); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked again even after the loop saw true, so done must bear repeated calls and keep its
  // answer.
  return done();
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream file(PathOf(path), std::ios::binary);
  // A file that failed to open yields no characters, hence an empty result and no error.
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string InstallRelief(const std::string& directory) {
  namespace fs = std::filesystem;
  fs::create_directories(PathOf(directory));
  for (const std::string& file : {ReliefPath(), DefaultPluginPath()}) {
    // Overwrites earlier copies, so installing twice into one folder works. Other copy failures
    // throw.
    fs::copy_file(PathOf(file), PathOf(directory) / PathOf(file).filename(),
                  fs::copy_options::overwrite_existing);
  }
  return Utf8Of(PathOf(directory) / PathOf(ReliefPath()).filename());
}

EnvironmentSetting::EnvironmentSetting(
    const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    // The old value has to be read before the new one is set. An unset variable is saved as "",
    // which unsets it again on restore.
    saved_.emplace_back(name, Environment(name));
    SetEnvironment(name, value);
  }
}

EnvironmentSetting::~EnvironmentSetting() {
  // Goes backwards so that a name listed twice ends with its original value: the first entry saved
  // holds it and is restored last.
  for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
    SetEnvironment(saved->first, saved->second);
  }
}

// Only builds the list of variables; saving and restoring them is left to the base class.
TemporaryFolderSetting::TemporaryFolderSetting(const std::string& folder)
    : EnvironmentSetting(TemporaryFolderValues(folder)) {}
