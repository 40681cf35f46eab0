// critical_section.h - the enter and leave paths of the emulated critical
// section, inline for the library's own lock functions, and its scoped entry.
//
// The owner field is read and written atomically, so the owner recognises
// itself without touching a mutex: nested entries and leaves cost no lock,
// and a first entry costs exactly one lock of the ownership mutex. Only the
// owner writes the owner field while it owns the section, and a thread can
// only ever read its own identity there after storing it itself.
#pragma once

#include <errno.h>

#include "vostrel/critsec.h"

namespace vostrel {

namespace cs_detail {

// The calling thread's identity, kept per thread so that the hot paths need
// no library call.
extern __thread pthread_t t_self;

__attribute__((cold)) pthread_t first_self_identity();
// A record may be all zero bytes (static storage, or cleared after a
// delete); the lock call says EINVAL where that is not already a valid mutex.
__attribute__((cold)) int lock_adopted(pthread_mutex_t* mutex);
__attribute__((cold)) int trylock_adopted(pthread_mutex_t* mutex);
// The first entry when another thread owns the section: tries again for a
// short, bounded while (an owner usually leaves within it), then blocks.
__attribute__((noinline)) int lock_contended(tagCRITICAL_SECTION* cs);

inline pthread_t self_identity() {
  pthread_t self = t_self;
  return __builtin_expect(self == pthread_t(), 0) ? first_self_identity() : self;
}

inline pthread_t current_owner(const tagCRITICAL_SECTION* cs) {
  return __atomic_load_n(&cs->owner, __ATOMIC_RELAXED);
}

inline void set_owner(tagCRITICAL_SECTION* cs, pthread_t owner) {
  __atomic_store_n(&cs->owner, owner, __ATOMIC_RELAXED);
}

}  // namespace cs_detail

// nsW32_EnterCriticalSection for the thread whose identity is `self`
// (cs_detail::self_identity()), for callers that enter and leave in one
// scope and look their identity up once.
inline void enter_critical_section(tagCRITICAL_SECTION* cs, pthread_t self) {
  using namespace cs_detail;
  const pthread_t owner = current_owner(cs);
  if (owner == self) {
    ++cs->count;
    return;
  }
  // Held by another thread: the bounded spin first. Free as far as this
  // thread can see: one lock, which still waits if the section was taken
  // meanwhile.
  int rc;
  if (__builtin_expect(owner != pthread_t(), 0)) {
    rc = lock_contended(cs);
  } else {
    rc = pthread_mutex_lock(&cs->ownership);
    if (__builtin_expect(rc == EINVAL, 0)) rc = lock_adopted(&cs->ownership);
  }
  if (rc != 0) return;
  cs->count = 1;
  set_owner(cs, self);
}

// nsW32_EnterCriticalSection.
inline void enter_critical_section(tagCRITICAL_SECTION* cs) {
  enter_critical_section(cs, cs_detail::self_identity());
}

// nsW32_LeaveCriticalSection for the thread `self`: a thread that does not
// own `cs` changes nothing.
inline void leave_critical_section(tagCRITICAL_SECTION* cs, pthread_t self) {
  using namespace cs_detail;
  if (current_owner(cs) != self) return;
  if (--cs->count != 0) return;
  // Cleared before the unlock: the next owner stores itself after its lock.
  set_owner(cs, pthread_t());
  pthread_mutex_unlock(&cs->ownership);
}

// nsW32_LeaveCriticalSection: a thread that does not own `cs` changes nothing.
inline void leave_critical_section(tagCRITICAL_SECTION* cs) {
  leave_critical_section(cs, cs_detail::self_identity());
}

// For a thread that ends while it still owns `cs`: the section stays held,
// as on Windows, by an owner that no live thread matches (the system may give
// the ending thread's identity to the next thread it starts). Does nothing
// when the calling thread does not own `cs`.
void abandon_critical_section(tagCRITICAL_SECTION* cs);

// Enters `cs` when made and leaves it when destroyed, on every path out.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(tagCRITICAL_SECTION* cs) : m_cs(cs) { nsW32_EnterCriticalSection(cs); }
  ~CriticalSectionLock() { nsW32_LeaveCriticalSection(m_cs); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  tagCRITICAL_SECTION* m_cs;
};

}  // namespace vostrel
