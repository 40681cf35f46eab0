// Tests of the numbered critical sections, the held-lock list, guarded
// sections, the timing services and the core count.
#include "vostrel/rmsections.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_log.h"
#include "vostrel/tls.h"
#include "vostrel/w32sys.h"

namespace {

// Covers the numbered critical sections from several sides (return codes, log lines, the calling
// thread's list of held locks, real exclusion between threads), then the timing calls and the core
// count. held() copies the list so its order can be compared, while busy_for_others() probes
// ownership from a second thread. The numbered sections are shared by the tests, so a test that
// enters one leaves it again before it ends.
std::vector<tagCRITICAL_SECTION*> held() {
  const HeldLockList& l = GetRmTLSData()->HeldLocks;
  return std::vector<tagCRITICAL_SECTION*>(l.Items, l.Items + l.Count);
}

tagCRITICAL_SECTION* section(int i) { return &g_CriticalSections[i]; }

// True when another thread finds cs owned.
bool busy_for_others(tagCRITICAL_SECTION* cs) {
  DWORD got = 2;
  // The probe needs its own thread because an owner may enter its section again, so a try from the
  // caller would succeed. A successful try is undone at once, and the join makes got complete
  // before it is read.
  std::thread([&] {
    got = kQorTryEnterCS(cs);
    if (got) kQorLeaveCS(cs);
  }).join();
  return got == 0;
}

TEST(NumberedSections, OutOfRangeIndicesWriteTheExitLine) {
  vtest::ScopedLogModule log(QORMOD_KERNELAPI);
  // RmSetSID hands back the previous number, which is restored below because a later test expects
  // the prefix [0].
  const int before = RmSetSID(3);
  for (int idx : {13, -1, 1000}) {
    EXPECT_EQ(kQorEnterCriticalSection(idx), 1) << idx;
    EXPECT_EQ(kQorLeaveCriticalSection(idx), 1) << idx;
  }
  RmSetSID(before);
  EXPECT_TRUE(held().empty());  // nothing entered
  auto lines = log->lines();
  ASSERT_EQ(lines.size(), 6u);
  // Each index logs its enter and then its leave, so three indices give six lines with the enters
  // at the even positions.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, i % 2 == 0 ? "[3] kQorEnterCriticalSection Return 0x1"
                                        : "[3] kQorLeaveCriticalSection Return 0x1");
    EXPECT_EQ(lines[i].levelWord, 0x30A01);
    EXPECT_EQ(lines[i].srcFile, "RmMem");
  }
}

TEST(NumberedSections, HeldLockListFollowsEntriesAndLeaves) {
  ASSERT_TRUE(held().empty());
  EXPECT_EQ(kQorEnterCriticalSection(4), 0);
  EXPECT_EQ(kQorEnterCriticalSection(11), 0);
  // Entering section 4 again adds a second entry instead of counting on the first, so the list
  // reads 4, 11, 4.
  EXPECT_EQ(kQorEnterCriticalSection(4), 0);
  EXPECT_EQ(held(), (std::vector<tagCRITICAL_SECTION*>{section(4), section(11), section(4)}));
  EXPECT_TRUE(busy_for_others(section(4)));
  // A leave takes the oldest entry of its section.
  EXPECT_EQ(kQorLeaveCriticalSection(4), 0);
  // From 4, 11, 4 the leave removes position 0 and the others keep their order.
  EXPECT_EQ(held(), (std::vector<tagCRITICAL_SECTION*>{section(11), section(4)}));
  EXPECT_TRUE(busy_for_others(section(4)));  // still entered once
  EXPECT_EQ(kQorLeaveCriticalSection(11), 0);
  EXPECT_EQ(kQorLeaveCriticalSection(4), 0);
  EXPECT_TRUE(held().empty());
  EXPECT_FALSE(busy_for_others(section(4)));
}

TEST(NumberedSections, TryEnterLeavesTheListAlone) {
  tagCRITICAL_SECTION cs;
  kQorInitCS(&cs);
  kQorEnterCS(section(0));
  // A successful try takes the lock but adds no list entry, so held() still shows only section 0.
  EXPECT_EQ(kQorTryEnterCS(&cs), 1u);
  EXPECT_EQ(held(), std::vector<tagCRITICAL_SECTION*>{section(0)});
  EXPECT_TRUE(busy_for_others(&cs));
  kQorLeaveCS(&cs);  // no entry of cs: the list is unchanged, cs is left
  EXPECT_EQ(held(), std::vector<tagCRITICAL_SECTION*>{section(0)});
  EXPECT_FALSE(busy_for_others(&cs));
  kQorLeaveCS(section(0));
  EXPECT_TRUE(held().empty());
  kQorDeleteCS(&cs);
}

