// critsec.h - emulated critical sections and interlocked operations.
#pragma once

#include <pthread.h>

#include "vostrel/export.h"
#include "vostrel/types.h"

// A recursive lock owned by one thread at a time; the owner may enter again
// and must leave as often as it entered. The caller owns the record (a
// global, a member, a table element); nothing here allocates it.
//
// A record whose bytes are all zero is a free section: a static record may be
// entered before any initialiser has run, and so may a record that was
// deleted and then had its first 32-bit word cleared.
//
// Field order is ABI.
typedef struct tagCRITICAL_SECTION {
  pthread_mutex_t guard;      // initialised and destroyed with the section
  pthread_mutex_t ownership;  // held by the owner across all its nested entries
  pthread_t owner;            // the owning thread; 0 while the section is free
  uint32_t count;             // the owner's entries not yet left; 0 while free
} tagCRITICAL_SECTION;

VOSTREL_BEGIN_C

// Makes both mutexes normal (non-recursive) mutexes; owner 0, count 0.
VOSTREL_API void nsW32_InitializeCriticalSection(tagCRITICAL_SECTION* cs);
// Blocks until the calling thread owns `cs`. The owner nests without waiting.
VOSTREL_API void nsW32_EnterCriticalSection(tagCRITICAL_SECTION* cs);
// Like nsW32_EnterCriticalSection but never waits for another owner.
// Returns 1 when the caller now owns `cs` (possibly nested), 0 when another
// thread owns it; then the record is unchanged.
VOSTREL_API DWORD nsW32_TryEnterCriticalSection(tagCRITICAL_SECTION* cs);
// Undoes one entry of the owner; the last one frees the section. A call by a
// thread that does not own `cs` changes nothing.
VOSTREL_API void nsW32_LeaveCriticalSection(tagCRITICAL_SECTION* cs);
// Destroys both mutexes of a free section (guard first); owner and count are
// left as they are. The record may be initialised again afterwards.
VOSTREL_API void nsW32_DeleteCriticalSection(tagCRITICAL_SECTION* cs);

// Each is one sequentially consistent atomic step on the caller's variable.
// Increment and decrement wrap at 32 bits and return the new value; the
// exchanges store `value` and return what was there before.
VOSTREL_API LONG nsW32_InterlockedIncrement(LONG volatile* target);
VOSTREL_API LONG nsW32_InterlockedDecrement(LONG volatile* target);
VOSTREL_API LONG nsW32_InterlockedExchange(LONG volatile* target, LONG value);
VOSTREL_API void* nsW32_InterlockedExchangePointer(void* volatile* target, void* value);

VOSTREL_END_C
