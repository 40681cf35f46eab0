// findfile.h - Windows and C-runtime directory searches with wildcard patterns.
//
// A search reads the whole folder when it starts, keeps the paths whose
// names match the pattern (fnmatch with FNM_PATHNAME | FNM_CASEFOLD; "." and
// ".." never), sorts them in byte order and hands them out one by one; each
// record is filled from the file's status when it is handed out. A pattern
// that names an existing file finds just that file. ".dll" and ".dlc"
// patterns are looked for as modules in the library folder and ".exe" is
// dropped (modules.h).
#pragma once

#include <stdint.h>

#include "vostrel/export.h"
#include "vostrel/files.h"
#include "vostrel/handles.h"
#include "vostrel/types.h"

// Room for the longest name the library's path buffers hold and its terminator.
#ifndef MAX_PATH
#define MAX_PATH 1025
#endif
#ifndef _MAX_PATH
#define _MAX_PATH 1025
#endif

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[1024];
  CHAR cAlternateFileName[14];
  DWORD dwFileType;
  DWORD dwCreatorType;
  WORD wFinderFlags;
} WIN32_FIND_DATAA;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[1024];
  WCHAR cAlternateFileName[14];
  DWORD dwFileType;
  DWORD dwCreatorType;
  WORD wFinderFlags;
} WIN32_FIND_DATAW;

// Times in seconds; the creation time is the status-change time.
struct _finddata_t {
  DWORD attrib;
  int64_t time_create;
  int64_t time_access;
  int64_t time_write;
  int64_t size;
  char name[1024];
};

// The C runtime's record with a 16-bit name.
struct _wfinddata_t {
  DWORD attrib;
  int64_t time_create;
  int64_t time_access;
  int64_t time_write;
  int64_t size;
  wchar_t name[1024];
};

static_assert(sizeof(WIN32_FIND_DATAA) == 44 + 1024 + 14 + 2 + 8 + 2 + 2, "WIN32_FIND_DATAA layout is ABI");
static_assert(sizeof(struct _finddata_t) == 40 + 1024, "_finddata_t layout is ABI");

VOSTREL_BEGIN_C

// Returns the search handle with the first match in *data, or
// INVALID_HANDLE_VALUE when nothing matches or the folder cannot be read.
VOSTREL_API HANDLE nsW32_FindFirstFileA(char const* pattern, WIN32_FIND_DATAA* data);
// The W record gets attributes, sizes and the name only; it is written even
// when nothing matches.
VOSTREL_API HANDLE nsW32_FindFirstFileW(wchar_t const* pattern, WIN32_FIND_DATAW* data);
VOSTREL_API HANDLE nsW32_FindFirstFileExW(wchar_t const* pattern, int level, WIN32_FIND_DATAW* data, int searchOp,
                                          void* filter, DWORD flags);
// The next match and TRUE; FALSE at the end (the A record untouched, the W
// record emptied) or for 0 and INVALID_HANDLE_VALUE.
VOSTREL_API BOOL nsW32_FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
VOSTREL_API BOOL nsW32_FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
// Frees the search; FALSE for 0 and INVALID_HANDLE_VALUE.
VOSTREL_API BOOL nsW32_FindClose(HANDLE search);

// The same searches with the C runtime's record: a handle or -1; 0 or -1 at
// the end; findclose returns 1 (0 for -1).
VOSTREL_API intptr_t nsWCrt_findfirst(char const* pattern, struct _finddata_t* data);
VOSTREL_API int nsWCrt_findnext(intptr_t search, struct _finddata_t* data);
VOSTREL_API int nsWCrt_findclose(intptr_t search);
// nsWCrt_findfirst and nsWCrt_findnext with a 16-bit pattern and name; close
// with nsWCrt_findclose.
VOSTREL_API intptr_t wfindfirst(wchar_t const* pattern, struct _wfinddata_t* data);
VOSTREL_API int wfindnext(intptr_t search, struct _wfinddata_t* data);

VOSTREL_END_C
