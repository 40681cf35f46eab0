// syscall_kinds.h - the kinds of system call that pass through the seam.
//
// One list names every call once; the table, the `sys_` wrappers and the
// numbers that tests arm faults with are all made from it.
//   X(name, result type, (parameters), (arguments))
// VOSTREL_SYSCALLS_SIZED holds the transfers whose parameter `count` a test
// may lower (a short read or write); VOSTREL_SYSCALLS_CUSTOM the calls whose
// wrappers are written out by hand.
#pragma once

// Lists the system calls as macros that other code expands with its own X: here into the numbers
// of Call, in syscalls.h into the slots of Table and most of the sys_ wrappers, and in
// syscalls.cpp into the first part of kSystem. The order of entries is therefore both the call's
// number and its place in the table. An entry in this first list needs nothing more, provided that
// a global function of that name exists and that it reports failure as failure_result does: null
// for a pointer, 0 for an unsigned type, otherwise -1.
#define VOSTREL_SYSCALLS(X)                                                                     \
  X(close, int, (int fd), (fd))                                                                 \
  X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                     \
  X(fsync, int, (int fd), (fd))                                                                 \
  X(ftruncate, int, (int fd, off_t length), (fd, length))                                       \
  X(fstat, int, (int fd, struct stat* st), (fd, st))                                            \
  X(stat, int, (const char* path, struct stat* st), (path, st))                                 \
  X(lstat, int, (const char* path, struct stat* st), (path, st))                                \
  X(fstatat, int, (int dirfd, const char* path, struct stat* st, int flags),                    \
    (dirfd, path, st, flags))                                                                   \
  X(fchmod, int, (int fd, mode_t mode), (fd, mode))                                             \
  X(chmod, int, (const char* path, mode_t mode), (path, mode))                                  \
  X(fchmodat, int, (int dirfd, const char* path, mode_t mode, int flags),                       \
    (dirfd, path, mode, flags))                                                                 \
  X(fchown, int, (int fd, uid_t owner, gid_t group), (fd, owner, group))                        \
  X(futimens, int, (int fd, const struct timespec* times), (fd, times))                         \
  X(utimensat, int, (int dirfd, const char* path, const struct timespec* times, int flags),     \
    (dirfd, path, times, flags))                                                                \
  X(access, int, (const char* path, int mode), (path, mode))                                    \
  X(flock, int, (int fd, int operation), (fd, operation))                                       \
  X(link, int, (const char* from, const char* to), (from, to))                                  \
  X(symlink, int, (const char* target, const char* path), (target, path))                       \
  X(readlink, ssize_t, (const char* path, char* buffer, size_t size), (path, buffer, size))     \
  X(realpath, char*, (const char* path, char* resolved), (path, resolved))                      \
  X(rename, int, (const char* from, const char* to), (from, to))                                \
  X(renameat, int, (int fromdir, const char* from, int todir, const char* to),                  \
    (fromdir, from, todir, to))                                                                 \
  X(unlink, int, (const char* path), (path))                                                    \
  X(unlinkat, int, (int dirfd, const char* path, int flags), (dirfd, path, flags))              \
  X(mkdir, int, (const char* path, mode_t mode), (path, mode))                                  \
  X(mkdirat, int, (int dirfd, const char* path, mode_t mode), (dirfd, path, mode))              \
  X(rmdir, int, (const char* path), (path))                                                     \
  X(mkstemp, int, (char* pattern), (pattern))                                                   \
  X(mkdtemp, char*, (char* pattern), (pattern))                                                 \
  X(getcwd, char*, (char* buffer, size_t size), (buffer, size))                                 \
  X(chdir, int, (const char* path), (path))                                                     \
  X(fchdir, int, (int fd), (fd))                                                                \
  X(statvfs, int, (const char* path, struct statvfs* st), (path, st))                           \
  X(fstatvfs, int, (int fd, struct statvfs* st), (fd, st))                                      \
  X(dup, int, (int fd), (fd))                                                                   \
  X(pipe, int, (int* fds), (fds))                                                               \
  X(opendir, DIR*, (const char* path), (path))                                                  \
  X(fdopendir, DIR*, (int fd), (fd))                                                            \
  X(readdir, struct dirent*, (DIR * dir), (dir))                                                \
  X(closedir, int, (DIR * dir), (dir))                                                          \
  X(fopen, FILE*, (const char* path, const char* mode), (path, mode))                           \
  X(fdopen, FILE*, (int fd, const char* mode), (fd, mode))                                      \
  X(fclose, int, (FILE * stream), (stream))                                                     \
  X(fflush, int, (FILE * stream), (stream))                                                     \
  X(fseeko, int, (FILE * stream, off_t offset, int whence), (stream, offset, whence))           \
  X(ftello, off_t, (FILE * stream), (stream))                                                   \
  X(dlopen, void*, (const char* path, int flags), (path, flags))                                \
  X(dlclose, int, (void* module), (module))                                                     \
  X(dlsym, void*, (void* module, const char* name), (module, name))                             \
  X(fork, pid_t, (), ())                                                                        \
  X(waitpid, pid_t, (pid_t pid, int* status, int options), (pid, status, options))              \
  X(kill, int, (pid_t pid, int signal), (pid, signal))                                          \
  X(getpid, pid_t, (), ())                                                                      \
  X(clock_gettime, int, (clockid_t clock, struct timespec* now), (clock, now))                  \
  X(time, time_t, (time_t * now), (now))                                                        \
  X(localtime_r, struct tm*, (const time_t* t, struct tm* out), (t, out))                       \
  X(gmtime_r, struct tm*, (const time_t* t, struct tm* out), (t, out))                          \
  X(mktime, time_t, (struct tm * fields), (fields))                                             \
  X(timegm, time_t, (struct tm * fields), (fields))                                            \
  X(nanosleep, int, (const struct timespec* request, struct timespec* remain), (request, remain))

