// threads.h - thread and process functions of the Windows emulation.
#pragma once

#include <stddef.h>

#include "vostrel/export.h"
#include "vostrel/handles.h"
#include "vostrel/types.h"

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x4u

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

VOSTREL_BEGIN_C

// Starts `start(parameter)` on a new thread and returns once it runs. The
// handle is signalled when the start routine returns (so a wait joins the
// thread) and is closed with nsW32_CloseHandle; the thread itself ends
// independently. A stack size of 0 takes the default; others are rounded up
// to what the platform accepts. Returns null for a null routine, for
// CREATE_SUSPENDED (not supported) or when the thread cannot be made. Stores
// the new thread's id in *threadId when it is not null.
VOSTREL_API HANDLE nsW32_CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize,
                                      LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                                      DWORD* threadId);
// On a thread made by nsW32_CreateThread, its handle (not to be closed by
// this call's user). On any other thread, a new handle naming the calling
// thread at every call (exit code 0, never signalled), which the caller
// closes.
VOSTREL_API HANDLE nsW32_GetCurrentThread(void);
// The calling thread's id; no two live threads share one.
VOSTREL_API DWORD nsW32_GetCurrentThreadId(void);
// Ends the calling thread. On a thread made by nsW32_CreateThread, stores
// `exitCode` and signals its handle first.
VOSTREL_API void nsW32_ExitThread(DWORD exitCode) __attribute__((noreturn));
// Stops a running thread where it is (it is parked, holding what it holds,
// and its handle is never signalled) and stores `exitCode`. TRUE when the
// stop signal was sent; FALSE for a thread that has already finished or a
// handle that is not a thread.
VOSTREL_API BOOL nsW32_TerminateThread(HANDLE thread, DWORD exitCode);
// Stores the thread's exit code: STILL_ACTIVE while it runs, then its start
// routine's result or the code given to nsW32_ExitThread or
// nsW32_TerminateThread. FALSE for a handle that is not a thread.
VOSTREL_API BOOL nsW32_GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Do nothing: affinity is left to the system.
VOSTREL_API DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
VOSTREL_API DWORD_PTR SetPThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
VOSTREL_API BOOL DisableThreadLibraryCalls(HMODULE module);

// Null: the handle that stands for the own process.
VOSTREL_API HANDLE nsW32_GetCurrentProcess(void);
VOSTREL_API DWORD nsW32_GetCurrentProcessId(void);
// The constant 1; there is no heap object.
VOSTREL_API HANDLE nsW32_GetProcessHeap(void);
// exit(exitCode): at-exit handlers and the library's unload run.
VOSTREL_API void nsW32_ExitProcess(UINT exitCode) __attribute__((noreturn));
// The own process (null handle): nsW32_ExitProcess(exitCode). A process
// record: sends it SIGABRT, SIGINT and SIGKILL and stores `exitCode`; TRUE
// when all three could be sent. FALSE for anything else.
VOSTREL_API BOOL nsW32_TerminateProcess(HANDLE process, UINT exitCode);
// Stores a process record's exit code; FALSE for anything else.
VOSTREL_API BOOL nsW32_GetExitCodeProcess(HANDLE process, DWORD* exitCode);

VOSTREL_END_C
