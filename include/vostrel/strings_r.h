// strings_r.h - the invalid-parameter callback and the bounded string functions.
#pragma once

#include "vostrel/types.h"

// Receives the short fixed message of every misuse the text functions meet.
// The message is a constant of the library: do not free it or keep it.
typedef void (*invalid_parameter_CB)(const char* message);

// Passed to set_invalid_parameter_CB to read the slot without changing it.
#define INVALID_PARAMETER_CB_QUERY ((invalid_parameter_CB)(intptr_t)-1)

VOSTREL_BEGIN_C
// Installs `cb` (null turns reports off) and returns the callback it replaced;
// INVALID_PARAMETER_CB_QUERY only returns the installed one.
VOSTREL_API invalid_parameter_CB set_invalid_parameter_CB(invalid_parameter_CB cb);

// Bounded copy and append. `size` counts destination elements, terminator
// included. The destination always ends terminated, holding the longest part
// that fits. Returns 0 when the whole source fitted, 1 otherwise (truncation
// and a size below 1 are reported; a size below 1 leaves `dst` untouched).
VOSTREL_API int strcpy_r(char* dst, int64_t size, const char* src);
VOSTREL_API int wcscpy_r(wchar_t* dst, int64_t size, const wchar_t* src);
VOSTREL_API int strcat_r(char* dst, int64_t size, const char* src);
VOSTREL_API int wcscat_r(wchar_t* dst, int64_t size, const wchar_t* src);

// Elements before the first NUL, at most `max`; 0 (without reading) for max < 1.
VOSTREL_API int strnlen_r(const char* s, int max);
VOSTREL_API int wcsnlen_r(const wchar_t* s, int max);

// Reentrant tokenizer: `s` starts a scan, null continues at `*context`.
// Returns the next token, or null when there is none.
VOSTREL_API wchar_t* wcstok_r(wchar_t* s, const wchar_t* delimiters, wchar_t** context);

// Value of at most `length` digits of radix 10 or 16 (no sign, prefix or
// blanks), wrapping in 32 bits. `*used` receives the number of digits read.
VOSTREL_API unsigned int strntoui_r(const char* s, int radix, int length, unsigned int* used);

// The C library's strtod.
VOSTREL_API double strtod_r(const char* s, char** end);
// A double from 16-bit text: leading U+0001..U+0020 skipped, then the run of
// U+0021..U+007A read as the C library's strtod reads it.
VOSTREL_API double wcstod_r(const wchar_t* s, wchar_t** end);

// ASCII-only lower-casing in place; returns the text.
VOSTREL_API char* strlwr_r(char* s);
VOSTREL_API wchar_t* wcslwr_r(wchar_t* s);

// ASCII case-insensitive comparison of unsigned elements: the difference of
// the first folded elements that differ, -1 when the first text ends first.
VOSTREL_API int stricmp_r(const char* a, const char* b);
VOSTREL_API int wcsicmp_r(const wchar_t* a, const wchar_t* b);
VOSTREL_API int strnicmp_r(const char* a, const char* b, int64_t count);
VOSTREL_API int wcsnicmp_r(const wchar_t* a, const wchar_t* b, int64_t count);
VOSTREL_END_C
