// printf_frontends.cpp - the exported formatting functions over the two printf engines.
#include "vostrel/printf_r.h"

#include <string.h>

#include "platform/syscalls.h"
#include "text/invalid_parameter.h"
#include "text/printf_engine.h"
#include "vostrel/buff_of.h"
#include "vostrel/memory.h"
#include "vostrel/wcs.h"

using vostrel::kPrintfRt;
using vostrel::kPrintfSnprintf;
using vostrel::prf_engine;
using vostrel::wprf_engine;

namespace {

// Engine size argument that selects a heap string, and one that selects a buff_of.
constexpr long kHeapSize = 1;
// Only a selector, never a capacity: with a holder set, size 1 means heap string and any other
// valid size means buff_of, so 2 does not limit the text.
constexpr long kBuffSize = 2;

// Formats into a new heap string, writes it with `write` and frees it.
template <class T, class Engine, class Write>
int format_to_stream(Engine engine, FILE* stream, unsigned mode, const T* format, va_list args, Write write,
                     const char* write_failed) {
  // Starts null because the engine leaves it null when the first block cannot be allocated; the
  // test below relies on that.
  T* text = nullptr;
  int n = engine(nullptr, kHeapSize, &text, mode, format, args);
  if (!text) return n;
  // A string cut by a failed growth is still written, and n stays -1. Writers signal failure with
  // a negative value, and a failed write replaces the length.
  if (write(text, stream) < 0) {
    vostrel::invalid_parameter(write_failed);
    n = -1;
  }
  D_RmFree(text);
  return n;
}

}  // namespace

// Must be the whole body of a function whose last named parameter is `format`, since it declares
// locals and returns. The result is held in n so that va_end runs before the return.
#define VOSTREL_VARIADIC(call) \
  va_list args;                \
  va_start(args, format);      \
  int n = call;                \
  va_end(args);                \
  return n

// ---- fixed buffers ----------------------------------------------------------

int sprintf_r(char* buffer, int64_t size, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(buffer, size, nullptr, 0, format, args));
}
// The v forms consume the caller's `args` once and leave va_end to the caller.
int vsprintf_r(char* buffer, int64_t size, const char* format, va_list args) {
  return prf_engine(buffer, size, nullptr, 0, format, args);
}
// Returns the needed length: "hello" into 4 elements gives 5, so a result of at least `size` means
// the text was cut. Measuring with size 0 does not work, as the engine rejects it and returns 0.
int snprintf_r(char* buffer, int64_t size, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(buffer, size, nullptr, kPrintfSnprintf, format, args));
}
int swprintf_r(wchar_t* buffer, int64_t size, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(buffer, size, nullptr, 0, format, args));
}
int vswprintf_r(wchar_t* buffer, int64_t size, const wchar_t* format, va_list args) {
  return wprf_engine(buffer, size, nullptr, 0, format, args);
}
int swprintf_rt(wchar_t* buffer, int64_t size, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(buffer, size, nullptr, kPrintfRt, format, args));
}
int vswprintf_rt(wchar_t* buffer, int64_t size, const wchar_t* format, va_list args) {
  return wprf_engine(buffer, size, nullptr, kPrintfRt, format, args);
}

// ---- heap strings -----------------------------------------------------------

int asprintf_r(char** out, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(nullptr, kHeapSize, out, 0, format, args));
}
int vasprintf_r(char** out, const char* format, va_list args) {
  return prf_engine(nullptr, kHeapSize, out, 0, format, args);
}
int aswprintf_r(wchar_t** out, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(nullptr, kHeapSize, out, 0, format, args));
}
int vaswprintf_r(wchar_t** out, const wchar_t* format, va_list args) {
  return wprf_engine(nullptr, kHeapSize, out, 0, format, args);
}
int vaswprintf_rt(wchar_t** out, const wchar_t* format, va_list args) {
  return wprf_engine(nullptr, kHeapSize, out, kPrintfRt, format, args);
}
// *out is read first, so it must be null or a live heap string. Null starts a new string; "ab"
// with "%d" and 7 becomes "ab7" and returns 3. Copies of the old pointer may dangle afterwards.
int reasprintf_r(char** out, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(*out, kHeapSize, out, 0, format, args));
}
int vreasprintf_r(char** out, const char* format, va_list args) {
  return prf_engine(*out, kHeapSize, out, 0, format, args);
}
int reaswprintf_r(wchar_t** out, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(*out, kHeapSize, out, 0, format, args));
}
int vreaswprintf_r(wchar_t** out, const wchar_t* format, va_list args) {
  return wprf_engine(*out, kHeapSize, out, 0, format, args);
}

// ---- buff_of ----------------------------------------------------------------

