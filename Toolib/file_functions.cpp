// file_functions.cpp - Windows file handles, copying, moving, attributes, current
// folder and temporary file names over POSIX calls.
#include <errno.h>
#include <string.h>

#include <new>

#include "Toolib/file_names.h"
#include "Toolib/native_handle.h"
#include "platform/syscalls.h"
#include "vostrel/buff_of.h"
#include "vostrel/crt.h"
#include "vostrel/files.h"
#include "vostrel/memory.h"

using namespace vostrel;

namespace {

// Size of the heap buffer copy_descriptor falls back to. It also marks the end of the input there:
// a read that brings less than this is the last one.
constexpr size_t kCopyBuffer = 1048576;

// The tag is compared before the cast, so a handle of another kind gives null instead of a wrongly
// typed object. Callers turn null into EBADF.
CNativeFileHandle* file_object(HANDLE h) {
  CNativeBaseHandle* object = handle_object(h);
  return object && object->tag() == kTagFile ? static_cast<CNativeFileHandle*>(object) : nullptr;
}

// Takes over the descriptor: it ends up in the new object or is closed here, so callers have
// nothing to clean up on failure.
HANDLE new_file_handle(int descriptor) {
  CNativeFileHandle* file = new (std::nothrow) CNativeFileHandle(descriptor);
  if (!file) {
    sys_close(descriptor);
    errno = ENOMEM;
    return INVALID_HANDLE_VALUE;
  }
  return to_handle(file);
}

// O_CLOEXEC keeps the descriptor from passing to programs started with exec. `permission` matters
// only when the flags contain O_CREAT.
int open_name(const char* name, int flags, mode_t permission = 0644) {
  return sys_retry([&] { return sys_open(name, flags | O_CLOEXEC, permission); });
}

HANDLE create_file(const char* name, DWORD access, DWORD disposition) {
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // Two access modes are derived. `writing` serves the cases that create or empty a file and so
  // includes write access even if only GENERIC_READ was asked for; `existing` opens a file that is
  // already there and stays read-only unless GENERIC_WRITE is set.
  const int writing = read ? O_RDWR : O_WRONLY;
  const int existing = write ? O_RDWR : O_RDONLY;
  int fd;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the open fail with EEXIST when the name is already there.
      fd = open_name(name, O_CREAT | O_EXCL | writing);
      break;
    case CREATE_ALWAYS:
      fd = open_name(name, O_CREAT | O_TRUNC | writing);
      break;
    case OPEN_EXISTING:
      fd = open_name(name, existing);
      break;
    case OPEN_ALWAYS:
      // One atomic step decides whether the file is new; the name opened is
      // the name tested.
      fd = open_name(name, O_CREAT | O_EXCL | writing);
      // Only EEXIST leads to the second open; other errors, such as a missing folder, go straight
      // back to the caller. A file removed between the two opens makes the call fail with ENOENT.
      if (fd < 0 && errno == EEXIST) fd = open_name(name, existing);
      break;
    case TRUNCATE_EXISTING:
      // Without O_CREAT a missing file is an error here, in contrast to CREATE_ALWAYS.
      fd = open_name(name, O_TRUNC | writing);
      break;
    default:
      // Any other disposition opens an existing file for reading, whatever access was asked for.
      fd = open_name(name, O_RDONLY);
      break;
  }
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return new_file_handle(fd);
}

// Both numbers are needed, as inode numbers are unique only within one device. The test also sees
// through hard links and symbolic links, which comparing names would not.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies from `in` to `out`, inside the kernel where it can. False with errno
// on any read or write error.
// `size` is the source's size when opened (0: unknown, copy to the end).
bool copy_descriptor(int in, int out, uint64_t size) {
  bool kernel = true;
  uint64_t copied = 0;
  for (;;) {
    // The null offsets make the kernel use and advance the descriptors' own positions, so the
    // buffer loop below can go on where this one stopped. One call asks for at most 1 GiB, hence
    // the loop.
    ssize_t n = sys_copy_file_range(in, nullptr, out, nullptr, 1u << 30);
    if (n > 0) {
      copied += uint64_t(n);
      // With a known size, this saves the extra call that would only report the end.
      if (size != 0 && copied >= size) return true;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // These errors say that the kernel cannot copy between this pair of files, not that the data
    // is bad, so the copy moves on to plain reads and writes. Other errors end it.
    if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ETXTBSY) {
      kernel = false;
      break;
    }
    return false;
  }
  if (kernel) return true;
  char* buffer = static_cast<char*>(D_RmAlloc(kCopyBuffer));
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t got = sys_read_full(in, buffer, kCopyBuffer);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    // A write that stores fewer bytes than were read counts as a failure.
    if (sys_write_full(out, buffer, size_t(got)) != got) {
      ok = false;
      break;
    }
    if (size_t(got) < kCopyBuffer) break;
  }
  D_RmFree(buffer);
  return ok;
}

