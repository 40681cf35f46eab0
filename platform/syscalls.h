// syscalls.h - the one seam through which the library reaches the system.
//
// Every call the library makes on files, folders, processes, modules, random
// bytes and time goes through a `sys_` function of this header, never to the
// C library directly. Each reaches its system call through one table of
// function pointers, constant-initialised, so the seam works at load time.
//
// In builds with VOSTREL_TEST_HOOKS (every build that builds the tests) a test
// can, through syscall_faults.h:
//   - make the N-th next call of a kind fail with a chosen errno (EIO,
//     ENOSPC, EINTR, ...), once or several times in a row;
//   - make the N-th next read or write transfer at most a given number of
//     bytes (a short read or write);
//   - put its own function in a slot of the table.
// While no fault is armed, a call costs one relaxed load beyond the call
// itself; without VOSTREL_TEST_HOOKS, nothing.
//
// A call that the seam fails sets errno and returns what the system call
// returns on failure: -1, a null pointer, or 0 items for fread and fwrite.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "Toolib/port.h"
#include "platform/syscall_kinds.h"

namespace vostrel {
namespace sys {

// The table: one pointer per call kind, in the order of syscall_kinds.h.
struct Table {
#define VOSTREL_SYS_SLOT(name, ret, params, args) ret(*name) params;
  VOSTREL_SYSCALLS(VOSTREL_SYS_SLOT)
  VOSTREL_SYSCALLS_SIZED(VOSTREL_SYS_SLOT)
  VOSTREL_SYSCALLS_CUSTOM(VOSTREL_SYS_SLOT)
#undef VOSTREL_SYS_SLOT
};

#ifdef VOSTREL_TEST_HOOKS
extern Table g_table;
// Non-zero while any fault is armed.
extern std::atomic<int> g_armed;

// What the next call of `call` does: 0 run it (with *length possibly
// lowered, for a short transfer), -1 fail it (errno set). Called only while
// g_armed is set.
int fault_check(Call call, size_t* length);
#else
extern const Table g_table;
#endif

template <class R>
constexpr R failure_result() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_unsigned_v<R>) {
    return 0;
  } else {
    return R(-1);
  }
}

}  // namespace sys

#ifdef VOSTREL_TEST_HOOKS
#define VOSTREL_SYS_FAULT(call, length, ret)                                             \
  if (__builtin_expect(sys::g_armed.load(std::memory_order_relaxed) != 0, 0) &&           \
      sys::fault_check(sys::Call::call, length) != 0)                                    \
    return sys::failure_result<ret>();
#else
#define VOSTREL_SYS_FAULT(call, length, ret)
#endif

#define VOSTREL_SYS_WRAP(name, ret, params, args) \
  inline ret sys_##name params {                  \
    VOSTREL_SYS_FAULT(name, nullptr, ret)         \
    return sys::g_table.name args;                \
  }
VOSTREL_SYSCALLS(VOSTREL_SYS_WRAP)
#undef VOSTREL_SYS_WRAP

// Transfers whose byte count a test may cut: the last argument named in the
// list is the count.
#define VOSTREL_SYS_WRAP_SIZED(name, ret, params, args) \
  inline ret sys_##name params {                        \
    VOSTREL_SYS_FAULT(name, &count, ret)                \
    return sys::g_table.name args;                      \
  }
VOSTREL_SYSCALLS_SIZED(VOSTREL_SYS_WRAP_SIZED)
#undef VOSTREL_SYS_WRAP_SIZED

// fread and fwrite count in items; a short transfer moves the whole items
// that fit in the allowed bytes.
inline size_t sys_fread(void* buffer, size_t size, size_t items, FILE* stream) {
#ifdef VOSTREL_TEST_HOOKS
  if (__builtin_expect(sys::g_armed.load(std::memory_order_relaxed) != 0, 0) && size != 0) {
    size_t bytes = size * items;
    if (sys::fault_check(sys::Call::fread, &bytes) != 0) return 0;
    items = bytes / size < items ? bytes / size : items;
  }
#endif
  return sys::g_table.fread(buffer, size, items, stream);
}

inline size_t sys_fwrite(const void* buffer, size_t size, size_t items, FILE* stream) {
#ifdef VOSTREL_TEST_HOOKS
  if (__builtin_expect(sys::g_armed.load(std::memory_order_relaxed) != 0, 0) && size != 0) {
    size_t bytes = size * items;
    if (sys::fault_check(sys::Call::fwrite, &bytes) != 0) return 0;
    items = bytes / size < items ? bytes / size : items;
  }
#endif
  return sys::g_table.fwrite(buffer, size, items, stream);
}

// open, openat and fcntl take an optional third argument.
inline int sys_open(const char* path, int flags, mode_t mode = 0) {
  VOSTREL_SYS_FAULT(open, nullptr, int)
  return sys::g_table.open(path, flags, mode);
}
inline int sys_openat(int dirfd, const char* path, int flags, mode_t mode = 0) {
  VOSTREL_SYS_FAULT(openat, nullptr, int)
  return sys::g_table.openat(dirfd, path, flags, mode);
}
inline int sys_fcntl(int fd, int cmd, long arg = 0) {
  VOSTREL_SYS_FAULT(fcntl, nullptr, int)
  return sys::g_table.fcntl(fd, cmd, arg);
}
inline int sys_fcntl_lock(int fd, int cmd, struct flock* lock) {
  VOSTREL_SYS_FAULT(fcntl, nullptr, int)
  return sys::g_table.fcntl(fd, cmd, lock);
}

// dladdr fails with 0 and leaves errno alone.
inline int sys_dladdr(const void* address, Dl_info* info) {
#ifdef VOSTREL_TEST_HOOKS
  if (__builtin_expect(sys::g_armed.load(std::memory_order_relaxed) != 0, 0) &&
      sys::fault_check(sys::Call::dladdr, nullptr) != 0)
    return 0;
#endif
  return sys::g_table.dladdr(address, info);
}

// getpwuid_r returns its error number instead of setting errno.
inline int sys_getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                          struct passwd** result) {
#ifdef VOSTREL_TEST_HOOKS
  if (__builtin_expect(sys::g_armed.load(std::memory_order_relaxed) != 0, 0) &&
      sys::fault_check(sys::Call::getpwuid_r, nullptr) != 0) {
    *result = nullptr;
    return errno;
  }
#endif
  return sys::g_table.getpwuid_r(uid, entry, buffer, size, result);
}

// The status of `path` (relative to `dirfd`, AT_SYMLINK_NOFOLLOW in `flags`
// for the link itself) with its birth time, in one call.
inline int sys_file_status(int dirfd, const char* path, int flags, port::FileStatus* status) {
  VOSTREL_SYS_FAULT(file_status, nullptr, int)
  return sys::g_table.file_status(dirfd, path, flags, status);
}

// Retries a call that the system interrupted before it did anything.
template <class F>
auto sys_retry(F&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result != decltype(result)(-1) || errno != EINTR) return result;
  }
}

// Reads until `size` bytes are in or the end of the file; retries EINTR and
// short reads. Returns the bytes read, or -1 with errno on a read error.
ssize_t sys_read_full(int fd, void* buffer, size_t size);
// Writes all `size` bytes; retries EINTR and short writes. Returns `size`, or
// -1 with errno (a write that moves nothing without an error is ENOSPC).
ssize_t sys_write_full(int fd, const void* buffer, size_t size);

}  // namespace vostrel