TEST(NumberedSections, NullSectionsAreIgnored) {
  // A null section counts as entered: the try reports 1, the same value as a real success.
  EXPECT_EQ(kQorTryEnterCS(nullptr), 1u);
  kQorEnterCS(nullptr);
  kQorLeaveCS(nullptr);
  kQorInitCS(nullptr);
  kQorDeleteCS(nullptr);
  DestroyGuardedSection(nullptr);
  EXPECT_TRUE(held().empty());
}

TEST(NumberedSections, ScopedEntryAndItsFailure) {
  {
    ENTER_CRITICAL_SECTION lock(5);
    EXPECT_EQ(held(), std::vector<tagCRITICAL_SECTION*>{section(5)});
    EXPECT_TRUE(busy_for_others(section(5)));
  }
  EXPECT_TRUE(held().empty());
  EXPECT_FALSE(busy_for_others(section(5)));

  // The entry line and the failure line go to different modules, so each needs its own recorder.
  vtest::ScopedLogModule entry(QORMOD_RMMEM);
  vtest::ScopedLogModule exit(QORMOD_KERNELAPI);
  for (int idx : {13, -2}) {
    try {
      // The constructor throws the int 1 for a bad index. No lock object exists then, so no
      // destructor runs, and the list must already be empty.
      ENTER_CRITICAL_SECTION lock(idx);
      ADD_FAILURE() << "no exception for " << idx;
    } catch (int e) {
      EXPECT_EQ(e, 1);
    }
  }
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(entry->texts(), (std::vector<std::string>{"[0]>ENTER_CRITICAL_SECTION(idx=13);",
                                                      "[0]>ENTER_CRITICAL_SECTION(idx=-2);"}));
  auto lines = exit->lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.text, "[0] ENTER_CRITICAL_SECTION Return 0x1");
    EXPECT_EQ(l.levelWord, 0x30A01);
    EXPECT_EQ(l.srcFile, "RmMem");
  }
  for (const auto& l : entry->lines()) {
    EXPECT_EQ(l.levelWord, LOG_TRACE);
    EXPECT_EQ(l.srcFile, "RmMem");
  }
}

TEST(NumberedSections, SectionsExcludeOtherThreads) {
  constexpr int kThreads = 4, kRounds = 20000;
  // A plain long on purpose: without exclusion, concurrent increments could be lost and the total
  // would miss 4 * 20000 = 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ENTER_CRITICAL_SECTION lock(7);
        // The scope already owns section 7, so this would deadlock if the owner could not enter
        // again. The matching leave must not release the section, which the scope still holds.
        kQorEnterCriticalSection(7);                   // nests for the owner
        ++counter;
        kQorLeaveCriticalSection(7);
      }
      EXPECT_TRUE(held().empty());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(NumberedSections, ASectionLeftByAnEndedThreadStaysHeldByNoLiveThread) {
  tagCRITICAL_SECTION cs;
  memset(&cs, 0, sizeof cs);
  pthread_t ended = pthread_t();
  std::thread([&] {
    kQorEnterCS(&cs);
    // Entered twice and never left, so the thread ends while it still owns the section.
    kQorEnterCS(&cs);
    ended = pthread_self();
  }).join();
  // The owner field must be neither empty, which would make the section look free, nor the ended
  // thread's id, which the system may give to a new thread.
  EXPECT_NE(cs.owner, pthread_t());
  EXPECT_FALSE(pthread_equal(cs.owner, ended));
  // The threads started next may get the ended thread's identity; none of
  // them owns the section without entering it.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(busy_for_others(&cs)) << i;
}

TEST(GuardedSections, DestroyClearsTheFlagAndTheFirstWord) {
  GuardedSection g;
  // Starting from a non-zero pattern keeps the checks from passing merely because the memory began
  // as zeros.
  memset(&g, 0x77, sizeof g);
  kQorInitCS(&g.cs);
  g.initialised = 1;
  kQorEnterCS(&g.cs);
  kQorLeaveCS(&g.cs);
  DestroyGuardedSection(&g);
  EXPECT_EQ(g.initialised, 0);
  uint32_t first;
  memcpy(&first, &g.cs, sizeof first);
  EXPECT_EQ(first, 0u);
}

