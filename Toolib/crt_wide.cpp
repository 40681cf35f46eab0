// crt_wide.cpp - the emulated C-runtime number, stream and environment functions on 16-bit text.
#include <stdlib.h>
#include <string.h>

#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"
#include "vostrel/wcs.h"

namespace {

constexpr unsigned short kNoUnit = 0xFFFF;
constexpr int kEnvUnits = 1024;
constexpr int64_t kUnboundedUnits = 0x7FFFFFFF;

// The Windows-1252 form of a whole 16-bit text, in a stack array when it is
// short. Each unit gives one byte (a pair one), so its length plus one bytes
// always suffice.
class NarrowCopy {
 public:
  explicit NarrowCopy(const wchar_t* text) {
    const size_t n = nsWCrt_wcslen(text) + 1;
    if (n <= sizeof m_inline) {
      m_text = m_inline;
    } else if (n <= 0x7FFFFFFF) {
      m_text = static_cast<char*>(D_RmAlloc(n));
    }
    if (m_text && ConvertUtf16ToCp1252(text, -1, m_text, int(n)) != 0) m_text[0] = 0;
  }
  ~NarrowCopy() {
    if (m_text != m_inline) D_RmFree(m_text);
  }
  NarrowCopy(const NarrowCopy&) = delete;
  NarrowCopy& operator=(const NarrowCopy&) = delete;

  // Null when the copy could not be had.
  const char* text() const { return m_text; }

 private:
  char* m_text = nullptr;
  char m_inline[128];
};

// Runs a strtol-like function on the narrow copy; a number never contains a
// pair, so the narrow end index is the unit index of the 16-bit text.
template <class R>
R convert_number(R (*fn)(const char*, char**, int), const wchar_t* text, wchar_t** end, int base) {
  NarrowCopy copy(text);
  R value = 0;
  char* stop = nullptr;
  if (copy.text()) value = fn(copy.text(), &stop, base);
  if (end) *end = const_cast<wchar_t*>(text) + (stop ? stop - copy.text() : 0);
  return value;
}

}  // namespace

int nsWCrt_wtoi(wchar_t const* text) { return int(nsWCrt_wcstol(text, nullptr, 10)); }

long nsWCrt_wcstol(wchar_t const* text, wchar_t** end, int base) {
  return convert_number<long>(strtol, text, end, base);
}

unsigned long nsWCrt_wcstoul(wchar_t const* text, wchar_t** end, int base) {
  return convert_number<unsigned long>(strtoul, text, end, base);
}

unsigned short nsWCrt_fputwc(wchar_t unit, FILE* stream) {
  const unsigned short u = static_cast<unsigned short>(unit);
  const unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
  if (vostrel::sys_fwrite(bytes, 1, 2, stream) != 2) return kNoUnit;
  return u;
}

unsigned short nsWCrt_fgetwc(FILE* stream) {
  unsigned char bytes[2];
  if (vostrel::sys_fread(bytes, 1, 2, stream) != 2) return kNoUnit;
  return static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
}

int nsWCrt_fputws(wchar_t const* text, FILE* stream) { return fputws_r(text, stream); }

wchar_t* nsWCrt_fgetws(wchar_t* buffer, int n, FILE* stream) {
  if (n < 1) return nullptr;
  int stored = 0;
  while (stored < n - 1) {
    const unsigned short u = nsWCrt_fgetwc(stream);
    if (u == kNoUnit) break;
    buffer[stored++] = wchar_t(u);
    if (u == '\n') break;
  }
  buffer[stored] = 0;
  return stored ? buffer : nullptr;
}

int wcstombs_s(size_t* converted, char* buffer, size_t size, wchar_t const* text, size_t) {
  const int bytes = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
  const bool fits = ConvertUtf16ToUtf8(text, -1, buffer, bytes, 1) == 0;
  if (converted) *converted = fits ? strlen(buffer) + 1 : 0;
  return 0;
}

wchar_t* nsWCrt_wgetenv(wchar_t const* name) {
  // One buffer per thread, so that threads reading the environment do not
  // overwrite each other's result.
  thread_local wchar_t value16[kEnvUnits];
  char name8[kEnvUnits];
  if (ConvertUtf16ToUtf8(name, -1, name8, sizeof name8, 1) != 0) return nullptr;
  const char* value8 = getenv(name8);
  if (!value8) return nullptr;
  if (ConvertUtf8ToUtf16(value8, -1, value16, kEnvUnits, 1) != 0) return nullptr;
  return value16;
}

int nsWCrt_vsnwprintf(wchar_t* buffer, size_t size, wchar_t const* format, va_list args) {
  return vswprintf_rt(buffer, int64_t(size), format, args);
}

int nsWCrt_swprintf(wchar_t* buffer, size_t size, wchar_t const* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf_rt(buffer, int64_t(size), format, args);
  va_end(args);
  return n;
}

int nsWCrt_swprintf_s(wchar_t* buffer, size_t size, wchar_t const* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf_rt(buffer, int64_t(size), format, args);
  va_end(args);
  return n;
}

int nsWCrt_swprintf(wchar_t* buffer, wchar_t const* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf_rt(buffer, kUnboundedUnits, format, args);
  va_end(args);
  return n;
}

int nsWCrt_fwprintf(FILE* stream, wchar_t const* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf_rt(stream, format, args);
  va_end(args);
  return n;
}

int nsWCrt_wprintf(wchar_t const* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf_rt(stdout, format, args);
  va_end(args);
  return n;
}

int nsWCrt_vprintf(char const* format, va_list args) { return vfprintf_r(stdout, format, args); }
