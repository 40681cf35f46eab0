// port.h - the few system calls whose form differs between Linux and macOS.
//
// Everything else in the library is portable POSIX code; only port_linux.cpp
// and port_macos.cpp implement what is declared here.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

namespace vostrel {
namespace port {

// Makes a mutex whose bytes are all zero lockable, for a platform whose
// static initialiser is not all zero bytes. Safe to call from several threads
// at once; does nothing to a mutex that is in use.
void adopt_zeroed_mutex(pthread_mutex_t* mutex);

// Initialises a condition variable for cond_wait_until. Returns 0 or an
// error number.
int cond_init(pthread_cond_t* cond);
// Waits on `cond` (with `mutex` held, as pthread_cond_timedwait does) until
// it is signalled or CLOCK_MONOTONIC reaches `deadline`. Returns 0,
// ETIMEDOUT or an error number. May wake early; callers check the clock.
int cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec& deadline);

// The calling thread's 32-bit id from the system; no two live threads of the
// process share one, and it is never 0.
uint32_t current_thread_id();

// The file-name suffix of loadable modules (".so" on Linux, ".dylib" on
// macOS): the one that module file names are built with and loaded by.
extern const char kLoadableModuleSuffix[];

// True when the current locale measures in the metric system, or says
// nothing about it; false for the US system.
bool locale_uses_metric();

// Copies up to `count` bytes between two files inside the kernel, as
// copy_file_range(2) does (flags 0). Returns the bytes copied, 0 at the end of
// the input, or -1 with errno; ENOSYS, EXDEV, EINVAL or EOPNOTSUPP where the
// system cannot, so that the caller copies through a buffer instead.
ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count);

// Fills `count` bytes with random bytes from the operating system (getrandom
// here, arc4random_buf on macOS). Returns `count`, or -1 with errno.
ssize_t random_bytes(void* buffer, size_t count);

}  // namespace port
}  // namespace vostrel
