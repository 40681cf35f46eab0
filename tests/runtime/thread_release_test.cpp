// Threads that record errors leave nothing behind: each thread's runtime
// record, its texts, its section chain and its held-lock list are freed when
// the thread ends. The library counts its own blocks (an exact figure, however
// the C heap arranges its arenas); under LeakSanitizer its check runs too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/memory_faults.h"
#include "vostrel/critsec.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

#if defined(__SANITIZE_ADDRESS__)
#define VTEST_LSAN 1
#include <sanitizer/lsan_interface.h>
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
  vostrel::MemFaultScope blocks;
  blocks.count();
  run_threads();
  EXPECT_EQ(blocks.live_blocks(), 0);
#if VTEST_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (report above)";
#endif
}

// The oracle itself: a block a thread keeps is counted.
TEST(ThreadRelease, TheCountSeesABlockLeftBehind) {
  vostrel::MemFaultScope blocks;
  blocks.count();
  void* kept = nullptr;
  std::thread([&] {
    busy_thread(1);
    kept = D_rm_strdup("kept");
  }).join();
  EXPECT_EQ(blocks.live_blocks(), 1);
  D_RmFree(kept);
  EXPECT_EQ(blocks.live_blocks(), 0);
}

}  // namespace