// The contents of `source` into `target`: created (with no permission bit
// the source lacks) or emptied. Refuses a target that is the source itself,
// before anything is written. 0, or -1 with errno.
int CopyFileContents(const char* source, const char* target, bool failIfExists) {
  // The source is opened before the target is touched, so a missing source neither creates nor
  // empties anything.
  int in = open_name(source, O_RDONLY);
  if (in < 0) return -1;
  struct stat from;
  if (sys_fstat(in, &from) != 0) {
    sys_close(in);
    return -1;
  }
  // A new target is made with no permission bit the source lacks; an
  // existing one is emptied only once it is known not to be the source.
  int out = failIfExists ? -1 : open_name(target, O_WRONLY);
  if (out < 0 && (failIfExists || errno == ENOENT)) {
    // The mask keeps read and write bits and drops execute bits: a source with mode 0755 asks for
    // 0644, which the process umask may reduce further.
    out = open_name(target, O_WRONLY | O_CREAT | O_EXCL, from.st_mode & 0666);
    // Made by another process between the two opens: use it as it is.
    if (out < 0 && errno == EEXIST && !failIfExists) out = open_name(target, O_WRONLY);
  }
  if (out < 0) {
    sys_close(in);
    return -1;
  }
  struct stat to;
  bool ok = sys_fstat(out, &to) == 0;
  if (ok && same_file(from, to)) {
    errno = EINVAL;
    ok = false;
  }
  // Emptying waits until same_file has answered; O_TRUNC in the open would already have destroyed
  // a source named twice.
  if (ok) ok = sys_retry([&] { return sys_ftruncate(out, 0); }) == 0;
  // Only a regular file has a size that can serve as the end mark. Anything else passes 0 and is
  // copied until the input ends.
  if (ok) ok = copy_descriptor(in, out, S_ISREG(from.st_mode) ? uint64_t(from.st_size) : 0);
  // Kept because the closes below may change errno.
  int saved = errno;
  sys_close(in);
  // Closing can report a write error that came late, so a failed close turns a good copy into a
  // failed one. An earlier error keeps its own errno.
  if (sys_close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok ? 0 : -1;
}

BOOL copy_file(const char* source, const char* target, BOOL failIfExists) {
  return CopyFileContents(source, target, failIfExists != FALSE) == 0 ? TRUE : FALSE;
}

BOOL move_file(const char* from, const char* to) {
  if (sys_rename(from, to) == 0) return TRUE;
  // rename cannot cross file systems and reports EXDEV; only then is the move done as copy and
  // delete. The source is removed after the copy has succeeded, so a failed copy leaves it in
  // place. If just the removal fails, both files remain and the result is FALSE.
  if (errno != EXDEV) return FALSE;
  if (CopyFileContents(from, to, false) != 0) return FALSE;
  return sys_unlink(from) == 0 ? TRUE : FALSE;
}

DWORD attributes_of(const char* name) {
  stat_r st;
  if (statU8(name, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  if ((st.st_mode & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if ((st.st_mode & 0xF000) == 0x4000) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // FILE_ATTRIBUTE_NORMAL stands alone: it is returned only when no other bit applies.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL set_attributes(const char* name, DWORD attributes) {
  struct stat st;
  if (sys_stat(name, &st) != 0) return FALSE;
  mode_t mode = st.st_mode & 07777;
  // The read-only attribute maps to the owner's write bit: setting it turns 0644 into 0444, and
  // clearing it turns 0444 into 0644. Other attribute bits are ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(0200)) : (mode | 0200);
  return sys_chmod(name, mode) == 0 ? TRUE : FALSE;
}

// Makes the file and leaves its name in `name` (kNameBytes). 1 or 0.
UINT temp_file_name(const char* folder, const char* prefix, char* name) {
  if (!folder || !prefix) {
    errno = EINVAL;
    return 0;
  }
  buff_of<char> pattern;
  const size_t n = strlen(folder);
  // Adds a slash only if the folder lacks one: "/tmp" and "/tmp/" with prefix "ab" both give
  // "/tmp/abXXXXXX".
  pattern.setf(n && folder[n - 1] == '/' ? "%s%sXXXXXX" : "%s/%sXXXXXX", folder, prefix);
  if (pattern.size() >= size_t(kNameBytes)) {
    errno = ENAMETOOLONG;
    return 0;
  }
  memcpy(name, pattern.str(), pattern.size() + 1);
  // mkstemp replaces the six X characters in place and creates the file in the same step, so the
  // name cannot be taken by someone else in between. The empty file stays behind after the close
  // to hold the name.
  int fd = sys_mkstemp(name);
  if (fd < 0) return 0;
  sys_close(fd);
  return 1;
}

// Converts the name and hands it to `call`; a name that cannot be converted gives FALSE with the
// errno of utf8_name. The text is in a local buffer, so `call` must not keep the pointer. `bytes`
// must not exceed kNameBytes.
template <class F>
BOOL with_name(const wchar_t* name, int bytes, F&& call) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, bytes)) return FALSE;
  return call(converted);
}

}  // namespace

HANDLE nsW32_CreateFileA(char const* name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                         HANDLE) {
  if (!name) {
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  return create_file(name, access, disposition);
}

HANDLE nsW32_CreateFileW(wchar_t const* name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                         HANDLE) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, kNameBytes)) return INVALID_HANDLE_VALUE;
  return create_file(converted, access, disposition);
}

