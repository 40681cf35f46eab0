// Tests of the emulated critical sections and the interlocked operations.
#include "vostrel/critsec.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs `fn` on another thread and returns its result.
template <typename Fn>
auto on_other_thread(Fn fn) -> decltype(fn()) {
  // `fn` cannot return void, because its result is held in a default-constructed variable that the
  // thread assigns; callers with nothing to report return 0. The join comes before the read, so
  // the two threads never touch `result` at the same time.
  decltype(fn()) result{};
  std::thread t([&] { result = fn(); });
  t.join();
  return result;
}

// Each test gets a newly initialised section and must have left it by its end, since TearDown
// deletes it.
class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { nsW32_InitializeCriticalSection(&cs); }
  void TearDown() override { nsW32_DeleteCriticalSection(&cs); }
  tagCRITICAL_SECTION cs;
};

TEST_F(CriticalSectionTest, NestedEntriesFreeTheSectionOnlyAtTheLastLeave) {
  for (int i = 0; i < 3; ++i) nsW32_EnterCriticalSection(&cs);
  EXPECT_EQ(cs.count, 3u);
  EXPECT_TRUE(pthread_equal(cs.owner, pthread_self()));

  std::atomic<bool> entered{false};
  uint32_t countSeen = 0;
  bool ownerSeen = false;
  std::thread waiter([&] {
    // This waits for as long as the main thread has an entry open. If the thread starts late, the
    // check below only becomes weaker; it cannot fail for that reason.
    nsW32_EnterCriticalSection(&cs);
    // The fields are copied while the section is held, because the leave resets them. Plain
    // variables are enough, as the main thread reads them only after the join.
    countSeen = cs.count;
    ownerSeen = pthread_equal(cs.owner, pthread_self());
    entered = true;
    nsW32_LeaveCriticalSection(&cs);
  });
  nsW32_LeaveCriticalSection(&cs);
  nsW32_LeaveCriticalSection(&cs);
  // Two of the three entries are closed by now. The pause gives the waiter time to get in wrongly
  // if the section were freed before its count reached 0.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(entered) << "the section was free before the third leave";
  nsW32_LeaveCriticalSection(&cs);
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(countSeen, 1u);
  EXPECT_TRUE(ownerSeen);
  // A free section has the value-initialised pthread_t as its owner, so the owner must be cleared
  // along with the count.
  EXPECT_EQ(cs.owner, pthread_t());
  EXPECT_EQ(cs.count, 0u);
}

TEST_F(CriticalSectionTest, TryEnterNestsForTheOwnerAndFailsAtOnceForOthers) {
  EXPECT_EQ(nsW32_TryEnterCriticalSection(&cs), 1u);
  EXPECT_EQ(nsW32_TryEnterCriticalSection(&cs), 1u);
  EXPECT_EQ(cs.count, 2u);

  // The measured time includes starting and joining the thread, so the limit is wide. It is there
  // to catch a try that waits for a while before giving up.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(on_other_thread([&] { return nsW32_TryEnterCriticalSection(&cs); }), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(cs.count, 2u);
  EXPECT_TRUE(pthread_equal(cs.owner, pthread_self()));

  nsW32_LeaveCriticalSection(&cs);
  nsW32_LeaveCriticalSection(&cs);
  EXPECT_EQ(on_other_thread([&] {
              DWORD got = nsW32_TryEnterCriticalSection(&cs);
              // The thread that took the section has to leave it itself: a leave from the main
              // thread would be ignored, and TearDown would then delete a held section.
              if (got) nsW32_LeaveCriticalSection(&cs);
              return got;
            }),
            1u);
}

TEST_F(CriticalSectionTest, LeaveByAThreadThatDoesNotOwnTheSectionChangesNothing) {
  nsW32_EnterCriticalSection(&cs);
  nsW32_EnterCriticalSection(&cs);
  // Two leaves match the two open entries, so if the owner were not checked, the count would go
  // from 2 to 0 and free the section.
  on_other_thread([&] {
    nsW32_LeaveCriticalSection(&cs);
    nsW32_LeaveCriticalSection(&cs);
    return 0;
  });
  EXPECT_EQ(cs.count, 2u);
  EXPECT_TRUE(pthread_equal(cs.owner, pthread_self()));
  EXPECT_EQ(on_other_thread([&] { return nsW32_TryEnterCriticalSection(&cs); }), 0u);
  nsW32_LeaveCriticalSection(&cs);
  nsW32_LeaveCriticalSection(&cs);

  // One leave too many, also after another thread took the section over.
  nsW32_LeaveCriticalSection(&cs);
  // The surplus leave finds no owner and must stop there; taking 1 from an unsigned 0 would wrap
  // to a huge count.
  EXPECT_EQ(cs.count, 0u);
  // The threads take turns through `step`: 1 means the other thread holds the section, 2 lets it
  // leave. This keeps the section held during the checks in between.
  std::atomic<int> step{0};
  std::thread other([&] {
    nsW32_EnterCriticalSection(&cs);
    step = 1;
    while (step != 2) std::this_thread::yield();
    nsW32_LeaveCriticalSection(&cs);
  });
  while (step != 1) std::this_thread::yield();
  // This thread owned the section earlier but does not now, so the leave must be judged by the
  // current owner. The failed try that follows shows that the other thread still holds it.
  nsW32_LeaveCriticalSection(&cs);
  EXPECT_EQ(nsW32_TryEnterCriticalSection(&cs), 0u);
  step = 2;
  other.join();
  EXPECT_EQ(cs.owner, pthread_t());
  EXPECT_EQ(cs.count, 0u);
}

tagCRITICAL_SECTION g_zeroSection;  // never initialised

