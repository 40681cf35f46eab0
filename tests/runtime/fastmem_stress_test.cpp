// Stress test of the pools: eight threads allocate and free while tidy-up
// passes run beside them; every block's contents are checked before it is
// freed.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vostrel/fastmem.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr long kDefaultOpsPerThread = 2000000;  // ThreadSanitizer runs some 30 times slower
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Compilers that do not define __SANITIZE_THREAD__ are asked through __has_feature. The question
// sits in a nested #if because a preprocessor without __has_feature could not parse it in the
// #elif line.
constexpr long kDefaultOpsPerThread = 2000000;
#else
constexpr long kDefaultOpsPerThread = 10000000;
#endif
#else
constexpr long kDefaultOpsPerThread = 10000000;
#endif

// VOSTREL_STRESS_OPS overrides the number of operations per thread.
long ops_per_thread() {
  // An empty variable counts as unset. Text that does not start with a number becomes 0, and the
  // workers then do no operations.
  const char* s = getenv("VOSTREL_STRESS_OPS");
  return s && *s ? atol(s) : kDefaultOpsPerThread;
}

// One live block and what is needed to check and free it: a null p marks the slot as empty, text
// tells which of the two free functions fits, and n has to be handed back to D_free_small.
struct Slot {
  unsigned char* p = nullptr;
  unsigned long n = 0;
  bool text = false;
  uint64_t tag = 0;
};