int asprintf_r(buff_of<char>& buf, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(nullptr, kBuffSize, &buf, 0, format, args));
}
int vasprintf_r(buff_of<char>& buf, const char* format, va_list args) {
  return prf_engine(nullptr, kBuffSize, &buf, 0, format, args);
}
int aswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(nullptr, kBuffSize, &buf, 0, format, args));
}
int vaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, va_list args) {
  return wprf_engine(nullptr, kBuffSize, &buf, 0, format, args);
}
// Passing the current text as destination is what selects appending; the holder lets the engine
// grow the buffer.
int reasprintf_r(buff_of<char>& buf, const char* format, ...) {
  VOSTREL_VARIADIC(prf_engine(buf.str(), kBuffSize, &buf, 0, format, args));
}
int vreasprintf_r(buff_of<char>& buf, const char* format, va_list args) {
  return prf_engine(buf.str(), kBuffSize, &buf, 0, format, args);
}
int reaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(wprf_engine(buf.str(), kBuffSize, &buf, 0, format, args));
}
int vreaswprintf_r(buff_of<wchar_t>& buf, const wchar_t* format, va_list args) {
  return wprf_engine(buf.str(), kBuffSize, &buf, 0, format, args);
}

namespace {

// Overloads let the templates below pick an engine from T. With a null destination, the type of
// `format` alone decides.
inline int engine_for(char* destination, long size, void* holder, unsigned mode, const char* format,
                      va_list args) {
  return prf_engine(destination, size, holder, mode, format, args);
}
inline int engine_for(wchar_t* destination, long size, void* holder, unsigned mode, const wchar_t* format,
                      va_list args) {
  return wprf_engine(destination, size, holder, mode, format, args);
}

}  // namespace

template <class T>
int buff_of<T>::setf(const T* format, ...) {
  VOSTREL_VARIADIC(engine_for(nullptr, kBuffSize, this, 0, format, args));
}

// Returns the total length, not the added part: "ab" plus "%d" with 12 gives 4. Arguments must not
// point into this buffer.
template <class T>
int buff_of<T>::addf(const T* format, ...) {
  VOSTREL_VARIADIC(engine_for(this->str(), kBuffSize, this, 0, format, args));
}

// The template bodies live in this source file, so other files can link only against the character
// types instantiated here.
template int buff_of<char>::setf(const char*, ...);
template int buff_of<char>::addf(const char*, ...);
template int buff_of<wchar_t>::setf(const wchar_t*, ...);
template int buff_of<wchar_t>::addf(const wchar_t*, ...);

// The base must be built before the engine fills it. A constructor cannot return the length, so
// the -1 of a failed growth is dropped.
template <class T>
buff_of_f<T>::buff_of_f(const T* format, ...) : buff_of<T>() {
  va_list args;
  va_start(args, format);
  engine_for(nullptr, kBuffSize, this, 0, format, args);
  va_end(args);
}

// `n` goes only to the base constructor; the engine call does not receive it as a limit.
template <class T>
buff_of_f<T>::buff_of_f(size_t n, const T* format, ...) : buff_of<T>(n) {
  va_list args;
  va_start(args, format);
  engine_for(nullptr, kBuffSize, this, 0, format, args);
  va_end(args);
}

template class buff_of_f<char>;
template class buff_of_f<wchar_t>;

// ---- streams ----------------------------------------------------------------

int fputs_r(const char* text, FILE* stream) {
  const size_t bytes = strlen(text);
  if (bytes == 0) return 0;
  // The element size is 1, so the result counts bytes and a short write becomes EOF.
  return vostrel::sys_fwrite(text, 1, bytes, stream) == bytes ? 0 : EOF;
}

int fputws_r(const wchar_t* text, FILE* stream) {
  // Console streams get narrow text through the narrow engine, other streams raw 16-bit units.
  // Passing `text` as an argument keeps its percent signs literal. Success here returns a length,
  // so callers should test for a negative value, not for 0.
  if (stream == stdout || stream == stderr) return fprintf_r(stream, "%S", text);
  size_t units = nsWCrt_wcslen(text);
  if (units == 0) return 0;
  return vostrel::sys_fwrite(text, sizeof(wchar_t), units, stream) == units ? 0 : -1;
}

int fprintf_r(FILE* stream, const char* format, ...) {
  VOSTREL_VARIADIC(vfprintf_r(stream, format, args));
}
// The whole text is formatted before anything is written, so output takes a temporary heap string.
int vfprintf_r(FILE* stream, const char* format, va_list args) {
  return format_to_stream(prf_engine, stream, 0, format, args, fputs_r, "prf_r fputs");
}
int fwprintf_r(FILE* stream, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(vfwprintf_r(stream, format, args));
}
// The result counts 16-bit elements even when fputws_r converts the text for stdout or stderr.
int vfwprintf_r(FILE* stream, const wchar_t* format, va_list args) {
  return format_to_stream(wprf_engine, stream, 0, format, args, fputws_r, "prf_r fputws");
}
int fwprintf_rt(FILE* stream, const wchar_t* format, ...) {
  VOSTREL_VARIADIC(vfwprintf_rt(stream, format, args));
}
// kPrintfRt affects only this formatting pass; the "%S" conversion inside fputws_r runs with mode
// 0.
int vfwprintf_rt(FILE* stream, const wchar_t* format, va_list args) {
  return format_to_stream(wprf_engine, stream, kPrintfRt, format, args, fputws_r, "prf_r fputws");
}
