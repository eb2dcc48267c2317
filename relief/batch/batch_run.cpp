#include "relief/batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "host/interrupt_cleanup.h"
#include "host/utf8_path.h"
#include "relief/batch/batch_worker.h"
#include "relief/batch/worker_process.h"
#include "relief/files/file_system_calls.h"
#include "relief/progress_bar.h"

namespace fs = std::filesystem;

namespace {

// A worker ended by the same Ctrl-C as ours can be seen gone before our own handler has noted
// it: the thread that took the signal may be held up on a busy machine. How long a worker's
// end waits for our interruption to show before its picture is called failed.
constexpr std::chrono::milliseconds kInterruptionShows{500};

bool InterruptedWithin(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!Interrupted()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The temporary file a worker says it writes its picture in. Should the worker die before it
// says how the picture went, nothing of its own removes the file, so we do; and should we be
// interrupted meanwhile, our handler does.
class WorkerTemporary {
 public:
  // Takes `path` when it is a temporary output beside `output`, as the worker makes them.
  void Take(const std::string& path, const fs::path& output) {
    const fs::path temporary = PathOf(path);
    const std::string name = Utf8Of(temporary.filename());
    if (temporary.parent_path() != output.parent_path() || name.rfind(".relief-", 0) != 0 ||
        temporary.extension() != ".tmp") {
      return;
    }
    path_ = temporary;
    cleanup_ = std::make_unique<InterruptCleanup>(path_, InterruptCleanup::Kind::File);
  }
  // The worker has said how the picture went: the file is its own business again.
  void Release() {
    cleanup_.reset();
    path_.clear();
  }
  // After the worker has ended without saying.
  void Remove() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove(path_, ignored);
    Release();
  }

 private:
  fs::path path_;
  std::unique_ptr<InterruptCleanup> cleanup_;
};

class Batch {
 public:
  Batch(const BatchPlan& plan, const BatchRunOptions& options, std::ostream& err)
      : plan_(plan),
        options_(options),
        err_(err),
        bar_(err, options.showProgress, options.columns),
        running_(static_cast<size_t>(options.jobs), -1) {}

  BatchTally Run() {
    std::vector<std::thread> slots;
    const size_t count = std::min(running_.size(), plan_.pictures.size());
    for (size_t slot = 0; slot < count; ++slot) slots.emplace_back([this, slot] { Serve(slot); });
    for (std::thread& slot : slots) slot.join();
    return tally_;
  }

 private:
  // One worker slot: a worker process fed one picture after another, and started anew when
  // one dies.
  void Serve(size_t slot) {
    std::unique_ptr<WorkerProcess> worker;
    for (;;) {
      const BatchPicture* picture = Next();
      if (picture == nullptr) return;
      std::string error;
      if (worker == nullptr && !Interrupted()) {
        worker = WorkerProcess::Start(options_.workerArguments, &error);
      }
      if (Interrupted()) return;
      if (worker == nullptr) {
        Finish(slot, Utf8Of(picture->input) + ": " + error);
        continue;
      }
      Begin(slot, *picture);
      WorkerTemporary temporary;
      bool skipped = false;
      if (!Filter(*worker, *picture, slot, &temporary, &skipped, &error)) {
        // Whatever it did, it is done with: its picture fails and the next starts afresh.
        const std::string ending = worker->Finish();
        worker.reset();
        temporary.Remove();
        // Stopped by our own interruption, it failed nothing: the run is ending.
        if (InterruptedWithin(kInterruptionShows)) return;
        if (error.empty()) {
          error = Utf8Of(picture->input) + ": the worker filtering it stopped" +
                  (ending.empty() ? "" : " (" + ending + ")");
        }
      }
      if (skipped) {
        Skip(slot, *picture);
      } else {
        Finish(slot, error);
      }
    }
  }

