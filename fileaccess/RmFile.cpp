// RmFile.cpp - whole-file reads and writes under flock, on plain descriptors.
//
// Progress lines go at level 6 through log module 84; failures through log
// module 2 as errors shown under module 84. Reads and writes loop until the
// whole size has moved (short transfers and EINTR are retried); a buffer
// that cannot grow to the file's size is a failure.
#include <sched.h>
#include <string.h>

#include "platform/syscalls.h"
#include "vostrel/lockedfile.h"
#include "vostrel/logmodule.h"

namespace vostrel {
namespace {

constexpr const char kSrc[] = "RmFile";
constexpr int kFailureWord = 0x35402;

// Arguments are evaluated only when log_module() returns a module, so they must not carry side
// effects the caller relies on.
#define LOCKED_TRACE(...)                                                                 \
  do {                                                                                    \
    if (ILogModule* log = log_module(QORMOD_LOCKEDFILE)) log->Log(LOG_TRACE, kSrc, __LINE__, __VA_ARGS__); \
  } while (0)
#define LOCKED_ERROR(...)                                                                 \
  do {                                                                                    \
    if (ILogModule* log = log_module(QORMOD_KERNELAPI)) log->Log(kFailureWord, kSrc, __LINE__, __VA_ARGS__); \
  } while (0)

// A handle is the descriptor plus one, which lets descriptor 0 travel as handle 1 and leaves null
// free to mean no file. Handle 4 gives descriptor 3.
int descriptor(LockedFileHandle handle) { return int(reinterpret_cast<intptr_t>(handle) - 1); }

// Monotonic, so setting the wall clock cannot stretch or cut a lock wait. Fractions are dropped,
// so differences are in whole-second steps.
long monotonic_seconds() {
  struct timespec now;
  if (sys_clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return long(now.tv_sec);
}

// Read and write, creating the file when missing; a file it creates gets
// 0666 through fchmod, so the process's file-creation mask stays untouched.
int open_read_write(char const* path) {
  // O_EXCL makes success proof that this call created the file, so the fchmod below never alters
  // the mode of an existing one.
  int fd = sys_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    sys_fchmod(fd, 0666);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return sys_open(path, O_RDWR | O_CLOEXEC);
}

// Writes at the current offset, so callers position the descriptor first. Empty contents succeed
// without a write. failText is formatted with the descriptor alone, shortText with bytes written,
// bytes wanted and descriptor, in that order.
bool write_whole(int fd, buff_of<char> const& contents, char const* failText, char const* shortText) {
  size_t n = contents.size();
  ssize_t put = n ? sys_write_full(fd, contents.str(), n) : 0;
  if (put < 0) {
    LOCKED_ERROR(failText, fd);
    return false;
  }
  if (size_t(put) < n) {
    LOCKED_ERROR(shortText, unsigned(put), unsigned(n), fd);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace vostrel

using namespace vostrel;

extern "C" {

VOSTREL_API LockedFileHandle RmOpenLockedFile(char const* path, unsigned int flags) {
  unsigned kind = flags & 0xFF;
  if (kind != kLockedRead && kind != kLockedReadWrite) return nullptr;
  // Limit in seconds; the two-second flag wins when both wait flags are set.
  long limit = (flags & kLockedWait2s) ? 2 : (flags & kLockedNoWait) ? 0 : 30;
  long start = monotonic_seconds();
  int trials = 0;
  int fd = kind == kLockedRead ? sys_open(path, O_RDONLY | O_CLOEXEC) : open_read_write(path);
  if (fd < 0) {
    LOCKED_ERROR("File cannot be opened: %s", path);
    // The all-ones value reports a failed open only; a lock that times out returns null whatever
    // the flags.
    return (flags & kLockedAllBitsOnOpenFail) ? reinterpret_cast<LockedFileHandle>(~uintptr_t(0)) : nullptr;
  }
  LOCKED_TRACE("RmOpenLockedFile fd retrieved from open: %d", fd);
  // Readers share the lock and writers exclude everyone. LOCK_NB keeps flock from blocking, so the
  // loop can enforce the limit.
  int op = (kind == kLockedRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (;;) {
    if (sys_flock(fd, op) == 0) {
      if (trials >= 1)
        LOCKED_TRACE("Locked after %d trials, %d secs: %s", trials, int(monotonic_seconds() - start), path);
      return reinterpret_cast<LockedFileHandle>(intptr_t(fd) + 1);
    }
    // Logged on the first failed attempt only, or the polling loop would flood the log.
    if (trials == 0) LOCKED_ERROR("File cannot be '%d' locked: %s", kind == kLockedRead ? 1 : 2, path);
    sched_yield();
    ++trials;
    // Tested after an attempt, so a limit of 0 still gets one try. Whole seconds can shorten the
    // wait: with limit 2, a start at 10.9 counts as 10 and the loop may give up from 12.0.
    if (monotonic_seconds() - start >= limit) {
      LOCKED_ERROR("File cannot be locked after %d trials, %d secs: %s", trials, int(limit), path);
      sys_close(fd);
      return nullptr;
    }
  }
}

VOSTREL_API bool RmCloseLockedFile(LockedFileHandle handle) {
  int fd = descriptor(handle);
  // Unlocking explicitly matters if the descriptor was duplicated or inherited by a child: the
  // copies share one flock, which closing this one alone would leave held.
  sys_flock(fd, LOCK_UN);
  if (sys_close(fd) != 0) {
    LOCKED_ERROR("Locked file desc cannot be closed: %d", fd);
    return false;
  }
  return true;
}

VOSTREL_API bool RmReadFullLockedFile(LockedFileHandle handle, buff_of<char>& buffer) {
  if (!handle) {
    LOCKED_ERROR("Wrong lockhandle to read");
    return false;
  }
  int fd = descriptor(handle);
  off_t size = sys_lseek(fd, 0, SEEK_END);
  if (size < 0) {
    LOCKED_ERROR("Cannot get size of locked file desc: %d", fd);
    return false;
  }
  if (sys_lseek(fd, 0, SEEK_SET) != 0) {
    LOCKED_ERROR("Cannot move to begin(r) of locked file desc: %d", fd);
    return false;
  }
  // An empty file is a success and leaves the buffer untouched.
  if (size == 0) return true;
  // The size is compared as 64 bits before narrowing to size_t; one at or above the capacity limit
  // takes the same failure path as a failed reservation.
  char* p = uint64_t(size) < buff_of<char>::kMaxCapacity ? buffer.reserve_add(size_t(size)) : nullptr;
  if (!p) {
    LOCKED_ERROR("Locked file desc cannot be read: %d", fd);
    return false;
  }
  ssize_t got = sys_read_full(fd, p, size_t(size));
  if (got < 0) {
    LOCKED_ERROR("Locked file desc cannot be read: %d", fd);
    p[0] = 0;
    return false;
  }
  if (got < size) {
    LOCKED_ERROR("Not enough (%u < %u) bytes read from locked file desc: %d", unsigned(got), unsigned(size), fd);
    p[0] = 0;
    return false;
  }
  // Reached only after a full read, so a failed one never reports partial bytes to the buffer.
  buffer.added(size_t(size));
  return true;
}

VOSTREL_API bool RmWriteFullLockedFile(LockedFileHandle handle, buff_of<char> const& contents) {
  if (!handle) {
    LOCKED_ERROR("Wrong lockhandle to write");
    return false;
  }
  int fd = descriptor(handle);
  // ftruncate does not move the offset. After a 100-byte read, writing without this rewind would
  // start at 100 and leave a gap of zeros in front.
  if (sys_lseek(fd, 0, SEEK_SET) != 0) {
    LOCKED_ERROR("Cannot move to begin(w) of locked file desc: %d", fd);
    return false;
  }
  // From here the old contents are gone; a failed write leaves the file empty or partial.
  if (sys_ftruncate(fd, 0) != 0) {
    LOCKED_ERROR("Cannot truncate locked file desc: %d", fd);
    return false;
  }
  return write_whole(fd, contents, "Locked file desc cannot be written: %d",
                     "Not enough (%u < %u) bytes written to locked file desc: %d");
}

VOSTREL_API bool RmAppendLockedFile(LockedFileHandle handle, buff_of<char> const& contents) {
  if (!handle) {
    LOCKED_ERROR("Wrong lockhandle to append");
    return false;
  }
  int fd = descriptor(handle);
  // The descriptor is not opened with O_APPEND, so the end is found once here, and the exclusive
  // lock keeps cooperating writers from moving it before the write.
  if (sys_lseek(fd, 0, SEEK_END) < 0) {
    LOCKED_ERROR("Cannot move to end of locked file desc: %d", fd);
    return false;
  }
  return write_whole(fd, contents, "Locked file desc cannot be appended: %d",
                     "Not enough (%u < %u) bytes appended to locked file desc: %d");
}

}  // extern "C"
