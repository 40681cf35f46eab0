// crt_narrow.cpp - the emulated C-runtime number and narrow-text functions.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "text/invalid_parameter.h"
#include "vostrel/crt.h"

namespace {

// The C library's case mapping takes an unsigned char value (or EOF); a byte
// read as a signed char would pass negative values for 0x80..0xFF.
inline int lower_byte(char c) { return tolower(static_cast<unsigned char>(c)); }
inline int upper_byte(char c) { return toupper(static_cast<unsigned char>(c)); }

}  // namespace

char* nsWCrt_itoa(int value, char* buffer, int radix) {
  static const char kDigits[] = "0123456789abcdef";
  if (radix < 2 || radix > 16) {
    // No digits to write in: the text stays empty, and the caller hears why.
    vostrel::invalid_parameter("itoa radix");
    buffer[0] = 0;
    return buffer;
  }
  char* p = buffer;
  uint64_t magnitude = uint64_t(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = uint64_t(-int64_t(value));
  }
  const uint64_t r = uint64_t(radix);
  int digits = 0;
  for (uint64_t v = magnitude; v != 0; v /= r) ++digits;
  if (digits == 0) digits = 1;
  p[digits] = 0;
  for (char* d = p + digits; d != p; magnitude /= r) *--d = kDigits[magnitude % r];
  return buffer;
}

wchar_t* nsWCrt_itow(int value, wchar_t* buffer, int radix) {
  // The narrow text occupies the first half of its own 16-bit form, so it is
  // widened from the end without overwriting a byte still to be read.
  char* narrow = reinterpret_cast<char*>(buffer);
  nsWCrt_itoa(value, narrow, radix);
  for (size_t i = strlen(narrow) + 1; i-- > 0;) buffer[i] = static_cast<unsigned char>(narrow[i]);
  return buffer;
}

char* nsWCrt_strlwr(char* text) {
  for (char* p = text; *p; ++p) *p = char(lower_byte(*p));
  return text;
}

char* nsWCrt_strupr(char* text) {
  for (char* p = text; *p; ++p) *p = char(upper_byte(*p));
  return text;
}

DWORD nsW32_CharLowerBuff(char* text, DWORD count) {
  for (DWORD i = 0; i < count; ++i) text[i] = char(lower_byte(text[i]));
  return count;
}

int nsWCrt_memicmp(void const* a, void const* b, size_t n) {
  const char* x = static_cast<const char*>(a);
  const char* y = static_cast<const char*>(b);
  for (size_t i = 0; i < n; ++i) {
    const int d = lower_byte(x[i]) - lower_byte(y[i]);
    if (d != 0) return int8_t(d);
  }
  return 0;
}

char* nsWCrt_strrev(char* text) {
  size_t n = strlen(text);
  for (size_t i = 0, j = n; i + 1 < j; ++i) {
    --j;
    const char c = text[i];
    text[i] = text[j];
    text[j] = c;
  }
  return text;
}

int getenv_s(size_t* required, char* buffer, size_t size, char const* name) {
  const char* value = getenv(name);
  if (!value) {
    *required = 0;
    return 0;
  }
  const size_t need = strlen(value) + 1;
  *required = need;
  if (need <= size) {
    memcpy(buffer, value, need);
  } else if (size > 0) {
    buffer[0] = 0;
  }
  return 0;
}