TEST(Timing, StatisticsStampsByMethod) {
  QorSetTimeResol(5);
  QorSetTimeMethod(0);
  DWORD before = nsW32_GetTickCount();
  DWORD stamp = QorGetTime4Stat();
  EXPECT_GE(stamp - before, 0u);
  // Unsigned subtraction gives the right distance even if the tick count wraps between the two
  // reads.
  EXPECT_LE(stamp - before, 1000u);
  // With method 0 the stamp is one 32-bit clock value: part 0 returns all of it and part 1 has
  // nothing to give.
  EXPECT_EQ(QorTime4Stat_split(0xFFFF1234, 0), 0xFFFF1234u);
  EXPECT_EQ(QorTime4Stat_split(0xFFFF1234, 1), 0u);
  QorSetTimeMethod(-3);  // below 0: as 0
  EXPECT_LE(QorGetTime4Stat() - before, 1000u);
  EXPECT_EQ(QorTime4Stat_split(77, 0), 77u);

  // Method 1 also fills the whole stamp with one value, but takes it from the processor time.
  QorSetTimeMethod(1);
  const DWORD cpuBefore = QorGetTimeCPU();  // read first: operand order is unspecified
  EXPECT_LE(QorGetTime4Stat() - cpuBefore, 1u);
  EXPECT_EQ(QorTime4Stat_split(0x00051234, 0), 0x00051234u);
  EXPECT_EQ(QorTime4Stat_split(0x00051234, 2), 0u);

  // Method 2 packs two clocks into one stamp, wall time in the low 16 bits and processor time in
  // the high 16. So 0x00051234 splits into 0x1234 and 5.
  QorSetTimeMethod(2);
  const DWORD cpu = QorGetTimeCPU(), wall = QorGetTime();
  stamp = QorGetTime4Stat();
  // Only 16 bits of each clock survive, so the difference is masked as well: from 0xFFFE to 0x0003
  // counts as 5, not as a huge number.
  EXPECT_LE(((stamp & 0xFFFF) - (wall & 0xFFFF)) & 0xFFFF, 1000u);
  EXPECT_LE(((stamp >> 16) - (cpu & 0xFFFF)) & 0xFFFF, 1u);
  EXPECT_EQ(QorTime4Stat_split(0x00051234, 0), 0x1234u);
  EXPECT_EQ(QorTime4Stat_split(0x00051234, 1), 5u);
  EXPECT_EQ(QorTime4Stat_split(0x00051234, 7), 5u);
  EXPECT_EQ(QorTime4Stat_split(0xFFFF1234, 1), 0u);  // 0xFFFF reads as 0
  EXPECT_EQ(QorTime4Stat_split(0xFFFE1234, 1), 0xFFFEu);
  QorSetTimeMethod(0);
}

TEST(Timing, ProcessorTimeCountsMilliseconds) {
  const DWORD start = QorGetTimeCPU();
  const clock_t until = clock() + CLOCKS_PER_SEC / 20;  // 50 ms of work
  // The volatile variable keeps the loop busy with real work; sleeping would not advance the
  // processor time.
  volatile unsigned sink = 0;
  while (clock() < until) sink = sink + 1;
  const DWORD spent = QorGetTimeCPU() - start;
  // The bound is 45, not 50, to leave room for rounding in the two clocks.
  EXPECT_GE(spent, 45u);
  EXPECT_LT(spent, 5000u);
}

TEST(Timing, ElapsedSlots) {
  const DWORD now = nsW32_GetTickCount();
  const DWORD first = Elapsed(3);  // the first call of a slot: the clock itself
  EXPECT_LE(first - now, 1000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Later calls return the milliseconds since the previous call for the same slot, here at least
  // the 25 slept.
  const DWORD second = Elapsed(3);
  EXPECT_GE(second, 25u);
  EXPECT_LT(second, 5000u);
  EXPECT_LT(Elapsed(3), 1000u);
  // A usable slot would return the clock on its first call, so 0 shows that these numbers are
  // refused. Slot 3 keeps running, as the next line checks.
  for (int slot : {4, -1, 100}) EXPECT_EQ(Elapsed(slot), 0u);
  EXPECT_LT(Elapsed(3), 1000u);
}

TEST(Timing, FtimeFillsSecondsAndMilliseconds) {
  ftime_r(nullptr);
  for (int i = 0; i < 50; ++i) {
    timeb_r t;
    // A timezone or dstflag that ftime_r left unwritten would keep the pattern and fail the checks
    // for 0.
    memset(&t, 0x55, sizeof t);
    // The same clock as ftime_r reads: time() may lag it by a coarse tick.
    timeval before, after;
    gettimeofday(&before, nullptr);
    ftime_r(&t);
    gettimeofday(&after, nullptr);
    // The second may change during the call, so the result is bracketed by two readings instead of
    // compared with one.
    EXPECT_GE(t.time, int64_t(before.tv_sec));
    EXPECT_LE(t.time, int64_t(after.tv_sec));
    EXPECT_LT(t.millitm, 1000);
    EXPECT_EQ(t.timezone, 0);
    EXPECT_EQ(t.dstflag, 0);
  }
}

TEST(Cores, HalfTheProcessors) {
  const int n = int(std::thread::hardware_concurrency());
  // Integer division drops an odd processor: 8 gives 4 and 7 gives 3. hardware_concurrency() may
  // return 0 when it cannot tell, and then 0 is expected.
  EXPECT_EQ(RmGetnCores(), n <= 1 ? n : n / 2);
}

}  // namespace
