// u8_files.cpp - UTF-8 file-name entry points: classification, status records, opens.
#include "platform/u8_files.h"

#include <errno.h>
#include <string.h>

#include "Toolib/file_names.h"
#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/files.h"

namespace vostrel {

namespace {

// Serves callers that hold UTF-8 file names. Status queries pass the name on unchanged and copy
// the system's record field by field into the caller's; opens first turn the name into 16-bit
// units and go through the wide functions. A null argument is refused before any system call, with
// EINVAL except in is_file_or_dirU8, which just returns 0.
void fill(const port::FileStatus& st, stat_r* out) {
  out->st_size = st.size;
  out->st_atime_r = st.atime;
  out->st_mtime_r = st.mtime;
  out->st_ctime_r = st.ctime;
  out->st_birthtime_r = st.btime;
  // File type and permission bits together fill 16 bits (0170000 and 07777), so the narrowing
  // keeps both.
  out->st_mode = uint16_t(st.mode);
}

int status_of(const char* path, stat_r* out, int flags) {
  port::FileStatus st;
  if (sys_file_status(AT_FDCWD, path, flags, &st) != 0) return -1;
  fill(st, out);
  return 0;
}

// The 16-bit form of a UTF-8 name, as the wide functions take it. Refuses a
// name that would not come back to the same bytes: the system would be asked
// for another file than the caller named.
class WideName {
 public:
  explicit WideName(const char* name) {
    if (ConvertUtf8ToUtf16(name, -1, m_units, kNameBytes, 1) != 0) {
      errno = ENAMETOOLONG;
      return;
    }
    char back[kNameBytes];
    if (ConvertUtf16ToUtf8(m_units, -1, back, kNameBytes, 1) != 0 || strcmp(back, name) != 0) {
      errno = EILSEQ;
      return;
    }
    m_ok = true;
  }
  bool ok() const { return m_ok; }
  const wchar_t* units() const { return m_units; }

 private:
  // One unit per byte is enough: UTF-8 never needs fewer bytes than UTF-16 needs units. The
  // contents count only once ok() is true.
  wchar_t m_units[kNameBytes];
  bool m_ok = false;
};

}  // namespace

FILE* open_stream_u8(const char* name, const char* mode) { return sys_fopen(name, mode); }

int open_descriptor_u8(const char* name, int flags, int permission) {
  return sys_retry([&] { return sys_open(name, flags, mode_t(permission)); });
}

}  // namespace vostrel

using namespace vostrel;

int statU8(char const* path, stat_r* out) {
  if (!path || !out) {
    errno = EINVAL;
    return -1;
  }
  return status_of(path, out, 0);
}

int lstatU8(char const* path, stat_r* out) {
  if (!path || !out) {
    errno = EINVAL;
    return -1;
  }
  return status_of(path, out, AT_SYMLINK_NOFOLLOW);
}

int is_file_or_dirU8(char const* path) {
  if (!path) return 0;
  struct stat st;
  if (sys_stat(path, &st) != 0) return 0;
  // stat follows links, so a link to a folder gives 2 and a dangling link has already given 0;
  // devices and pipes count as 1.
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

FILE* fopenU8(char const* path, char const* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  WideName name(path);
  if (!name.ok()) return nullptr;
  wchar_t wideMode[128];
  if (ConvertUtf8ToUtf16(mode, -1, wideMode, 128, 1) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  return nsWCrt_wfopen(name.units(), wideMode);
}

int _openU8(char const* path, int flags, int permission) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  WideName name(path);
  if (!name.ok()) return -1;
  // A permission of 0 becomes 0400, so a file created without a stated permission is readable by
  // its owner.
  return nsWCrt_wopen(name.units(), flags, permission == 0 ? 0400 : permission);
}
