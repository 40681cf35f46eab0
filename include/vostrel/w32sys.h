// w32sys.h - emulated Windows and C-runtime functions for time, system
// information, the locale, reserved memory, start-up, console colours and
// rectangle arithmetic.
#pragma once

#include <stddef.h>
#include <time.h>

#include "vostrel/handles.h"
#include "vostrel/types.h"

typedef void* HDC;
typedef DWORD LCID;
typedef DWORD LCTYPE;

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

// The current time split into fields; wMilliseconds is always 0 here.
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1-12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO;

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA;

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  size_t dwTotalPhys;
  size_t dwAvailPhys;
  size_t dwTotalPageFile;
  size_t dwAvailPageFile;
  size_t dwTotalVirtual;
  size_t dwAvailVirtual;
} MEMORYSTATUS;

typedef struct _STARTUPINFOA {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA;

typedef struct _CrtMemState {
  struct _CrtMemBlockHeader* pBlockHeader;
  size_t lCounts[5];
  size_t lSizes[5];
  size_t lHighWaterCount;
  size_t lTotalCount;
} _CrtMemState;

typedef struct _COORD {
  short X, Y;
} COORD;

typedef struct _SMALL_RECT {
  short Left, Top, Right, Bottom;
} SMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO;

// Empty when top >= bottom or left >= right.
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;

typedef struct tagPOINT {
  LONG x, y;
} POINT;

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME layout");
static_assert(sizeof(SYSTEM_INFO) == 48 && offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32, "SYSTEM_INFO layout");
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA layout");
static_assert(sizeof(MEMORYSTATUS) == 56, "MEMORYSTATUS layout");
static_assert(sizeof(STARTUPINFOA) == 104, "STARTUPINFOA layout");
static_assert(sizeof(_CrtMemState) == 104, "_CrtMemState layout");
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22, "CONSOLE_SCREEN_BUFFER_INFO layout");
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8, "RECT and POINT layout");

#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_RELEASE 0x8000

VOSTREL_BEGIN_C

// --- clocks and calendar ---

// Milliseconds of the monotonic clock, as a 32-bit value that wraps.
VOSTREL_API DWORD nsW32_GetTickCount(void);
// Stores 1000 (the counter counts milliseconds) when a pointer is given. TRUE.
VOSTREL_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Stores the 64-bit milliseconds of the monotonic clock when a pointer is
// given. TRUE.
VOSTREL_API BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
// The current second in local time or UTC; milliseconds 0.
VOSTREL_API void nsW32_GetLocalTime(SYSTEMTIME* st);
VOSTREL_API void nsW32_GetSystemTime(SYSTEMTIME* st);
// The calendar fields of *t in local time or UTC. Returns 0, or 22 (the
// record untouched) when the time cannot be converted or a pointer is null.
VOSTREL_API int localtime_s(struct tm* out, const time_t* t);
VOSTREL_API int nsWCrt_gmtime_s(struct tm* out, const time_t* t);
// Stores the seconds west of UTC of the current time zone (after reading the
// TZ setting again). Returns 0; 22 for a null pointer.
VOSTREL_API int get_timezone(long* seconds);
// The local time as "HH:MM:SS" or the date as "MM/DD/YY" into a buffer of
// at least nine units. Return the buffer.
VOSTREL_API wchar_t* nsWCrt_wstrtime(wchar_t* buffer);
VOSTREL_API wchar_t* nsWCrt_wstrdate(wchar_t* buffer);

// --- system and locale ---

// Clears the record, then sets the application address range and the number
// of processors. A null pointer does nothing.
VOSTREL_API void GetSystemInfo(SYSTEM_INFO* info);
// Clear the record. GetVersionEx returns TRUE.
VOSTREL_API BOOL nsW32_GetVersionEx(OSVERSIONINFOA* info);
VOSTREL_API void nsW32_GlobalMemoryStatus(MEMORYSTATUS* status);
VOSTREL_API void nsW32_GetStartupInfo(STARTUPINFOA* info);
// 1033 (English, United States).
VOSTREL_API WORD GetUserDefaultLangID(void);
// Answers types 3 and 92 ("en-US"), 12 (",") and 13 ("0" metric, "1" US
// measurement, of the current locale) as 16-bit text with its terminator.
// Returns the units of the answer with the terminator, writing nothing when
// `size` is smaller; 0 for any other type.
VOSTREL_API int nsW32_GetLocaleInfo(LCID locale, LCTYPE type, wchar_t* buffer, int size);
// The calling thread's errno.
VOSTREL_API DWORD nsW32_GetLastError(void);
VOSTREL_API void nsW32_SetLastError(DWORD code);
// Stores the process's error mode. Returns the previous one (initially 0).
VOSTREL_API UINT nsW32_SetErrorMode(UINT mode);

