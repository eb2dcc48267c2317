// A file written beside its final place and moved there only when complete, so that a failed
// or interrupted run leaves neither a partial file nor a clobbered one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "relief/files/file_system_calls.h"

class BackgroundSync;
class InterruptCleanup;

class OutputFile {
 public:
  // Creates a fresh temporary file in `path`'s directory: natively one with no name until
  // Commit (CreateUnnamedFile) where the file system has them, else ".relief-XXXXXX.tmp"
  // (random), its name as short whatever `path`'s is, which on Windows the system removes should
  // the process be killed before Commit (DeleteWhenClosed). On failure returns nullptr and says
  // why in `error`, naming `path`. Paths are UTF-8.
  static std::unique_ptr<OutputFile> Create(const std::string& path, std::string* error);
  // A scratch file instead (relief/files/scratch_file.h), for a picture bound for a stream
  // rather than a file (`path` names it in messages); CopyTo is all it is for.
  static std::unique_ptr<OutputFile> CreateTemporary(const std::string& path, std::string* error);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Stream() const { return stream_; }
  // Empty for a file without a name.
  const std::string& TemporaryPath() const { return temporary_; }
  // Has what the file holds so far put on the disk by a thread of its own while the writing
  // goes on, so that Commit waits only for what came after. Called by the writing thread; a
  // call while the last sync still runs asks for one more after it.
  void SyncSoon();
  // Syncs and closes the temporary file and renames it to `path` in one step, over an
  // existing file only when `replace` (TargetExists otherwise, for a file that appeared since
  // the run began too); Failed with the reason in `error` when any of that fails.
  MoveResult Commit(bool replace, std::string* error);
  // Copies what the file holds to `out`; false with the reason in `error` when writing either
  // fails (a closed pipe, say).
  bool CopyTo(std::ostream& out, std::string* error);

 private:
  OutputFile(std::string path, std::string temporary, std::FILE* stream);
  // Names the unnamed file under a fresh name beside `path`, from then on a named temporary;
  // false with the system's words in `cause`.
  bool TakeFreshName(std::string* cause);
  std::string path_;
  std::string temporary_;
  std::FILE* stream_;
  bool deletedWhenClosed_ = false;
  // Made by CreateUnnamedFile: temporary_ stays empty and Commit names the file.
  bool unnamed_ = false;
  // Stopped before the stream is closed.
  std::unique_ptr<BackgroundSync> backgroundSync_;
  // Last, so that it goes after the destructor has removed the file.
  std::unique_ptr<InterruptCleanup> cleanup_;
};
