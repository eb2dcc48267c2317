#include "relief/files/output_file.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/interrupt_cleanup.h"
#include "host/utf8_path.h"
#include "relief/codecs/file_stream.h"
#include "relief/files/file_system_calls.h"
#include "relief/files/scratch_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyBytes = 64 << 10;

}  // namespace

// Syncs the file whenever asked, on its own thread. A disk (or a virtual one) takes its time in
// proportion to what it is given to keep; given the file as it grows, it has little left to do
// when the run ends.
class BackgroundSync {
 public:
  explicit BackgroundSync(std::FILE* stream) : stream_(stream), thread_([this] { Run(); }) {}
  ~BackgroundSync() {
    if (thread_.joinable()) Stop();
  }

  void Request() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }
  // Waits for a sync under way and ends the thread. Returns the errno of the first sync that
  // failed, or 0: the system reports a failed write-back to one sync only, so the caller's last
  // one must not be taken for the whole story.
  int Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    return error_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return requested_ || stopping_; });
      if (stopping_) return;
      requested_ = false;
      lock.unlock();
      const bool synced = SyncWrittenBytes(stream_);
      const int cause = errno;
      lock.lock();
      if (!synced && error_ == 0) error_ = cause;
    }
  }

  std::FILE* const stream_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
};

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, std::string* error) {
  const fs::path target = PathOf(path);
  // Beside the target, so that the final move stays within one file system.
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Nameless until complete where the system allows, so that nothing is left behind, however
  // the run ends.
  if (std::FILE* stream = CreateUnnamedFile(Utf8Of(directory))) {
    std::unique_ptr<OutputFile> file(new OutputFile(path, "", stream));
    file->unnamed_ = true;
    return file;
  }
  std::string temporary;
  if (std::FILE* stream = CreateUnderFreshName(directory, CreateNewFile, &temporary)) {
    std::unique_ptr<OutputFile> file(new OutputFile(path, temporary, stream));
    // Where the system cannot, the interrupt cleanup still removes it.
    file->deletedWhenClosed_ = DeleteWhenClosed(stream, true);
    return file;
  }
  *error = path + ": cannot create a file in its directory: " + std::strerror(errno);
  return nullptr;
}

std::unique_ptr<OutputFile> OutputFile::CreateTemporary(const std::string& path,
                                                        std::string* error) {
  std::string cause;
  std::FILE* const stream = OpenScratchFile(&cause);
  if (!stream) {
    *error = path + ": " + cause;
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, "", stream));
}

OutputFile::OutputFile(std::string path, std::string temporary, std::FILE* stream)
    : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream) {
  // A scratch file has no name to remove.
  if (!temporary_.empty()) {
    cleanup_ = std::make_unique<InterruptCleanup>(PathOf(temporary_), InterruptCleanup::Kind::File);
  }
}

OutputFile::~OutputFile() {
  backgroundSync_.reset();
  if (stream_ != nullptr) std::fclose(stream_);
  std::error_code ignored;
  if (!temporary_.empty()) fs::remove(PathOf(temporary_), ignored);
}

void OutputFile::SyncSoon() {
  if (!backgroundSync_) backgroundSync_ = std::make_unique<BackgroundSync>(stream_);
  backgroundSync_->Request();
}

bool OutputFile::TakeFreshName(std::string* cause) {
  const fs::path target = PathOf(path_);
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::FILE* const stream = stream_;
  std::unique_ptr<InterruptCleanup> cleanup;
  // Registered before the name is made, so that no interruption leaves a name nobody removes.
  // A name found taken is let go at once; only another run's temporary can have it. The move
  // over OUTPUT makes the folder durable, so this name needs not be.
  const auto link = [stream, cause, &cleanup](const std::string& path) -> std::FILE* {
    cleanup = std::make_unique<InterruptCleanup>(PathOf(path), InterruptCleanup::Kind::File);
    if (NameFinishedFile(stream, path, false, cause) == MoveResult::Moved) return stream;
    cleanup.reset();
    return nullptr;
  };
  std::string name;
  if (CreateUnderFreshName(directory, link, &name) == nullptr) return false;
  temporary_ = name;
  cleanup_ = std::move(cleanup);
  unnamed_ = false;
  return true;
}

MoveResult OutputFile::Commit(bool replace, std::string* error) {
  const int backgroundError = backgroundSync_ ? backgroundSync_->Stop() : 0;
  // On the disk before the name points at it, so that a crash leaves the old file or the
  // whole new one.
  const bool written = backgroundError == 0 &&
                       (!deletedWhenClosed_ || DeleteWhenClosed(stream_, false)) &&
                       SyncFile(stream_) && std::ferror(stream_) == 0;
  const int writeError = backgroundError != 0 ? backgroundError : errno;
  std::string cause;
  // An unnamed file is named while it is still open: OUTPUT itself where nothing may be
  // replaced; else a fresh name of its own, kept as a named temporary's is, which moves over
  // OUTPUT only once the file is closed, so that a failing close costs the old file nothing.
  MoveResult moved = MoveResult::Failed;
  bool named = !unnamed_;
  if (written && unnamed_ && !replace) moved = NameFinishedFile(stream_, path_, true, &cause);
  if (written && unnamed_ && replace) named = TakeFreshName(&cause);
  const int closeError = std::fclose(stream_) == 0 ? 0 : errno;
  stream_ = nullptr;
  if (moved == MoveResult::Moved) {
    // Whole on the disk and in place before the close, and no file of the user's was replaced:
    // kept, whatever the close says, and a failing close said.
    if (closeError == 0) return moved;
    *error = path_ + ": written, but closing it failed: " + std::strerror(closeError);
    return MoveResult::Failed;
  }
  if (!written || closeError != 0) {
    *error = path_ + ": cannot write: " + std::strerror(written ? closeError : writeError);
    return MoveResult::Failed;
  }
  if (named && moved != MoveResult::TargetExists) {
    moved = MoveFinishedFile(temporary_, path_, replace, &cause);
  }
  switch (moved) {
    case MoveResult::Moved:
      temporary_.clear();
      cleanup_.reset();
      return moved;
    case MoveResult::TargetExists:
      return moved;
    case MoveResult::Failed:
      break;
  }
  *error = path_ + ": cannot move the finished file into place: " + cause;
  return MoveResult::Failed;
}

bool OutputFile::CopyTo(std::ostream& out, std::string* error) {
  backgroundSync_.reset();
  const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  if (!written || !SeekFile(stream_, 0)) {
    *error = path_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  std::vector<char> bytes(kCopyBytes);
  size_t got = 0;
  errno = 0;
  while (out && (got = std::fread(bytes.data(), 1, bytes.size(), stream_)) > 0) {
    out.write(bytes.data(), static_cast<std::streamsize>(got));
  }
  out.flush();
  const bool copied = out && std::ferror(stream_) == 0;
  const int cause = errno;
  if (!copied) *error = path_ + ": cannot write: " + std::strerror(cause ? cause : EIO);
  return copied;
}