// Xorshift generator whose state belongs to the caller, so threads share nothing. The state must
// not be 0, because 0 would only yield 0 again; the seeds below are nonzero.
uint64_t next_random(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// The first 8 bytes (when there are 8) hold the tag, every other byte its
// low byte plus the offset.
void fill(unsigned char* p, unsigned long n, uint64_t tag) {
  unsigned long i = 0;
  if (n >= 8) {
    memcpy(p, &tag, 8);
    i = 8;
  }
  // With n = 10 and tag 5, bytes 0 to 7 hold the tag and bytes 8 and 9 hold 13 and 14. With n = 3
  // the bytes are 5, 6 and 7.
  for (; i < n; ++i) p[i] = static_cast<unsigned char>(tag + i);
}

// Mirrors fill, so it needs the same size and tag. In a block shorter than 8 bytes only the low
// byte of the tag takes part in the check.
bool intact(const unsigned char* p, unsigned long n, uint64_t tag) {
  unsigned long i = 0;
  if (n >= 8) {
    if (memcmp(p, &tag, 8) != 0) return false;
    i = 8;
  }
  for (; i < n; ++i)
    if (p[i] != static_cast<unsigned char>(tag + i)) return false;
  return true;
}

TEST(FastMemStress, EightThreadsWithConcurrentTidyUp) {
  constexpr int kThreads = 8;
  constexpr size_t kSlots = 512;
  const long ops = ops_per_thread();
  // The counts can use relaxed order because they are judged only after the threads have been
  // joined.
  std::atomic<long> corrupted{0}, failed{0}, passes{0};
  std::atomic<int> running{kThreads};

  auto worker = [&](int t) {
    std::vector<Slot> slots(kSlots);
    uint64_t rnd = 0x9E3779B97F4A7C15ull * uint64_t(t + 1);
    // The thread number fills the top byte, so two threads do not use the same tag, and a block of
    // 8 bytes or more that was handed out twice shows up as damaged.
    uint64_t serial = uint64_t(t) << 56;
    for (long op = 0; op < ops; ++op) {
      // Each operation picks a random slot and toggles it: a full one is checked and freed, an
      // empty one is filled. A thread thus holds at most 512 blocks.
      Slot& s = slots[next_random(rnd) % kSlots];
      if (s.p) {
        // The check must come before the free, as the memory may go to another thread right
        // afterwards.
        if (!intact(s.p, s.n, s.tag)) corrupted.fetch_add(1, std::memory_order_relaxed);
        if (s.text)
          free_str(reinterpret_cast<char*>(s.p));
        else
          D_free_small(s.p, s.n);
        s.p = nullptr;
        continue;
      }
      const uint64_t r = next_random(rnd);
      // Sizes run from 1 to 128. The choice of a string block uses higher bits of the same number,
      // so about a quarter of the blocks are strings whatever their size.
      s.n = 1 + r % 128;
      s.text = (r >> 8) % 4 == 0;
      s.tag = ++serial;
      s.p = s.text ? reinterpret_cast<unsigned char*>(D_alloc_str(s.n))
                   : static_cast<unsigned char*>(D_alloc_small(s.n));
      // After a failed allocation p stays null, so the slot counts as empty and can be picked
      // again.
      if (!s.p) {
        failed.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      fill(s.p, s.n, s.tag);
    }
    // Frees what is still held, since the last pass at the end of the test expects that nothing is
    // in use.
    for (Slot& s : slots) {
      if (!s.p) continue;
      if (!intact(s.p, s.n, s.tag)) corrupted.fetch_add(1, std::memory_order_relaxed);
      if (s.text)
        free_str(reinterpret_cast<char*>(s.p));
      else
        D_free_small(s.p, s.n);
    }
    running.fetch_sub(1);
  };

  const auto start = std::chrono::steady_clock::now();
  // The counter starts at the full number of workers, so this loop cannot end before they have
  // even been started.
  std::thread tidier([&] {
    while (running.load() > 0) {
      tidyup_fastmem();
      passes.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) workers.emplace_back(worker, t);
  for (auto& w : workers) w.join();
  tidier.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(passes.load(), 0);
  RecordProperty("tidy_up_passes", int(passes.load()));
  printf("%d threads x %ld operations, %ld tidy-up passes, %.2f s\n", kThreads, ops, passes.load(), seconds);

  // Everything was freed: a last pass makes every block idle, and the pools
  // hand out items again.
  tidyup_fastmem();
  void* p = D_alloc_small(64);
  ASSERT_NE(p, nullptr);
  D_free_small(p, 64);
}

// Items allocated on short-lived producer threads and freed on consumer
// threads, while tidy-up passes run; producers end with full caches.
TEST(FastMemStress, CrossThreadFreesAndThreadExits) {
  constexpr int kProducers = 4, kConsumers = 3, kRounds = 40, kItems = 2000;
  std::mutex lock;
  std::deque<Slot> queue;
  std::atomic<long> corrupted{0}, failed{0};
  std::atomic<int> producing{kProducers};
  std::atomic<bool> stop{false};

  auto producer = [&](int t) {
    // The generator and the serial number live across the rounds. The round threads use them by
    // reference without a lock, which works because each is joined before the next one starts.
    uint64_t rnd = 0xD1B54A32D192ED03ull * uint64_t(t + 1);
    // The top byte starts at 16 to keep the tags of different producers apart.
    uint64_t serial = uint64_t(t + 16) << 56;
    for (int round = 0; round < kRounds; ++round) {
      // Each round is a thread of its own, which ends holding a full cache.
      std::thread([&] {
        std::vector<Slot> mine;
        for (int i = 0; i < kItems; ++i) {
          Slot s;
          s.n = 1 + next_random(rnd) % 128;
          s.tag = ++serial;
          s.p = static_cast<unsigned char*>(D_alloc_small(s.n));
          if (!s.p) {
            failed.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          fill(s.p, s.n, s.tag);
          mine.push_back(s);
        }
        for (size_t i = 0; i < mine.size(); ++i) {
          Slot& s = mine[i];
          // Odd items are freed by the thread that made them, even ones go to the consumers. Of
          // 2000 items, 1000 take each way if no allocation fails.
          if (i % 2) {
            if (!intact(s.p, s.n, s.tag)) corrupted.fetch_add(1, std::memory_order_relaxed);
            D_free_small(s.p, s.n);
          } else {
            // The mutex guards the queue and also makes the bytes written by fill visible to the
            // consumer that takes the item.
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(s);
          }
        }
      }).join();
    }
    // The count drops only after the last round has been joined, so at zero nothing more can be
    // queued.
    producing.fetch_sub(1);
  };
  auto consumer = [&] {
    for (;;) {
      Slot s;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!queue.empty()) {
          s = queue.front();
          queue.pop_front();
        }
      }
      if (!s.p) {
        // The queue is looked at once more after the count has reached zero, because a last item
        // may have arrived between the failed attempt above and the reading of the count. Without
        // this second look a consumer could leave items behind.
        if (producing.load() == 0) {
          std::lock_guard<std::mutex> hold(lock);
          if (queue.empty()) return;
        }
        std::this_thread::yield();
        continue;
      }
      if (!intact(s.p, s.n, s.tag)) corrupted.fetch_add(1, std::memory_order_relaxed);
      D_free_small(s.p, s.n);
    }
  };

  // A flag of its own ends this loop, not the producer count, since consumers go on freeing after
  // the last producer is done.
  std::thread tidier([&] {
    while (!stop.load()) {
      tidyup_fastmem();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kProducers; ++t) threads.emplace_back(producer, t);
  for (int t = 0; t < kConsumers; ++t) threads.emplace_back(consumer);
  // All producers and consumers are joined before the flag is set, so the tidy-up passes run
  // beside them to the end.
  for (auto& t : threads) t.join();
  stop.store(true);
  tidier.join();
  EXPECT_EQ(corrupted.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
