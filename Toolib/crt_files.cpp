// crt_files.cpp - the C runtime's file calls with 16-bit names, descriptor sizes and _locking.
#include <errno.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "Toolib/file_names.h"
#include "Toolib/module_names.h"
#include "Toolib/port.h"
#include "platform/syscalls.h"
#include "platform/u8_files.h"
#include "vostrel/crt.h"
#include "vostrel/files.h"

using namespace vostrel;

namespace {

// Serves file calls with 16-bit names by converting each name to UTF-8 in a stack buffer and then
// making the system call or opening the file. Most of them pass through with_name, so a name that
// does not convert returns -1 before the file system is touched. The calls on open descriptors
// measure, resize, seek and lock without any name. The stream limit here is only a number that is
// stored and reported; the opening calls in this code do not consult it.
std::atomic<int> g_maxStdio{512};

// Runs `call` on the converted name, or returns -1 when it does not convert.
template <class F>
int with_name(const wchar_t* name, int bytes, F&& call) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, bytes)) return -1;
  return call(converted);
}

// Measures by seeking to the end and then back to the saved position, so a descriptor that cannot
// seek gives -1. The offset moves meanwhile, so nothing else may read or write through the
// descriptor during the call.
int64_t length_of(int descriptor) {
  off_t at = sys_lseek(descriptor, 0, SEEK_CUR);
  if (at < 0) return -1;
  off_t end = sys_lseek(descriptor, 0, SEEK_END);
  if (end < 0) return -1;
  if (sys_lseek(descriptor, at, SEEK_SET) < 0) return -1;
  return int64_t(end);
}

}  // namespace

FILE* nsWCrt_wfopen(wchar_t const* name, wchar_t const* mode) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, kNameBytes)) return nullptr;
  if (!mode) {
    errno = EINVAL;
    return nullptr;
  }
  char narrowMode[128];
  if (ConvertUtf16ToCp1252(mode, -1, narrowMode, int(sizeof narrowMode)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  return open_stream_u8(converted, narrowMode);
}

FILE* _wfsopen(wchar_t const* name, wchar_t const* mode, int) { return nsWCrt_wfopen(name, mode); }

int nsWCrt_wopen(wchar_t const* name, int flags, int permission) {
  return with_name(name, kNameBytes, [&](const char* n) { return open_descriptor_u8(n, flags, permission); });
}

int nsWCrt_waccess(wchar_t const* name, int mode) {
  return with_name(name, kNameBytes, [&](const char* n) {
    char mapped[kNameBytes];
    // Access is tested on the mapped name, not on the one passed in; a failed mapping returns -1
    // without asking the system.
    if (!MapLibraryFileName(n, mapped, false)) return -1;
    return sys_access(mapped, mode);
  });
}

int nsWCrt_wchmod(wchar_t const* name, int mode) {
  return with_name(name, kNameBytes, [&](const char* n) { return sys_chmod(n, mode_t(mode)); });
}

int _wremove(wchar_t const* name) {
  return with_name(name, kNameBytes, [&](const char* n) {
    // remove(3): a folder goes with rmdir, anything else with unlink.
    if (sys_unlink(n) == 0) return 0;
    // These are the codes unlink gives for a folder. Any other error returns at once, which keeps
    // errno from the unlink for the caller.
    if (errno != EISDIR && errno != EPERM) return -1;
    return sys_rmdir(n);
  });
}

int nsWCrt_wunlink(wchar_t const* name) {
  return with_name(name, kNameBytes, [&](const char* n) { return sys_unlink(n); });
}

int _wrename(wchar_t const* from, wchar_t const* to) {
  // Both names must exist at the same time, and with_name has room for one, so the target is
  // converted first into its own buffer.
  char target[kNameBytes];
  if (!utf8_name(to, target, kNameBytes)) return -1;
  return with_name(from, kNameBytes, [&](const char* n) { return sys_rename(n, target); });
}

int nsWCrt_wmkdir(wchar_t const* name) {
  // The mode 0777 is narrowed by the process's umask.
  return with_name(name, kNameBytes - 1, [&](const char* n) { return sys_mkdir(n, 0777); });
}

int nsWCrt_wrmdir(wchar_t const* name) {
  return with_name(name, kNameBytes, [&](const char* n) { return sys_rmdir(n); });
}

int nsWCrt_wchdir(wchar_t const* name) {
  return with_name(name, kNameBytes - 1, [&](const char* n) { return sys_chdir(n); });
}

wchar_t* nsWCrt_wgetcwd(wchar_t* buffer, int size) {
  char cwd[kNameBytes - 1];
  // A null buffer is refused; no buffer is allocated on the caller's behalf.
  if (!buffer || size < 1) {
    errno = EINVAL;
    return nullptr;
  }
  if (!sys_getcwd(cwd, sizeof cwd)) return nullptr;
  ConvertUtf8ToUtf16(cwd, -1, buffer, size, 1);
  return buffer;
}

// Only the low 32 bits count, even where long is wider: 0x80000000 turns negative and is refused
// with EINVAL.
int nsWCrt_chsize(int descriptor, long length) { return nsWCrt_chsize_s(descriptor, int32_t(length)); }

int nsWCrt_chsize_s(int descriptor, int64_t length) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return sys_retry([&] { return sys_ftruncate(descriptor, off_t(length)); });
}

long nsWCrt_filelength(int descriptor) {
  int64_t n = length_of(descriptor);
  // The length is cut to 32 bits and sign-extended: a file of 3221225472 bytes reports
  // -1073741824. _filelengthi64 gives the full value.
  return n < 0 ? -1 : long(int32_t(uint32_t(uint64_t(n))));
}

int64_t _filelengthi64(int descriptor) { return length_of(descriptor); }

int64_t _lseeki64(int descriptor, int64_t offset, int origin) {
  return int64_t(sys_lseek(descriptor, off_t(offset), origin));
}

int nsWCrt_clearerr_s(FILE* stream) {
  if (!stream) return EINVAL;
  clearerr(stream);
  return 0;
}

int _getmaxstdio(void) { return g_maxStdio.load(std::memory_order_relaxed); }

// The exchange returns the previous limit in one atomic step, and any value is accepted.
int _setmaxstdio(int limit) { return g_maxStdio.exchange(limit, std::memory_order_relaxed); }

int _locking(int descriptor, int mode, long count) {
  if (count < 0 || mode < _LK_UNLCK || mode > _LK_NBRLCK) {
    errno = EINVAL;
    return -1;
  }
  if (mode == _LK_UNLCK) return port::record_lock(descriptor, F_UNLCK, off_t(count));
  // The C runtime's locks are exclusive whatever the mode; a descriptor open
  // for reading only can hold a shared one.
  const bool blocking = mode == _LK_LOCK || mode == _LK_RLCK;
  // A blocking mode makes up to ten attempts with a one-second sleep between them, so it gives up
  // after about nine seconds. The other modes stop after the first refusal.
  for (int attempt = 0;; ++attempt) {
    int rc = port::record_lock(descriptor, F_WRLCK, off_t(count));
    // A descriptor that is not open at all fails here with EBADF again, and the errno test below
    // then returns without waiting.
    if (rc != 0 && errno == EBADF) rc = port::record_lock(descriptor, F_RDLCK, off_t(count));
    if (rc == 0) return 0;
    if (errno != EACCES && errno != EAGAIN) return -1;
    if (!blocking || attempt == 9) break;
    const struct timespec second = {1, 0};
    sys_nanosleep(&second, nullptr);
  }
  // A lock held elsewhere may be reported as EAGAIN, so the caller is given one code for both.
  errno = EACCES;
  return -1;
}
