// syscalls.cpp - the seam's table of system calls and its fault rules.
#include "platform/syscalls.h"

#include <errno.h>
#include <string.h>

#include <mutex>

#include "Toolib/port.h"

#ifdef VOSTREL_TEST_HOOKS
#include "platform/syscall_faults.h"
#endif

namespace vostrel {
namespace sys {
namespace {

// The functions the table starts with; also what vostrel_sys_replace(null)
// puts back. Address constants only, so the table needs no initialiser code.
constexpr Table kSystem = {
#define VOSTREL_SYS_DEFAULT(name, ret, params, args) &::name,
    VOSTREL_SYSCALLS(VOSTREL_SYS_DEFAULT)
#undef VOSTREL_SYS_DEFAULT
    &::read,
    &::write,
    &::pread,
    &::pwrite,
    &port::copy_file_range,
    &port::random_bytes,
    &::open,
    &::openat,
    &::fcntl,
    &::fread,
    &::fwrite,
    &::dladdr,
    &::getpwuid_r,
    &port::file_status,
};

}  // namespace

#ifdef VOSTREL_TEST_HOOKS

// A writable copy of the constant table, so that tests can change slots while kSystem keeps the
// originals.
Table g_table = kSystem;
std::atomic<int> g_armed{0};

namespace {

constexpr unsigned kKinds = static_cast<unsigned>(Call::kCount);

// One rule exists per kind, and arming a kind again replaces its rule.
struct Rule {
  unsigned pass = 0;      // calls still to let through before the first fault
  unsigned faults = 0;    // faults still to give; kForever for no end
  int error = 0;          // 0: a short transfer
  size_t bytes = 0;       // the most a short transfer moves
  bool armed = false;
};
constexpr unsigned kForever = ~0u;

// Guarded by g_rulesLock; g_armed tells the fast path whether to look.
std::mutex g_rulesLock;
Rule g_rules[kKinds];
unsigned long g_counts[kKinds];
bool g_counting = false;

// Counting also sets the flag, because calls are counted only inside fault_check. The caller holds
// g_rulesLock.
void update_armed() {
  bool any = g_counting;
  for (const Rule& rule : g_rules) any = any || rule.armed;
  g_armed.store(any ? 1 : 0, std::memory_order_release);
}

// With nth 3 and times 2, pass is 2 and faults is 2: two calls go through, the third and fourth
// are hit, and the fifth runs normally. An nth of 0 acts like 1.
void arm(unsigned call, unsigned nth, int error, size_t bytes, unsigned times) {
  if (call >= kKinds) return;
  std::lock_guard<std::mutex> hold(g_rulesLock);
  Rule& rule = g_rules[call];
  rule.pass = nth > 0 ? nth - 1 : 0;
  rule.faults = times == 0 ? kForever : times;
  rule.error = error;
  rule.bytes = bytes;
  rule.armed = true;
  update_armed();
}

}  // namespace

int fault_check(Call call, size_t* length) {
  unsigned k = static_cast<unsigned>(call);
  int saved = errno;
  std::lock_guard<std::mutex> hold(g_rulesLock);
  // Counted before the rule is looked at, so calls that are made to fail count too.
  if (g_counting) ++g_counts[k];
  Rule& rule = g_rules[k];
  if (!rule.armed) return 0;
  if (rule.pass > 0) {
    --rule.pass;
    return 0;
  }
  // The last fault disarms the rule, yet its error and bytes remain readable below, so this call
  // is still hit.
  if (rule.faults != kForever && --rule.faults == 0) {
    rule.armed = false;
    update_armed();
  }
  if (rule.error == 0) {
    if (length && *length > rule.bytes) *length = rule.bytes;
    errno = saved;
    return 0;
  }
  errno = rule.error;
  return -1;
}

#else

const Table g_table = kSystem;

#endif

}  // namespace sys

// A result below size means end of file. An error after some bytes were read returns -1, and the
// partial count is lost.
ssize_t sys_read_full(int fd, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = sys_read(fd, static_cast<char*>(buffer) + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

ssize_t sys_write_full(int fd, const void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t put = sys_write(fd, static_cast<const char*>(buffer) + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Without this exit, a write that keeps returning 0 would loop forever.
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += size_t(put);
  }
  return ssize_t(done);
}

}  // namespace vostrel

#ifdef VOSTREL_TEST_HOOKS

using namespace vostrel::sys;

void vostrel_sys_fail(unsigned call, unsigned nth, int error, unsigned times) {
  // Error 0 marks a short transfer in a rule, so a requested failure with 0 becomes EIO.
  arm(call, nth, error == 0 ? EIO : error, 0, times);
}

void vostrel_sys_short(unsigned call, unsigned nth, size_t bytes, unsigned times) {
  arm(call, nth, 0, bytes, times);
}

void* vostrel_sys_replace(unsigned call, void* function) {
  if (call >= kKinds) return nullptr;
  std::lock_guard<std::mutex> hold(g_rulesLock);
  // Treats the table as an array indexed by kind, which holds only while Table contains nothing
  // but function pointers in the order of Call.
  void** slots = reinterpret_cast<void**>(&g_table);
  void* const* system = reinterpret_cast<void* const*>(&kSystem);
  void* previous = slots[call];
  slots[call] = function ? function : system[call];
  return previous;
}

void vostrel_sys_counting(int on) {
  std::lock_guard<std::mutex> hold(g_rulesLock);
  g_counting = on != 0;
  // Stopping leaves the counts in place, so they can be read afterwards.
  if (g_counting) memset(g_counts, 0, sizeof g_counts);
  update_armed();
}

unsigned long vostrel_sys_count(unsigned call) {
  if (call >= kKinds) return 0;
  std::lock_guard<std::mutex> hold(g_rulesLock);
  return g_counts[call];
}

void vostrel_sys_reset(void) {
  std::lock_guard<std::mutex> hold(g_rulesLock);
  for (Rule& rule : g_rules) rule = Rule();
  g_counting = false;
  memcpy(&g_table, &kSystem, sizeof g_table);
  // Comes last, since it works out the flag from the rules and g_counting, both cleared above.
  update_armed();
}

#endif
