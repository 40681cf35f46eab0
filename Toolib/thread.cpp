// thread.cpp - threads and processes of the Windows emulation.
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "Toolib/critical_section.h"
#include "Toolib/waitable.h"
#include "Toolib/port.h"
#include "platform/syscalls.h"
#include "vostrel/sync.h"
#include "vostrel/threads.h"

namespace vostrel {

namespace {

// The object of the calling thread when nsW32_CreateThread made it.
thread_local CNativeThread* t_thread = nullptr;

// Settles how the thread ended: a thread stopped before this keeps the stop's
// exit code and its object stays unsignalled; it parks when the stop, held
// back while the handle lock is taken, arrives.
void FinishThread(CNativeThread* thread, DWORD exitCode) {
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGUSR2);
  // Blocked before the lock is taken, because a thread parked while it holds g_HandleLock would
  // block every later user of that lock.
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  bool stopped;
  {
    CriticalSectionLock lock(&g_HandleLock);
    stopped = thread->m_state == CNativeThread::kStopped;
    if (!stopped) {
      thread->m_state = CNativeThread::kFinished;
      thread->m_exitCode = exitCode;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Cleared before the reference goes, since DropReference may delete the object and code that
  // still runs on this thread could ask for it.
  t_thread = nullptr;
  // Signalled only after the state and exit code are stored, so a waiter woken by it reads the
  // final code.
  if (!stopped) nsW32_SetEvent(to_handle(thread));
  thread->DropReference();
}

void* ThreadStartRoutine(void* argument) {
  CNativeThread* thread = static_cast<CNativeThread*>(argument);
  thread->m_thread = pthread_self();
  thread->m_threadId = port::current_thread_id();
  t_thread = thread;
  LPTHREAD_START_ROUTINE start = thread->m_start;
  void* parameter = thread->m_parameter;
  // The creator sleeps on this event and then reads m_threadId, so the ids must be stored before
  // it is set.
  nsW32_SetEvent(to_handle(thread->m_started));
  FinishThread(thread, start(parameter));
  return nullptr;
}

// The platform refuses stacks below its minimum and, on some systems, sizes
// that are not whole pages. 0 when no size fits.
size_t accepted_stack_size(size_t asked) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t size = std::max(asked, size_t(PTHREAD_STACK_MIN));
  // Rounding up adds page - 1, which would wrap round to a tiny size for a request near SIZE_MAX.
  if (size > SIZE_MAX - (page - 1)) return 0;
  // With 4096-byte pages and a lower minimum, 20000 gives 24095 / 4096 = 5 pages, or 20480 bytes.
  return (size + page - 1) / page * page;
}

// Ties the attributes to a scope so that each early return in nsW32_CreateThread releases them,
// and destroys them only if their set-up succeeded.
class ThreadAttributes {
 public:
  ThreadAttributes() : m_ok(pthread_attr_init(&m_attr) == 0) {}
  ~ThreadAttributes() {
    if (m_ok) pthread_attr_destroy(&m_attr);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  bool ok() const { return m_ok; }
  pthread_attr_t* get() { return &m_attr; }

 private:
  pthread_attr_t m_attr;
  bool m_ok;
};

// The tag is checked before the cast, because handles of other kinds share the same base class.
CNativeThread* thread_object(HANDLE h) {
  CNativeBaseHandle* object = handle_object(h);
  if (!object || object->tag() != kTagThread) return nullptr;
  CNativeThread* thread = static_cast<CNativeThread*>(object);
  return thread->IsLive() ? thread : nullptr;
}

}  // namespace

// The started event may be null when memory is short; nsW32_CreateThread checks for that before it
// starts anything.
CNativeThread::CNativeThread(LPTHREAD_START_ROUTINE start, void* parameter)
    : CNativeEvent(kTagThread, false),
      m_start(start),
      m_parameter(parameter),
      m_started(new (std::nothrow) CNativeEvent(true)),
      m_exitCode(STILL_ACTIVE) {}

CNativeThread::CNativeThread()
    : CNativeEvent(kTagThread, false), m_thread(pthread_self()), m_threadId(port::current_thread_id()), m_exitCode(0) {}

CNativeThread::~CNativeThread() {
  if (m_started) nsW32_CloseHandle(to_handle(m_started));
}

// pause returns after any handled signal, so the loop is what keeps the thread parked. It never
// unwinds: locks the thread held stay held.
void ParkThreadOnSignal(int) {
  for (;;) pause();
}

}  // namespace vostrel

using namespace vostrel;

// Returns once the new thread is running and has stored its ids. The object then carries two
// references, one for the returned handle and one for the thread itself. A suspended start is
// refused with null.
HANDLE nsW32_CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                          DWORD flags, DWORD* threadId) {
  if (!start || (flags & CREATE_SUSPENDED)) return nullptr;
  ThreadAttributes attributes;
  // Nobody joins these threads; their end is awaited through the object's event, so the system may
  // reclaim them at once.
  if (!attributes.ok() || pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED) != 0)
    return nullptr;
  if (stackSize != 0) {
    const size_t size = accepted_stack_size(stackSize);
    if (size == 0 || pthread_attr_setstacksize(attributes.get(), size) != 0) return nullptr;
  }
  CNativeThread* thread = new (std::nothrow) CNativeThread(start, parameter);
  if (!thread) return nullptr;
  if (!thread->m_started) {
    thread->DropReference();
    return nullptr;
  }
  // The running thread's reference, dropped when its start routine is over.
  thread->AddReference();
  pthread_t id;
  if (pthread_create(&id, attributes.get(), ThreadStartRoutine, thread) != 0) {
    // No thread will run FinishThread, so its reference is dropped here as well as the one meant
    // for the caller.
    thread->DropReference();
    thread->DropReference();
    return nullptr;
  }
  // Without this wait the id could be read, or nsW32_TerminateThread could use m_thread, before
  // the new thread has stored them.
  _WaitForSingleObject(to_handle(thread->m_started), INFINITE);
  if (threadId) *threadId = thread->m_threadId;
  return to_handle(thread);
}

