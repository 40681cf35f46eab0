// strings_r.cpp - the bounded string functions.
#include "vostrel/strings_r.h"

#include <stdio.h>
#include <stdlib.h>

#include "text/invalid_parameter.h"
#include "vostrel/buff_of.h"

namespace {

// Needs 0 <= at < size. The text is terminated even when it is cut, and a cut is known by a source
// character left over: with size 4, "abc" returns 0, while "abcd" leaves "abc" and returns 1.
template <class T>
int bounded_copy(T* dst, int64_t size, const T* src, int64_t at, const char* small) {
  int64_t last = size - 1;
  while (at < last && *src) dst[at++] = *src++;
  dst[at] = 0;
  if (*src) {
    vostrel::invalid_parameter(small);
    return 1;
  }
  return 0;
}

template <class T>
int copy_r(T* dst, int64_t size, const T* src) {
  // With no room even for a terminator, dst is left untouched.
  if (size < 1) {
    vostrel::invalid_parameter("cpy_r params");
    return 1;
  }
  return bounded_copy(dst, size, src, 0, "cpy_r small");
}

template <class T>
int cat_r(T* dst, int64_t size, const T* src) {
  if (size < 1) {
    vostrel::invalid_parameter("cat_r params");
    return 1;
  }
  // The search stops at size - 1, so a dst without a terminator is not read past its end; its last
  // element then becomes the terminator.
  int64_t at = 0;
  while (at < size - 1 && dst[at]) ++at;
  return bounded_copy(dst, size, src, at, "cat_r small");
}

// Returns max when no terminator comes first, and 0 for a max below 1; s[max] is not read.
template <class T>
int nlen_r(const T* s, int max) {
  int n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// U is unsigned, so a char of 0x80 or above compares as a positive value even where char is
// signed. Only ASCII letters fold.
template <class T, class U>
inline int fold(T c) {
  U v = static_cast<U>(c);
  return (v >= 'A' && v <= 'Z') ? v + ('a' - 'A') : v;
}

template <class T, class U>
int icmp_r(const T* a, const T* b, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    int ca = fold<T, U>(a[i]), cb = fold<T, U>(b[i]);
    // The end of a is tested first, so equal texts stop here. If b ends first, cb is 0 and the
    // next line returns a positive difference.
    if (ca == 0) return cb != 0 ? -1 : 0;
    if (ca != cb) return ca - cb;
  }
  return 0;
}

template <class T>
T* lwr_r(T* s) {
  for (T* p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<T>(*p + ('a' - 'A'));
  return s;
}

}  // namespace

int strcpy_r(char* dst, int64_t size, const char* src) { return copy_r(dst, size, src); }
int wcscpy_r(wchar_t* dst, int64_t size, const wchar_t* src) { return copy_r(dst, size, src); }
int strcat_r(char* dst, int64_t size, const char* src) { return cat_r(dst, size, src); }
int wcscat_r(wchar_t* dst, int64_t size, const wchar_t* src) { return cat_r(dst, size, src); }

int strnlen_r(const char* s, int max) { return nlen_r(s, max); }
int wcsnlen_r(const wchar_t* s, int max) { return nlen_r(s, max); }

// Writes terminators into the text and keeps its place in *context. L"a,,b" split at L"," gives
// "a", then "b" as the run of delimiters is skipped, then nullptr.
wchar_t* wcstok_r(wchar_t* s, const wchar_t* delimiters, wchar_t** context) {
  wchar_t* p = s ? s : *context;
  if (*p == 0) {
    if (s) *context = s;
    return nullptr;
  }
  auto is_delimiter = [delimiters](wchar_t c) {
    for (const wchar_t* d = delimiters; *d; ++d)
      if (*d == c) return true;
    return false;
  };
  while (*p && is_delimiter(*p)) ++p;
  if (*p == 0) {
    *context = p;
    return nullptr;
  }
  wchar_t* token = p;
  while (*p && !is_delimiter(*p)) ++p;
  if (*p) {
    *p = 0;
    *context = p + 1;
  } else {
    *context = p;
  }
  return token;
}

// Takes no sign, space or prefix: "0x1F" in radix 16 gives 0 with one character used. Another
// radix uses none, and a value too large wraps modulo 2^32.
unsigned int strntoui_r(const char* s, int radix, int length, unsigned int* used) {
  unsigned int value = 0;
  int n = 0;
  if ((radix == 10 || radix == 16) && length >= 1) {
    for (; n < length; ++n) {
      unsigned char c = static_cast<unsigned char>(s[n]);
      unsigned int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (radix == 16 && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (radix == 16 && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      value = value * unsigned(radix) + digit;
    }
  }
  if (used) *used = unsigned(n);
  return value;
}

double strtod_r(const char* s, char** end) { return strtod(s, end); }

double wcstod_r(const wchar_t* s, wchar_t** end) {
  const wchar_t* p = s;
  while (*p >= 0x0001 && *p <= 0x0020) ++p;
  buff_of<char> narrow;
  // Each unit taken becomes one char, so an offset in the narrow copy is also an offset from p.
  // For L"  1.5x", strtod uses 3 chars and *end is s + 5; if it uses none, *end is s, before the
  // skipped blanks.
  const wchar_t* q = p;
  while (*q >= 0x0021 && *q <= 0x007A) ++q;
  char* at = narrow.reserve_add(size_t(q - p));
  if (at) {
    for (const wchar_t* r = p; r != q; ++r) *at++ = static_cast<char>(*r);
    narrow.added(size_t(q - p));
  }
  char* stop = nullptr;
  double value = strtod(narrow.str(), &stop);
  if (end) {
    size_t used = size_t(stop - narrow.str());
    *end = const_cast<wchar_t*>(used > 0 ? p + used : s);
  }
  return value;
}

char* strlwr_r(char* s) { return lwr_r(s); }
wchar_t* wcslwr_r(wchar_t* s) { return lwr_r(s); }

int stricmp_r(const char* a, const char* b) { return icmp_r<char, unsigned char>(a, b, INT64_MAX); }
int wcsicmp_r(const wchar_t* a, const wchar_t* b) { return icmp_r<wchar_t, uint16_t>(a, b, INT64_MAX); }
int strnicmp_r(const char* a, const char* b, int64_t count) { return icmp_r<char, unsigned char>(a, b, count); }
int wcsnicmp_r(const wchar_t* a, const wchar_t* b, int64_t count) { return icmp_r<wchar_t, uint16_t>(a, b, count); }