// --- memory and start-up ---

// Reserves: with no address and type exactly MEM_RESERVE, a zeroed block of
// `size` bytes at a multiple of 4096, or null (also when the size with its
// bookkeeping does not fit). With an address (a commit inside a reservation)
// returns the address. Otherwise null.
VOSTREL_API void* nsW32_VirtualAlloc(void* address, size_t size, DWORD type, DWORD protection);
// With MEM_RELEASE frees a reservation of nsW32_VirtualAlloc; other types do
// nothing. TRUE.
VOSTREL_API BOOL nsW32_VirtualFree(void* address, size_t size, DWORD type);
VOSTREL_API void nsW32_ZeroMemory(void* block, size_t size);
// -2: the heap is always fine.
VOSTREL_API int _heapchk(void);
// Clears the record.
VOSTREL_API void nsWCrt__CrtMemCheckpoint(_CrtMemState* state);
// Makes null-terminated arrays of 16-bit copies of the arguments and of the
// environment entries. Returns 0, or -1 (both arrays null) when memory is
// short. endwmain frees them.
VOSTREL_API int beginwmain(int argc, char** argv, char** envp, wchar_t*** wargv, wchar_t*** wenvp);
VOSTREL_API void endwmain(wchar_t** wargv, wchar_t** wenvp);
// Runs the command with system(). Returns its result, or -1 when the command
// does not fit 1024 bytes of UTF-8.
VOSTREL_API int nsWCrt_wsystem(wchar_t const* command);

// --- console and arithmetic ---

// Clears the record and notes whether standard output is a terminal. TRUE.
VOSTREL_API BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
// When standard output was found to be a terminal, prints the ANSI colour
// sequence of the attributes (bits 1 blue, 2 green, 4 red, 8 intensity of
// the foreground; 16, 32, 64 of the background). TRUE.
VOSTREL_API BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);
// (a * b + 0.5) / c in double precision, truncated towards zero; -1 when c is
// 0 or the result does not fit 32 bits.
VOSTREL_API int MulDiv(int a, int b, int c);

// --- rectangles ---

VOSTREL_API BOOL nsW32_SetRect(RECT* r, int left, int top, int right, int bottom);
VOSTREL_API BOOL nsW32_SetRectEmpty(RECT* r);
VOSTREL_API BOOL nsW32_CopyRect(RECT* dst, const RECT* src);
VOSTREL_API BOOL nsW32_IsRectEmpty(const RECT* r);
VOSTREL_API BOOL nsW32_EqualRect(const RECT* a, const RECT* b);
// Inside when left <= x < right and top <= y < bottom.
VOSTREL_API BOOL nsW32_PtInRect(const RECT* r, POINT pt);
VOSTREL_API BOOL nsW32_OffsetRect(RECT* r, int dx, int dy);
// Moves left and right out by dx, top and bottom by dy. An empty rectangle is
// left alone: FALSE.
VOSTREL_API BOOL nsW32_InflateRect(RECT* r, int dx, int dy);
// The overlap; when it is empty, dst is cleared and the result FALSE.
VOSTREL_API BOOL nsW32_IntersectRect(RECT* dst, const RECT* a, const RECT* b);
// The bounding box, ignoring an empty input; both empty: FALSE, dst untouched.
VOSTREL_API BOOL nsW32_UnionRect(RECT* dst, const RECT* a, const RECT* b);
// a less the part of b over it, when that part spans a's whole width or
// height from one edge: dst is a with that edge moved (empty when b covers
// a), TRUE. A b that cuts a strip out of a's middle gives FALSE with dst = a,
// and so does one that spans neither; a b apart from a gives a, TRUE.
VOSTREL_API BOOL nsW32_SubtractRect(RECT* dst, const RECT* a, const RECT* b);

// --- names that exist only so that callers link; nothing may be relied on ---
VOSTREL_API HANDLE CreateFileMapping(HANDLE file, void* attributes, DWORD protection, DWORD sizeHigh,
                                     DWORD sizeLow, const char* name);
VOSTREL_API void _fpreset(void);
VOSTREL_API HDC CreateMetaFile(const char* name);

VOSTREL_END_C