// The byte count must be named exactly `count`, because the generated wrapper passes &count to
// fault_check and then calls through the table with the same variable. With a limit of 10 bytes, a
// read of 100 reaches the system as a read of 10, so the caller sees a genuine short result. A
// count already below the limit is unchanged. Unlike the first list, this one is not expanded in
// kSystem: a new entry also needs its function's address written there by hand, at the same
// position, since two of these functions come from port.
#define VOSTREL_SYSCALLS_SIZED(X)                                                               \
  X(read, ssize_t, (int fd, void* buffer, size_t count), (fd, buffer, count))                   \
  X(write, ssize_t, (int fd, const void* buffer, size_t count), (fd, buffer, count))            \
  X(pread, ssize_t, (int fd, void* buffer, size_t count, off_t offset),                         \
    (fd, buffer, count, offset))                                                                \
  X(pwrite, ssize_t, (int fd, const void* buffer, size_t count, off_t offset),                  \
    (fd, buffer, count, offset))                                                                \
  X(copy_file_range, ssize_t,                                                                   \
    (int in, off_t* inOffset, int out, off_t* outOffset, size_t count),                         \
    (in, inOffset, out, outOffset, count))                                                      \
  X(random_bytes, ssize_t, (void* buffer, size_t count), (buffer, count))

// The argument lists are empty because no generated wrapper uses them; the enum needs the name and
// the table slot the type and parameters. The generic wrapper does not fit most of these: open,
// openat and fcntl are variadic, fread and fwrite count items, dladdr fails with 0, and getpwuid_r
// returns its error number. For fread with items of 8 bytes, a limit of 20 bytes gives 20 / 8 = 2
// whole items. A new entry needs a wrapper in syscalls.h and an address in kSystem, in matching
// order.
#define VOSTREL_SYSCALLS_CUSTOM(X)                                                              \
  X(open, int, (const char* path, int flags, ...), ())                                          \
  X(openat, int, (int dirfd, const char* path, int flags, ...), ())                             \
  X(fcntl, int, (int fd, int cmd, ...), ())                                                     \
  X(fread, size_t, (void* buffer, size_t size, size_t items, FILE* stream), ())                 \
  X(fwrite, size_t, (const void* buffer, size_t size, size_t items, FILE* stream), ())          \
  X(dladdr, int, (const void* address, Dl_info* info), ())                                      \
  X(getpwuid_r, int,                                                                            \
    (uid_t uid, struct passwd* entry, char* buffer, size_t size, struct passwd** result), ())     \
  X(file_status, int, (int dirfd, const char* path, int flags, port::FileStatus* status), ())

namespace vostrel {
namespace sys {

// The kinds, numbered in list order; tests arm faults by these numbers.
enum class Call : unsigned {
// Only the name is kept, so struct stat, DIR and the other parameter types need not be declared
// where this header is included; code that expands the types must include the system headers
// first. The enum is scoped, which keeps enumerators such as read, close and time from clashing
// with the functions of the same names.
#define VOSTREL_SYS_KIND(name, ret, params, args) name,
  // The three lists must be expanded in the same order as in Table, because vostrel_sys_replace
  // uses the number as an index into the table's slots. The first list holds 60 names, so close is
  // 0 and nanosleep 59; read follows as 60, open as 66, and kCount is 74. An entry inserted in the
  // first list moves every number after it, so tests should pass the enumerators and not literal
  // numbers.
  VOSTREL_SYSCALLS(VOSTREL_SYS_KIND)
  VOSTREL_SYSCALLS_SIZED(VOSTREL_SYS_KIND)
  VOSTREL_SYSCALLS_CUSTOM(VOSTREL_SYS_KIND)
#undef VOSTREL_SYS_KIND
  kCount
};

}  // namespace sys
}  // namespace vostrel