// A free section is usable whatever state of "free" it is in.
TEST(CriticalSectionRecord, ZeroRecordsAreFreeSections) {
  tagCRITICAL_SECTION zeroed;
  memset(&zeroed, 0, sizeof zeroed);
  tagCRITICAL_SECTION deleted;
  nsW32_InitializeCriticalSection(&deleted);
  nsW32_EnterCriticalSection(&deleted);
  nsW32_LeaveCriticalSection(&deleted);
  nsW32_DeleteCriticalSection(&deleted);
  // Only the first four bytes are cleared. The rest stays as the delete left it, so this case
  // shows that a zero first word is enough to make the record usable.
  uint32_t firstWord = 0;
  memcpy(&deleted, &firstWord, sizeof firstWord);

  struct Case {
    const char* name;
    tagCRITICAL_SECTION* cs;
  } cases[] = {{"static", &g_zeroSection}, {"memset", &zeroed}, {"deleted, first word cleared", &deleted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsW32_EnterCriticalSection(c.cs);
    EXPECT_EQ(nsW32_TryEnterCriticalSection(c.cs), 1u);
    EXPECT_EQ(c.cs->count, 2u);
    EXPECT_EQ(on_other_thread([&] { return nsW32_TryEnterCriticalSection(c.cs); }), 0u);
    nsW32_LeaveCriticalSection(c.cs);
    nsW32_LeaveCriticalSection(c.cs);
    // The count of 1 seen by a second thread shows that nothing of the two earlier entries is left
    // over.
    EXPECT_EQ(on_other_thread([&] {
                nsW32_EnterCriticalSection(c.cs);
                DWORD count = c.cs->count;
                nsW32_LeaveCriticalSection(c.cs);
                return count;
              }),
              1u);
    EXPECT_EQ(c.cs->owner, pthread_t());
    EXPECT_EQ(c.cs->count, 0u);
  }
  nsW32_InitializeCriticalSection(&deleted);
  nsW32_DeleteCriticalSection(&deleted);
}

// Many threads mixing nested entries and try-entries over a plain counter:
// every increment must be kept.
TEST(CriticalSectionStress, ManyThreadsKeepAnExactCount) {
  tagCRITICAL_SECTION cs;
  nsW32_InitializeCriticalSection(&cs);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  long counter = 0;
  std::atomic<long> expected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      long mine = 0;
      for (int i = 0; i < kRounds; ++i) {
        // Adding `t` shifts the pattern between threads, so try-entries in some threads meet
        // nested entries in others during the same round.
        if ((i + t) % 3 == 0) {
          // A failed try adds nothing, so the total differs from run to run; `mine` therefore
          // counts only the increments really made.
          if (!nsW32_TryEnterCriticalSection(&cs)) continue;
          ++counter;
          ++mine;
          nsW32_LeaveCriticalSection(&cs);
          continue;
        }
        nsW32_EnterCriticalSection(&cs);
        ++counter;
        nsW32_EnterCriticalSection(&cs);
        ++counter;
        nsW32_LeaveCriticalSection(&cs);
        nsW32_LeaveCriticalSection(&cs);
        mine += 2;
      }
      expected += mine;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, expected.load());
  // Guards against a run in which almost nothing was counted. At most 6,667 of a thread's 20,000
  // rounds are tries, so the others alone add at least 2 * 13,333 = 26,666, even if every try
  // fails.
  EXPECT_GT(counter, long(kThreads) * kRounds);
  EXPECT_EQ(cs.count, 0u);
  nsW32_DeleteCriticalSection(&cs);
}

TEST(Interlocked, ResultsAndThirtyTwoBitWrap) {
  LONG v = INT_MAX;
  // Increment and decrement return the new value, while the exchanges below return the old one.
  EXPECT_EQ(nsW32_InterlockedIncrement(&v), INT_MIN);
  EXPECT_EQ(v, INT_MIN);
  v = 0;
  EXPECT_EQ(nsW32_InterlockedDecrement(&v), -1);
  EXPECT_EQ(nsW32_InterlockedDecrement(&v), -2);
  EXPECT_EQ(nsW32_InterlockedIncrement(&v), -1);

  v = 5;
  EXPECT_EQ(nsW32_InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(nsW32_InterlockedExchange(&v, 9), 9);
  EXPECT_EQ(v, 9);

  int a = 0, b = 0;
  void* p = &a;
  EXPECT_EQ(nsW32_InterlockedExchangePointer(&p, &b), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(nsW32_InterlockedExchangePointer(&p, nullptr), &b);
  EXPECT_EQ(p, nullptr);
}

// Concurrent increments lose nothing, and exchanges hand every value on
// exactly once.
TEST(InterlockedStress, NoUpdateIsLost) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  LONG counter = 0;
  // The values stored later are 0 to 159,999, so starting at -1 makes the whole set one unbroken
  // run.
  LONG slot = -1;
  std::vector<std::vector<LONG>> received(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        nsW32_InterlockedIncrement(&counter);
        if (i % 4 == 0) nsW32_InterlockedDecrement(&counter);
        // `t * kRounds + i` is different for each thread and round. Each thread appends only to
        // its own vector, and the outer vector never changes size, so no lock is needed.
        received[t].push_back(nsW32_InterlockedExchange(&slot, t * kRounds + i));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds - kThreads * kRounds / 4);

  // The last value stored was never handed to a thread and is still in the slot, so it has to be
  // added to the received ones.
  std::vector<LONG> all{slot};
  for (const auto& r : received) all.insert(all.end(), r.begin(), r.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t(kThreads) * kRounds + 1);
  // After sorting, index i must hold i - 1. A value lost or handed out twice would break the run.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], LONG(i) - 1);
}

}  // namespace
