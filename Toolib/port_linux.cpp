// port_linux.cpp - the platform calls of port.h for Linux and glibc.
#include "Toolib/port.h"

#include <errno.h>
#include <langinfo.h>
#include <sys/random.h>
#include <unistd.h>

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

}  // namespace port
}  // namespace vostrel
