// Tests of events, mutexes, semaphores, the waits on them and closing handles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Toolib/waitable.h"
#include "sync_support.h"
#include "vostrel/handles.h"
#include "vostrel/sync.h"
#include "vostrel/threads.h"

namespace {

using namespace vtest;
using std::chrono::milliseconds;

// Waits of `n` threads on `h` with `ms`, counting those that returned 0.
struct Waiters {
  // Each thread keeps a pointer to this object to count its result, so the object must stay in
  // place until all of them are joined.
  Waiters(HANDLE h, int n, DWORD ms) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([this, h, ms] {
        // Time-outs and failed waits both land in `other`, so `woken` counts successful waits
        // alone.
        DWORD r = nsW32_WaitForSingleObject(h, ms);
        (r == WAIT_OBJECT_0 ? woken : other)++;
      });
  }
  // With INFINITE waits this blocks until every waiter has been let go, so a test must signal the
  // object often enough before the scope ends. Declaring the handle before the Waiters makes it
  // close after this join.
  ~Waiters() { join(); }
  // The joinable check lets a test join early to read final counts and the destructor join again
  // without harm.
  void join() {
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
  std::atomic<int> woken{0}, other{0};
  std::vector<std::thread> threads;
};

// Polls until `n` single-object waits sleep on `h`.
void until_sleeping(HANDLE h, uint32_t n) {
  // Tests call this for semaphores and mutexes too, so the sleeper count must be reachable through
  // this one type for all of them.
  auto* object = static_cast<vostrel::CNativeEvent*>(h);
  EXPECT_TRUE(eventually([&] {
    // The lock is taken anew for each poll and dropped between polls, which lets the waiting
    // threads get at the object in the meantime.
    vostrel::ObjectLock lock(object);
    // The match is exact, so the helper can also watch the count fall, as from two sleepers to one
    // after an auto-reset event is set once.
    return object->m_sleepers == n;
  })) << "waits asleep on the object: never " << n;
}

// Polls until `n` multiple-object waits are queued on `h`.
void until_queued(HANDLE h, size_t n) {
  // Waits on several objects are registered in a list on each object, apart from the sleeper
  // count, so they need this separate check.
  auto* object = static_cast<vostrel::CNativeEvent*>(h);
  EXPECT_TRUE(eventually([&] {
    vostrel::ObjectLock lock(object);
    return object->m_waiters.size() == n;
  })) << "waits queued on the object: never " << n;
}

DWORD thread_returning_seven(void*) { return 7; }

// The thread stays active until the event is set, which lets a test look at its exit code both
// before and after it ends. The 11 is just a value to recognise.
DWORD thread_waiting_for(void* event) {
  nsW32_WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 11;
}

// `name` becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. An ASSERT inside `run` leaves just that lambda.
struct Case {
  const char* name;
  std::function<void()> run;
};

// Each entry makes its own objects, so the cases can run alone or in any order.
const Case kSemantics[] = {
    {"ManualResetEventWakesEveryWaiterAndStaysSignalled",
     [] {
       OwnedHandle e = manual_event();
       Waiters waiters(e, 3, INFINITE);
       // Waiting for all three to sleep makes the set event wake real sleepers; otherwise a late
       // thread could simply find the event already signalled.
       until_sleeping(e, 3);
       EXPECT_EQ(waiters.woken, 0);
       EXPECT_EQ(nsW32_SetEvent(e), TRUE);
       waiters.join();
       EXPECT_EQ(waiters.woken, 3);
       // The three wake-ups have not used the signal up: this wait still succeeds, and it takes
       // ResetEvent to make the next one time out.
       EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_ResetEvent(e), TRUE);
       EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_TIMEOUT);
     }},
    {"AutoResetEventSetOnceReleasesExactlyOneOfTwoWaiters",
     [] {
       OwnedHandle e = auto_event();
       Waiters waiters(e, 2, INFINITE);
       until_sleeping(e, 2);
       nsW32_SetEvent(e);
       // Joining here would hang, because the second waiter has no signal yet; polling the counter
       // does not.
       EXPECT_TRUE(eventually([&] { return waiters.woken == 1; }));
       // The other wait is still asleep, the signal used up.
       until_sleeping(e, 1);
       EXPECT_EQ(waiters.woken, 1);
       EXPECT_EQ(static_cast<vostrel::CNativeEvent*>(e.get())->m_signalled, 0u);
       // The second signal goes to the remaining waiter, so the last wait of this case finds
       // nothing left.
       nsW32_SetEvent(e);
       waiters.join();
       EXPECT_EQ(waiters.woken, 2);
       EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_TIMEOUT);
     }},
    {"TimeOutZeroOnASignalledAutoResetEventUsesTheSignalUp",
     [] {
       OwnedHandle e = auto_event(true);
       // A zero time-out is a real attempt to take the object and not a mere look: the first call
       // consumes the signal and the second finds none.
       EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_TIMEOUT);
     }},
    {"TimeOutReturns258NoSoonerThanAsked",
     [] {
       OwnedHandle e = manual_event();
       for (DWORD ms : {1u, 30u, 100u}) {
         auto start = Clock::now();
         EXPECT_EQ(nsW32_WaitForSingleObject(e, ms), WAIT_TIMEOUT);
         auto took = Clock::now() - start;
         // The lower bound is strict, since a wait may not end early; the upper one allows a full
         // second of delay for a busy machine.
         EXPECT_GE(took, milliseconds(ms));
         EXPECT_LT(took, milliseconds(ms + 1000));
         start = Clock::now();
         // A wait on several objects takes a different call even for one handle, so its lower
         // bound is checked separately.
         HANDLE one[] = {e.get()};
         EXPECT_EQ(nsW32_WaitForMultipleObjects(1, one, FALSE, ms), WAIT_TIMEOUT);
         EXPECT_GE(Clock::now() - start, milliseconds(ms));
       }
     }},
    {"TimeOutZeroWhileTheObjectIsBusyReturns258AtOnce",
     [] {
       OwnedHandle e = manual_event(true);
       auto* object = static_cast<vostrel::CNativeEvent*>(e.get());
       // Holding the object's internal lock makes it busy while its event is signalled. The other
       // thread must report a time-out without blocking on that lock: wait_elsewhere joins it
       // before the unlock, so a blocking attempt would hang here.
       pthread_mutex_lock(&object->m_mutex);
       EXPECT_EQ(wait_elsewhere(e, 0), WAIT_TIMEOUT);
       pthread_mutex_unlock(&object->m_mutex);
       EXPECT_EQ(wait_elsewhere(e, 0), WAIT_OBJECT_0);
     }},
    {"SemaphoreCountsAndLimits",
     [] {
       // Creation fails for a maximum of zero, a start above the maximum and a negative start.
       EXPECT_EQ(nsW32_CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);
       EXPECT_EQ(nsW32_CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
       EXPECT_EQ(nsW32_CreateSemaphoreA(nullptr, -1, 5, nullptr), nullptr);
       // Two counts of a possible three: two waits succeed and the third times out, whether the
       // time-out is zero or 10 ms.
       OwnedHandle s = semaphore(2, 3);
       ASSERT_NE(s.get(), nullptr);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 10), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 10), WAIT_TIMEOUT);
       LONG previous = -1;
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 1, &previous), TRUE);
       EXPECT_EQ(previous, 0);
       // The count released by this thread is taken by another one, since a semaphore has no
       // owner.
       EXPECT_EQ(wait_elsewhere(s, 0), WAIT_OBJECT_0);
       EXPECT_EQ(wait_elsewhere(s, 0), WAIT_TIMEOUT);
     }},
    {"SemaphoreOverReleaseChangesNothing",
     [] {
       OwnedHandle s = semaphore(1, 2);
       LONG previous = -1;
       // One count plus two would exceed the maximum of two, so the release fails as a whole: no
       // count is added and `previous` keeps its -1.
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 2, &previous), FALSE);
       EXPECT_EQ(previous, -1);
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 0, &previous), FALSE);
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, -1, &previous), FALSE);
       // This release fits and reports the count before it, 1. The semaphore is then full, so one
       // more fails, and exactly two waits succeed afterwards.
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 1, &previous), TRUE);
       EXPECT_EQ(previous, 1);
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 1, &previous), FALSE);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_TIMEOUT);
     }},
    {"SemaphoreReleaseWakesAsManyWaitersAsCounts",
     [] {
       OwnedHandle s = semaphore(0, 10);
       Waiters waiters(s, 4, INFINITE);
       until_sleeping(s, 4);
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 3, nullptr), TRUE);
       // Three counts for four sleepers leave one asleep, so the test polls for three and joins
       // only after the fourth count is released.
       EXPECT_TRUE(eventually([&] { return waiters.woken == 3; }));
       EXPECT_EQ(nsW32_ReleaseSemaphore(s, 1, nullptr), TRUE);
       waiters.join();
       EXPECT_EQ(waiters.woken, 4);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_TIMEOUT);
     }},
    {"MutexWithInitialOwnerIsOwnedOnce",
     [] {
       OwnedHandle m = mutex(true);
       // The check has to run on another thread, because the owner's own wait succeeds and raises
       // the recursion count.
       EXPECT_EQ(wait_elsewhere(m, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForSingleObject(m, 0), WAIT_OBJECT_0);
       EXPECT_EQ(static_cast<vostrel::CNativeMutex*>(m.get())->m_recursion, 2u);
       // Ownership is two deep here, so the first release leaves the mutex owned, the second frees
       // it and the third fails because nobody owns it.
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       EXPECT_EQ(wait_elsewhere(m, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       EXPECT_EQ(nsW32_ReleaseMutex(m), FALSE);
     }},
    {"MutexRecursionAndReleaseByANonOwner",
     [] {
       OwnedHandle m = mutex();
       EXPECT_EQ(nsW32_WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(m, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
       BOOL foreignRelease = TRUE;
       // A release by a thread that is not the owner must fail and leave the recursion count at
       // three.
       std::thread([&] { foreignRelease = nsW32_ReleaseMutex(m); }).join();
       EXPECT_EQ(foreignRelease, FALSE);
       EXPECT_EQ(static_cast<vostrel::CNativeMutex*>(m.get())->m_recursion, 3u);
       std::atomic<bool> got{false};
       std::thread other([&] {
         got = nsW32_WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0;
         nsW32_ReleaseMutex(m);
       });
       // Two of the three levels are given back; the other thread must still be asleep, and the
       // third release is what lets it in.
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       until_sleeping(m, 1);
       EXPECT_FALSE(got);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       other.join();
       EXPECT_TRUE(got);
       // The other thread took the mutex and gave it back, so this thread has nothing to release.
       EXPECT_EQ(nsW32_ReleaseMutex(m), FALSE);
     }},
    {"WaitAnyGivesTheSmallestSignalledIndex",
     [] {
       OwnedHandle e0 = manual_event(), e1 = manual_event(), e2 = manual_event();
       HANDLE hs[] = {e0, e1, e2};
       std::thread setter([&] {
         // The setter holds back until the main thread's wait is queued, so the signal arrives
         // during the wait and not before it.
         until_queued(e1, 1);
         nsW32_SetEvent(e1);
       });
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, hs, FALSE, 3000), WAIT_OBJECT_0 + 1);
       setter.join();
       nsW32_SetEvent(e0);
       // Both e0 and e1 are signalled now and the smaller index wins. The wait leaves e1 set, as
       // it is a manual-reset event.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, hs, FALSE, INFINITE), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(e1, 0), WAIT_OBJECT_0);
     }},
    {"WaitAnyConsumesOnlyTheWinningAutoResetEvent",
     [] {
       OwnedHandle a0 = auto_event(), a1 = auto_event(true), a2 = auto_event(true);
       HANDLE hs[] = {a0, a1, a2};
       // a0 is unset, so a1 wins with index 1. Its signal is used up while a2 keeps its own, which
       // the next two waits show.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
       EXPECT_EQ(nsW32_WaitForSingleObject(a1, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForSingleObject(a2, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_TIMEOUT);
     }},
    {"WaitAnyTakesAnOwnedMutexBeforeALaterSignal",
     [] {
       // The owner may take its mutex again although it is not signalled.
       OwnedHandle m = mutex(), e = manual_event();
       ASSERT_EQ(nsW32_WaitForSingleObject(m, 0), WAIT_OBJECT_0);
       nsW32_SetEvent(e);
       HANDLE hs[] = {m, e};
       // Index 0 wins because this thread owns the mutex. The win adds a second level of
       // ownership, so two releases succeed and the third fails.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
       EXPECT_EQ(nsW32_ReleaseMutex(m), FALSE);
     }},
    {"ManyHandlesWithOneDuplicateFailAnywhere",
     [] {
       std::vector<OwnedHandle> events;
       for (int i = 0; i < 64; ++i) events.push_back(auto_event(true));
       // The last handle repeats the first, a middle one or its direct neighbour, so a search that
       // compares only adjacent handles or only the start would miss a case.
       for (size_t first : {size_t(0), size_t(20), size_t(62)}) {
         std::vector<HANDLE> hs;
         for (auto& e : events) hs.push_back(e);
         hs[63] = hs[first];
         EXPECT_EQ(nsW32_WaitForMultipleObjects(64, hs.data(), FALSE, 0), WAIT_FAILED) << first;
       }
       std::vector<HANDLE> hs;
       for (auto& e : events) hs.push_back(e);
       // No failed call above used a signal, so index 0 wins first, then index 1 once event 0 is
       // spent. The wait for all then times out, as those two are unset.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(64, hs.data(), FALSE, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForMultipleObjects(64, hs.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
       EXPECT_EQ(nsW32_WaitForMultipleObjects(64, hs.data(), TRUE, 0), WAIT_TIMEOUT);
     }},
    {"WaitAllTakesEveryObject",
     [] {
       OwnedHandle a = auto_event(true), b = auto_event(true);
       HANDLE hs[] = {a, b};
       EXPECT_EQ(nsW32_WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_WaitForSingleObject(a, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForSingleObject(b, 0), WAIT_TIMEOUT);

       OwnedHandle m = mutex(), s = semaphore(1, 1), late = auto_event();
       HANDLE three[] = {m, s, late};
       std::thread setter([&] {
         // By the time `late` is signalled the wait is already queued on it, so the wait for all
         // has to complete from a sleeping state.
         until_queued(late, 1);
         nsW32_SetEvent(late);
       });
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, three, TRUE, 3000), WAIT_OBJECT_0);
       setter.join();
       // The mutex now belongs to this thread, so its ownership shows only from another one, and
       // it must be released below.
       EXPECT_EQ(wait_elsewhere(m, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForSingleObject(s, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForSingleObject(late, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_ReleaseMutex(m), TRUE);
     }},
    {"WaitAllThatTimesOutGivesBackWhatItTook",
     [] {
       OwnedHandle a = auto_event(true), never = auto_event();
       OwnedHandle m = mutex(), s = semaphore(1, 1);
       HANDLE hs[] = {a, m, s, never};
       // `never` is not set at any point, so neither wait can complete. One gives up at once and
       // the other after sleeping; both must return the signal, the mutex and the count.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(4, hs, TRUE, 0), WAIT_TIMEOUT);
       EXPECT_EQ(nsW32_WaitForMultipleObjects(4, hs, TRUE, 30), WAIT_TIMEOUT);
       EXPECT_EQ(wait_elsewhere(m, 0), WAIT_OBJECT_0) << "mutex still owned";
       EXPECT_EQ(wait_elsewhere(s, 0), WAIT_OBJECT_0) << "semaphore count lost";
       EXPECT_EQ(wait_elsewhere(a, 0), WAIT_OBJECT_0) << "auto-reset signal lost";
     }},
    {"InvalidHandlesFailAndTakeNothing",
     [] {
       OwnedHandle e = manual_event(), a = auto_event(true);
       for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
         EXPECT_EQ(nsW32_WaitForSingleObject(bad, 0), WAIT_FAILED);
         // An invalid handle must fail at once even with INFINITE, or the test would hang.
         EXPECT_EQ(nsW32_WaitForSingleObject(bad, INFINITE), WAIT_FAILED);
         EXPECT_EQ(nsW32_SetEvent(bad), FALSE);
         EXPECT_EQ(nsW32_ResetEvent(bad), FALSE);
         EXPECT_EQ(nsW32_ReleaseMutex(bad), FALSE);
         EXPECT_EQ(nsW32_ReleaseSemaphore(bad, 1, nullptr), FALSE);
         EXPECT_EQ(nsW32_CloseHandle(bad), FALSE);
         // The signalled event stands before the bad handle, so a wait that took objects before
         // checking them all would use its signal; the wait on `a` below finds out.
         HANDLE hs[] = {a, bad};
         EXPECT_EQ(nsW32_WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_FAILED);
         EXPECT_EQ(nsW32_WaitForMultipleObjects(2, hs, TRUE, 0), WAIT_FAILED);
       }
       // The handle is valid but of the wrong kind, and each release function must refuse it.
       EXPECT_EQ(nsW32_ReleaseMutex(e), FALSE);
       EXPECT_EQ(nsW32_ReleaseSemaphore(e, 1, nullptr), FALSE);
       HANDLE twice[] = {a, e, a};
       EXPECT_EQ(nsW32_WaitForMultipleObjects(3, twice, FALSE, 0), WAIT_FAILED);
       EXPECT_EQ(nsW32_WaitForMultipleObjects(0, twice, TRUE, 0), WAIT_FAILED);
       // With no handles nothing could ever end an INFINITE wait, so a count of zero is a failure.
       EXPECT_EQ(nsW32_WaitForMultipleObjects(0, twice, FALSE, INFINITE), WAIT_FAILED);
       EXPECT_EQ(nsW32_WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a failed wait took the signal";

       // A file handle is a genuine object that cannot be waited on or set. It lives on the stack
       // and is not passed to nsW32_CloseHandle.
       vostrel::CNativeFileHandle file(-1);
       EXPECT_EQ(nsW32_WaitForSingleObject(&file, 0), WAIT_FAILED);
       EXPECT_EQ(nsW32_SetEvent(&file), FALSE);
     }},
    {"NamedObjectsAreNotMade",
     [] {
       // A name makes creation fail with null, in the narrow and the wide form of each function.
       EXPECT_EQ(nsW32_CreateEventA(nullptr, TRUE, FALSE, "x"), nullptr);
       EXPECT_EQ(nsW32_CreateEventW(nullptr, TRUE, FALSE, L"x"), nullptr);
       EXPECT_EQ(nsW32_CreateMutexA(nullptr, FALSE, "x"), nullptr);
       EXPECT_EQ(nsW32_CreateMutexW(nullptr, FALSE, L"x"), nullptr);
       EXPECT_EQ(nsW32_CreateSemaphoreA(nullptr, 1, 1, "x"), nullptr);
       EXPECT_EQ(nsW32_CreateSemaphoreW(nullptr, 1, 1, L"x"), nullptr);
     }},
    {"ThreadExitCodesAndJoin",
     [] {
       // `go` is declared before the thread's handle, so it is closed after it. The thread cannot
       // end before `go` is set, which makes the STILL_ACTIVE check dependable.
       OwnedHandle go = manual_event();
       DWORD id = 0;
       OwnedHandle t(nsW32_CreateThread(nullptr, 0, thread_waiting_for, go.get(), 0, &id));
       ASSERT_NE(t.get(), nullptr);
       EXPECT_NE(id, 0u);
       DWORD code = 0;
       EXPECT_EQ(nsW32_GetExitCodeThread(t, &code), TRUE);
       EXPECT_EQ(code, STILL_ACTIVE);
       EXPECT_EQ(nsW32_WaitForSingleObject(t, 20), WAIT_TIMEOUT);
       nsW32_SetEvent(go);
       EXPECT_EQ(nsW32_WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_GetExitCodeThread(t, &code), TRUE);
       EXPECT_EQ(code, 11u);
       EXPECT_EQ(nsW32_WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";

       OwnedHandle seven(nsW32_CreateThread(nullptr, 0, thread_returning_seven, nullptr, 0, nullptr));
       EXPECT_EQ(nsW32_WaitForSingleObject(seven, INFINITE), WAIT_OBJECT_0);
       EXPECT_EQ(nsW32_GetExitCodeThread(seven, &code), TRUE);
       EXPECT_EQ(code, 7u);
       // Suspended creation is refused with null, not treated as a normal start.
       EXPECT_EQ(nsW32_CreateThread(nullptr, 0, thread_returning_seven, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
     }},
};

class Win32Semantics : public ::testing::TestWithParam<Case> {};

TEST_P(Win32Semantics, Holds) { GetParam().run(); }

// The name function labels each test with its case's name in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Sync, Win32Semantics, ::testing::ValuesIn(kSemantics),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- closing while others hold the object ------------------------------------

TEST(CloseHandle, AnEventClosedDuringAWaitGoesWhenTheWaitEnds) {
  HANDLE e = nsW32_CreateEventA(nullptr, FALSE, FALSE, nullptr);
  auto* object = static_cast<vostrel::CNativeEvent*>(e);
  DWORD result = 0;
  std::thread waiter([&] { result = nsW32_WaitForSingleObject(e, 5000); });
  // Two references are the creator's and the waiter's. Without this check the close could delete
  // the event before the waiter had its hold on it.
  ASSERT_TRUE(eventually([&] { return object->references() == 2; }));
  // FALSE here means that the object still exists after the close; the creator's reference is gone
  // all the same, which leaves one.
  EXPECT_EQ(nsW32_CloseHandle(e), FALSE);
  EXPECT_EQ(nsW32_CloseHandle(e), FALSE) << "a second close must not drop another reference";
  EXPECT_EQ(object->references(), 1u);
  // The waiter's reference keeps it usable until the wait is over; the
  // wait then deletes it (the leak checker sees it if not).
  EXPECT_EQ(nsW32_SetEvent(e), TRUE);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

// Repeated rounds give the threads many chances to drop their references at the same moment;
// exactly one of them must delete the event.
TEST(CloseHandle, ManyWaitsEndingTogetherDeleteTheObjectOnce) {
  for (int round = 0; round < 20; ++round) {
    HANDLE e = nsW32_CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE other = nsW32_CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* object = static_cast<vostrel::CNativeEvent*>(e);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i)
      waiters.emplace_back([&, i] {
        HANDLE hs[] = {other, e};
        // Odd threads (1, 3, 5) wait on `e` alone. Of the even ones, 0 and 4 wait for all and 2
        // waits for any.
        if (i % 2)
          nsW32_WaitForSingleObject(e, 5000);
        else
          nsW32_WaitForMultipleObjects(2, hs, i % 4 == 0, 5000);
      });
    // The creator, three single waits and the two waits for all (a wait for
    // any holds no reference); all three multiple-object waits queued.
    auto queued = [&] {
      vostrel::ObjectLock lock(object);
      return object->m_waiters.size();
    };
    ASSERT_TRUE(eventually([&] { return object->references() == 6 && queued() == 3; }));
    EXPECT_EQ(nsW32_CloseHandle(e), FALSE);
    // With `other` set first, the waits for all lack only `e`, as the single waits do, so the next
    // call releases all five waits that hold a reference together.
    nsW32_SetEvent(other);
    nsW32_SetEvent(e);
    for (std::thread& t : waiters) t.join();
    // After the joins no wait refers to `other`, so its close removes it and returns TRUE.
    EXPECT_EQ(nsW32_CloseHandle(other), TRUE);
  }
}

TEST(CloseHandle, ObjectsWithoutOtherReferencesCloseAtOnce) {
  // A signalled event and an owned mutex close like the rest: the state of an object is not a
  // reference to it.
  EXPECT_EQ(nsW32_CloseHandle(nsW32_CreateEventA(nullptr, TRUE, TRUE, nullptr)), TRUE);
  EXPECT_EQ(nsW32_CloseHandle(nsW32_CreateMutexA(nullptr, TRUE, nullptr)), TRUE);
  EXPECT_EQ(nsW32_CloseHandle(nsW32_CreateSemaphoreA(nullptr, 1, 4, nullptr)), TRUE);
  // A process handle is refused here. It lives on the stack, so a close that deleted it would
  // corrupt the test.
  vostrel::CNativeProcessHandle process(getpid());
  EXPECT_EQ(nsW32_CloseHandle(&process), FALSE);
}

TEST(DuplicateHandle, FileHandlesOnly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The handle takes over the write descriptor, which is why the test itself closes only the read
  // end.
  HANDLE writeEnd = new vostrel::CNativeFileHandle(fds[1]);
  HANDLE copy = nullptr;
  EXPECT_EQ(nsW32_DuplicateHandle(nullptr, writeEnd, nullptr, &copy, 0, FALSE, 0), TRUE);
  ASSERT_NE(copy, nullptr);
  // Without a place for the result the call fails.
  EXPECT_EQ(nsW32_DuplicateHandle(nullptr, writeEnd, nullptr, nullptr, 0, FALSE, 0), FALSE);
  EXPECT_EQ(nsW32_CloseHandle(writeEnd), TRUE);
  int dupFd = static_cast<vostrel::CNativeFileHandle*>(copy)->m_descriptor;
  EXPECT_EQ(write(dupFd, "x", 1), 1) << "the duplicate's descriptor outlives the first close";
  char c = 0;
  // Reading the byte back shows that the duplicate refers to the same pipe and not merely to some
  // open descriptor.
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(nsW32_CloseHandle(copy), TRUE);
  close(fds[0]);

  OwnedHandle e = manual_event();
  HANDLE none = nullptr;
  // Events cannot be duplicated, and the failed call leaves the output as it was.
  EXPECT_EQ(nsW32_DuplicateHandle(nullptr, e, nullptr, &none, 0, FALSE, 0), FALSE);
  EXPECT_EQ(none, nullptr);
}

// SetEvent and ResetEvent leave mutexes and semaphores to their own release
// functions, and say so with FALSE.
TEST(SetEvent, DoesNotBreakMutexesOrSemaphores) {
  // The owned mutex and the empty semaphore would show a wrong SetEvent by letting a wait through;
  // the semaphore with one count would show a wrong ResetEvent by losing it.
  OwnedHandle m = mutex(true), s = semaphore(0, 1), free_s = semaphore(1, 1);
  EXPECT_EQ(nsW32_SetEvent(m), FALSE);
  EXPECT_EQ(nsW32_SetEvent(s), FALSE);
  EXPECT_EQ(wait_elsewhere(m, 0), WAIT_TIMEOUT);
  EXPECT_EQ(wait_elsewhere(s, 0), WAIT_TIMEOUT);
  EXPECT_EQ(nsW32_ResetEvent(m), FALSE);
  EXPECT_EQ(nsW32_ResetEvent(free_s), FALSE);
  EXPECT_EQ(wait_elsewhere(free_s, 0), WAIT_OBJECT_0);
  // The mutex is freed so that ResetEvent can be tried on one that is available; the wait after it
  // must still get it.
  nsW32_ReleaseMutex(m);
  EXPECT_EQ(nsW32_ResetEvent(m), FALSE);
  EXPECT_EQ(wait_elsewhere(m, 0), WAIT_OBJECT_0);
}

}  // namespace
