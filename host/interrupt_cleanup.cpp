/*
 * Keeps two fixed tables, one of paths to remove and one of processes to signal, that an
 * interruption handler can walk without locks or allocation. Constructors claim a slot by
 * compare-and-exchange and destructors release it, while the handler side only loads the atomics
 * and acts on what it finds.
 */
#include "host/interrupt_cleanup.h"

#include <algorithm>

namespace {

using NativeChar = std::filesystem::path::value_type;

constexpr int kSlots = 16;
constexpr size_t kLongestPath = 4096;
constexpr int kFree = 0;
constexpr int kClaimed = -1;

// A slot's path is written while its state says claimed and read only once it names a kind.
struct Slot {
  std::atomic<int> state{kFree};
  NativeChar path[kLongestPath];
};
Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the table lock-free");

// Worker processes to pass an interruption on to; 0 is a free slot.
constexpr int kProcessSlots = 256;
std::atomic<long> processes[kProcessSlots];
static_assert(std::atomic<long>::is_always_lock_free, "the handler reads the table lock-free");

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets it lock-free");

}  // namespace

bool Interrupted() {
  return interrupted.load() || InterruptPendingNow();
}

InterruptCleanup::InterruptCleanup(const std::filesystem::path& path, Kind kind) {
  const auto& native = path.native();
  // The terminator must fit too, so 4095 characters is the longest path taken. A longer one leaves
  // slot_ at -1, and the destructor then does nothing.
  if (native.size() >= kLongestPath) return;
  for (int i = 0; i < kSlots; ++i) {
    // Set afresh for each slot, because a failed exchange overwrites it with the state found.
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kClaimed)) continue;
    std::copy(native.begin(), native.end(), slots[i].path);
    slots[i].path[native.size()] = 0;
    // Stored last: a handler that runs during the copy sees kClaimed and skips the half-written
    // path.
    slots[i].state.store(static_cast<int>(kind));
    slot_ = i;
    return;
  }
}

InterruptCleanup::~InterruptCleanup() {
  if (slot_ >= 0) slots[slot_].state.store(kFree);
}

InterruptForwarding::InterruptForwarding(long processId) {
  for (int i = 0; i < kProcessSlots; ++i) {
    long expected = 0;
    if (processes[i].compare_exchange_strong(expected, processId)) {
      slot_ = i;
      return;
    }
  }
}

InterruptForwarding::~InterruptForwarding() {
  if (slot_ >= 0) processes[slot_].store(0);
}

void ForwardToRegisteredProcesses(int number) {
  for (const std::atomic<long>& process : processes) {
    // Loaded once, so the id tested is the id signalled even if the slot is freed in between.
    if (const long processId = process.load(); processId != 0) SendInterruptNow(processId, number);
  }
}

void NoteInterruption() {
  interrupted.store(true);
}

void RemoveRegisteredPaths() {
  // Files go first because a directory can be removed only once it is empty.
  for (const InterruptCleanup::Kind kind :
       {InterruptCleanup::Kind::File, InterruptCleanup::Kind::Directory}) {
    for (Slot& slot : slots) {
      if (slot.state.load() != static_cast<int>(kind)) continue;
      if (kind == InterruptCleanup::Kind::File) {
        RemoveFileNow(slot.path);
      } else {
        RemoveDirectoryNow(slot.path);
      }
    }
  }
}
