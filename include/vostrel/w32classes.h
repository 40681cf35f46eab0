// w32classes.h - Windows-style string and file classes, BSTR helpers and GUIDs.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "vostrel/types.h"
#include "vostrel/wcs.h"

typedef LONG HRESULT;
typedef wchar_t* BSTR;

// A GUID as this library lays it out.
struct GUID {
  uint64_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 24, "GUID layout is ABI");

namespace vostrel {

// Character traits of 16-bit text that never reach the C library's wide
// functions (those assume 32-bit units).
struct w16_traits {
  typedef wchar_t char_type;
  typedef int int_type;
  typedef std::streamoff off_type;
  typedef std::streampos pos_type;
  typedef std::mbstate_t state_type;

  static void assign(char_type& r, const char_type& a) { r = a; }
  static constexpr bool eq(char_type a, char_type b) { return a == b; }
  static constexpr bool lt(char_type a, char_type b) { return uint16_t(a) < uint16_t(b); }
  static int compare(const char_type* a, const char_type* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return lt(a[i], b[i]) ? -1 : 1;
    }
    return 0;
  }
  static size_t length(const char_type* s) { return nsWCrt_wcslen(s); }
  static const char_type* find(const char_type* s, size_t n, const char_type& a) {
    for (size_t i = 0; i < n; ++i) {
      if (s[i] == a) return s + i;
    }
    return nullptr;
  }
  static char_type* move(char_type* d, const char_type* s, size_t n) {
    return n ? static_cast<char_type*>(memmove(d, s, n * sizeof(char_type))) : d;
  }
  static char_type* copy(char_type* d, const char_type* s, size_t n) {
    return n ? static_cast<char_type*>(memcpy(d, s, n * sizeof(char_type))) : d;
  }
  static char_type* assign(char_type* s, size_t n, char_type a) {
    for (size_t i = 0; i < n; ++i) s[i] = a;
    return s;
  }
  static constexpr char_type to_char_type(int_type c) { return char_type(c); }
  static constexpr int_type to_int_type(char_type c) { return int_type(uint16_t(c)); }
  static constexpr bool eq_int_type(int_type a, int_type b) { return a == b; }
  static constexpr int_type eof() { return -1; }
  static constexpr int_type not_eof(int_type c) { return c == eof() ? 0 : c; }
};

// A string of 16-bit units.
typedef std::basic_string<wchar_t, w16_traits> w16string;

}  // namespace vostrel

// A narrow (normally UTF-8) string with the members engine code expects of
// the Windows class library's string. Indexes and lengths are in bytes.
class VOSTREL_API nsW32_CStringA {
 public:
  nsW32_CStringA() {}
  nsW32_CStringA(const nsW32_CStringA& other) : m_text(other.m_text) {}
  // A null `s` is an empty string.
  nsW32_CStringA(const char* s) : m_text(s ? s : "") {}
  nsW32_CStringA& operator=(const nsW32_CStringA& other) {
    m_text = other.m_text;
    return *this;
  }
  nsW32_CStringA& operator=(const char* s);
  nsW32_CStringA& operator+=(const char* s);
  // A new string on the heap holding this text followed by `other`; the
  // caller owns it (delete).
  nsW32_CStringA* operator+(const nsW32_CStringA& other) const;

  operator char const*() const { return m_text.c_str(); }
  int GetLength() const { return int(m_text.size()); }
  // The byte at `index` as a signed char widened to int; 0 outside the
  // text (the terminator's place included).
  int operator[](int index) const { return GetAt(index); }
  int GetAt(int index) const;

  // Room for at least `n` bytes and a terminator; the text stays. Follow
  // with ReleaseBuffer.
  char* GetBuffer(int n);
  // Sets the length to `n` (at most the room GetBuffer made), or to the
  // length of the terminated text for a negative `n`.
  void ReleaseBuffer(int n = -1);

  // Replaces every occurrence of `from`, left to right, replaced text not
  // scanned again; a null `to` is empty, an empty `from` replaces nothing.
  // Returns the number of replacements.
  int Replace(const char* from, const char* to);
  // The C library's vsnprintf of `format`: the whole text when it is at most
  // 65,534 bytes, else the string is left empty.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Index of the first occurrence of `text` at or after `start`; `start`
  // itself for an empty text; -1 when not found or `start` lies outside
  // 0..GetLength().
  int Find(const char* text, int start = 0) const;
  // The first or last `n` bytes (all of them when `n` exceeds the length,
  // none for a negative `n`).
  nsW32_CStringA Left(int n) const;
  nsW32_CStringA Right(int n) const;
  // Remove the leading, or the trailing, run of `c` or of the bytes of `set`.
  void TrimLeft(char c);
  void TrimLeft(const char* set);
  void TrimRight(char c);
  void TrimRight(const char* set);
  // There are no string resources: the text becomes "FAKE". TRUE.
  BOOL LoadString(unsigned id);
  // strcmp against `s` (null: empty).
  int Compare(const char* s) const;

