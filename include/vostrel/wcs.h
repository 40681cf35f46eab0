// wcs.h - string and memory functions over 16-bit wchar_t units.
//
// The C library's wide functions work on 32-bit units and are never used on
// the library's text; these replace them. Lengths and counts are in units,
// comparisons compare units as unsigned 16-bit values.
#pragma once

#include "vostrel/types.h"

VOSTREL_BEGIN_C
VOSTREL_API size_t nsWCrt_wcslen(const wchar_t* s);
VOSTREL_API size_t nsWCrt_wcsnlen(const wchar_t* s, size_t n);
// Copies `src` with its terminator; the two may overlap. Returns `dst`.
VOSTREL_API wchar_t* nsWCrt_wcscpy(wchar_t* dst, const wchar_t* src);
// Copies at most `n` units, zero-filling the rest of the `n`; no terminator
// when `src` has `n` units or more. Returns `dst`.
VOSTREL_API wchar_t* nsWCrt_wcsncpy(wchar_t* dst, const wchar_t* src, size_t n);
VOSTREL_API wchar_t* nsWCrt_wcscat(wchar_t* dst, const wchar_t* src);
// Appends at most `n` units of `src`, always terminated. Returns `dst`.
VOSTREL_API wchar_t* nsWCrt_wcsncat(wchar_t* dst, const wchar_t* src, size_t n);
// Copy in a block from the C heap (free it with free); null when it cannot be had.
VOSTREL_API wchar_t* nsWCrt_wcsdup(const wchar_t* s);
VOSTREL_API int nsWCrt_wcscmp(const wchar_t* a, const wchar_t* b);
VOSTREL_API int nsWCrt_wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
// Compare after the C library's tolower; units above 0xFF are compared as
// they are.
VOSTREL_API int nsWCrt_wcscasecmp(const wchar_t* a, const wchar_t* b);
VOSTREL_API int nsWCrt_wcsncasecmp(const wchar_t* a, const wchar_t* b, size_t n);
VOSTREL_API wchar_t* nsWCrt_wcslwr(wchar_t* s);
VOSTREL_API wchar_t* nsWCrt_wcsupr(wchar_t* s);
VOSTREL_API wchar_t* wcsrev(wchar_t* s);
// Length of the leading run of units that occur in `set`.
VOSTREL_API size_t nsWCrt_wcsspn(const wchar_t* s, const wchar_t* set);
VOSTREL_API wchar_t* nsWCrt_wmemcpy(wchar_t* dst, const wchar_t* src, size_t n);
VOSTREL_API wchar_t* nsWCrt_wmemmove(wchar_t* dst, const wchar_t* src, size_t n);
VOSTREL_API wchar_t* nsWCrt_wmemset(wchar_t* dst, wchar_t unit, size_t n);
VOSTREL_API int nsWCrt_wmemcmp(const wchar_t* a, const wchar_t* b, size_t n);
VOSTREL_END_C

// First occurrence of `c`; searching for 0 finds the terminator.
VOSTREL_API wchar_t* nsWCrt_wcschr(wchar_t* s, wchar_t c);
VOSTREL_API const wchar_t* nsWCrt_wcschr(const wchar_t* s, wchar_t c);
// Last occurrence of `c` before the terminator; null for 0 and for an empty text.
VOSTREL_API wchar_t* nsWCrt_wcsrchr(wchar_t* s, wchar_t c);
VOSTREL_API const wchar_t* nsWCrt_wcsrchr(const wchar_t* s, wchar_t c);
// First occurrence of `needle`; an empty needle gives `s` itself.
VOSTREL_API wchar_t* nsWCrt_wcsstr(wchar_t* s, const wchar_t* needle);
VOSTREL_API const wchar_t* nsWCrt_wcsstr(const wchar_t* s, const wchar_t* needle);
// Takes the units of `set` in set order and returns the first occurrence in
// `s` of the first of them that occurs at all; null for an empty set or when
// none occurs.
VOSTREL_API wchar_t* nsWCrt_wcspbrk(wchar_t* s, const wchar_t* set);
VOSTREL_API const wchar_t* nsWCrt_wcspbrk(const wchar_t* s, const wchar_t* set);
// First occurrence of `c` within `n` units, or null.
VOSTREL_API wchar_t* nsWCrt_wmemchr(wchar_t* s, wchar_t c, size_t n);
VOSTREL_API const wchar_t* nsWCrt_wmemchr(const wchar_t* s, wchar_t c, size_t n);