BOOL nsW32_ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* done, void*) {
  CNativeFileHandle* file = file_object(h);
  // Zeroed before anything can fail, so the caller never sees an old count.
  if (done) *done = 0;
  if (!file) {
    errno = EBADF;
    return FALSE;
  }
  ssize_t n = sys_retry([&] { return sys_read(file->m_descriptor, buffer, count); });
  if (n < 0) return FALSE;
  // The end of the file is a success with a count of 0, and a pipe may deliver less than was asked
  // for.
  if (done) *done = DWORD(n);
  return TRUE;
}

BOOL nsW32_WriteFile(HANDLE h, void const* buffer, DWORD count, DWORD* done, void*) {
  CNativeFileHandle* file = file_object(h);
  if (done) *done = 0;
  if (!file) {
    errno = EBADF;
    return FALSE;
  }
  ssize_t n = sys_retry([&] { return sys_write(file->m_descriptor, buffer, count); });
  if (n < 0) return FALSE;
  // The count may be below the request, since the write is not repeated for the rest; callers have
  // to compare it.
  if (done) *done = DWORD(n);
  return TRUE;
}

DWORD nsW32_SetFilePointer(HANDLE h, LONG low, LONG* high, DWORD method) {
  CNativeFileHandle* file = file_object(h);
  if (!file || method > FILE_END) {
    errno = file ? EINVAL : EBADF;
    return INVALID_SET_FILE_POINTER;
  }
  // With `high` the two halves form one signed 64-bit offset, so high 1 and low 0 mean 4294967296.
  // The cast of `low` to uint32_t stops its sign from overwriting the upper half. Without `high`,
  // `low` is itself signed, and -1 moves one byte back.
  int64_t offset = high ? int64_t((uint64_t(uint32_t(*high)) << 32) | uint32_t(low)) : int64_t(low);
  // FILE_BEGIN, FILE_CURRENT and FILE_END have the values 0, 1 and 2 of SEEK_SET, SEEK_CUR and
  // SEEK_END, so the method passes through once its range is checked.
  off_t at = sys_lseek(file->m_descriptor, off_t(offset), int(method));
  if (at < 0) return INVALID_SET_FILE_POINTER;
  if (high) *high = LONG(uint64_t(at) >> 32);
  return DWORD(uint64_t(at));
}

