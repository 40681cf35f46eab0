// port_macos.cpp - the platform calls of port.h for macOS.
// memset_s is declared only when asked for before the first C header.
#define __STDC_WANT_LIB_EXT1__ 1
#include "Toolib/port.h"

#include "platform/syscalls.h"

#include <CoreFoundation/CoreFoundation.h>
#include <errno.h>
#include <fcntl.h>
#include <mach-o/dyld.h>
#include <string.h>
#include <sys/stat.h>
#include <stdlib.h>

namespace vostrel {
namespace port {

// A mutex begins with its signature word; the static initialiser is that
// signature followed by zero bytes, and the first lock finishes the set-up.
void adopt_zeroed_mutex(pthread_mutex_t* mutex) {
  static const pthread_mutex_t kStatic = PTHREAD_MUTEX_INITIALIZER;
  long expected = 0;
  __atomic_compare_exchange_n(&mutex->__sig, &expected, kStatic.__sig, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_ACQUIRE);
}

// Condition variables here cannot choose their clock; cond_wait_until waits
// for the time left, which the system measures without the wall clock.
int cond_init(pthread_cond_t* cond) { return pthread_cond_init(cond, nullptr); }

int cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1000000000L;
    --left.tv_sec;
  }
  if (left.tv_sec < 0) return ETIMEDOUT;
  return pthread_cond_timedwait_relative_np(cond, mutex, &left);
}

// The system-wide 64-bit thread id counts up from boot; its low half is
// unique among the threads alive in one process.
uint32_t current_thread_id() {
  static __thread uint32_t t_threadId;
  uint32_t id = t_threadId;
  if (__builtin_expect(id == 0, 0)) {
    uint64_t full = 0;
    pthread_threadid_np(nullptr, &full);
    id = uint32_t(full);
    if (id == 0) id = uint32_t(full >> 32) | 1u;
    t_threadId = id;
  }
  return id;
}

const char kLoadableModuleSuffix[] = ".dylib";

// The user's current locale as CoreFoundation keeps it.
bool locale_uses_metric() {
  CFLocaleRef locale = CFLocaleCopyCurrent();
  if (!locale) return true;
  bool metric = true;
  CFTypeRef value = CFLocaleGetValue(locale, kCFLocaleUsesMetricSystem);
  if (value && CFGetTypeID(value) == CFBooleanGetTypeID())
    metric = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  CFRelease(locale);
  return metric;
}

// No in-kernel copy between two descriptors here: the caller copies through
// a buffer.
ssize_t copy_file_range(int, off_t*, int, off_t*, size_t) {
  errno = ENOSYS;
  return -1;
}

void secure_zero(void* buffer, size_t count) {
  if (buffer && count) memset_s(buffer, count, 0, count);
}

ssize_t random_bytes(void* buffer, size_t count) {
  arc4random_buf(buffer, count);
  return ssize_t(count);
}

int file_status(int dirfd, const char* path, int flags, FileStatus* status) {
  struct stat st;
  if (::fstatat(dirfd, path, &st, flags) != 0) return -1;
  status->size = uint64_t(st.st_size);
  status->atime = st.st_atimespec.tv_sec;
  status->mtime = st.st_mtimespec.tv_sec;
  status->ctime = st.st_ctimespec.tv_sec;
  status->btime = st.st_birthtimespec.tv_sec;
  status->mode = st.st_mode;
  status->uid = st.st_uid;
  status->dev = uint64_t(st.st_dev);
  status->ino = uint64_t(st.st_ino);
  status->nlink = uint64_t(st.st_nlink);
  return 0;
}

long executable_path(char* buffer, size_t size) {
  uint32_t room = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
  if (_NSGetExecutablePath(buffer, &room) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return long(strlen(buffer));
}

int record_lock(int fd, short type, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_CUR;
  lock.l_start = 0;
  lock.l_len = length;
  return sys_fcntl_lock(fd, F_SETLK, &lock);
}

}  // namespace port
}  // namespace vostrel
