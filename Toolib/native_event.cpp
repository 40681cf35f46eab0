// native_event.cpp - events, mutexes and semaphores, and how a signal is handed on.
#include <algorithm>
#include <new>

#include "Toolib/waitable.h"
#include "Toolib/port.h"
#include "runtime/trace.h"
#include "vostrel/sync.h"

namespace vostrel {

namespace {

// Hands the signal of a waitable object to the threads waiting for it. A setter or releaser locks
// the object, changes its state and calls SignalObjectLocked, which serves queued waiters from the
// front, then threads asleep on the object's own condition variable. Semaphores and mutexes share
// that path and redefine, through OnAcquired and GiveBack, what taking and returning a signal
// means. Accepted waiters gather in a WakeList with the queue's reference to them, so that they
// can be woken once the object is unlocked.
constexpr const char* kSrcFile = "native_event";

CNativeSemaphore* live_semaphore(HANDLE h) {
  CNativeEvent* object = live_waitable(h);
  return object && object->tag() == kTagSemaphore ? static_cast<CNativeSemaphore*>(object) : nullptr;
}

CNativeMutex* live_mutex(HANDLE h) {
  CNativeEvent* object = live_waitable(h);
  return object ? object->AsMutex() : nullptr;
}

}  // namespace

// --- WakeList ---------------------------------------------------------------

void WakeList::add(CEventWaiter* waiter) {
  if (m_count < kInline)
    m_inline[m_count++] = waiter;
  else
    m_more.push_back(waiter);
}

// Uses up one reference per entry. It is dropped last, after the waiter's mutex is unlocked,
// because the waiter may be gone afterwards.
void WakeList::WakeAll() {
  auto wake = [](CEventWaiter* w) {
    pthread_mutex_lock(&w->m_mutex);
    pthread_cond_signal(&w->m_cond);
    pthread_mutex_unlock(&w->m_mutex);
    w->DropReference();
  };
  for (int i = 0; i < m_count; ++i) wake(m_inline[i]);
  for (CEventWaiter* w : m_more) wake(w);
}

// --- CNativeEvent -----------------------------------------------------------

CNativeEvent::CNativeEvent(uint32_t tag, bool autoReset) : CNativeHandle(tag), m_autoReset(autoReset ? 1 : 0) {
  port::cond_init(&m_cond);
}

CNativeEvent::~CNativeEvent() {
  for (const QueueEntry& e : m_waiters) e.waiter->DropReference();
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

BOOL CNativeEvent::Release() {
  {
    // The block ends the lock before the reference is dropped: the last drop deletes the object,
    // and its mutex with it.
    ObjectLock lock(this);
    if (lock.locked()) PurgeLocked();
  }
  return DropReference() ? TRUE : FALSE;
}

// An automatic event is used up by one wait; a manual one stays signalled.
void CNativeEvent::OnAcquired(uint32_t) {
  if (m_autoReset) m_signalled = 0;
}

void CNativeEvent::GiveBack(uint32_t) {
  if (m_autoReset) m_signalled = 1;
}

// Removes entries whose wait is no longer open, with the reference each holds. The predicate may
// drop references because remove_if calls it exactly once per entry; the remaining waiters keep
// their order.
void CNativeEvent::PurgeLocked() {
  auto over = [](const QueueEntry& e) {
    if (e.waiter->Open()) return false;
    e.waiter->DropReference();
    return true;
  };
  m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(), over), m_waiters.end());
}

void CNativeEvent::SignalObjectLocked(WakeList& wake) {
  // The state decides how many are served: OnAcquired clears an automatic event after one waiter,
  // a manual event empties the queue, and a semaphore with count 2 and three open waiters serves
  // two and leaves the third queued.
  while (m_signalled && !m_waiters.empty()) {
    QueueEntry e = m_waiters.front();
    m_waiters.pop_front();
    // A refused offer uses up nothing, so the loop tries the next waiter with the same signal. On
    // acceptance the entry's reference moves to the wake list instead of being dropped.
    if (e.waiter->Accept(e.index)) {
      OnAcquired(e.waiter->m_threadId);
      if (e.waiter->m_waitAll) e.waiter->taken()[e.index] = 1;
      wake.add(e.waiter);
    } else {
      e.waiter->DropReference();
    }
  }
  if (!m_signalled || m_sleepers == 0) return;
  // What is left goes to the single-object waiters.
  if (WakesAll())
    pthread_cond_broadcast(&m_cond);
  else
    pthread_cond_signal(&m_cond);
}

// --- CNativeSemaphore -------------------------------------------------------

CNativeSemaphore::CNativeSemaphore(uint32_t initialCount, uint32_t maximumCount)
    : CNativeEvent(kTagSemaphore, true), m_count(initialCount), m_maximum(maximumCount) {
  m_signalled = m_count > 0;
}

// The caller must have seen m_signalled set, which here means a count above 0; otherwise the
// decrement would pass zero.
void CNativeSemaphore::OnAcquired(uint32_t) {
  --m_count;
  m_signalled = m_count > 0;
}

// Releases that were not matched by acquisitions may have filled the count
// meanwhile; the count never passes the maximum.
void CNativeSemaphore::GiveBack(uint32_t) {
  if (m_count < m_maximum) ++m_count;
  // No test is needed: the maximum is at least 1, so the count is above 0 on either path.
  m_signalled = 1;
}

