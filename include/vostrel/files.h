// files.h - the emulated Windows and C-runtime file functions, and the UTF-8
// file-name entry points of the library.
//
// 16-bit names are converted to UTF-8 before the system sees them; a name
// whose UTF-8 form does not fit the layer's 1,024-byte buffers fails the call
// with ENAMETOOLONG. Windows functions return TRUE or FALSE (or their
// documented failure value) and leave the reason in errno, which
// nsW32_GetLastError returns. Nothing here logs.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "vostrel/export.h"
#include "vostrel/handles.h"
#include "vostrel/types.h"

// Windows file attributes.
#define FILE_ATTRIBUTE_READONLY 0x1
#define FILE_ATTRIBUTE_HIDDEN 0x2
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)

// Creation dispositions and access bits of nsW32_CreateFile*.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

// Modes of _locking, as in the C runtime. The blocking forms try 10 times,
// one second apart.
#define _LK_UNLCK 0
#define _LK_LOCK 1
#define _LK_NBLCK 2
#define _LK_RLCK 3
#define _LK_NBRLCK 4

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

// As filled by GetFileAttributesExW: the times are 0.
typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA;

typedef int GET_FILEEX_INFO_LEVELS;

// The library's file-status record. Times are whole seconds since the epoch;
// the creation time is the birth time where the file system keeps one, the
// status-change time otherwise.
typedef struct stat_r {
  uint64_t st_size;
  int64_t st_atime_r;
  int64_t st_mtime_r;
  int64_t st_ctime_r;
  int64_t st_birthtime_r;
  uint16_t st_mode;
} stat_r;

VOSTREL_BEGIN_C

// --- UTF-8 names ---------------------------------------------------------------

// 0: the path cannot be examined; 2: a folder; 1: anything else that exists.
VOSTREL_API int is_file_or_dirU8(char const* path);
// stat and lstat into *out; 0, or -1 with errno (out untouched).
VOSTREL_API int statU8(char const* path, stat_r* out);
VOSTREL_API int lstatU8(char const* path, stat_r* out);
// fopen and open by a UTF-8 name through the 16-bit forms below. A name that
// is not UTF-8 (it would reach the system as another name) fails with EILSEQ.
// _openU8 with permission 0 creates files that only the owner may read.
VOSTREL_API FILE* fopenU8(char const* path, char const* mode);
VOSTREL_API int _openU8(char const* path, int flags, int permission);

// --- handles -------------------------------------------------------------------

VOSTREL_API HANDLE nsW32_CreateFileA(char const* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
VOSTREL_API HANDLE nsW32_CreateFileW(wchar_t const* name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                     HANDLE templateFile);
VOSTREL_API BOOL nsW32_ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
VOSTREL_API BOOL nsW32_WriteFile(HANDLE file, void const* buffer, DWORD count, DWORD* done, void* overlapped);
VOSTREL_API DWORD nsW32_SetFilePointer(HANDLE file, LONG low, LONG* high, DWORD method);
VOSTREL_API DWORD nsW32_GetFileSize(HANDLE file, DWORD* high);
VOSTREL_API BOOL nsW32_CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES security, DWORD size);
VOSTREL_API BOOL nsW32_FlushFileBuffers(HANDLE file);
// The file handle's own descriptor (not a copy); -1 for anything else.
VOSTREL_API int nsWCrt__open_osfhandle(HANDLE file, int flags);
// 0: the emulation has no standard handles.
VOSTREL_API HANDLE nsW32_GetStdHandle(DWORD kind);

// --- C runtime with 16-bit names ---------------------------------------------

