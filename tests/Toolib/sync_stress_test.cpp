// Stress tests of events, mutexes, semaphores and the waits on them: many
// threads, bounded in time, with exact accounting at the end.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sync_support.h"
#include "vostrel/sync.h"

namespace {

using namespace vtest;

// Ends the process if the test body has not finished within `limit`: a
// deadlock must fail the test, not hang it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
            fprintf(stderr, "watchdog: no progress within %lld s, deadlocked\n", (long long)limit.count());
            _exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

// Counts holders of a resource and fails when more than `limit` hold it.
struct Occupancy {
  explicit Occupancy(int limit) : limit(limit) {}
  void enter() {
    int now = ++inside;
    if (now > limit) ++violations;
  }
  void leave() { --inside; }
  const int limit;
  std::atomic<int> inside{0};
  std::atomic<int> violations{0};
};

// The semaphore holds exactly `count` counts.
void expect_count(HANDLE s, int count) {
  for (int i = 0; i < count; ++i) EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  nsW32_ReleaseSemaphore(s, count, nullptr);
}

TEST(SyncStress, ManyThreadsMixingWaitsOnSharedObjects) {
  Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  constexpr int kSlots = 3;
  OwnedHandle m = mutex(), s = semaphore(kSlots, kSlots), e = auto_event(), always = manual_event(true);
  Occupancy mutexHolders(1), slotHolders(kSlots);
  long guarded = 0;  // changed only while the mutex is owned
  std::atomic<long> guardedExpected{0};

  auto inMutex = [&] {
    mutexHolders.enter();
    ++guarded;
    ++guardedExpected;
    mutexHolders.leave();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        switch ((i + t) % 6) {
          case 0:
            ASSERT_EQ(nsW32_WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
            inMutex();
            ASSERT_EQ(nsW32_WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
            inMutex();
            nsW32_ReleaseMutex(m);
            nsW32_ReleaseMutex(m);
            break;
          case 1:
            if (nsW32_WaitForSingleObject(s, 5) == WAIT_OBJECT_0) {
              slotHolders.enter();
              slotHolders.leave();
              ASSERT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
            }
            break;
          case 2: {
            HANDLE any[] = {e, s, m};
            DWORD r = nsW32_WaitForMultipleObjects(3, any, FALSE, 5);
            if (r == WAIT_OBJECT_0 + 1) {
              slotHolders.enter();
              slotHolders.leave();
              ASSERT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
            } else if (r == WAIT_OBJECT_0 + 2) {
              inMutex();
              ASSERT_EQ(nsW32_ReleaseMutex(m), TRUE);
            } else {
              ASSERT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_TIMEOUT) << r;
            }
            break;
          }
          case 3: {
            HANDLE all[] = {m, s};
            if (nsW32_WaitForMultipleObjects(2, all, TRUE, 5) == WAIT_OBJECT_0) {
              slotHolders.enter();
              inMutex();
              slotHolders.leave();
              ASSERT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
              ASSERT_EQ(nsW32_ReleaseMutex(m), TRUE);
            }
            break;
          }
          case 4:
            nsW32_SetEvent(e);
            break;
          case 5: {
            // Always gives up on `e` after taking the others, or wins them all.
            HANDLE all[] = {s, always, m, e};
            if (nsW32_WaitForMultipleObjects(4, all, TRUE, i % 2) == WAIT_OBJECT_0) {
              slotHolders.enter();
              inMutex();
              slotHolders.leave();
              ASSERT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
              ASSERT_EQ(nsW32_ReleaseMutex(m), TRUE);
            }
            break;
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mutexHolders.violations, 0);
  EXPECT_EQ(slotHolders.violations, 0);
  EXPECT_EQ(guarded, guardedExpected.load());
  EXPECT_EQ(wait_elsewhere(m, 0), WAIT_OBJECT_0) << "the mutex was left owned";
  expect_count(s, kSlots);
}

// Two waits for all on the same two objects in opposite orders, with a
// signaller for each object: the lock orders never meet, and every count
// released is taken exactly once.
TEST(SyncStress, OppositeOrderWaitsForAllNeverDeadlock) {
  Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kReleases = 4000;
  OwnedHandle o1 = semaphore(0, kReleases), o2 = semaphore(0, kReleases);
  std::atomic<int> taken{0};
  std::atomic<int> timeouts{0};
  auto waiter = [&](HANDLE first, HANDLE second) {
    HANDLE hs[] = {first, second};
    while (taken < kReleases) {
      DWORD r = nsW32_WaitForMultipleObjects(2, hs, TRUE, 2);
      if (r == WAIT_OBJECT_0)
        ++taken;
      else if (r == WAIT_TIMEOUT)
        ++timeouts;
      else
        ADD_FAILURE() << r;
    }
  };
  auto signaller = [&](HANDLE h) {
    for (int i = 0; i < kReleases; ++i) {
      ASSERT_EQ(nsW32_ReleaseSemaphore(h, 1, nullptr), TRUE);
      if (i % 64 == 0) std::this_thread::yield();
    }
  };
  std::thread w1(waiter, o1.get(), o2.get()), w2(waiter, o2.get(), o1.get());
  std::thread s1(signaller, o1.get()), s2(signaller, o2.get());
  s1.join();
  s2.join();
  w1.join();
  w2.join();
  EXPECT_EQ(taken, kReleases);
  expect_count(o1, 0);
  expect_count(o2, 0);
}

// The same cycle with auto-reset events, waits for any and for all, and
// signallers that never pause.
TEST(SyncStress, OppositeOrderWaitsOnEventsNeverDeadlock) {
  Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kSignals = 20000;
  OwnedHandle e1 = auto_event(), e2 = auto_event();
  std::atomic<bool> done{false};
  std::atomic<long> wins{0};
  auto waiter = [&](HANDLE first, HANDLE second, BOOL all) {
    HANDLE hs[] = {first, second};
    while (!done) {
      DWORD r = nsW32_WaitForMultipleObjects(2, hs, all, 1);
      if (r <= WAIT_OBJECT_0 + 1) ++wins;
    }
  };
  auto signaller = [&](HANDLE h) {
    for (int i = 0; i < kSignals; ++i) nsW32_SetEvent(h);
  };
  std::vector<std::thread> threads;
  threads.emplace_back(waiter, e1.get(), e2.get(), TRUE);
  threads.emplace_back(waiter, e2.get(), e1.get(), TRUE);
  threads.emplace_back(waiter, e1.get(), e2.get(), FALSE);
  threads.emplace_back(waiter, e2.get(), e1.get(), FALSE);
  std::thread s1(signaller, e1.get()), s2(signaller, e2.get());
  s1.join();
  s2.join();
  // A signal not used up stays, so some wait wins however the threads ran.
  while (wins == 0) std::this_thread::yield();
  done = true;
  for (std::thread& t : threads) t.join();
  EXPECT_GT(wins, 0);
}

// A semaphore of three counts under every kind of wait, including waits for
// all that take a count and give it back at their time-out.
TEST(SyncStress, ASemaphoreNeverAdmitsMoreThanItsCount) {
  Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  constexpr int kSlots = 3;
  OwnedHandle s = semaphore(kSlots, kSlots), never = auto_event(), always = manual_event(true);
  Occupancy holders(kSlots);
  std::atomic<long> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        bool got = false;
        switch ((i + t) % 4) {
          case 0:
            got = nsW32_WaitForSingleObject(s, INFINITE) == WAIT_OBJECT_0;
            break;
          case 1: {
            HANDLE hs[] = {never, s};
            got = nsW32_WaitForMultipleObjects(2, hs, FALSE, 5) == WAIT_OBJECT_0 + 1;
            break;
          }
          case 2: {
            HANDLE hs[] = {always, s};
            got = nsW32_WaitForMultipleObjects(2, hs, TRUE, 5) == WAIT_OBJECT_0;
            break;
          }
          case 3: {
            HANDLE hs[] = {s, never};
            EXPECT_EQ(nsW32_WaitForMultipleObjects(2, hs, TRUE, i % 2), WAIT_TIMEOUT);
            break;
          }
        }
        if (!got) continue;
        holders.enter();
        ++admitted;
        holders.leave();
        ASSERT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(holders.violations, 0);
  EXPECT_GT(admitted, 0);
  expect_count(s, kSlots);
}

}  // namespace
