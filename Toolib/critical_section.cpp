// critical_section.cpp - emulated critical sections and interlocked operations.
//
// The owner field is read and written atomically, so the owner recognises
// itself without touching a mutex: nested entries and leaves cost no lock,
// and a first entry costs exactly one lock of the ownership mutex. Only the
// owner writes the owner field while it owns the section, and a thread can
// only ever read its own identity there after storing it itself.
#include "vostrel/critsec.h"

#include <errno.h>
#include <string.h>

#include "Toolib/port.h"

namespace {

// The calling thread's identity, kept per thread so that the hot paths need
// no library call; initial-exec keeps the access a single load.
__thread pthread_t t_self __attribute__((tls_model("initial-exec")));

__attribute__((noinline, cold)) pthread_t first_self_identity() { return t_self = pthread_self(); }

inline pthread_t self_identity() {
  pthread_t self = t_self;
  return __builtin_expect(self == pthread_t(), 0) ? first_self_identity() : self;
}

pthread_t current_owner(const tagCRITICAL_SECTION* cs) {
  return __atomic_load_n(&cs->owner, __ATOMIC_RELAXED);
}

void set_owner(tagCRITICAL_SECTION* cs, pthread_t owner) {
  __atomic_store_n(&cs->owner, owner, __ATOMIC_RELAXED);
}

// A record may be all zero bytes (static storage, or cleared after a delete);
// the lock call says EINVAL where that is not already a valid mutex.
template <int (*Lock)(pthread_mutex_t*)>
__attribute__((noinline, cold)) int lock_adopted(pthread_mutex_t* mutex) {
  vostrel::port::adopt_zeroed_mutex(mutex);
  return Lock(mutex);
}

template <int (*Lock)(pthread_mutex_t*)>
inline int lock_zeroable(pthread_mutex_t* mutex) {
  int rc = Lock(mutex);
  return __builtin_expect(rc == EINVAL, 0) ? lock_adopted<Lock>(mutex) : rc;
}

}  // namespace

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

void nsW32_EnterCriticalSection(tagCRITICAL_SECTION* cs) {
  const pthread_t self = self_identity();
  if (current_owner(cs) == self) {
    ++cs->count;
    return;
  }
  if (lock_zeroable<pthread_mutex_lock>(&cs->ownership) != 0) return;
  cs->count = 1;
  set_owner(cs, self);
}

DWORD nsW32_TryEnterCriticalSection(tagCRITICAL_SECTION* cs) {
  const pthread_t self = self_identity();
  if (current_owner(cs) == self) {
    ++cs->count;
    return 1;
  }
  if (lock_zeroable<pthread_mutex_trylock>(&cs->ownership) != 0) return 0;
  cs->count = 1;
  set_owner(cs, self);
  return 1;
}

void nsW32_LeaveCriticalSection(tagCRITICAL_SECTION* cs) {
  if (current_owner(cs) != self_identity()) return;
  if (--cs->count != 0) return;
  // Cleared before the unlock: the next owner stores itself after its lock.
  set_owner(cs, pthread_t());
  pthread_mutex_unlock(&cs->ownership);
}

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
