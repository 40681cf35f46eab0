// port_linux.cpp - the platform calls of port.h for Linux and glibc.
#include "Toolib/port.h"

#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <langinfo.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/syscalls.h"

namespace vostrel {
namespace port {

// PTHREAD_MUTEX_INITIALIZER is all zero bytes here.
void adopt_zeroed_mutex(pthread_mutex_t*) {}

namespace {

struct MonotonicCondAttr {
  MonotonicCondAttr() {
    pthread_condattr_init(&value);
    pthread_condattr_setclock(&value, CLOCK_MONOTONIC);
  }
  pthread_condattr_t value;
};

}  // namespace

int cond_init(pthread_cond_t* cond) {
  static const MonotonicCondAttr attr;
  return pthread_cond_init(cond, &attr.value);
}

int cond_wait_until(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec& deadline) {
  return pthread_cond_timedwait(cond, mutex, &deadline);
}

namespace {

// The kernel's thread id costs a system call, so each thread keeps it. A
// forked child's thread starts over with its own.
__thread uint32_t t_threadId;

void forget_thread_id() { t_threadId = 0; }

struct ForkReset {
  ForkReset() { pthread_atfork(nullptr, nullptr, forget_thread_id); }
};

}  // namespace

uint32_t current_thread_id() {
  uint32_t id = t_threadId;
  if (__builtin_expect(id == 0, 0)) {
    static ForkReset registered;
    t_threadId = id = uint32_t(gettid());
  }
  return id;
}

const char kLoadableModuleSuffix[] = ".so";

// The measurement category of the current locale: 1 metric, 2 US.
bool locale_uses_metric() {
  const char* m = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT);
  return !m || m[0] != 2;
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count) {
  return ::copy_file_range(in, inOffset, out, outOffset, count, 0);
}

void secure_zero(void* buffer, size_t count) {
  if (buffer && count) explicit_bzero(buffer, count);
}

ssize_t random_bytes(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(static_cast<char*>(buffer) + done, count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += size_t(got);
  }
  return ssize_t(count);
}

int file_status(int dirfd, const char* path, int flags, FileStatus* status) {
  struct statx sx;
  if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;
  status->size = sx.stx_size;
  status->atime = sx.stx_atime.tv_sec;
  status->mtime = sx.stx_mtime.tv_sec;
  status->ctime = sx.stx_ctime.tv_sec;
  status->btime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  status->mode = sx.stx_mode;
  status->uid = sx.stx_uid;
  status->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  status->ino = sx.stx_ino;
  status->nlink = sx.stx_nlink;
  return 0;
}

long executable_path(char* buffer, size_t size) {
  if (size < 2) {
    errno = ENAMETOOLONG;
    return -1;
  }
  ssize_t n = sys_readlink("/proc/self/exe", buffer, size);
  if (n < 0) return -1;
  // readlink fills the whole buffer when the path is longer: never cut.
  if (size_t(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  buffer[n] = 0;
  return long(n);
}

int record_lock(int fd, short type, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_CUR;
  lock.l_start = 0;
  lock.l_len = length;
  return sys_fcntl_lock(fd, F_OFD_SETLK, &lock);
}

}  // namespace port
}  // namespace vostrel
