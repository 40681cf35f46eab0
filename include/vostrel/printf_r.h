// printf_r.h - the library's formatting functions: fixed buffers, heap strings, buff_of, streams.
//
// The grammar is the library's own, not the C library's:
//   %[flags][width][.precision][length]conversion
//   flags      - 0 + space # and ' (digit groups: ',' every 3 decimal digits,
//              an apostrophe every 4 digits in other radixes)
//   width and precision: digits or * (an int argument)
//   length     hh h l ll L j z t w I I32 I64; l is a 32-bit integer, I, z,
//              ll, I64, j and t 64-bit, L a long double
//   conversion d i u o x X b(radix 2) c C s S p f e E g G, and %% and %/
//              (a path separator, written unless the text is empty or
//              already ends with '/')
// %s and %c take narrow UTF-8 text, %S and %C 16-bit text, converted to the
// output's form; h forces narrow, l and w 16-bit. In the _rt functions %s and
// %c take 16-bit text and %S and %C narrow text. There is no %n and no %a.
// Misuse is reported to the invalid-parameter callback ("wrong Format",
// "extra Flag", "prf_r small", ...) and formatting goes on.
//
// Sizes count elements of the destination, terminator included. Every
// destination is always terminated. Results count elements of the
// destination text, terminator excluded. Heap strings come from D_RmAlloc and
// are freed with D_RmFree, also after a result of -1.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

VOSTREL_BEGIN_C

// Fixed buffers. Output that does not fit is cut (never inside a UTF-8
// character converted from 16-bit text) and reported "prf_r small". Returns
// the elements stored; a size below 1 writes nothing, is reported
// "prf_r maxlen" and returns 0.
VOSTREL_API int sprintf_r(char* buffer, int64_t size, const char* format, ...);
VOSTREL_API int vsprintf_r(char* buffer, int64_t size, const char* format, va_list args);
// As sprintf_r, but returns the length the whole output needs (at most
// INT_MAX), whether it was stored or not.
VOSTREL_API int snprintf_r(char* buffer, int64_t size, const char* format, ...);
VOSTREL_API int swprintf_r(wchar_t* buffer, int64_t size, const wchar_t* format, ...);
VOSTREL_API int vswprintf_r(wchar_t* buffer, int64_t size, const wchar_t* format, va_list args);
VOSTREL_API int swprintf_rt(wchar_t* buffer, int64_t size, const wchar_t* format, ...);
VOSTREL_API int vswprintf_rt(wchar_t* buffer, int64_t size, const wchar_t* format, va_list args);

// New heap strings: *out receives the text (whatever it held before is not
// freed). Returns its length, or -1 when the heap refused: *out is then null
// when not even the first block could be had, else it holds the text cut
// after a "prf_r small" report.
VOSTREL_API int asprintf_r(char** out, const char* format, ...);
VOSTREL_API int vasprintf_r(char** out, const char* format, va_list args);
VOSTREL_API int aswprintf_r(wchar_t** out, const wchar_t* format, ...);
VOSTREL_API int vaswprintf_r(wchar_t** out, const wchar_t* format, va_list args);

// Appends to the heap string *out (null: as asprintf_r), which may move.
// Returns the whole length, or -1 as for asprintf_r.
VOSTREL_API int reasprintf_r(char** out, const char* format, ...);
VOSTREL_API int vreasprintf_r(char** out, const char* format, va_list args);
VOSTREL_API int reaswprintf_r(wchar_t** out, const wchar_t* format, ...);
VOSTREL_API int vreaswprintf_r(wchar_t** out, const wchar_t* format, va_list args);

// Streams: the whole text is formatted first, then written in one call
// (fputs_r, or fputws_r for 16-bit text). Returns the formatted length, or
// -1 when the heap refused or the write failed ("prf_r fputs",
// "prf_r fputws").
VOSTREL_API int fprintf_r(FILE* stream, const char* format, ...);
VOSTREL_API int vfprintf_r(FILE* stream, const char* format, va_list args);
VOSTREL_API int fwprintf_r(FILE* stream, const wchar_t* format, ...);
VOSTREL_API int vfwprintf_r(FILE* stream, const wchar_t* format, va_list args);
VOSTREL_API int fwprintf_rt(FILE* stream, const wchar_t* format, ...);
VOSTREL_API int vfwprintf_rt(FILE* stream, const wchar_t* format, va_list args);

// Writes 16-bit text: as UTF-8 to the standard output and error streams
// (returning what fprintf_r returns), as raw native-order units without a
// terminator to any other stream (returning 0, or -1 when the write failed).
VOSTREL_API int fputws_r(const wchar_t* text, FILE* stream);
// The C library's fputs.
VOSTREL_API int fputs_r(const char* text, FILE* stream);

VOSTREL_END_C

// The _rt form of vaswprintf_r.
VOSTREL_API int vaswprintf_rt(wchar_t** out, const wchar_t* format, va_list args);

// buff_of forms: the as forms replace the buffer's text, the reas forms
// append to it (the same as buff_of::setf and addf). Returns the whole
// length, or -1 when the buffer could not grow (the text is then cut after
// the buffer's own report and "prf_r small"). No argument may point into the
// buffer.
VOSTREL_API int asprintf_r(buff_of<char>& buf, const char* format, ...);
VOSTREL_API int vasprintf_r(buff_of<char>& buf, const char* format, va_list args);
VOSTREL_API int aswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, ...);
VOSTREL_API int vaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, va_list args);
VOSTREL_API int reasprintf_r(buff_of<char>& buf, const char* format, ...);
VOSTREL_API int vreasprintf_r(buff_of<char>& buf, const char* format, va_list args);
VOSTREL_API int reaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, ...);
VOSTREL_API int vreaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, va_list args);