DWORD nsW32_GetFileSize(HANDLE h, DWORD* high) {
  CNativeFileHandle* file = file_object(h);
  if (!file) {
    errno = EBADF;
    return INVALID_FILE_SIZE;
  }
  int64_t size = _filelengthi64(file->m_descriptor);
  if (size < 0) return INVALID_FILE_SIZE;
  if (high) *high = DWORD(uint64_t(size) >> 32);
  return DWORD(uint64_t(size));
}

BOOL nsW32_CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!readEnd || !writeEnd) {
    errno = EINVAL;
    return FALSE;
  }
  int fds[2];
  if (sys_pipe(fds) != 0) return FALSE;
  CNativeFileHandle* r = new (std::nothrow) CNativeFileHandle(fds[0]);
  CNativeFileHandle* w = new (std::nothrow) CNativeFileHandle(fds[1]);
  // Deleting null does nothing, so one branch covers the failure of either object. The caller's
  // two handles are written only when both exist.
  if (!r || !w) {
    delete r;
    delete w;
    sys_close(fds[0]);
    sys_close(fds[1]);
    errno = ENOMEM;
    return FALSE;
  }
  *readEnd = to_handle(r);
  *writeEnd = to_handle(w);
  return TRUE;
}

BOOL nsW32_FlushFileBuffers(HANDLE h) { return file_object(h) ? TRUE : FALSE; }

int nsWCrt__open_osfhandle(HANDLE h, int) {
  CNativeFileHandle* file = file_object(h);
  if (!file) {
    errno = EBADF;
    return -1;
  }
  // This is the handle's own descriptor, not a duplicate, so both share one file position and
  // closing it also takes it from the handle.
  return file->m_descriptor;
}

HANDLE nsW32_GetStdHandle(DWORD) { return nullptr; }

BOOL nsW32_CopyFileA(char const* source, char const* target, BOOL failIfExists) {
  if (!source || !target) {
    errno = EINVAL;
    return FALSE;
  }
  return copy_file(source, target, failIfExists);
}

BOOL nsW32_CopyFileW(wchar_t const* source, wchar_t const* target, BOOL failIfExists) {
  char to[kNameBytes];
  if (!utf8_name(target, to, kNameBytes)) return FALSE;
  // `to` is converted first and stays alive in this frame while the lambda uses it.
  return with_name(source, kNameBytes, [&](const char* from) { return copy_file(from, to, failIfExists); });
}

BOOL nsW32_MoveFileA(char const* from, char const* to) {
  if (!from || !to) {
    errno = EINVAL;
    return FALSE;
  }
  return move_file(from, to);
}

BOOL nsW32_MoveFileW(wchar_t const* from, wchar_t const* to) {
  char target[kNameBytes];
  if (!utf8_name(to, target, kNameBytes)) return FALSE;
  return with_name(from, kNameBytes, [&](const char* source) { return move_file(source, target); });
}

BOOL nsW32_DeleteFileA(char const* name) {
  if (!name) {
    errno = EINVAL;
    return FALSE;
  }
  return sys_unlink(name) == 0 ? TRUE : FALSE;
}

BOOL nsW32_DeleteFileW(wchar_t const* name) {
  return with_name(name, kNameBytes, [](const char* n) { return sys_unlink(n) == 0 ? TRUE : FALSE; });
}

BOOL nsW32_RemoveDirectoryW(wchar_t const* name) {
  return with_name(name, kNameBytes, [](const char* n) { return sys_rmdir(n) == 0 ? TRUE : FALSE; });
}

BOOL CreateDirectoryW(wchar_t const* name, LPSECURITY_ATTRIBUTES) {
  // The mode 0777 is reduced by the process umask.
  return with_name(name, kNameBytes - 1, [](const char* n) { return sys_mkdir(n, 0777) == 0 ? TRUE : FALSE; });
}

DWORD nsW32_GetCurrentDirectoryA(DWORD size, char* buffer) {
  char cwd[kNameBytes];
  if (!sys_getcwd(cwd, sizeof cwd)) return 0;
  const size_t n = strlen(cwd);
  // The result has two meanings: the length without terminator when the text was copied, or the
  // room needed with it. For "/tmp" that is 4 with a size of 5 or more, and 5 with a smaller size
  // or a null buffer. 0 means an error.
  if (n + 1 > size || !buffer) return DWORD(n + 1);
  memcpy(buffer, cwd, n + 1);
  return DWORD(n);
}

