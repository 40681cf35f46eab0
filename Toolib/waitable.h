// waitable.h - the waitable-object model: events, mutexes, semaphores and
// threads, the multiple-object waits, and their locking.
//
// Each waitable object is a CNativeEvent, a reference-counted handle with a
// liveness mark, and guards its state with its own mutex.
//
// Locking: an object's mutex is never held while another object's or a
// multiple-object wait's mutex is taken. Whoever hands a signal to a waiting
// multiple-object wait decides it under the object's mutex by an atomic step
// on the wait's state, and wakes the wait only after unlocking (WakeList).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <vector>

#include "Toolib/native_handle.h"

namespace vostrel {

class CNativeMutex;

// One multiple-object wait, shared by reference counting between the wait
// and the queue entries that name it. Its state word decides it: whoever
// holds object i's mutex may hand object i over with Accept, and the wait
// gives up with Close; each is one atomic step, so a hand-over that races
// with a time-out is either taken or refused, never lost or counted twice.
class CEventWaiter {
 public:
  // A wait on `count` objects for thread `threadId`, with one reference;
  // null when memory runs out.
  static CEventWaiter* Create(bool waitAll, uint32_t count, uint32_t threadId);
  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  void DropReference();

  // True when the wait takes object `index` now: the first object of a wait
  // for any, each missing object of a wait for all, nothing once closed.
  bool Accept(uint32_t index);
  // Gives up; false when the wait was decided first (then it stands).
  bool Close();
  // Still taking objects.
  bool Open() const;
  // Won (any) or complete (all).
  bool Decided() const;
  // The index that ended a wait for any.
  uint32_t winner() const { return uint32_t(m_state.load(std::memory_order_acquire)); }
  // Wait for all: object i was acquired for this wait. Guarded by object i's
  // mutex.
  uint8_t* taken() { return reinterpret_cast<uint8_t*>(this + 1); }

  const uint32_t m_waitAll;
  const uint32_t m_threadId;
  pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t m_cond;  // the wait sleeps on it

 private:
  static constexpr int32_t kClosed = INT32_MIN;
  CEventWaiter(bool waitAll, uint32_t count, uint32_t threadId);
  ~CEventWaiter();

  std::atomic<uint32_t> m_references{1};
  // Wait for any: -1 while open, then the index that ended it. Wait for all:
  // the number of objects still missing. kClosed once it gave up.
  std::atomic<int32_t> m_state;
};

// Multiple-object waits decided while an object mutex was held, woken when
// the list is destroyed; declare it before the object lock it outlives.
class WakeList {
 public:
  WakeList() = default;
  ~WakeList() {
    if (m_count) WakeAll();
  }
  WakeList(const WakeList&) = delete;
  WakeList& operator=(const WakeList&) = delete;

  // Takes over one reference of `waiter`.
  void add(CEventWaiter* waiter);

 private:
  void WakeAll();

  static constexpr int kInline = 8;
  CEventWaiter* m_inline[kInline];
  int m_count = 0;
  std::vector<CEventWaiter*> m_more;  // allocates only past kInline
};

// A waitable object: an event, and the base of semaphores, mutexes and
// threads. Fields below the mutex are guarded by it.
class CNativeEvent : public CNativeHandle {
 public:
  explicit CNativeEvent(bool manualReset) : CNativeEvent(kTagEvent, !manualReset) {}
  ~CNativeEvent() override;

  // The creator's close: drops the waits' entries that are over, then the
  // creator's reference. Returns TRUE when that deleted the object, FALSE
  // when waits or a running thread still hold it (the last of them deletes it).
  BOOL Release();

  // The wait on this object with m_mutex held by the caller; releases the
  // mutex while it sleeps. `milliseconds` ~0 never times out. With `forWait`
  // (and milliseconds 0) it tests the object for that multiple-object wait
  // and acquires it only when the wait accepts object `index`. With
  // `sleepReference`, a reference is added before the first sleep and the
  // flag set, for the caller to drop once it has unlocked.
  // Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  DWORD WaitUnlocked(uint64_t milliseconds, CEventWaiter* forWait = nullptr, uint32_t index = 0,
                     bool* sleepReference = nullptr);

  // Acquisition by thread `threadId`, in the locked step that finds the
  // object available: an auto-reset signal is used up, a semaphore count
  // taken, a mutex owned.
  virtual void OnAcquired(uint32_t threadId);
  // False when `threadId` may acquire the object even though it is not
  // signalled (a mutex's owner).
  virtual bool MayBlock(uint32_t threadId) const { return true; }
  // Whether nsW32_SetEvent and nsW32_ResetEvent change the object's state;
  // mutexes and semaphores follow only their own release functions, and the
  // two calls report FALSE on them.
  virtual bool ObeysSetAndReset() const { return true; }
  // nsW32_SetEvent's change of state.
  virtual void OnSet() { m_signalled = 1; }
  // nsW32_ResetEvent's change of state.
  virtual void OnReset() { m_signalled = 0; }
  // Undoes one OnAcquired(threadId) of a wait that gives up.
  virtual void GiveBack(uint32_t threadId);
  // Whether the signal left after the queued waits were served is for every
  // single-object waiter (manual reset) or for one.
  virtual bool WakesAll() const { return !m_autoReset; }

