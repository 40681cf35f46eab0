// w32system.cpp - emulated Windows version, memory-status, start-up, locale,
// last-error and error-mode functions, and the names that only link.
#include <errno.h>
#include <string.h>

#include <atomic>

#include "Toolib/port.h"
#include "vostrel/w32sys.h"

namespace {

// Answers Windows system queries mostly with fixed or zeroed values. The last error lives in
// errno, so it is separate for each thread and C library calls may overwrite it. The error mode is
// one value shared by the whole process.
std::atomic<UINT> g_errorMode{0};

}  // namespace

BOOL nsW32_GetVersionEx(OSVERSIONINFOA* info) {
  memset(info, 0, sizeof *info);
  return TRUE;
}

void nsW32_GlobalMemoryStatus(MEMORYSTATUS* status) { memset(status, 0, sizeof *status); }

void nsW32_GetStartupInfo(STARTUPINFOA* info) { memset(info, 0, sizeof *info); }

WORD GetUserDefaultLangID(void) { return 1033; }

int nsW32_GetLocaleInfo(LCID, LCTYPE type, wchar_t* buffer, int size) {
  static const wchar_t kName[] = L"en-US";
  static const wchar_t kList[] = L",";
  static const wchar_t kMetric[] = L"0";
  static const wchar_t kUS[] = L"1";
  const wchar_t* answer;
  int units;
  switch (type) {
    case 3:
    case 92:
      answer = kName;
      units = 6;
      break;
    case 12:
      answer = kList;
      units = 2;
      break;
    case 13:
      answer = vostrel::port::locale_uses_metric() ? kMetric : kUS;
      units = 2;
      break;
    default:
      return 0;
  }
  // A buffer that is too small stays untouched, yet the needed length is returned. It counts the
  // terminator: 6 for the five characters of en-US.
  if (size >= units) memcpy(buffer, answer, size_t(units) * sizeof(wchar_t));
  return units;
}

DWORD nsW32_GetLastError(void) { return DWORD(errno); }

void nsW32_SetLastError(DWORD code) { errno = int(code); }

// The swap is a single atomic step, so of two racing callers each gets back the mode it replaced.
UINT nsW32_SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

HANDLE CreateFileMapping(HANDLE, void*, DWORD, DWORD, DWORD, const char*) { return nullptr; }

void _fpreset(void) {}

HDC CreateMetaFile(const char*) { return nullptr; }