VOSTREL_API FILE* _wfsopen(wchar_t const* name, wchar_t const* mode, int share);
VOSTREL_API FILE* nsWCrt_wfopen(wchar_t const* name, wchar_t const* mode);
VOSTREL_API int nsWCrt_wopen(wchar_t const* name, int flags, int permission);
// access(2) on the name after the module-name mapping: ".dll" and ".dlc"
// names are tested as the module in the library folder, ".exe" is dropped.
VOSTREL_API int nsWCrt_waccess(wchar_t const* name, int mode);
VOSTREL_API int nsWCrt_wchmod(wchar_t const* name, int mode);
VOSTREL_API int _wremove(wchar_t const* name);
VOSTREL_API int nsWCrt_wunlink(wchar_t const* name);
VOSTREL_API int _wrename(wchar_t const* from, wchar_t const* to);
VOSTREL_API int nsWCrt_wmkdir(wchar_t const* name);
VOSTREL_API int nsWCrt_wrmdir(wchar_t const* name);
VOSTREL_API int nsWCrt_wchdir(wchar_t const* name);
// The current folder in `size` units (cut to fit, terminated); null when it
// cannot be read.
VOSTREL_API wchar_t* nsWCrt_wgetcwd(wchar_t* buffer, int size);
VOSTREL_API int nsWCrt_chsize(int descriptor, long length);
VOSTREL_API int nsWCrt_chsize_s(int descriptor, int64_t length);
VOSTREL_API long nsWCrt_filelength(int descriptor);
VOSTREL_API int64_t _filelengthi64(int descriptor);
VOSTREL_API int64_t _lseeki64(int descriptor, int64_t offset, int origin);
VOSTREL_API int nsWCrt_clearerr_s(FILE* stream);
VOSTREL_API int _getmaxstdio(void);
VOSTREL_API int _setmaxstdio(int limit);
// Locks (modes 1 to 4) or unlocks (mode 0) `count` bytes from the
// descriptor's current position with the system's record locks. 0, or -1
// with errno: EACCES when another process holds a conflicting lock.
VOSTREL_API int _locking(int descriptor, int mode, long count);

// --- Windows file-system calls -------------------------------------------------

// Copies the contents. FALSE when the target exists and failIfExists is set,
// when source and target are one file (any spelling), and on any read, write
// or close error. A new target gets no permission bit the source lacks.
VOSTREL_API BOOL nsW32_CopyFileA(char const* source, char const* target, BOOL failIfExists);
VOSTREL_API BOOL nsW32_CopyFileW(wchar_t const* source, wchar_t const* target, BOOL failIfExists);
// rename; across file systems a copy followed by removing the source. TRUE
// only when the whole move succeeded.
VOSTREL_API BOOL nsW32_MoveFileA(char const* from, char const* to);
VOSTREL_API BOOL nsW32_MoveFileW(wchar_t const* from, wchar_t const* to);
VOSTREL_API BOOL nsW32_DeleteFileA(char const* name);
VOSTREL_API BOOL nsW32_DeleteFileW(wchar_t const* name);
VOSTREL_API BOOL nsW32_RemoveDirectoryW(wchar_t const* name);
VOSTREL_API BOOL CreateDirectoryW(wchar_t const* name, LPSECURITY_ATTRIBUTES security);
// The current folder: its length when it fits in `size` with the
// terminator, else the size needed (terminator counted) and nothing copied;
// 0 when it cannot be read.
VOSTREL_API DWORD nsW32_GetCurrentDirectoryA(DWORD size, char* buffer);
VOSTREL_API DWORD nsW32_GetCurrentDirectoryW(DWORD size, wchar_t* buffer);
VOSTREL_API BOOL nsW32_SetCurrentDirectoryA(char const* name);
VOSTREL_API BOOL nsW32_SetCurrentDirectoryW(wchar_t const* name);
// READONLY (owner write clear), DIRECTORY, or NORMAL; INVALID_FILE_ATTRIBUTES
// when the name cannot be examined.
VOSTREL_API DWORD nsW32_GetFileAttributesA(char const* name);
VOSTREL_API DWORD nsW32_GetFileAttributesW(wchar_t const* name);
VOSTREL_API BOOL GetFileAttributesExW(wchar_t const* name, GET_FILEEX_INFO_LEVELS level, void* data);
// READONLY clears the owner-write bit, its absence sets it.
VOSTREL_API BOOL nsW32_SetFileAttributesA(char const* name, DWORD attributes);
VOSTREL_API BOOL nsW32_SetFileAttributesW(wchar_t const* name, DWORD attributes);
// Makes a new empty file folder/prefixXXXXXX (owner read and write) and
// copies its name to `output` (1,025 elements). 1, or 0 on failure.
VOSTREL_API UINT nsW32_GetTempFileNameA(char const* folder, char const* prefix, UINT unique, char* output);
VOSTREL_API UINT nsW32_GetTempFileNameW(wchar_t const* folder, wchar_t const* prefix, UINT unique,
                                        wchar_t* output);

VOSTREL_END_C
