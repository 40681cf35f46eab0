// Threads that record errors leave nothing behind: each thread's runtime
// record, its texts, its section chain and its held-lock list are freed when
// the thread ends. Under LeakSanitizer the check is LeakSanitizer's own;
// otherwise it compares the heap in use before and after.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <thread>
#include <vector>

#include "vostrel/critsec.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

#if defined(__SANITIZE_ADDRESS__)
#define VTEST_LSAN 1
#include <sanitizer/lsan_interface.h>
#elif defined(__SANITIZE_THREAD__)
#define VTEST_NO_HEAP_COUNT 1
#endif

namespace {

constexpr int kThreads = 100;

void busy_thread(int n) {
  const std::string longText(200, char('a' + n % 26));
  kQorStartErrorSection("job", "kind=\"test\"");
  kQorStartErrorSection("step", nullptr);
  for (int i = 0; i < 20; ++i) _kQorSetError(FILE_READ_ERR + (i % 5), i, (longText + std::to_string(i)).c_str(), 0, "t", i);
  void* forgotten = kQorSaveError();
  kQorForgetError(forgotten);
  kQorStartErrorSection("left-open", nullptr);  // still open when the thread ends
  _kQorSetError(STSMN_NOTFOUND_ERR, 0, longText.c_str(), 0, "t", 1);
  // Listed without being entered: the thread's end finds them not its own.
  static tagCRITICAL_SECTION locks[4];
  for (tagCRITICAL_SECTION& lock : locks) GetRmTLSData()->HeldLocks.add(&lock);
}

void run_threads() {
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) threads.emplace_back(busy_thread, n);
  for (std::thread& thread : threads) thread.join();
}

TEST(ThreadRelease, HundredShortThreadsLeaveNoLeak) {
#if VTEST_LSAN
  run_threads();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (report above)";
#elif VTEST_NO_HEAP_COUNT
  run_threads();
#else
  run_threads();  // warms the allocator's per-thread arenas up
  size_t before = mallinfo2().uordblks;
  run_threads();
  size_t after = mallinfo2().uordblks;
  // Less than 64 bytes a thread: the smallest thing a leak could hold, the
  // record itself, is several times larger, while the allocator's own
  // bookkeeping moves by a few hundred bytes in all from run to run.
  EXPECT_LT(after, before + kThreads * 64) << "before " << before << ", after " << after;
#endif
}

}  // namespace
