// memory_faults.h - refusing and counting the library's allocations (test
// builds only, VOSTREL_TEST_HOOKS).
//
// The hook sits in the allocator entry points (D_RmAlloc, D_RmReAlloc,
// D_rm_strdup, D_rm_wcsdup, D_RmAllocPad2n, D_RmResizePad2n), so that a test
// can make the heap refuse the library without replacing malloc, and so also
// under the sanitizers, which own malloc. A refused call behaves as when the
// heap refuses: null, the old block still valid. Rules are process-wide;
// arm them while the calls under test are the only allocations of the
// library, and disarm with vostrel_mem_reset (or a MemFaultScope).
#pragma once

#include "vostrel/export.h"

VOSTREL_BEGIN_C

// The `nth` next allocation (1: the very next) and the `times - 1` after it
// are refused. times 0: every one from the nth on.
VOSTREL_API void vostrel_mem_refuse(unsigned nth, unsigned times);
// Starts (1) or stops (0) counting the blocks handed out and taken back
// (D_RmFree, D_RmFreePad2n); starting zeroes the count.
VOSTREL_API void vostrel_mem_counting(int on);
// Blocks handed out minus blocks taken back while counting was on: 0 after
// a piece of work that leaves nothing behind.
VOSTREL_API long vostrel_mem_live_blocks(void);
// Calls `watch` with each block that D_RmFree is about to free, before it
// is freed (null stops); the watcher may read the block.
VOSTREL_API void vostrel_mem_free_watch(void (*watch)(const void* block));
// Disarms the refusals, stops counting and the free watch.
VOSTREL_API void vostrel_mem_reset(void);

VOSTREL_END_C

#ifdef __cplusplus
namespace vostrel {

// Resets the hook when it goes out of scope, on every path out of a test.
class MemFaultScope {
 public:
  MemFaultScope() = default;
  ~MemFaultScope() { vostrel_mem_reset(); }
  MemFaultScope(const MemFaultScope&) = delete;
  MemFaultScope& operator=(const MemFaultScope&) = delete;

  MemFaultScope& refuse(unsigned nth, unsigned times = 1) {
    vostrel_mem_refuse(nth, times);
    return *this;
  }
  MemFaultScope& count() {
    vostrel_mem_counting(1);
    return *this;
  }
  long live_blocks() const { return vostrel_mem_live_blocks(); }
};

}  // namespace vostrel
#endif
