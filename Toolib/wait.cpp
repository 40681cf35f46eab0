// wait.cpp - waits on one object or on many, with time-outs on the monotonic clock.
#include <errno.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <new>

#include "Toolib/waitable.h"
#include "Toolib/port.h"
#include "platform/syscalls.h"
#include "runtime/trace.h"
#include "vostrel/sync.h"

namespace vostrel {

namespace {

constexpr const char* kSrcFile = "wait";
constexpr uint64_t kForever = ~uint64_t(0);

timespec monotonic_now() {
  timespec now;
  sys_clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec deadline_after(uint64_t milliseconds) {
  timespec t = monotonic_now();
  t.tv_sec += time_t(milliseconds / 1000);
  t.tv_nsec += long(milliseconds % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

bool reached(const timespec& deadline) {
  timespec now = monotonic_now();
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Sleeps on `cond` once: until woken, or until `deadline` unless `forever`.
// Returns 0 when woken (perhaps spuriously), ETIMEDOUT once the deadline has
// passed, or another error number.
int sleep_once(pthread_cond_t* cond, pthread_mutex_t* mutex, bool forever, const timespec& deadline) {
  if (forever) return pthread_cond_wait(cond, mutex);
  int rc = port::cond_wait_until(cond, mutex, deadline);
  if (rc == ETIMEDOUT && !reached(deadline)) rc = 0;
  return rc;
}

// The objects of a multiple-object wait. A wait for all holds a reference on
// each until it is over, for it may have to give back what it took after a
// close; a wait for any never touches an object once it sleeps, and takes
// none.
class WaitObjects {
 public:
  WaitObjects(DWORD count, bool referenced)
      : m_objects(count <= kInline ? m_inline : new (std::nothrow) CNativeEvent*[count]), m_referenced(referenced) {}
  ~WaitObjects() {
    if (m_referenced)
      for (DWORD i = 0; i < m_count; ++i) m_objects[i]->DropReference();
    if (m_objects != m_inline) delete[] m_objects;
  }
  WaitObjects(const WaitObjects&) = delete;
  WaitObjects& operator=(const WaitObjects&) = delete;

  bool ok() const { return m_objects != nullptr; }
  void add(CNativeEvent* object) {
    if (m_referenced) object->AddReference();
    m_objects[m_count++] = object;
  }
  CNativeEvent* operator[](DWORD i) const { return m_objects[i]; }

 private:
  static constexpr DWORD kInline = 64;
  CNativeEvent* m_inline[kInline];
  CNativeEvent** m_objects;
  const bool m_referenced;
  DWORD m_count = 0;
};

// Few handles are compared pair by pair without early exits, which the
// compiler turns into wide compares; more go into an open-addressing table
// on the stack (on the heap only past 64 handles, more than Windows allows).
bool has_duplicates(const HANDLE* handles, DWORD count) {
  if (count <= 16) {
    bool duplicate = false;
    for (DWORD i = 1; i < count; ++i)
      for (DWORD j = 0; j < i; ++j) duplicate |= handles[i] == handles[j];
    return duplicate;
  }
  unsigned bits = 7;
  while ((1u << bits) < 2 * count) ++bits;
  const size_t slots = size_t(1) << bits;
  HANDLE onStack[128];
  std::unique_ptr<HANDLE[]> onHeap;
  HANDLE* table = onStack;
  if (slots > 128) {
    onHeap.reset(new (std::nothrow) HANDLE[slots]);
    if (!onHeap) return true;
    table = onHeap.get();
  }
  std::fill(table, table + slots, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    const HANDLE h = handles[i];
    if (!h) continue;  // a null handle fails the wait anyway
    size_t slot = size_t((reinterpret_cast<uintptr_t>(h) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - bits));
    while (table[slot]) {
      if (table[slot] == h) return true;
      slot = (slot + 1) & (slots - 1);
    }
    table[slot] = h;
  }
  return false;
}

// The state an object shows without its lock: a hint, read while other
// threads may change it under the lock, and confirmed under the lock before
// anything is acquired. Kept out of ThreadSanitizer's view for that reason.
#if defined(__SANITIZE_THREAD__)
__attribute__((noinline, no_sanitize("thread")))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
__attribute__((noinline, no_sanitize("thread")))
#endif
#endif
uint32_t unlocked_read(const uint32_t* field) {
  return *static_cast<const volatile uint32_t*>(field);
}

// Whether thread `self` may find `object` available: signalled, or a mutex
// it owns.
bool may_be_available(CNativeEvent* object, uint32_t self) {
  if (unlocked_read(&object->m_signalled)) return true;
  CNativeMutex* mutex = object->AsMutex();
  return mutex && unlocked_read(&mutex->m_owner) == self;
}

// The first pass of a wait for any: takes the first object, in index order,
// that is available now, with no waiter record and nothing queued. Returns
// its index, `count` when none was, or -1 when an object cannot be locked.
int64_t take_first_available(const WaitObjects& objects, DWORD count) {
  const uint32_t self = port::current_thread_id();
  for (DWORD i = 0; i < count; ++i) {
    CNativeEvent* object = objects[i];
    if (!may_be_available(object, self)) continue;
    ObjectLock lock(object);
    if (!lock.locked()) return -1;
    if (object->TryAcquireNow(self)) return i;
  }
  return count;
}

// A wait for all that ends without success gives back every object it
// acquired, as if it had never run.
void give_back(const WaitObjects& objects, DWORD count, CEventWaiter* waiter) {
  for (DWORD i = 0; i < count; ++i) {
    CNativeEvent* object = objects[i];
    WakeList wake;
    ObjectLock lock(object);
    if (!lock.locked() || !waiter->taken()[i]) continue;
    waiter->taken()[i] = 0;
    object->GiveBack(waiter->m_threadId);
    if (object->m_signalled) object->SignalObjectLocked(wake);
  }
}

DWORD wait_for_multiple(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > DWORD(INT32_MAX) || !handles || has_duplicates(handles, count)) return WAIT_FAILED;
  WaitObjects objects(count, waitAll);
  if (!objects.ok()) return WAIT_FAILED;
  for (DWORD i = 0; i < count; ++i) {
    CNativeEvent* object = live_waitable(handles[i]);
    if (!object) return WAIT_FAILED;
    objects.add(object);
  }
  if (!waitAll) {
    const int64_t taken = take_first_available(objects, count);
    if (taken < 0) return WAIT_FAILED;
    if (taken < int64_t(count)) return WAIT_OBJECT_0 + DWORD(taken);
    if (milliseconds == 0) return WAIT_TIMEOUT;
  }
  CEventWaiter* waiter = CEventWaiter::Create(waitAll, count, port::current_thread_id());
  if (!waiter) return WAIT_FAILED;

  // Each object is taken at once when it is available, else the wait queues
  // itself on it; a wait for any stops at the first object it gets.
  bool failed = false;
  for (DWORD i = 0; i < count && waiter->Open(); ++i) {
    CNativeEvent* object = objects[i];
    ObjectLock lock(object);
    if (!lock.locked()) {
      failed = true;
      break;
    }
    object->PurgeLocked();
    if (object->WaitUnlocked(0, waiter, i) == WAIT_OBJECT_0 || !waiter->Open()) continue;
    try {
      object->m_waiters.push_back(CNativeEvent::QueueEntry{waiter, i});
    } catch (...) {
      failed = true;
      break;
    }
    waiter->AddReference();
  }

  bool decided;
  pthread_mutex_lock(&waiter->m_mutex);
  if (!failed && milliseconds != 0 && !waiter->Decided()) {
    const bool forever = milliseconds == INFINITE;
    const timespec deadline = forever ? timespec{} : deadline_after(milliseconds);
    while (!waiter->Decided()) {
      int rc = sleep_once(&waiter->m_cond, &waiter->m_mutex, forever, deadline);
      if (rc == ETIMEDOUT) break;
      if (rc != 0) {
        failed = true;
        break;
      }
    }
  }
  // A hand-over that raced with the time-out has either been counted before
  // this or is refused from now on.
  decided = !waiter->Close();
  pthread_mutex_unlock(&waiter->m_mutex);

  DWORD result;
  if (decided) {
    result = waitAll ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + waiter->winner();
  } else {
    if (waitAll) give_back(objects, count, waiter);
    result = failed ? WAIT_FAILED : WAIT_TIMEOUT;
  }
  waiter->DropReference();
  return result;
}

}  // namespace

// --- CEventWaiter -----------------------------------------------------------

CEventWaiter* CEventWaiter::Create(bool waitAll, uint32_t count, uint32_t threadId) {
  void* storage = ::operator new(sizeof(CEventWaiter) + (waitAll ? count : 0), std::nothrow);
  return storage ? new (storage) CEventWaiter(waitAll, count, threadId) : nullptr;
}

CEventWaiter::CEventWaiter(bool waitAll, uint32_t count, uint32_t threadId)
    : m_waitAll(waitAll ? 1 : 0), m_threadId(threadId), m_state(waitAll ? int32_t(count) : -1) {
  port::cond_init(&m_cond);
  if (waitAll) memset(taken(), 0, count);
}

CEventWaiter::~CEventWaiter() {
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

void CEventWaiter::DropReference() {
  if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~CEventWaiter();
  ::operator delete(this);
}

bool CEventWaiter::Accept(uint32_t index) {
  int32_t state = m_state.load(std::memory_order_acquire);
  if (!m_waitAll) return state == -1 && m_state.compare_exchange_strong(state, int32_t(index));
  while (state > 0)
    if (m_state.compare_exchange_weak(state, state - 1)) return true;
  return false;
}

bool CEventWaiter::Close() {
  int32_t state = m_state.load(std::memory_order_acquire);
  if (!m_waitAll) return state == -1 && m_state.compare_exchange_strong(state, kClosed);
  while (state > 0)
    if (m_state.compare_exchange_weak(state, kClosed)) return true;
  return false;
}

bool CEventWaiter::Open() const {
  int32_t state = m_state.load(std::memory_order_acquire);
  return m_waitAll ? state > 0 : state == -1;
}

bool CEventWaiter::Decided() const {
  int32_t state = m_state.load(std::memory_order_acquire);
  return m_waitAll ? state == 0 : state >= 0;
}

// --- the single-object wait -------------------------------------------------

bool CNativeEvent::TryAcquireNow(uint32_t threadId) { return TryAcquire(threadId, nullptr, 0); }

bool CNativeEvent::TryAcquire(uint32_t threadId, CEventWaiter* forWait, uint32_t index) {
  if (!AvailableTo(threadId)) return false;
  if (forWait && !forWait->Accept(index)) return false;
  OnAcquired(threadId);
  if (forWait && forWait->m_waitAll) forWait->taken()[index] = 1;
  return true;
}

DWORD CNativeEvent::WaitUnlocked(uint64_t milliseconds, CEventWaiter* forWait, uint32_t index,
                                 bool* sleepReference) {
  TraceScope trace(QORMOD_KERNEL, "CNativeEvent::WaitUnlocked", kSrcFile, __LINE__);
  if (trace.log()) {
    trace.enter("this=%p, milliseconds=%Iu", static_cast<void*>(this), size_t(milliseconds));
    trace.message(LOG_TRACE, "Possible: WAIT_TIMEOUT(%x), WAIT_FAILED(%x), WAIT_OBJECT_0(%x)", WAIT_TIMEOUT,
                  WAIT_FAILED, WAIT_OBJECT_0);
  }
  const uint32_t self = forWait ? forWait->m_threadId : port::current_thread_id();
  if (TryAcquire(self, forWait, index)) return trace.exit(WAIT_OBJECT_0, false);
  if (milliseconds == 0 || forWait) return trace.exit(WAIT_TIMEOUT, false);

  if (sleepReference) {
    AddReference();
    *sleepReference = true;
  }
  const bool forever = milliseconds == kForever;
  const timespec deadline = forever ? timespec{} : deadline_after(milliseconds);
  for (;;) {
    ++m_sleepers;
    int rc = sleep_once(&m_cond, &m_mutex, forever, deadline);
    --m_sleepers;
    // Also after a time-out: a signal that came with it is not lost.
    if (TryAcquire(self, nullptr, 0)) return trace.exit(WAIT_OBJECT_0, false);
    if (rc == ETIMEDOUT) return trace.exit(WAIT_TIMEOUT, false);
    if (rc != 0) return trace.exit(WAIT_FAILED, false);
  }
}

DWORD _WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  TraceScope trace(QORMOD_KERNEL, "_WaitForSingleObject", kSrcFile, __LINE__);
  if (trace.log()) trace.enter("hHandle=%p, dwMilliseconds=%i", h, int(milliseconds));
  CNativeEvent* object = live_waitable(h);
  if (!object) {
    if (trace.log()) trace.message(LOG_TRACE, "Invalid handle. WAIT_FAILED");
    return trace.exit(WAIT_FAILED, false);
  }
  if (milliseconds == 0) {
    if (pthread_mutex_trylock(&object->m_mutex) != 0) {
      if (trace.log()) trace.message(LOG_TRACE, "pthread_mutex_trylock returned EBUSY. WAIT_TIMEOUT");
      return trace.exit(WAIT_TIMEOUT, false);
    }
  } else if (pthread_mutex_lock(&object->m_mutex) != 0) {
    if (trace.log()) trace.message(LOG_TRACE, "pthread_mutex_lock failed. WAIT_FAILED");
    return trace.exit(WAIT_FAILED, false);
  }
  if (trace.log()) trace.message(LOG_TRACE, "Event type: %d", int(object->tag()));
  // A wait that sleeps holds a reference until it is over, so that a close
  // meanwhile leaves the object to this wait to delete.
  bool referenced = false;
  const DWORD result = object->WaitUnlocked(milliseconds == INFINITE ? kForever : milliseconds, nullptr, 0, &referenced);
  const bool isEvent = object->tag() == kTagEvent;
  if (trace.log()) trace.message(LOG_TRACE, "Calling pthread_mutex_unlock");
  pthread_mutex_unlock(&object->m_mutex);
  if (trace.log() && isEvent) trace.message(LOG_TRACE, "Releasing event");
  if (referenced && object->DropReference() && trace.log()) trace.message(LOG_TRACE, "Closing handle");
  return trace.exit(result, false);
}

}  // namespace vostrel

using namespace vostrel;

DWORD nsW32_WaitForSingleObject(HANDLE h, DWORD milliseconds) { return _WaitForSingleObject(h, milliseconds); }

DWORD nsW32_WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL) {
  return _WaitForSingleObject(h, milliseconds);
}

DWORD nsW32_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return wait_for_multiple(count, handles, waitAll != FALSE, milliseconds);
}

DWORD nsW32_WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
  return wait_for_multiple(count, handles, waitAll != FALSE, milliseconds);
}