DWORD nsW32_GetCurrentDirectoryW(DWORD size, wchar_t* buffer) {
  char cwd[kNameBytes - 1];
  if (!sys_getcwd(cwd, sizeof cwd)) return 0;
  wchar_t units[kNameBytes];
  if (ConvertUtf8ToUtf16(cwd, -1, units, kNameBytes, 1) != 0) {
    errno = ENAMETOOLONG;
    return 0;
  }
  // Lengths here count wchar_t units rather than bytes, which is why the copy multiplies by the
  // unit size.
  const size_t n = nsWCrt_wcslen(units);
  if (n + 1 > size || !buffer) return DWORD(n + 1);
  memcpy(buffer, units, (n + 1) * sizeof(wchar_t));
  return DWORD(n);
}

BOOL nsW32_SetCurrentDirectoryA(char const* name) {
  if (!name) {
    errno = EINVAL;
    return FALSE;
  }
  return sys_chdir(name) == 0 ? TRUE : FALSE;
}

BOOL nsW32_SetCurrentDirectoryW(wchar_t const* name) {
  return with_name(name, kNameBytes - 1, [](const char* n) { return sys_chdir(n) == 0 ? TRUE : FALSE; });
}

DWORD nsW32_GetFileAttributesA(char const* name) {
  if (!name) {
    errno = EINVAL;
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes_of(name);
}

DWORD nsW32_GetFileAttributesW(wchar_t const* name) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, kNameBytes)) return INVALID_FILE_ATTRIBUTES;
  return attributes_of(converted);
}

BOOL GetFileAttributesExW(wchar_t const* name, GET_FILEEX_INFO_LEVELS, void* data) {
  char converted[kNameBytes];
  if (!data || !utf8_name(name, converted, kNameBytes)) return FALSE;
  WIN32_FILE_ATTRIBUTE_DATA* record = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(data);
  stat_r st;
  if (statU8(converted, &st) != 0) {
    // A failed status lookup is marked in the record as well as in the result; the other fields
    // keep their old contents.
    record->dwFileAttributes = INVALID_FILE_ATTRIBUTES;
    return FALSE;
  }
  // Fields that are not set below read as zero.
  memset(record, 0, sizeof *record);
  DWORD attributes = 0;
  if ((st.st_mode & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if ((st.st_mode & 0xF000) == 0x4000) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  record->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  record->nFileSizeHigh = DWORD(st.st_size >> 32);
  record->nFileSizeLow = DWORD(st.st_size);
  return TRUE;
}

BOOL nsW32_SetFileAttributesA(char const* name, DWORD attributes) {
  if (!name) {
    errno = EINVAL;
    return FALSE;
  }
  return set_attributes(name, attributes);
}

BOOL nsW32_SetFileAttributesW(wchar_t const* name, DWORD attributes) {
  return with_name(name, kNameBytes, [&](const char* n) { return set_attributes(n, attributes); });
}

UINT nsW32_GetTempFileNameA(char const* folder, char const* prefix, UINT, char* output) {
  char name[kNameBytes];
  if (!output) {
    errno = EINVAL;
    return 0;
  }
  if (!temp_file_name(folder, prefix, name)) return 0;
  // No size is passed in, so the caller's buffer must have room for up to kNameBytes bytes. It is
  // left untouched on failure.
  memcpy(output, name, strlen(name) + 1);
  return 1;
}

UINT nsW32_GetTempFileNameW(wchar_t const* folder, wchar_t const* prefix, UINT, wchar_t* output) {
  char f[kNameBytes];
  char p[kNameBytes - 1];
  if (!output || !utf8_name(folder, f, kNameBytes) || !utf8_name(prefix, p, kNameBytes - 1)) return 0;
  char name[kNameBytes];
  if (!temp_file_name(f, p, name)) return 0;
  return ConvertUtf8ToUtf16(name, -1, output, kNameBytes, 1) == 0 ? 1 : 0;
}
