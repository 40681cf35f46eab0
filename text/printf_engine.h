// printf_engine.h - the narrow and 16-bit printf engines behind every formatting function.
#pragma once

#include <stdarg.h>

#include "vostrel/types.h"

namespace vostrel {

// Mode bits of an engine call.
enum : unsigned {
  // 16-bit engine only: %s and %c take 16-bit text, %S and %C narrow text.
  kPrintfRt = 0x1,
  // Fixed buffer only: the result is the length the whole output needs
  // (clamped to INT_MAX), whether it was stored or not.
  kPrintfSnprintf = 0x2,
};

// Formats `format` with `args` into one of these destinations:
//   holder null, size n >= 1: the fixed buffer `destination` of n elements;
//   holder a T**, size 1, destination null: a new heap string of 64 elements
//     (D_RmAlloc) stored in *holder, grown as needed;
//   holder a T**, size 1, destination *holder: appends to that heap string,
//     which is resized with D_RmReAlloc and may move (*holder follows it);
//   holder a buff_of<T>*, any other size, destination null: replaces the
//     buffer's text; destination not null: appends to it.
// The output is always terminated. Arguments must not point into a growable
// destination. Returns the length of the destination text (for an append,
// including what it held before), or for a fixed buffer the elements stored;
// -1 when a heap string or buff_of could not be grown (the text is then cut
// after one "prf_r small" report) or the first heap block not allocated
// (*holder stays null, nothing is written); 0 with "prf_r maxlen" for a size
// below 1. Reentrant.
int prf_engine(char* destination, long size, void* holder, unsigned mode, const char* format, va_list args);
int wprf_engine(wchar_t* destination, long size, void* holder, unsigned mode, const wchar_t* format,
                va_list args);

}  // namespace vostrel
