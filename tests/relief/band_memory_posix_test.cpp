// What relief asks of the heap before any picture: band-sized blocks kept for the next band, a
// whole picture's memory given back as soon as it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "relief/system_calls.h"
#include "tests/support/process_posix.h"

namespace {

constexpr int64_t kMegabyte = 1 << 20;

// `count` blocks of `bytes`, each written through, then all freed.
bool AllocateAndFree(size_t count, size_t bytes) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) {
    void* block = std::malloc(bytes);
    if (block == nullptr) return false;
    std::memset(block, 1, bytes);
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
  return true;
}

TEST(KeepBandMemoryForReuse, KeepsBandsAndGivesPicturesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep and give back memory their own way";
#endif
  // Sixteen bands of 512 KB, as the JPEG writer's are: still held, for the next ones.
  const int64_t bands = MemoryKeptAfter([] {
    KeepBandMemoryForReuse();
    return AllocateAndFree(16, 512 << 10);
  });
  EXPECT_GE(bands, 6 * kMegabyte);
  // A 6 Mpix picture's 18 MB, as a WebP reader frees it before the encoder runs: given back.
  const int64_t picture = MemoryKeptAfter([] {
    KeepBandMemoryForReuse();
    return AllocateAndFree(1, 18 * kMegabyte);
  });
  ASSERT_GE(picture, 0);
  EXPECT_LT(picture, 4 * kMegabyte);
}

}  // namespace