  // Hands `picture` to `worker` and follows it to its end. False when the worker stopped
  // answering, its temporary file then in `temporary`; `error` holds the picture's failure, if
  // it reported one, and `skipped` says the worker left an output that appeared meanwhile.
  bool Filter(WorkerProcess& worker, const BatchPicture& picture, size_t slot,
              WorkerTemporary* temporary, bool* skipped, std::string* error) {
    if (!worker.Send(WorkerRequest(picture.input, picture.output))) return false;
    std::string line;
    while (worker.ReadLine(&line)) {
      const WorkerReport report = ParseWorkerReport(line);
      switch (report.kind) {
        case WorkerReport::Kind::Temporary:
          temporary->Take(report.message, picture.output);
          break;
        case WorkerReport::Kind::Progress:
          Progress(slot, report.percent);
          break;
        case WorkerReport::Kind::ReadBy:
          if (options_.verbose) Say(Utf8Of(picture.input) + ": read by " + report.message);
          break;
        case WorkerReport::Kind::Note:
          Say(report.message);
          break;
        case WorkerReport::Kind::Done:
          temporary->Release();
          return true;
        case WorkerReport::Kind::Skipped:
          temporary->Release();
          *skipped = true;
          return true;
        case WorkerReport::Kind::Failed:
          temporary->Release();
          *error = report.message;
          return true;
        case WorkerReport::Kind::Garbled:
          return false;
      }
    }
    return false;
  }

  // The next picture, or null when none is left, the run is being stopped or the outputs'
  // file system is full.
  const BatchPicture* Next() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Interrupted() || full_) return nullptr;
    return next_ < plan_.pictures.size() ? &plan_.pictures[next_++] : nullptr;
  }

  void Begin(size_t slot, const BatchPicture& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[slot] = 0;
    current_ = Utf8Of(picture.input.filename());
    Draw();
  }

  void Progress(size_t slot, int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[slot] = percent;
    Draw();
  }

  // A picture is over: filtered when `error` is empty.
  void Finish(size_t slot, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[slot] = -1;
    if (error.empty()) {
      ++tally_.filtered;
    } else {
      ++tally_.failed;
      // Every picture after would fail the same way: none is begun, and that said once.
      const bool full = error.size() >= std::strlen(kNoSpaceLeft) &&
                        error.compare(error.size() - std::strlen(kNoSpaceLeft), std::string::npos,
                                      kNoSpaceLeft) == 0;
      if (!full || !full_) Tell(error);
      if (full && !full_) {
        full_ = true;
        tally_.notDone = static_cast<int>(plan_.pictures.size() - next_);
        if (tally_.notDone > 0) {
          Tell("the outputs' file system is full: the " + std::to_string(tally_.notDone) +
               " pictures left are not begun");
        }
      }
    }
    Draw();
  }

  // A line of its own, below the bar; Tell is Say for a caller holding the lock.
  void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Tell(line);
    Draw();
  }
  void Tell(const std::string& line) {
    bar_.Break();
    err_ << "relief: " << line << "\n";
    err_.flush();
  }

  // A picture whose output another run put in place meanwhile, left to it.
  void Skip(size_t slot, const BatchPicture& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[slot] = -1;
    ++tally_.skipped;
    if (options_.verbose) {
      Tell("skipped " + Utf8Of(picture.input) + ": its output " + Utf8Of(picture.output) +
           " appeared meanwhile (--skip-existing)");
    }
    Draw();
  }

  // Pictures done out of all, and how far the running ones are.
  void Draw() {
    const size_t total = plan_.pictures.size();
    const int done = tally_.filtered + tally_.failed + tally_.skipped;
    double progress = done;
    for (const int percent : running_) {
      if (percent > 0) progress += percent / 100.0;
    }
    ProgressState state;
    state.percent = static_cast<int>(100 * progress / static_cast<double>(total));
    state.done = done;
    state.pictures = static_cast<int>(total);
    state.current = current_;
    bar_.Show(state);
  }

  const BatchPlan& plan_;
  const BatchRunOptions& options_;
  std::ostream& err_;
  std::mutex mutex_;
  ProgressBar bar_;
  size_t next_ = 0;
  bool full_ = false;
  std::vector<int> running_;  // per slot: its picture's percent, or -1 when idle
  std::string current_;       // the name of the picture begun last
  BatchTally tally_;
};

}  // namespace

int DefaultBatchJobs() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int DefaultEncoderThreads(int jobs) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, cores / std::max(1, jobs));
}

BatchTally RunBatch(const BatchPlan& plan, const BatchRunOptions& options, std::ostream& err) {
  if (plan.pictures.empty()) return {};
  return Batch(plan, options, err).Run();
}
