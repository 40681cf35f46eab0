// sysinfo.cpp - GetSystemInfo: the application address range and the processor count.
#include <string.h>

#include <thread>

#include "runtime/trace.h"
#include "vostrel/w32sys.h"

// Reports a fixed application address range and the processor count, with the other fields zero; a
// null pointer is ignored.
void GetSystemInfo(SYSTEM_INFO* info) {
  vostrel::TraceScope trace(QORMOD_KERNEL, "GetSystemInfo", "sysinfo", __LINE__);
  if (trace.log()) trace.enter("lpSystemInfo='%p'", static_cast<void*>(info));
  if (!info) return;
  memset(info, 0, sizeof *info);
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t(0x7FFFFFFEFFFF));
  // hardware_concurrency may return 0 when the count cannot be found, so a caller must be ready
  // for that.
  info->dwNumberOfProcessors = std::thread::hardware_concurrency();
  if (trace.log()) trace.message(LOG_TRACE, "dwNumberOfProcessors: %u\n", info->dwNumberOfProcessors);
}