 private:
  std::string m_text;
};

static_assert(sizeof(nsW32_CStringA) == sizeof(std::string), "nsW32_CStringA holds one string");

// A string of 16-bit units.
class VOSTREL_API nsW32_CStringW {
 public:
  nsW32_CStringW() {}
  // A null `s` is an empty string.
  nsW32_CStringW(const wchar_t* s) { if (s) m_text = s; }
  nsW32_CStringW& operator=(const wchar_t* s);
  operator wchar_t const*() const { return m_text.c_str(); }

 private:
  vostrel::w16string m_text;
};

static_assert(sizeof(nsW32_CStringW) == sizeof(vostrel::w16string), "nsW32_CStringW holds one string");

// Open flags of the file classes (the sharing bits 0x30 are ignored).
enum : unsigned {
  nsW32_CFile_modeRead = 0x0000,
  nsW32_CFile_modeWrite = 0x0001,
  nsW32_CFile_shareMask = 0x0030,
  nsW32_CFile_modeCreate = 0x1000,
};

// A file over a C stream. The destructor closes a stream left open.
class VOSTREL_API nsW32_CFileA {
 public:
  nsW32_CFileA() : m_file(nullptr) {}
  ~nsW32_CFileA() { Close(); }
  nsW32_CFileA(const nsW32_CFileA&) = delete;
  nsW32_CFileA& operator=(const nsW32_CFileA&) = delete;

  // Flags 0 read ("rb"); 1 or 0x1001 write ("wb": created or emptied). A
  // stream still open is closed first. TRUE on success; FALSE for other
  // flags or when the file cannot be opened.
  BOOL Open(const char* name, unsigned flags);
  // The file's length through its descriptor, bytes still buffered in the
  // stream not counted; -1 without a stream or when it cannot be told.
  int64_t GetLength();
  // Bytes read or written.
  unsigned Read(void* buffer, unsigned n);
  unsigned Write(const void* buffer, unsigned n);
  // origin 0 start, 1 current, 2 end. The new position, or -1.
  int64_t Seek(int64_t offset, int origin);
  int64_t SeekToEnd() { return Seek(0, SEEK_END); }
  // Closes the stream; nothing to close is no failure. FALSE when fclose fails.
  BOOL Close();
  // The base name of the path given to Open, without its extension.
  nsW32_CStringA GetFileTitle() const;

 private:
  FILE* m_file;
  std::string m_path;
};

// The same with 16-bit names (converted to UTF-8; a name that does not fit
// 1,024 bytes is not opened).
class VOSTREL_API nsW32_CFileW {
 public:
  nsW32_CFileW() : m_file(nullptr) {}
  ~nsW32_CFileW() { Close(); }
  nsW32_CFileW(const nsW32_CFileW&) = delete;
  nsW32_CFileW& operator=(const nsW32_CFileW&) = delete;

  BOOL Open(const wchar_t* name, unsigned flags);
  int64_t GetLength();
  unsigned Read(void* buffer, unsigned n);
  unsigned Write(const void* buffer, unsigned n);
  int64_t Seek(int64_t offset, int origin);
  int64_t SeekToEnd() { return Seek(0, SEEK_END); }
  BOOL Close();
  nsW32_CStringW GetFileTitle() const;

 private:
  FILE* m_file;
  vostrel::w16string m_path;
};

VOSTREL_BEGIN_C
// A copy of the 16-bit text with its terminator (no length prefix), freed
// with SysFreeString; null for a null text or when no memory is left.
VOSTREL_API BSTR SysAllocString(const wchar_t* text);
// Frees a copy of SysAllocString; null does nothing.
VOSTREL_API void SysFreeString(BSTR text);
// A new byte string (free it with delete[]) holding each unit as one byte;
// null when a unit is 255 or more (U+00FF included), for a null text, or
// when no memory is left.
VOSTREL_API char* ConvertBSTRToString(BSTR text);
// The next value of the process's GUID counter (each call a distinct value).
// 0; 1 for a null pointer.
VOSTREL_API HRESULT CoCreateGuid(GUID* guid);
// The GUID as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in a new block (free
// it with CoTaskMemFree) stored in *out. 0; 0x80000002 for a null argument
// or when no memory is left.
VOSTREL_API HRESULT StringFromCLSID(const GUID* guid, wchar_t** out);
// free.
VOSTREL_API void CoTaskMemFree(void* block);
VOSTREL_END_C
