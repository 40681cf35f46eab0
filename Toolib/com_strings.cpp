// com_strings.cpp - BSTR helpers, the process's GUID counter and GUID text.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "vostrel/printf_r.h"
#include "vostrel/w32classes.h"
#include "vostrel/w32sys.h"

namespace {

// Copies and converts 16-bit strings and hands out GUIDs from one process-wide counter, which
// CoCreateGuid seeds on first use and advances under a lock. Two kinds of allocation must be kept
// apart: SysAllocString takes its memory from new[] and SysFreeString gives it back, while the
// text from StringFromCLSID comes from malloc and goes back through CoTaskMemFree.
constexpr HRESULT kOutOfMemory = HRESULT(0x80000002u);

// The counter: a big number whose least significant digit is Data4[7],
// then Data4[6] down to Data4[0], then Data3, Data2 and Data1.
std::mutex g_guidLock;
GUID g_guidCounter;
bool g_guidSeeded = false;

// The caller holds g_guidLock. A digit that wraps to zero carries into the next one: Data4 ending
// in 00 FF becomes 01 00, and the walk stops there.
void advance(GUID& g) {
  for (int i = 7; i >= 0; --i) {
    if (++g.Data4[i] != 0) return;
  }
  if (++g.Data3 != 0) return;
  if (++g.Data2 != 0) return;
  ++g.Data1;
}

}  // namespace

BSTR SysAllocString(const wchar_t* text) {
  if (!text) return nullptr;
  // The copy ends at the first zero unit, and no length is stored in front of it.
  const size_t units = nsWCrt_wcslen(text) + 1;
  wchar_t* copy = new (std::nothrow) wchar_t[units];
  if (copy) memcpy(copy, text, units * sizeof(wchar_t));
  return copy;
}

void SysFreeString(BSTR text) { delete[] text; }

char* ConvertBSTRToString(BSTR text) {
  if (!text) return nullptr;
  const size_t units = nsWCrt_wcslen(text);
  char* bytes = new (std::nothrow) char[units + 1];
  if (!bytes) return nullptr;
  for (size_t i = 0; i < units; ++i) {
    const unsigned u = uint16_t(text[i]);
    // A single unit of 0xFF or above fails the whole conversion, so no partial text is returned.
    if (u >= 0xFF) {
      delete[] bytes;
      return nullptr;
    }
    bytes[i] = char(u);
  }
  bytes[units] = 0;
  return bytes;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return 1;
  std::lock_guard<std::mutex> hold(g_guidLock);
  if (!g_guidSeeded) {
    memset(&g_guidCounter, 0, sizeof g_guidCounter);
    g_guidCounter.Data1 = nsW32_GetTickCount();
    g_guidSeeded = true;
  }
  // Stepping before the copy means the first GUID holds the tick count in Data1 and 1 in Data4[7].
  advance(g_guidCounter);
  *guid = g_guidCounter;
  return 0;
}

HRESULT StringFromCLSID(const GUID* guid, wchar_t** out) {
  if (!out) return kOutOfMemory;
  *out = nullptr;
  if (!guid) return kOutOfMemory;
  // Data1 is written whole: eight digits for every value below 2^32.
  wchar_t text[48];
  const int n = swprintf_r(text, 48, L"{%08I64x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                           (unsigned long long)guid->Data1, unsigned(guid->Data2), unsigned(guid->Data3),
                           unsigned(guid->Data4[0]), unsigned(guid->Data4[1]), unsigned(guid->Data4[2]),
                           unsigned(guid->Data4[3]), unsigned(guid->Data4[4]), unsigned(guid->Data4[5]),
                           unsigned(guid->Data4[6]), unsigned(guid->Data4[7]));
  // The braces, hyphens and 32 digits make 38 units, so the block holds 39 with the terminator.
  wchar_t* block = static_cast<wchar_t*>(malloc(size_t(n + 1) * sizeof(wchar_t)));
  if (!block) return kOutOfMemory;
  memcpy(block, text, size_t(n + 1) * sizeof(wchar_t));
  *out = block;
  return 0;
}

void CoTaskMemFree(void* block) { free(block); }
