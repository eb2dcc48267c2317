// Bands of rows encoded or decoded on a few threads and handed back in the order they came, so
// that a writer's own thread fills the bands and keeps the file in order while the threads
// compress, and a reader's reads the file in order while the threads decompress.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads of `threads` that a reader decodes bands on: a quarter, at least two. Decoding runs
// some times faster than the writers' compression on the rest; more threads only take memory
// (two bands in flight each) and cores from the writer, and measured slower (TIFF strips, JPEG
// restart intervals).
inline int DecodingThreads(int threads) {
  return std::min(threads, std::max(2, threads / 4));
}

// `Band` has `void Process()`, which runs on one of the threads and touches the band alone.
template <typename Band>
class BandThreads {
 public:
  // Up to `threads` threads, no more than `rows` rows in bands of `bandRows` keep busy.
  BandThreads(int threads, int64_t rows, int64_t bandRows)
      : most_(kBandsPerThread *
              static_cast<size_t>(std::min<int64_t>(threads, (rows + bandRows - 1) / bandRows))) {
    for (size_t i = 0; i < most_ / kBandsPerThread; ++i) {
      threads_.emplace_back([this] { Serve(); });
    }
  }
  ~BandThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  BandThreads(const BandThreads&) = delete;
  BandThreads& operator=(const BandThreads&) = delete;

  // Bands submitted and not yet taken back.
  size_t InFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
  }
  // Whether as many bands are in flight as the threads keep: the writer (or reader) takes the
  // oldest back before it fills another, which bounds the memory.
  bool Full() const { return InFlight() >= most_; }

  // A band taken back and used up, to fill again, or null: the caller makes a new one.
  std::unique_ptr<Band> Spare() {
    if (spare_.empty()) return nullptr;
    std::unique_ptr<Band> band = std::move(spare_.back());
    spare_.pop_back();
    return band;
  }
  void Recycle(std::unique_ptr<Band> band) { spare_.push_back(std::move(band)); }

  void Submit(std::unique_ptr<Band> band) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_.push_back(Slot{std::move(band), State::Queued});
    }
    queued_.notify_one();
  }

  // The oldest band submitted, once processed; null when none is in flight.
  std::unique_ptr<Band> Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) return nullptr;
    done_.wait(lock, [this] { return slots_.front().state == State::Done; });
    std::unique_ptr<Band> band = std::move(slots_.front().band);
    slots_.pop_front();
    return band;
  }

 private:
  // Bands processed or waiting, per thread: the next one is ready whenever a thread frees up.
  static constexpr size_t kBandsPerThread = 2;
  enum class State { Queued, Processing, Done };
  struct Slot {
    std::unique_ptr<Band> band;
    State state;
  };

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Slot* slot = nullptr;
      queued_.wait(lock, [this, &slot] {
        slot = FirstQueued();
        return stopping_ || slot != nullptr;
      });
      // A writer or reader that stops early drops what it queued.
      if (stopping_) return;
      slot->state = State::Processing;
      // The deque only grows at its back and shrinks at its front past processed bands, so
      // the band stays where it is while it is processed without the lock.
      Band* band = slot->band.get();
      lock.unlock();
      band->Process();
      lock.lock();
      slot->state = State::Done;
      done_.notify_all();
    }
  }

  Slot* FirstQueued() {
    for (Slot& slot : slots_) {
      if (slot.state == State::Queued) return &slot;
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::deque<Slot> slots_;
  bool stopping_ = false;
  const size_t most_;
  // Touched by the caller's thread alone.
  std::vector<std::unique_ptr<Band>> spare_;
  std::vector<std::thread> threads_;
};
