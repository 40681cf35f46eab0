// path_text.cpp - GetFullPathName, _fullpath, _splitpath and _makepath.
#include <errno.h>
#include <string.h>

#include "Toolib/file_names.h"
#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/paths.h"
#include "vostrel/strings_r.h"
#include "vostrel/wcs.h"

using namespace vostrel;

namespace {

// The absolute form of `path` into `out` (kNameBytes). False for an empty
// path, a failing getcwd or a result that does not fit.
bool absolute_form(const char* path, char* out) {
  if (!path || !*path) {
    errno = EINVAL;
    return false;
  }
  // A leading '~' counts as absolute and is not expanded; "." and ".." stay in the text in either
  // case.
  if (path[0] == '/' || path[0] == '~') {
    if (strlen(path) >= size_t(kNameBytes)) {
      errno = ENAMETOOLONG;
      return false;
    }
    strcpy(out, path);
    return true;
  }
  char cwd[kNameBytes - 1];
  if (!sys_getcwd(cwd, sizeof cwd)) return false;
  const size_t c = strlen(cwd), p = strlen(path);
  // The root folder already ends in '/': "/" and "a" give "/a", not "//a".
  const bool slash = !(c && cwd[c - 1] == '/');
  if (c + slash + p >= size_t(kNameBytes)) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(out, cwd, c);
  if (slash) out[c] = '/';
  memcpy(out + c + slash, path, p + 1);
  return true;
}

// Points into `text` itself: at its start when it has no '/', at the terminator when it ends in
// one.
template <class T>
T* after_last_slash(T* text) {
  T* name = text;
  for (T* p = text; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

struct Split {
  size_t drive = 0;         // 0 or 1 character
  size_t folderEnd = 0;     // index after the last '/' (0: none)
  size_t extension = 0;     // index of the extension's '.', or the length
  size_t length = 0;
};

// For "/tmp/a.b.c" drive is 1, folderEnd 5, extension 8 and length 10, so the base is "a.b".
// folderEnd <= extension <= length holds, which lets callers subtract them.
Split split(const char* path) {
  Split s;
  s.length = strlen(path);
  const char* slash = strrchr(path, '/');
  s.folderEnd = slash ? size_t(slash - path) + 1 : 0;
  if (slash && (path[0] == '/' || path[0] == '~')) s.drive = 1;
  const char* dot = strrchr(path, '.');
  // A dot before the last '/' belongs to a folder: "/a.d/x" has no extension.
  s.extension = dot && size_t(dot - path) >= s.folderEnd ? size_t(dot - path) : s.length;
  return s;
}

void put(char* out, const char* from, size_t n) {
  if (!out) return;
  memcpy(out, from, n);
  out[n] = 0;
}

// Appends `part` to `out` (kNameBytes - 1 bytes of text at most).
bool append(char* out, size_t& at, const char* part, size_t n) {
  // `at` stays below kNameBytes, so the subtraction cannot wrap and one byte is left for the
  // terminator that make_path writes.
  if (at + n >= size_t(kNameBytes)) {
    n = size_t(kNameBytes) - 1 - at;
    memcpy(out + at, part, n);
    at += n;
    return false;
  }
  memcpy(out + at, part, n);
  at += n;
  return true;
}

// Joins the parts, adding '/' after the folder and '.' before the extension where missing: "a",
// "b" and "c" give "a/b.c". The first part that does not fit is cut, the rest is skipped, and the
// shortened text stays in `out`, terminated, with errno set.
void make_path(char* out, const char* drive, const char* folder, const char* base, const char* extension) {
  size_t at = 0;
  bool fits = true;
  if (drive) fits = append(out, at, drive, strlen(drive));
  if (fits && folder && *folder) {
    const size_t n = strlen(folder);
    fits = append(out, at, folder, n);
    if (fits && folder[n - 1] != '/') fits = append(out, at, "/", 1);
  }
  if (fits && base) fits = append(out, at, base, strlen(base));
  if (fits && extension && *extension) {
    if (extension[0] != '.') fits = append(out, at, ".", 1);
    if (fits) fits = append(out, at, extension, strlen(extension));
  }
  out[at] = 0;
  if (!fits) errno = ENAMETOOLONG;
}

}  // namespace

DWORD nsW32_GetFullPathNameA(char const* path, DWORD size, char* buffer, char** namePart) {
  char full[kNameBytes];
  if (!absolute_form(path, full)) return 0;
  const size_t n = strlen(full);
  // Too little room returns the size needed with the terminator, success the length without it:
  // "/a/b" returns 5 for size 4, and 4 for size 5. *namePart is written only on success.
  if (n >= size || !buffer) return DWORD(n + 1);
  memcpy(buffer, full, n + 1);
  if (namePart) *namePart = after_last_slash(buffer);
  return DWORD(n);
}

DWORD nsW32_GetFullPathNameW(wchar_t const* path, DWORD size, wchar_t* buffer, wchar_t** namePart) {
  char converted[kNameBytes];
  if (!utf8_name(path, converted, kNameBytes)) return 0;
  char full[kNameBytes];
  if (!absolute_form(converted, full)) return 0;
  wchar_t units[kNameBytes];
  if (ConvertUtf8ToUtf16(full, -1, units, kNameBytes, 1) != 0) {
    errno = ENAMETOOLONG;
    return 0;
  }
  // Counted after conversion, since `size` is in wchar_t units and not UTF-8 bytes.
  const size_t n = nsWCrt_wcslen(units);
  if (n >= size || !buffer) return DWORD(n + 1);
  memcpy(buffer, units, (n + 1) * sizeof(wchar_t));
  if (namePart) *namePart = after_last_slash(buffer);
  return DWORD(n);
}

char* nsWCrt_fullpath(char* buffer, char const* path, size_t size) {
  if (!buffer) return nullptr;
  // Clamped, because a plain cast would turn 0x100000004 into 4.
  const DWORD room = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(size);
  const DWORD n = nsW32_GetFullPathNameA(path, room, buffer, nullptr);
  // A result of `room` or more is the size needed, so the buffer was not filled.
  return n != 0 && n < room ? buffer : nullptr;
}

void nsWCrt_splitpath(char const* path, char* drive, char* folder, char* base, char* extension) {
  if (!path) path = "";
  const Split s = split(path);
  // Without a drive buffer the first character stays in the folder: "/tmp/a.c" gives folder
  // "/tmp/" instead of drive "/" and folder "tmp/".
  const size_t folderStart = drive ? s.drive : 0;
  put(drive, path, drive ? s.drive : 0);
  put(folder, path + folderStart, s.folderEnd > folderStart ? s.folderEnd - folderStart : 0);
  put(base, path + s.folderEnd, s.extension - s.folderEnd);
  put(extension, path + s.extension, s.length - s.extension);
}

void nsWCrt_wsplitpath(wchar_t const* path, wchar_t* drive, wchar_t* folder, wchar_t* base, wchar_t* extension) {
  char converted[kNameBytes];
  if (!utf8_name(path ? path : L"", converted, kNameBytes)) converted[0] = 0;
  const Split s = split(converted);
  char part[kNameBytes];
  // Cutting the UTF-8 text at these places splits no character, because '/' and '.' never occur
  // inside a multi-byte one.
  auto out = [&](wchar_t* target, int units, size_t from, size_t to) {
    if (!target) return;
    const size_t n = to > from ? to - from : 0;
    memcpy(part, converted + from, n);
    part[n] = 0;
    ConvertUtf8ToUtf16(part, -1, target, units, 1);
  };
  out(drive, 3, 0, s.drive);
  out(folder, 256, s.drive, s.folderEnd);
  out(base, 256, s.folderEnd, s.extension);
  out(extension, 256, s.extension, s.length);
}

void nsWCrt_makepath(char* path, char const* drive, char const* folder, char const* base, char const* extension) {
  // The caller's buffer must hold kNameBytes, the most make_path writes.
  if (path) make_path(path, drive, folder, base, extension);
}

void nsWCrt_wmakepath(wchar_t* path, wchar_t const* drive, wchar_t const* folder, wchar_t const* base,
                      wchar_t const* extension) {
  if (!path) return;
  char parts[4][257];
  const wchar_t* given[4] = {drive, folder, base, extension};
  const int room[4] = {4, 257, 257, 257};
  for (int i = 0; i < 4; ++i) {
    // A null part stays empty, and make_path adds no separator for it.
    parts[i][0] = 0;
    if (given[i]) ConvertUtf16ToUtf8(given[i], -1, parts[i], room[i], 1);
  }
  char joined[kNameBytes];
  make_path(joined, parts[0], parts[1], parts[2], parts[3]);
  // The caller's buffer is taken to hold 1,024 units.
  ConvertUtf8ToUtf16(joined, -1, path, 1024, 1);
}
