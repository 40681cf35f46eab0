// handles.h - HANDLE values of the emulated Windows objects, closing and duplicating them.
#pragma once

#include <stddef.h>

#include "vostrel/export.h"
#include "vostrel/types.h"

// The address of an object of the emulation; there is no handle table. Null
// and INVALID_HANDLE_VALUE never name an object.
typedef void* HANDLE;
typedef HANDLE HMODULE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Accepted where Windows takes them; the emulation never reads them.
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

VOSTREL_BEGIN_C

// Closes an event, mutex, semaphore, thread or file handle. Returns TRUE when
// the object is gone. While waits or a running thread still hold the object,
// returns FALSE and the last of them deletes it; the handle must not be used
// again either way. Module handles (see nsW32_FreeLibrary), process records,
// null and INVALID_HANDLE_VALUE give FALSE.
VOSTREL_API BOOL nsW32_CloseHandle(HANDLE object);

// For a file handle only: stores a new handle over a duplicate of its
// descriptor in *target and returns TRUE; the two are closed independently.
// Any other handle, a null target or a failing dup give FALSE. The process,
// access, inheritance and option arguments are not used.
VOSTREL_API BOOL nsW32_DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                                       DWORD desiredAccess, BOOL inheritHandle, DWORD options);

VOSTREL_END_C
