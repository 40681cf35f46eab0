// critical_section.cpp - emulated critical sections and interlocked operations
// (the enter and leave paths are inline in critical_section.h).
#include "vostrel/critsec.h"

#include <errno.h>
#include <string.h>

#include "Toolib/critical_section.h"
#include "Toolib/port.h"

namespace vostrel {
namespace cs_detail {

__thread pthread_t t_self;

pthread_t first_self_identity() { return t_self = pthread_self(); }

int lock_adopted(pthread_mutex_t* mutex) {
  port::adopt_zeroed_mutex(mutex);
  return pthread_mutex_lock(mutex);
}

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace

int lock_contended(tagCRITICAL_SECTION* cs) {
  pthread_mutex_t* mutex = &cs->ownership;
  // A short, bounded spin that only reads the owner field (the owner clears
  // it just before it unlocks), then a try; a waiter never holds a core for
  // long from an owner that was descheduled, and then sleeps in the mutex.
  constexpr int kSpins = 64;
  for (int i = 0; i < kSpins; ++i) {
    if (current_owner(cs) == pthread_t()) {
      int rc = pthread_mutex_trylock(mutex);
      if (rc == 0) return 0;
      if (rc == EINVAL) return lock_adopted(mutex);
    }
    cpu_relax();
  }
  int rc = pthread_mutex_lock(mutex);
  return rc == EINVAL ? lock_adopted(mutex) : rc;
}

int trylock_adopted(pthread_mutex_t* mutex) {
  port::adopt_zeroed_mutex(mutex);
  return pthread_mutex_trylock(mutex);
}

}  // namespace cs_detail

namespace {
// Its address is the owner of abandoned sections: no thread has it.
char g_abandonedOwner;
}  // namespace

void abandon_critical_section(tagCRITICAL_SECTION* cs) {
  using namespace cs_detail;
  if (current_owner(cs) != self_identity()) return;
  set_owner(cs, reinterpret_cast<pthread_t>(&g_abandonedOwner));
}

}  // namespace vostrel

using namespace vostrel::cs_detail;

void nsW32_InitializeCriticalSection(tagCRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
  pthread_mutex_init(&cs->guard, &attr);
  pthread_mutex_init(&cs->ownership, &attr);
  pthread_mutexattr_destroy(&attr);
  set_owner(cs, pthread_t());
  cs->count = 0;
}

void nsW32_EnterCriticalSection(tagCRITICAL_SECTION* cs) { vostrel::enter_critical_section(cs); }

DWORD nsW32_TryEnterCriticalSection(tagCRITICAL_SECTION* cs) {
  const pthread_t self = self_identity();
  if (current_owner(cs) == self) {
    ++cs->count;
    return 1;
  }
  int rc = pthread_mutex_trylock(&cs->ownership);
  if (__builtin_expect(rc == EINVAL, 0)) rc = trylock_adopted(&cs->ownership);
  if (rc != 0) return 0;
  cs->count = 1;
  set_owner(cs, self);
  return 1;
}

void nsW32_LeaveCriticalSection(tagCRITICAL_SECTION* cs) { vostrel::leave_critical_section(cs); }

void nsW32_DeleteCriticalSection(tagCRITICAL_SECTION* cs) {
  pthread_mutex_destroy(&cs->guard);
  pthread_mutex_destroy(&cs->ownership);
  // Back to the static initialiser's bytes, so that a deleted record (whose
  // first word callers may also clear) is a free section again.
  static const pthread_mutex_t kStatic = PTHREAD_MUTEX_INITIALIZER;
  memcpy(&cs->guard, &kStatic, sizeof kStatic);
  memcpy(&cs->ownership, &kStatic, sizeof kStatic);
}

LONG nsW32_InterlockedIncrement(LONG volatile* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG nsW32_InterlockedDecrement(LONG volatile* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

LONG nsW32_InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void* nsW32_InterlockedExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
