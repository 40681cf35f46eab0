// qortime.cpp - millisecond clocks, statistics time stamps, elapsed-time
// slots, ftime_r and the core count.
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "vostrel/rmsections.h"
#include "vostrel/w32sys.h"

namespace {

std::atomic<int> g_timeMethod{0};
std::atomic<DWORD> g_elapsed[4];

}  // namespace

void QorSetTimeResol(int) {}

void QorSetTimeMethod(int method) { g_timeMethod.store(method, std::memory_order_relaxed); }

DWORD QorGetTime(void) { return nsW32_GetTickCount(); }

// clock() counts microseconds.
DWORD QorGetTimeCPU(void) { return DWORD(clock() / 1000); }

DWORD QorGetTime4Stat(void) {
  const int method = g_timeMethod.load(std::memory_order_relaxed);
  if (method == 1) return QorGetTimeCPU();
  // CPU milliseconds go in the high half, ticks in the low: 0x12345 and 0x6789A give 0x2345789A.
  // Each half wraps at 65,536 ms.
  if (method > 1) return (QorGetTimeCPU() & 0xFFFF) << 16 | (QorGetTime() & 0xFFFF);
  return QorGetTime();
}

DWORD QorTime4Stat_split(DWORD stamp, int part) {
  // The method set now decides the layout, not the one in force when the stamp was taken.
  if (g_timeMethod.load(std::memory_order_relaxed) <= 1) return part == 0 ? stamp : 0;
  if (part == 0) return stamp & 0xFFFF;
  const DWORD cpu = stamp >> 16;
  // In a difference of two stamps, a borrow from the low half can leave 0xFFFF here: 0x00050010 -
  // 0x0005FFF0 = 0xFFFF0020.
  return cpu == 0xFFFF ? 0 : cpu;
}

DWORD Elapsed(int slot) {
  // The cast turns a negative slot into a huge one, so one test rejects both ends.
  if (unsigned(slot) >= sizeof g_elapsed / sizeof g_elapsed[0]) return 0;
  const DWORD now = nsW32_GetTickCount();
  // A slot starts at 0, so its first call returns the whole tick count. Unsigned subtraction
  // survives a tick wrap.
  return now - g_elapsed[slot].exchange(now, std::memory_order_relaxed);
}

void ftime_r(timeb_r* t) {
  if (!t) return;
  memset(t, 0, sizeof *t);
  timeval tv;
  if (gettimeofday(&tv, nullptr) == 0) {
    t->time = tv.tv_sec;
    t->millitm = uint16_t(tv.tv_usec / 1000);
  }
}

int RmGetnCores() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const int n = int(info.dwNumberOfProcessors);
  // Halves counts above one, rounding down: 8 gives 4, 3 gives 1.
  return n <= 1 ? n : n / 2;
}