  virtual CNativeMutex* AsMutex() { return nullptr; }

  bool AvailableTo(uint32_t threadId) const { return m_signalled || !MayBlock(threadId); }
  // With m_mutex held and the object signalled: hands the signal to the
  // queued multiple-object waits in order (an auto-reset object to the first
  // that takes it), then wakes single-object waiters if any signal is left.
  void SignalObjectLocked(WakeList& wake);
  // With m_mutex held: drops the queue entries of waits that are over.
  void PurgeLocked();
  // With m_mutex held: acquires the object for `threadId` when it is
  // available, outside any multiple-object wait's record.
  bool TryAcquireNow(uint32_t threadId);

  struct QueueEntry {
    CEventWaiter* waiter;  // holds one reference of the waiter
    uint32_t index;        // this object's index in the waiter's handle array
  };

  pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t m_cond;  // single-object waiters sleep on it
  const uint32_t m_autoReset;
  uint32_t m_signalled = 0;
  uint32_t m_sleepers = 0;  // single-object waits asleep on m_cond
  std::atomic<uint8_t> m_closePending{0};
  std::deque<QueueEntry> m_waiters;

 protected:
  CNativeEvent(uint32_t tag, bool autoReset);

 private:
  // Acquires the object for `threadId` (for `forWait`'s object `index`) if
  // it is available and the wait accepts it.
  bool TryAcquire(uint32_t threadId, CEventWaiter* forWait, uint32_t index);
};

// Holds an object's mutex for a scope.
class ObjectLock {
 public:
  explicit ObjectLock(CNativeEvent* object)
      : m_object(object), m_locked(pthread_mutex_lock(&object->m_mutex) == 0) {}
  ~ObjectLock() {
    if (m_locked) pthread_mutex_unlock(&m_object->m_mutex);
  }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;
  bool locked() const { return m_locked; }

 private:
  CNativeEvent* m_object;
  bool m_locked;
};

// Signalled exactly while the count is above 0.
class CNativeSemaphore : public CNativeEvent {
 public:
  CNativeSemaphore(uint32_t initialCount, uint32_t maximumCount);
  void OnAcquired(uint32_t threadId) override;
  bool ObeysSetAndReset() const override { return false; }
  void OnSet() override { m_signalled = m_count > 0; }
  void OnReset() override {}
  void GiveBack(uint32_t threadId) override;
  bool WakesAll() const override { return m_count > 1; }

  uint32_t m_count;
  const uint32_t m_maximum;
};

// Signalled exactly while no thread owns it.
class CNativeMutex : public CNativeEvent {
 public:
  CNativeMutex();
  void OnAcquired(uint32_t threadId) override;
  bool MayBlock(uint32_t threadId) const override { return m_owner != threadId; }
  bool ObeysSetAndReset() const override { return false; }
  void OnSet() override { m_signalled = m_owner == 0; }
  void OnReset() override {}
  void GiveBack(uint32_t threadId) override;
  CNativeMutex* AsMutex() override { return this; }
  // One release by `threadId`; false when it is not the owner.
  bool ReleaseLocked(uint32_t threadId);

  uint32_t m_recursion = 0;
  uint32_t m_owner = 0;  // nsW32_GetCurrentThreadId of the owner, 0 when free
};

// A thread: signalled (manual reset) once its start routine has returned.
class CNativeThread : public CNativeEvent {
 public:
  // A thread to be started with `start(parameter)`; makes the started event.
  CNativeThread(LPTHREAD_START_ROUTINE start, void* parameter);
  // An object naming the calling thread, which was not made here.
  CNativeThread();
  ~CNativeThread() override;

  enum State : uint32_t { kRunning, kFinished, kStopped };

  pthread_t m_thread = pthread_t();  // set by the thread itself when it runs
  uint32_t m_threadId = 0;           // likewise
  LPTHREAD_START_ROUTINE m_start = nullptr;
  void* m_parameter = nullptr;
  CNativeEvent* m_started = nullptr;  // manual reset, set once the thread runs
  // Under g_HandleLock after the thread has started:
  uint32_t m_exitCode;
  uint32_t m_state = kRunning;
};

// The waitable object a handle names when it is live, else null.
CNativeEvent* live_waitable(HANDLE h);

// The single-object wait of nsW32_WaitForSingleObject.
DWORD _WaitForSingleObject(HANDLE h, DWORD milliseconds);

}  // namespace vostrel
