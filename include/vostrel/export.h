// export.h - the one export macro of libvostrel and the 16-bit wchar_t rule.
#pragma once

// The library and every caller build with -fshort-wchar: wide text is UTF-16
// in 16-bit units, as on Windows.
static_assert(sizeof(wchar_t) == 2, "vostrel needs -fshort-wchar (16-bit wchar_t)");

#define VOSTREL_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define VOSTREL_EXTERN_C extern "C"
#define VOSTREL_BEGIN_C extern "C" {
#define VOSTREL_END_C }
#else
#define VOSTREL_EXTERN_C
#define VOSTREL_BEGIN_C
#define VOSTREL_END_C
#endif
