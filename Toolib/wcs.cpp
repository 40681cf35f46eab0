// wcs.cpp - string and memory functions over 16-bit units.
#include "vostrel/wcs.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Measures, copies, compares, recases and searches arrays of 16-bit units, either zero-terminated
// or counted. The searches are const helpers in the unnamed namespace, and the exported pairs at
// the end wrap each for writable and const strings. Comparisons subtract units as unsigned values,
// after case folding where asked, so the difference fits an int and the order is numeric. Copies
// into a caller's buffer use memmove with a length fixed beforehand, so overlap is allowed, but
// the caller must provide the room.
typedef uint16_t unit;

inline unit u(wchar_t c) { return static_cast<unit>(c); }

// The C library's case mapping is defined for bytes only; wider units keep
// their value.
inline unit lower(unit c) { return c <= 0xFF ? static_cast<unit>(tolower(c)) : c; }
inline unit upper(unit c) { return c <= 0xFF ? static_cast<unit>(toupper(c)) : c; }

// The match is tested before the terminator, so searching for 0 returns the terminator's address
// rather than null.
const wchar_t* find_unit(const wchar_t* s, wchar_t c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const wchar_t* find_last_unit(const wchar_t* s, wchar_t c) {
  if (c == 0) return nullptr;
  for (const wchar_t* p = s + nsWCrt_wcslen(s); p != s;) {
    if (*--p == c) return p;
  }
  return nullptr;
}

const wchar_t* find_sequence(const wchar_t* s, const wchar_t* needle) {
  size_t n = nsWCrt_wcslen(needle);
  // An empty needle matches at the start, even in an empty string; the loop below would never
  // match it.
  if (n == 0) return s;
  // nsWCrt_wmemcmp stops at the first difference, and the terminator of `s` differs
  // from every needle unit, so nothing past it is read.
  for (; *s; ++s) {
    if (*s == *needle && nsWCrt_wmemcmp(s, needle, n) == 0) return s;
  }
  return nullptr;
}

const wchar_t* find_first_of_set(const wchar_t* s, const wchar_t* set) {
  for (; *set; ++set) {
    if (const wchar_t* p = find_unit(s, *set)) return p;
  }
  return nullptr;
}

const wchar_t* find_in_memory(const wchar_t* s, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

}  // namespace

size_t nsWCrt_wcslen(const wchar_t* s) {
  const wchar_t* p = s;
  while (*p) ++p;
  return size_t(p - s);
}

size_t nsWCrt_wcsnlen(const wchar_t* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

wchar_t* nsWCrt_wcscpy(wchar_t* dst, const wchar_t* src) {
  memmove(dst, src, (nsWCrt_wcslen(src) + 1) * sizeof(wchar_t));
  return dst;
}

wchar_t* nsWCrt_wcsncpy(wchar_t* dst, const wchar_t* src, size_t n) {
  // With n = 5, "abc" yields three units and two zeros; a source of five or more units fills dst
  // without a terminator.
  size_t len = nsWCrt_wcsnlen(src, n);
  memmove(dst, src, len * sizeof(wchar_t));
  for (size_t i = len; i < n; ++i) dst[i] = 0;
  return dst;
}

wchar_t* nsWCrt_wcscat(wchar_t* dst, const wchar_t* src) {
  size_t at = nsWCrt_wcslen(dst);
  memmove(dst + at, src, (nsWCrt_wcslen(src) + 1) * sizeof(wchar_t));
  return dst;
}

wchar_t* nsWCrt_wcsncat(wchar_t* dst, const wchar_t* src, size_t n) {
  // n bounds the units taken from src, not the size of dst, which needs room for both parts and
  // the terminator.
  size_t at = nsWCrt_wcslen(dst);
  size_t len = nsWCrt_wcsnlen(src, n);
  memmove(dst + at, src, len * sizeof(wchar_t));
  dst[at + len] = 0;
  return dst;
}

wchar_t* nsWCrt_wcsdup(const wchar_t* s) {
  size_t bytes = (nsWCrt_wcslen(s) + 1) * sizeof(wchar_t);
  // The copy comes from malloc, so the caller releases it with free; null means memory ran out.
  wchar_t* p = static_cast<wchar_t*>(malloc(bytes));
  if (p) memcpy(p, s, bytes);
  return p;
}

int nsWCrt_wcscmp(const wchar_t* a, const wchar_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return int(u(*a)) - int(u(*b));
}

int nsWCrt_wcsncmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || a[i] == 0) return int(u(a[i])) - int(u(b[i]));
  }
  return 0;
}

