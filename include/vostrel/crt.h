// crt.h - code pages and the emulated C-runtime number, stream and text functions.
//
// The library knows two encodings of narrow text: UTF-8 (code page 65001)
// and a byte-wise code page that stands for every other code-page number, 0
// included: it widens bytes by value and narrows by Windows-1252. Whatever
// has no image in the target becomes '~'; these converters never produce the
// raw-byte units of utf.h.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "vostrel/types.h"

// --- converters used wherever the platform layer hands text to the system ---
//
// Sizes are signed counts of the target's elements (units or bytes). A source
// length of -1 means "up to and including the NUL"; a NUL met in the source
// is converted like any character and drops `keep` to 0 for the rest of the
// call. `keep` elements are held free for a terminator: each character needs
// its elements with `keep` still free, and a terminator is written after the
// output when `keep` is not 0 (also after a stop for lack of room). Returns 0,
// or -1 when the output was too small; the output then holds the terminated
// beginning of the text. Malformed input never fails: it becomes '~', except
// stray UTF-8 continuation bytes, which pass through as U+0080..U+00BF.

// Units that ConvertUtf8ToUtf16 produces for the same source (a surrogate
// pair counts 2; with length -1 the NUL counts 1).
VOSTREL_API int CountUtf8AsUtf16(char const* source, int length);
// UTF-8 to UTF-16; four-byte sequences become surrogate pairs.
VOSTREL_API int ConvertUtf8ToUtf16(char const* source, int length, wchar_t* output, int size, int keep);
// UTF-16 to UTF-8; surrogate pairs become four-byte sequences, unpaired
// surrogates '~'.
VOSTREL_API int ConvertUtf16ToUtf8(wchar_t const* source, int length, char* output, int size, int keep);
// UTF-16 to Windows-1252, one byte per unit (one '~' per surrogate pair);
// units below 0x100 give the byte of the same value. Adds no terminator of
// its own. Returns 0, or -1 when the output filled before the end.
VOSTREL_API int ConvertUtf16ToCp1252(wchar_t const* source, int length, char* output, int size);

VOSTREL_BEGIN_C

// --- the Windows code-page conversions (flags and default character unused) ---

// Returns the units written (the NUL included when `length` is -1), or 0 on
// failure (output too small, or an empty source). An output size of 0 asks
// for the count without writing.
VOSTREL_API int nsW32_MultiByteToWideChar(UINT codePage, DWORD flags, char const* source, int length,
                                          wchar_t* output, int size);
// Returns the bytes written (the NUL included when `length` is -1), or 0 on
// failure. An output size of 0 asks for the count without writing.
VOSTREL_API int nsW32_WideCharToMultiByte(UINT codePage, DWORD flags, wchar_t const* source, int length,
                                          char* output, int size, char const* defaultChar,
                                          BOOL* usedDefaultChar);

// --- narrow text ---

// Writes `value` in `radix` (2 to 16, digits "0123456789abcdef") and a
// terminator; negative values get '-' and the digits of their magnitude in
// every radix. Another radix is reported as "itoa radix" to the
// invalid-parameter callback and writes an empty text. Returns `buffer`.
VOSTREL_API char* nsWCrt_itoa(int value, char* buffer, int radix);
// The same text as 16-bit units. Returns `buffer`.
VOSTREL_API wchar_t* nsWCrt_itow(int value, wchar_t* buffer, int radix);
// Case mapping in place through the C library's tolower/toupper; returns `text`.
VOSTREL_API char* nsWCrt_strlwr(char* text);
VOSTREL_API char* nsWCrt_strupr(char* text);
// Lowers exactly `count` bytes in place, NULs included. Returns `count`.
VOSTREL_API DWORD nsW32_CharLowerBuff(char* text, DWORD count);
// Compares `n` bytes after tolower: 0, or the difference of the first
// differing lowered bytes as a signed 8-bit value.
VOSTREL_API int nsWCrt_memicmp(void const* a, void const* b, size_t n);
// Reverses the bytes in place; returns `text`.
VOSTREL_API char* nsWCrt_strrev(char* text);
// Found: *required = length + 1 and, when that fits in `size`, the value is
// copied into `buffer` (otherwise `buffer` gets the empty text). Not found:
// *required = 0. Never writes more than `size` bytes. Returns 0.
VOSTREL_API int getenv_s(size_t* required, char* buffer, size_t size, char const* name);

// --- 16-bit text ---

VOSTREL_API int nsWCrt_wtoi(wchar_t const* text);
// The C library's strtol/strtoul on the Windows-1252 form of the text; `*end`
// (when `end` is not null) is the unit where the number ended.
VOSTREL_API long nsWCrt_wcstol(wchar_t const* text, wchar_t** end, int base);
VOSTREL_API unsigned long nsWCrt_wcstoul(wchar_t const* text, wchar_t** end, int base);
// Writes the unit as two bytes, low byte first. Returns the unit, or 0xFFFF
// when a write failed.
VOSTREL_API unsigned short nsWCrt_fputwc(wchar_t unit, FILE* stream);
// Reads two bytes, low byte first. Returns the unit, or 0xFFFF at the end of
// the stream (also when only one byte was left).
VOSTREL_API unsigned short nsWCrt_fgetwc(FILE* stream);
// fputws_r.
VOSTREL_API int nsWCrt_fputws(wchar_t const* text, FILE* stream);
// Reads units as nsWCrt_fgetwc does until a line feed (stored), the end of
// the stream, or n - 1 stored units (the next unit is then left unread);
// terminates. Returns `buffer`, or null when nothing was stored.
VOSTREL_API wchar_t* nsWCrt_fgetws(wchar_t* buffer, int n, FILE* stream);
// vswprintf_rt into `size` units: %s and %c take 16-bit text, %S and %C UTF-8.
VOSTREL_API int nsWCrt_vsnwprintf(wchar_t* buffer, size_t size, wchar_t const* format, va_list args);
VOSTREL_API int nsWCrt_swprintf(wchar_t* buffer, size_t size, wchar_t const* format, ...);
VOSTREL_API int nsWCrt_swprintf_s(wchar_t* buffer, size_t size, wchar_t const* format, ...);
// vfwprintf_rt to the stream or to standard output.
VOSTREL_API int nsWCrt_fwprintf(FILE* stream, wchar_t const* format, ...);
VOSTREL_API int nsWCrt_wprintf(wchar_t const* format, ...);
// vfprintf_r to standard output, with a narrow format.
VOSTREL_API int nsWCrt_vprintf(char const* format, va_list args);
// ConvertUtf16ToUtf8(text, -1, buffer, size, 1). On success *converted (when
// not null) is the bytes written with the terminator; when the buffer is too
// small it is 0 and the buffer holds the terminated beginning. `count` is not
// used. Returns 0.
VOSTREL_API int wcstombs_s(size_t* converted, char* buffer, size_t size, wchar_t const* text, size_t count);
// The value of an environment variable in a buffer of 1,024 units owned by
// the calling thread and overwritten by its next call; null when the name
// or the value does not fit or the variable is not set.
VOSTREL_API wchar_t* nsWCrt_wgetenv(wchar_t const* name);

VOSTREL_END_C

// vswprintf_rt with a size of 0x7FFFFFFF units.
VOSTREL_API int nsWCrt_swprintf(wchar_t* buffer, wchar_t const* format, ...);
