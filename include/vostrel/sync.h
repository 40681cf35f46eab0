// sync.h - events, mutexes, semaphores and the waits on them.
#pragma once

#include "vostrel/export.h"
#include "vostrel/handles.h"
#include "vostrel/types.h"

#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

VOSTREL_BEGIN_C

// Every create function returns null, making nothing, for a non-null name:
// named objects are not supported. Security attributes are not used. The A
// and W forms behave alike. Objects are closed with nsW32_CloseHandle.

// A new event; auto-reset unless `manualReset`. An auto-reset event's signal
// is used up by the one wait it ends; a manual-reset event stays signalled
// and ends every wait until it is reset.
VOSTREL_API HANDLE nsW32_CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      const char* name);
VOSTREL_API HANDLE nsW32_CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      const wchar_t* name);
// Signals an event (or the thread object given). Multiple-object waits that
// registered on it are served first, in the order they registered. TRUE, or
// FALSE for a handle that names no waitable object. A mutex or semaphore is
// left as it is: only their own release functions change them.
VOSTREL_API BOOL nsW32_SetEvent(HANDLE event);
// Clears the signal of an event or thread object; TRUE, or FALSE for a handle
// that names no waitable object. Mutexes and semaphores are left as they are.
VOSTREL_API BOOL nsW32_ResetEvent(HANDLE event);

// A counting semaphore, or null when the initial count is negative or above
// the maximum, or the maximum is below 1. A wait takes one count.
VOSTREL_API HANDLE nsW32_CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                          const char* name);
VOSTREL_API HANDLE nsW32_CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                          const wchar_t* name);
// Adds `releaseCount` (at least 1) to the count and stores the count before
// in *previousCount (when not null). FALSE, changing nothing, when the count
// would pass the maximum or the handle is not a semaphore.
VOSTREL_API BOOL nsW32_ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// A free recursive mutex; with `initialOwner` the calling thread owns it once.
VOSTREL_API HANDLE nsW32_CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const char* name);
VOSTREL_API HANDLE nsW32_CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name);
// Undoes one acquisition by the owner; the last one frees the mutex. FALSE,
// changing nothing, for a caller that does not own it or a handle that is not
// a mutex.
VOSTREL_API BOOL nsW32_ReleaseMutex(HANDLE mutex);

// Waits until the object is signalled and acquires it: an auto-reset event's
// signal is used up, a semaphore count taken, a mutex owned (nested by its
// owner, which never waits). `milliseconds` 0 only tests (and gives
// WAIT_TIMEOUT also while another thread is inside the object's lock);
// INFINITE never times out. Returns WAIT_OBJECT_0, WAIT_TIMEOUT (no sooner
// than the time asked; measured on the monotonic clock) or WAIT_FAILED for a
// handle that names no waitable object.
VOSTREL_API DWORD nsW32_WaitForSingleObject(HANDLE object, DWORD milliseconds);
VOSTREL_API DWORD nsW32_WaitForSingleObjectEx(HANDLE object, DWORD milliseconds, BOOL alertable);
// Waits for any one (`waitAll` FALSE) or all of `count` objects.
// Any: returns WAIT_OBJECT_0 + the index of the object acquired, the smallest
// index among those signalled when the wait starts; only that object is
// acquired. All: returns WAIT_OBJECT_0 with every object acquired; objects
// are acquired as they become signalled, and a wait that times out or fails
// gives back what it acquired. WAIT_FAILED for a count of 0, a handle given
// twice or one that names no waitable object; then nothing is acquired.
VOSTREL_API DWORD nsW32_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
VOSTREL_API DWORD nsW32_WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                 DWORD milliseconds, BOOL alertable);

VOSTREL_END_C