int nsWCrt_wcscasecmp(const wchar_t* a, const wchar_t* b) { return nsWCrt_wcsncasecmp(a, b, 0x7FFFFFFF); }

int nsWCrt_wcsncasecmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Folding to lower case affects order as well as equality: '_' (95) against 'A' (65, folded to
    // 97) gives -2, where nsWCrt_wcscmp gives 30.
    int ca = lower(u(a[i])), cb = lower(u(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

wchar_t* nsWCrt_wcslwr(wchar_t* s) {
  for (wchar_t* p = s; *p; ++p) *p = static_cast<wchar_t>(lower(u(*p)));
  return s;
}

wchar_t* nsWCrt_wcsupr(wchar_t* s) {
  for (wchar_t* p = s; *p; ++p) *p = static_cast<wchar_t>(upper(u(*p)));
  return s;
}

wchar_t* wcsrev(wchar_t* s) {
  size_t n = nsWCrt_wcslen(s);
  // j is one past the right-hand unit, so an empty string needs no index below 0. For n = 4 the
  // swaps are 0 with 3 and 1 with 2, then i = j = 2 ends the loop.
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    wchar_t t = s[i];
    s[i] = s[j - 1];
    s[j - 1] = t;
  }
  return s;
}

size_t nsWCrt_wcsspn(const wchar_t* s, const wchar_t* set) {
  // The s[i] test must come first: find_unit would match a 0 with the set's own terminator, and
  // the scan would run past the end of s.
  size_t i = 0;
  while (s[i] && find_unit(set, s[i])) ++i;
  return i;
}

wchar_t* nsWCrt_wmemcpy(wchar_t* dst, const wchar_t* src, size_t n) {
  memmove(dst, src, n * sizeof(wchar_t));
  return dst;
}

wchar_t* nsWCrt_wmemmove(wchar_t* dst, const wchar_t* src, size_t n) {
  memmove(dst, src, n * sizeof(wchar_t));
  return dst;
}

wchar_t* nsWCrt_wmemset(wchar_t* dst, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = c;
  return dst;
}

int nsWCrt_wmemcmp(const wchar_t* a, const wchar_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(u(a[i])) - int(u(b[i]));
  }
  return 0;
}

// The writable overloads cast away only the const that the helper added, since the result points
// into the caller's own s.
wchar_t* nsWCrt_wcschr(wchar_t* s, wchar_t c) { return const_cast<wchar_t*>(find_unit(s, c)); }
const wchar_t* nsWCrt_wcschr(const wchar_t* s, wchar_t c) { return find_unit(s, c); }
wchar_t* nsWCrt_wcsrchr(wchar_t* s, wchar_t c) { return const_cast<wchar_t*>(find_last_unit(s, c)); }
const wchar_t* nsWCrt_wcsrchr(const wchar_t* s, wchar_t c) { return find_last_unit(s, c); }
wchar_t* nsWCrt_wcsstr(wchar_t* s, const wchar_t* n) { return const_cast<wchar_t*>(find_sequence(s, n)); }
const wchar_t* nsWCrt_wcsstr(const wchar_t* s, const wchar_t* n) { return find_sequence(s, n); }
wchar_t* nsWCrt_wcspbrk(wchar_t* s, const wchar_t* set) { return const_cast<wchar_t*>(find_first_of_set(s, set)); }
const wchar_t* nsWCrt_wcspbrk(const wchar_t* s, const wchar_t* set) { return find_first_of_set(s, set); }
wchar_t* nsWCrt_wmemchr(wchar_t* s, wchar_t c, size_t n) { return const_cast<wchar_t*>(find_in_memory(s, c, n)); }
const wchar_t* nsWCrt_wmemchr(const wchar_t* s, wchar_t c, size_t n) { return find_in_memory(s, c, n); }
