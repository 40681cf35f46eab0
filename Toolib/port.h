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

// A file's status as the library reads it, times in whole seconds.
struct FileStatus {
  uint64_t size;
  int64_t atime;
  int64_t mtime;
  int64_t ctime;
  int64_t btime;  // birth time where the file system keeps one, else ctime
  uint32_t mode;
  uint32_t uid;
  uint64_t dev;
  uint64_t ino;
  uint64_t nlink;
};

// fstatat(dirfd, path, flags) with the birth time (statx here, st_birthtime
// on macOS). Returns 0, or -1 with errno; *status is written only on success.
int file_status(int dirfd, const char* path, int flags, FileStatus* status);

// The running executable's path as the system reports it (links not
// resolved), terminated. Returns its length, or -1 with errno (ENAMETOOLONG
// when it does not fit `size` bytes: the path is never cut).
long executable_path(char* buffer, size_t size);

// A record lock of `length` bytes from the descriptor's current position
// (0: to the end) that belongs to the open file description where the
// system has such locks (not to the process), never waiting. `type` is
// F_RDLCK, F_WRLCK or F_UNLCK. Returns 0, or -1 with errno (EACCES or
// EAGAIN while another holder's lock conflicts).
int record_lock(int fd, short type, off_t length);

// Sets `count` bytes to zero in a way the compiler cannot drop as a dead
// store (explicit_bzero here, memset_s on macOS): for wiping secrets.
void secure_zero(void* buffer, size_t count);

}  // namespace port
}  // namespace vostrel