// --- CNativeMutex -----------------------------------------------------------

CNativeMutex::CNativeMutex() : CNativeEvent(kTagEvent, true) { m_signalled = 1; }

// The owner may take the mutex again: two waits by one thread give m_recursion 2 and need two
// releases. m_signalled stays 0 until the second.
void CNativeMutex::OnAcquired(uint32_t threadId) {
  if (m_owner == threadId) {
    ++m_recursion;
  } else {
    m_owner = threadId;
    m_recursion = 1;
  }
  m_signalled = 0;
}

void CNativeMutex::GiveBack(uint32_t threadId) { ReleaseLocked(threadId); }

bool CNativeMutex::ReleaseLocked(uint32_t threadId) {
  // An owner of 0 means free, so the second test refuses an id of 0 on a free mutex.
  if (m_owner != threadId || m_owner == 0) return false;
  if (--m_recursion == 0) {
    m_owner = 0;
    m_signalled = 1;
  }
  return true;
}

}  // namespace vostrel

using namespace vostrel;

// --- exported functions -----------------------------------------------------

HANDLE nsW32_CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, const char* name) {
  if (name) return nullptr;
  CNativeEvent* event = new (std::nothrow) CNativeEvent(manualReset != FALSE);
  if (!event) return nullptr;
  if (initialState) nsW32_SetEvent(to_handle(event));
  return to_handle(event);
}

HANDLE nsW32_CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                          const wchar_t* name) {
  if (name) return nullptr;
  return nsW32_CreateEventA(attributes, manualReset, initialState, nullptr);
}

BOOL nsW32_SetEvent(HANDLE h) {
  TraceScope trace(QORMOD_KERNEL, "SetEvent", kSrcFile, __LINE__);
  if (trace.log()) trace.enter("hEvent=%p", h);
  CNativeEvent* object = live_waitable(h);
  if (!object) return trace.exit(FALSE, false);
  // Read first: once the signal is out, the last wait may delete the object.
  const BOOL result = object->ObeysSetAndReset() ? TRUE : FALSE;
  // Declared outside the lock's block, so it outlives the lock; SignalObjectLocked only collects
  // waiters in it.
  WakeList wake;
  {
    ObjectLock lock(object);
    if (!lock.locked()) return trace.exit(FALSE, false);
    object->OnSet();
    if (object->m_signalled) object->SignalObjectLocked(wake);
  }
  return trace.exit(result, false);
}

BOOL nsW32_ResetEvent(HANDLE h) {
  CNativeEvent* object = live_waitable(h);
  if (!object) return FALSE;
  ObjectLock lock(object);
  if (!lock.locked()) return FALSE;
  object->OnReset();
  return object->ObeysSetAndReset() ? TRUE : FALSE;  // the lock keeps the object
}

HANDLE nsW32_CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, const char* name) {
  if (name || initialCount < 0 || maximumCount < 1 || initialCount > maximumCount) return nullptr;
  CNativeSemaphore* semaphore = new (std::nothrow) CNativeSemaphore(uint32_t(initialCount), uint32_t(maximumCount));
  if (!semaphore) return nullptr;
  if (initialCount > 0) nsW32_SetEvent(to_handle(semaphore));
  return to_handle(semaphore);
}

HANDLE nsW32_CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                              const wchar_t* name) {
  if (name) return nullptr;
  return nsW32_CreateSemaphoreA(attributes, initialCount, maximumCount, nullptr);
}

BOOL nsW32_ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
  CNativeSemaphore* semaphore = live_semaphore(h);
  if (!semaphore || releaseCount < 1) return FALSE;
  WakeList wake;
  ObjectLock lock(semaphore);
  // All or nothing: with count 3 and maximum 5, releasing 3 would make 6, so nothing changes and
  // *previousCount is not written.
  if (!lock.locked() || uint64_t(semaphore->m_count) + uint32_t(releaseCount) > semaphore->m_maximum) return FALSE;
  if (previousCount) *previousCount = LONG(semaphore->m_count);
  semaphore->m_count += uint32_t(releaseCount);
  semaphore->m_signalled = 1;
  // Each queued waiter that accepts takes one off the new count: 0 plus 3 with two such waiters
  // leaves 1.
  semaphore->SignalObjectLocked(wake);
  return TRUE;
}

HANDLE nsW32_CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, const char* name) {
  if (name) return nullptr;
  CNativeMutex* mutex = new (std::nothrow) CNativeMutex();
  if (!mutex) return nullptr;
  // A new mutex is free and no other thread has its handle yet, so this wait has nothing to wait
  // for and makes the caller the owner.
  if (initialOwner) _WaitForSingleObject(to_handle(mutex), INFINITE);
  return to_handle(mutex);
}

HANDLE nsW32_CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name) {
  if (name) return nullptr;
  return nsW32_CreateMutexA(attributes, initialOwner, nullptr);
}

BOOL nsW32_ReleaseMutex(HANDLE h) {
  CNativeMutex* mutex = live_mutex(h);
  if (!mutex) return FALSE;
  WakeList wake;
  ObjectLock lock(mutex);
  if (!lock.locked() || !mutex->ReleaseLocked(port::current_thread_id())) return FALSE;
  // Set only when the outermost release freed the mutex; an inner release succeeds without waking
  // anyone.
  if (mutex->m_signalled) mutex->SignalObjectLocked(wake);
  return TRUE;
}
