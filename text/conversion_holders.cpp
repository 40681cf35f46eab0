// conversion_holders.cpp - the six holders of converted strings.
#include "vostrel/conversion_holders.h"

#include "vostrel/crt.h"
#include "vostrel/memory.h"
#include "vostrel/utf.h"

namespace {

constexpr UINT kCurrentCodePage = 0;

// Each conversion returns a new block of the library's allocator, or null
// for a null source or when the block cannot be had.

char* utf8_from_wide(const wchar_t* s) {
  if (!s) return nullptr;
  // The writer below takes no size, so the block must be measured first; the count leaves out the
  // terminator, hence the extra byte in the allocation.
  const unsigned long bytes = u8len_target(wcslen_u8len(s));
  char* out = static_cast<char*>(D_RmAlloc(bytes + 1));
  if (out) wcs_to_u8str_nocheck(s, out);
  return out;
}

wchar_t* wide_from_utf8(const char* s) {
  if (!s) return nullptr;
  const unsigned long units = u8len_target(strlen_wlen(s));
  wchar_t* out = static_cast<wchar_t*>(D_RmAlloc((units + 1) * sizeof(wchar_t)));
  if (out) u8str_to_wcs_nocheck(s, out);
  return out;
}

wchar_t* wide_from_acp(const char* s) {
  if (!s) return nullptr;
  // A source length of -1 makes the call count the terminator too, so no extra unit is added
  // below: "ab" gives 3 and an empty string gives 1. That leaves 0 to mean failure.
  const int units = nsW32_MultiByteToWideChar(kCurrentCodePage, 0, s, -1, nullptr, 0);
  if (units == 0) return nullptr;
  wchar_t* out = static_cast<wchar_t*>(D_RmAlloc((unsigned long)units * sizeof(wchar_t)));
  // A failed second pass frees the block, so the caller gets null rather than partly written text.
  if (out && nsW32_MultiByteToWideChar(kCurrentCodePage, 0, s, -1, out, units) == 0) {
    D_RmFree(out);
    out = nullptr;
  }
  return out;
}

char* acp_from_wide(const wchar_t* s) {
  if (!s) return nullptr;
  const int bytes = nsW32_WideCharToMultiByte(kCurrentCodePage, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (bytes == 0) return nullptr;
  char* out = static_cast<char*>(D_RmAlloc((unsigned long)bytes));
  if (out && nsW32_WideCharToMultiByte(kCurrentCodePage, 0, s, -1, out, bytes, nullptr, nullptr) == 0) {
    D_RmFree(out);
    out = nullptr;
  }
  return out;
}

// Converts through a 16-bit temporary, freed before returning.
template <class From>
char* through_wide(From* to_wide, char* (*from_wide)(const wchar_t*), const char* s) {
  // A null source or a failed first step leaves the temporary null; the second step is then
  // skipped and null is returned.
  wchar_t* wide = to_wide(s);
  char* out = wide ? from_wide(wide) : nullptr;
  D_RmFree(wide);
  return out;
}

// Clearing the holder's pointer keeps its destructor from freeing the block, which now belongs to
// the caller. A second detach returns null.
template <class T>
T* take(T*& held) {
  T* p = held;
  held = nullptr;
  return p;
}

}  // namespace

// The cast is unchecked, so kind must match the real element type: 2 for wide text, 1 for the
// current code page, anything else for UTF-8.
Utf8Str::Utf8Str(void const* source, int kind) : str(nullptr) {
  if (kind == 2) {
    ctorwide(static_cast<wchar_t const*>(source));
  } else if (kind == 1) {
    ctoracp(static_cast<char const*>(source));
  } else {
    ctorutf8(static_cast<char const*>(source));
  }
}
Utf8Str::~Utf8Str() { D_RmFree(str); }
// The ctor members overwrite str without freeing it, which is why set() releases the old block
// first.
void Utf8Str::ctorwide(wchar_t const* source) { str = utf8_from_wide(source); }
void Utf8Str::ctoracp(char const* source) { str = through_wide(wide_from_acp, utf8_from_wide, source); }
void Utf8Str::ctorutf8(char const* source) { str = D_rm_strdup(source); }
void Utf8Str::set(wchar_t const* source) {
  D_RmFree(str);
  ctorwide(source);
}
char* Utf8Str::detach() { return take(str); }

Utf8toUtf16::Utf8toUtf16(char const* source) : str(wide_from_utf8(source)) {}
Utf8toUtf16::~Utf8toUtf16() { D_RmFree(str); }
wchar_t* Utf8toUtf16::detach() { return take(str); }

AcptoUtf16::AcptoUtf16(char const* source) : str(wide_from_acp(source)) {}
AcptoUtf16::~AcptoUtf16() { D_RmFree(str); }
wchar_t* AcptoUtf16::detach() { return take(str); }

AcpStr::AcpStr(char const* utf8) : str(through_wide(wide_from_utf8, acp_from_wide, utf8)) {}
AcpStr::AcpStr(wchar_t const* source) : str(acp_from_wide(source)) {}
AcpStr::~AcpStr() { D_RmFree(str); }
char* AcpStr::detach() { return take(str); }

// The text goes to 16-bit units and back; no folder is prepended here.
Utf8Fullname::Utf8Fullname(char const* source) : str(through_wide(wide_from_utf8, utf8_from_wide, source)) {}
Utf8Fullname::~Utf8Fullname() { D_RmFree(str); }
char* Utf8Fullname::detach() { return take(str); }

Utf16Fullname::Utf16Fullname(wchar_t const* source) : str(D_rm_wcsdup(source)) {}
Utf16Fullname::~Utf16Fullname() { D_RmFree(str); }
wchar_t* Utf16Fullname::detach() { return take(str); }