// A thread made by nsW32_CreateThread gets its own object with no reference added. Any other gets
// a new object at each call, so compare thread ids rather than handles.
HANDLE nsW32_GetCurrentThread() {
  if (CNativeThread* thread = t_thread) return to_handle(thread);
  return to_handle(new (std::nothrow) CNativeThread());
}

DWORD nsW32_GetCurrentThreadId() { return port::current_thread_id(); }

// pthread_exit does not return to ThreadStartRoutine, so the end is settled here first. Threads
// without an object just exit.
void nsW32_ExitThread(DWORD exitCode) {
  if (CNativeThread* thread = t_thread) FinishThread(thread, exitCode);
  pthread_exit(nullptr);
}

BOOL nsW32_TerminateThread(HANDLE h, DWORD exitCode) {
  CNativeThread* thread = thread_object(h);
  if (!thread) return FALSE;
  // Under the lock the thread cannot settle its end, so it is still there
  // to receive the signal.
  CriticalSectionLock lock(&g_HandleLock);
  // The state is tested first because the pthread_t of a detached thread is no longer valid once
  // it has ended.
  if (thread->m_state == CNativeThread::kFinished || pthread_kill(thread->m_thread, SIGUSR2) != 0) return FALSE;
  thread->m_state = CNativeThread::kStopped;
  thread->m_exitCode = exitCode;
  return TRUE;
}

// Gives STILL_ACTIVE while a created thread runs, then its own exit code or the one passed to
// nsW32_TerminateThread.
BOOL nsW32_GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  CNativeThread* thread = thread_object(h);
  if (!thread || !exitCode) return FALSE;
  CriticalSectionLock lock(&g_HandleLock);
  *exitCode = thread->m_exitCode;
  return TRUE;
}

DWORD_PTR SetThreadAffinityMask(HANDLE, DWORD_PTR) { return 0; }

DWORD_PTR SetPThreadAffinityMask(HANDLE, DWORD_PTR) { return 0; }

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// Null stands for the calling process, and nsW32_TerminateProcess reads it that way.
HANDLE nsW32_GetCurrentProcess() { return nullptr; }

DWORD nsW32_GetCurrentProcessId() { return DWORD(vostrel::sys_getpid()); }

// A mere token that is not null; it points at no memory.
HANDLE nsW32_GetProcessHeap() { return reinterpret_cast<HANDLE>(intptr_t(1)); }

// exit runs the atexit handlers and static destructors, and a waiting parent normally sees only
// the low eight bits: 256 looks like 0.
void nsW32_ExitProcess(UINT exitCode) { exit(int(exitCode)); }

BOOL nsW32_TerminateProcess(HANDLE h, UINT exitCode) {
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  // This call does not return, so null never reaches the handle lookup below.
  if (h == nullptr) nsW32_ExitProcess(exitCode);
  CNativeBaseHandle* object = handle_object(h);
  if (object->tag() != kTagProcess) return FALSE;
  CNativeProcessHandle* process = static_cast<CNativeProcessHandle*>(object);
  // kill() reads 0 and negative ids as process groups or every process.
  if (process->m_processId <= 0) return FALSE;
  CriticalSectionLock lock(&g_HandleLock);
  bool sent = sys_kill(process->m_processId, SIGABRT) == 0;
  // The call stands before && so that each signal is sent even when an earlier one failed.
  sent = sys_kill(process->m_processId, SIGINT) == 0 && sent;
  sent = sys_kill(process->m_processId, SIGKILL) == 0 && sent;
  process->m_exitCode = exitCode;
  return sent ? TRUE : FALSE;
}

BOOL nsW32_GetExitCodeProcess(HANDLE h, DWORD* exitCode) {
  CNativeBaseHandle* object = handle_object(h);
  if (!object || object->tag() != kTagProcess || !exitCode) return FALSE;
  CriticalSectionLock lock(&g_HandleLock);
  *exitCode = static_cast<CNativeProcessHandle*>(object)->m_exitCode;
  return TRUE;
}
