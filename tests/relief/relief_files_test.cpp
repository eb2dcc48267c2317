// The relief tool's files and folders as users meet them: names in any script, a temporary
// folder the plug-in cannot use, names near the system's limit, the plug-in module it loads,
// a finished file that never replaces one it must not, and one synced as it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/plugin_module.h"
#include "host/settings_directory.h"
#include "host/utf8_path.h"
#include "relief/files/file_system_calls.h"
#include "relief/files/output_file.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// The names of the entries in `directory`, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(directory))) {
    names.push_back(Utf8Of(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kChoice = {"--direction", "ul-lr", "--color"};

// What relief writes for rgba.png with `options`, run from the build folder with every path
// plain ASCII.
Bytes PlainRun(const std::vector<std::string>& options) {
  TemporaryDirectory work;
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {FixturePath("rgba.png"), work.Path() + "out.png"});
  const ProcessResult run = RunProcess(ReliefPath(), arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadBytes(work.Path() + "out.png");
}

class ReliefFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work_.Valid()); }
  std::string Work(const std::string& name) const { return work_.Path() + name; }
  TemporaryDirectory work_;
};

TEST_F(ReliefFilesTest, NamesInAnyScriptEverywhere) {
  enum class Place { Input, Output, TemporaryFolder, ToolFolder };
  const Bytes expected = PlainRun(kChoice);
  // Latin-1 beyond ASCII, a sign that code page 1252 has but Latin-1 lacks, Cyrillic, CJK.
  for (const std::string name : {"café", "€", "кот", "Мария", "猫"}) {
    for (const Place place :
         {Place::Input, Place::Output, Place::TemporaryFolder, Place::ToolFolder}) {
      TemporaryDirectory row;
      ASSERT_TRUE(row.Valid());
      SCOPED_TRACE(name + " as place " + std::to_string(static_cast<int>(place)) + " in " +
                   row.Path());
      const std::string input = row.Path() + (place == Place::Input ? name : "in") + ".png";
      fs::copy_file(PathOf(FixturePath("rgba.png")), PathOf(input));
      const std::string output =
          row.Path() + (place == Place::Output ? "out-" + name : "out") + ".png";
      const std::string folder = row.Path() + name + "/";
      fs::create_directories(PathOf(folder));
      const std::string tool =
          place == Place::ToolFolder ? InstallRelief(folder + "bin/") : ReliefPath();
      std::optional<TemporaryFolderSetting> temporary;
      if (place == Place::TemporaryFolder) temporary.emplace(folder);
      std::vector<std::string> arguments = kChoice;
      arguments.insert(arguments.end(), {input, output});

      const ProcessResult run = RunProcess(tool, arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out + run.err, "");
      EXPECT_EQ(ReadBytes(output), expected);
      std::vector<std::string> files = {PathOf(input).filename().u8string(),
                                        PathOf(output).filename().u8string(), name};
      std::sort(files.begin(), files.end());
      EXPECT_EQ(Entries(row.Path()), files);
      if (place == Place::TemporaryFolder) {
        EXPECT_EQ(Entries(folder), std::vector<std::string>());
      }

      // Named in a message as given.
      const std::string missing = row.Path() + name + "-missing.png";
      const ProcessResult failed = RunProcess(tool, {missing, output + ".png"});
      EXPECT_EQ(failed.status, 1);
      EXPECT_EQ(failed.err.rfind("relief: " + missing + ": cannot open", 0), 0u) << failed.err;
    }
  }
}

TEST_F(ReliefFilesTest, TemporaryFolderTooLongForThePluginStillGetsTheChoice) {
  const Bytes expected = PlainRun(kChoice);
  ASSERT_NE(expected, PlainRun({}));
  // The plug-in takes at most 245 bytes, so this folder, with a directory in it, is too long.
  std::string folder = work_.Path();
  folder += std::string(243 - folder.size(), 't');
  fs::create_directory(PathOf(folder));
  const TemporaryFolderSetting temporary(folder);
  std::vector<std::string> arguments = kChoice;
  arguments.insert(arguments.end(), {FixturePath("rgba.png"), Work("out.png")});

  const ProcessResult run = RunProcess(ReliefPath(), arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(Work("out.png")), expected);
  EXPECT_TRUE(fs::is_empty(PathOf(folder)));
}

