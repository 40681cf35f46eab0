// types.h - fixed-width Windows integer types and the library's result code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vostrel/export.h"

// Windows integer types keep their Windows widths on LP64 platforms; `long`
// itself stays 64-bit.
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef int32_t INT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef wchar_t WCHAR;
typedef char CHAR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Result code of the engine's interface functions: 0 is success, bit 31 set
// marks an error, clear a warning.
typedef uint32_t QORERR;
#define QOR_OK ((QORERR)0)

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4, "Windows widths");
static_assert(sizeof(WORD) == 2 && sizeof(DWORD_PTR) == sizeof(void*), "Windows widths");
