// syscall_faults.h - arming faults in the system-call seam (test builds only).
//
// A test makes the N-th next call of a kind fail, or transfer short, or puts
// its own function in the kind's slot of the table. Rules are process-wide
// and apply to calls from every thread; arm them while the calls under test
// are the only ones of their kind, and disarm with vostrel_sys_reset (or a
// SysFaultScope) before the test ends.
#pragma once

#include <stddef.h>

#include "platform/syscall_kinds.h"
#include "vostrel/export.h"

VOSTREL_BEGIN_C

// The `nth` next call of kind `call` (1: the very next) and the `times - 1`
// calls after it fail with `error` (errno). times 0: every call from the nth on.
VOSTREL_API void vostrel_sys_fail(unsigned call, unsigned nth, int error, unsigned times);
// The same calls of a transfer kind (read, write, pread, pwrite, fread,
// fwrite, copy_file_range, random_bytes) move at most `bytes` bytes each.
VOSTREL_API void vostrel_sys_short(unsigned call, unsigned nth, size_t bytes, unsigned times);
// Puts `function` (of the slot's type) in the slot of `call` and returns what
// was there; null puts the system's function back. Not safe while other
// threads make calls of that kind.
VOSTREL_API void* vostrel_sys_replace(unsigned call, void* function);
// Starts (1) or stops (0) counting calls of every kind; starting zeroes the counts.
VOSTREL_API void vostrel_sys_counting(int on);
// Calls of kind `call` seen while counting was on.
VOSTREL_API unsigned long vostrel_sys_count(unsigned call);
// Disarms every rule, stops counting and puts every system function back.
VOSTREL_API void vostrel_sys_reset(void);

VOSTREL_END_C

#ifdef __cplusplus
namespace vostrel {
namespace sys {

inline unsigned kind(Call call) { return static_cast<unsigned>(call); }

// Resets the seam when it goes out of scope, on every path out of a test.
class SysFaultScope {
 public:
  SysFaultScope() = default;
  ~SysFaultScope() { vostrel_sys_reset(); }
  SysFaultScope(const SysFaultScope&) = delete;
  SysFaultScope& operator=(const SysFaultScope&) = delete;

  SysFaultScope& fail(Call call, unsigned nth, int error, unsigned times = 1) {
    vostrel_sys_fail(kind(call), nth, error, times);
    return *this;
  }
  SysFaultScope& cut(Call call, unsigned nth, size_t bytes, unsigned times = 1) {
    vostrel_sys_short(kind(call), nth, bytes, times);
    return *this;
  }
  SysFaultScope& count() {
    vostrel_sys_counting(1);
    return *this;
  }
  unsigned long calls(Call call) const { return vostrel_sys_count(kind(call)); }
};

}  // namespace sys
}  // namespace vostrel
#endif