// Makes the folder `path` seem `age` old. The C++ library sets no folder's time on Windows.
void Age(const std::string& path, std::chrono::minutes age) {
#ifdef _WIN32
  const HANDLE folder = CreateFileW(PathOf(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER time = {{now.dwLowDateTime, now.dwHighDateTime}};
  time.QuadPart -= static_cast<ULONGLONG>(age.count()) * 60 * 10000000;  // in 100 ns
  const FILETIME then = {time.LowPart, time.HighPart};
  EXPECT_TRUE(SetFileTime(folder, nullptr, nullptr, &then));
  CloseHandle(folder);
#else
  fs::last_write_time(PathOf(path), fs::file_time_type::clock::now() - age);
#endif
}

// A run killed outright leaves its private settings directory behind; the next run removes it,
// but never one a living run holds, nor one so new that its run may not hold it yet.
TEST_F(ReliefFilesTest, NextRunRemovesTheSettingsDirectoriesOfRunsGone) {
  const std::string folder = Work("temporary/");
  const auto make = [&](const std::string& name, std::chrono::minutes age) {
    const std::string path = folder + name + "/";
    fs::create_directories(PathOf(path));
    EXPECT_TRUE(WriteSettingsFile(path, SettingsBytes(0, 0)));
    Age(path, age);
    return path;
  };
  make("zy_rlf-left0001", std::chrono::minutes(60));
  const DirectoryHold held(make("zy_rlf-held0001", std::chrono::minutes(60)),
                           DirectoryHold::Kind::Run);
  ASSERT_TRUE(held.Held());
  make("zy_rlf-new00001", std::chrono::minutes(0));
  make("zy_rlf-other", std::chrono::minutes(60));
  const TemporaryFolderSetting temporary(folder);

  const ProcessResult run = RunProcess(ReliefPath(), {FixturePath("rgba.png"), Work("out.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Entries(folder),
            (std::vector<std::string>{"zy_rlf-held0001", "zy_rlf-new00001", "zy_rlf-other"}));
}

TEST_F(ReliefFilesTest, OutputNamedNearTheSystemsLimit) {
  // 254 bytes: whatever the temporary file is called must not depend on this.
  const std::string name = std::string(250, 'n') + ".png";
  const ProcessResult run = RunProcess(ReliefPath(), {FixturePath("rgba.png"), Work(name)});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(Work(name)), PlainRun({}));
  EXPECT_EQ(Entries(work_.Path()), std::vector<std::string>{name});
}

TEST_F(ReliefFilesTest, LoadsThePluginItIsGivenAndNoOther) {
  const std::string moduleName = Utf8Of(PathOf(DefaultPluginPath()).filename());
  // Beside the tool a working plug-in; in the current folder one of the same name whose runs
  // fail, planted there.
  const std::string current = Work("current/");
  fs::create_directories(PathOf(current));
  fs::copy_file(PathOf(TestModulePath("refusing_plugin")), PathOf(current + moduleName));
  // An installation whose path is longer than the Windows path limit of 260 characters.
  std::string deep = Work("");
  for (int level = 0; level < 3; ++level) deep += std::string(100, 'd' + level) + "/";
  const std::string deepTool = InstallRelief(deep);
  ASSERT_GT(deepTool.size(), 300u);
  const struct {
    const char* name;
    std::string tool;
    std::vector<std::string> plugin;
    int status;  // 0 when the tool's own plug-in ran, 1 when the planted one did
  } cases[] = {
      {"default beside the tool", ReliefPath(), {}, 0},
      {"default beside a tool in a long path", deepTool, {}, 0},
      {"bare name: the current folder's", ReliefPath(), {"--plugin", moduleName}, 1},
      {"relative path: the current folder's", ReliefPath(), {"--plugin", "./" + moduleName}, 1},
      {"absolute path", ReliefPath(), {"--plugin", DefaultPluginPath()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.plugin;
    arguments.insert(arguments.end(), {"--force", FixturePath("rgba.png"), Work("out.png")});
    const ProcessResult run = RunProcess(c.tool, arguments, current);
    // Wine starts no program at a path of 260 characters or more, not even in its long form
    // with the \\?\ prefix; there the case stays untested.
    if (run.status < 0 && c.tool == deepTool && Utf8Of(PathOf(deepTool).extension()) == ".exe") {
      std::cout << "note: " << c.name << ": not run, " << run.err << "\n";
      continue;
    }
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find("did not filter it"), std::string::npos) << run.err;
    }
  }
}

TEST_F(ReliefFilesTest, FinishedFileReplacesOnlyWhenAsked) {
  const struct {
    const char* name;
    bool replace;
    MoveResult committed;
    std::string content;  // out.png's afterwards
  } cases[] = {{"kept", false, MoveResult::TargetExists, "old"},
               {"replaced", true, MoveResult::Moved, "new"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::unique_ptr<OutputFile> file = OutputFile::Create(Work("out.png"), &error);
    ASSERT_TRUE(file) << error;
    std::fputs("new", file->Stream());
    // Another program writes the file while the run is under way.
    WriteBytes(Work("out.png"), {'o', 'l', 'd'});
    EXPECT_EQ(file->Commit(c.replace, &error), c.committed) << error;
    file.reset();
    EXPECT_EQ(ReadBytes(Work("out.png")), Bytes(c.content.begin(), c.content.end()));
    EXPECT_EQ(Entries(work_.Path()), std::vector<std::string>{"out.png"});
  }
}

// Where the output must have a name while it is written (Windows, and natively a file system
// without unnamed files), the finished file moves over OUTPUT only when asked.
TEST_F(ReliefFilesTest, NamedFinishedFileMovesOverAFileOnlyWhenAsked) {
  const struct {
    const char* name;
    bool targetExists;
    bool replace;
    MoveResult result;
  } cases[] = {{"new", false, false, MoveResult::Moved},
               {"kept", true, false, MoveResult::TargetExists},
               {"replaced", true, true, MoveResult::Moved}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string temporary = Work(".relief-test.tmp");
    std::FILE* file = CreateNewFile(temporary);
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    ASSERT_EQ(std::fclose(file), 0);
    if (c.targetExists) WriteBytes(Work("out.png"), {'o', 'l', 'd'});
    std::string cause;
    EXPECT_EQ(MoveFinishedFile(temporary, Work("out.png"), c.replace, &cause), c.result) << cause;
    const bool moved = c.result == MoveResult::Moved;
    const Bytes content = moved ? Bytes{'n', 'e', 'w'} : Bytes{'o', 'l', 'd'};
    const std::vector<std::string> entries =
        moved ? std::vector<std::string>{"out.png"}
              : std::vector<std::string>{".relief-test.tmp", "out.png"};
    EXPECT_EQ(ReadBytes(Work("out.png")), content);
    EXPECT_EQ(Entries(work_.Path()), entries);
    for (const std::string& name : Entries(work_.Path())) fs::remove(PathOf(Work(name)));
  }
}

TEST_F(ReliefFilesTest, FileSyncedWhileWrittenIsWholeOrGone) {
  Bytes chunk(64 << 10);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7);
  constexpr int kChunks = 16;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    std::string error;
    std::unique_ptr<OutputFile> file = OutputFile::Create(Work("out.png"), &error);
    ASSERT_TRUE(file) << error;
    for (int i = 0; i < kChunks; ++i) {
      ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), file->Stream()), chunk.size());
      // Faster than the disk takes them, so most come while a sync runs.
      file->SyncSoon();
      file->SyncSoon();
    }
    if (commit) {
      ASSERT_EQ(file->Commit(false, &error), MoveResult::Moved) << error;
    }
    file.reset();
    if (commit) {
      const Bytes written = ReadBytes(Work("out.png"));
      ASSERT_EQ(written.size(), chunk.size() * kChunks);
      EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), written.end() - chunk.size()));
      fs::remove(PathOf(Work("out.png")));
    }
    EXPECT_TRUE(Entries(work_.Path()).empty());
  }
}

}  // namespace
