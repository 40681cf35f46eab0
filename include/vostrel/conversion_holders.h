// conversion_holders.h - owning holders of a string converted once for one call.
//
// A forwarding function constructs a holder from its argument and passes the
// held text on; the destructor frees it. Each holder has one field, the held
// text: a block of the library's allocator, always terminated, or null when
// the source was null or the conversion failed. UTF-8 is decoded and encoded
// with the raw-byte units of utf.h (undecodable bytes survive, each reported
// "illeg utf8"); the current code page is code page 0 of crt.h, in which
// what has no byte becomes '~'. Holders are neither copied nor assigned.
#pragma once

#include "vostrel/types.h"

// UTF-8 text made from 16-bit, current-code-page or UTF-8 text.
class VOSTREL_API Utf8Str {
 public:
  // Kind 2: `source` is 16-bit text; kind 1: current-code-page text; any
  // other kind: UTF-8 text, copied.
  Utf8Str(void const* source, int kind);
  ~Utf8Str();
  Utf8Str(const Utf8Str&) = delete;
  Utf8Str& operator=(const Utf8Str&) = delete;

  // Fill a holder that holds nothing (freshly constructed from null or
  // detached); they do not free an earlier text.
  void ctorwide(wchar_t const* source);
  void ctoracp(char const* source);
  void ctorutf8(char const* source);
  // Frees the held text, then holds the UTF-8 form of `source`.
  void set(wchar_t const* source);
  // Returns the held text and holds nothing; free it with D_RmFree.
  char* detach();

  char* str;
};

// 16-bit text made from UTF-8 text.
class VOSTREL_API Utf8toUtf16 {
 public:
  explicit Utf8toUtf16(char const* source);
  ~Utf8toUtf16();
  Utf8toUtf16(const Utf8toUtf16&) = delete;
  Utf8toUtf16& operator=(const Utf8toUtf16&) = delete;
  wchar_t* detach();

  wchar_t* str;
};

// 16-bit text made from current-code-page text.
class VOSTREL_API AcptoUtf16 {
 public:
  explicit AcptoUtf16(char const* source);
  ~AcptoUtf16();
  AcptoUtf16(const AcptoUtf16&) = delete;
  AcptoUtf16& operator=(const AcptoUtf16&) = delete;
  wchar_t* detach();

  wchar_t* str;
};

// Current-code-page text made from UTF-8 or 16-bit text.
class VOSTREL_API AcpStr {
 public:
  explicit AcpStr(char const* utf8);
  explicit AcpStr(wchar_t const* source);
  ~AcpStr();
  AcpStr(const AcpStr&) = delete;
  AcpStr& operator=(const AcpStr&) = delete;
  char* detach();

  char* str;
};

// UTF-8 text normalised by a round trip through 16-bit units: equal to the
// source except that a surrogate pair written as two three-byte sequences
// becomes one four-byte sequence, a lone encoded surrogate '?' (reported
// "illeg surr"), and a three-byte U+EC80..U+ECFF its single raw byte. No
// path is resolved.
class VOSTREL_API Utf8Fullname {
 public:
  explicit Utf8Fullname(char const* source);
  ~Utf8Fullname();
  Utf8Fullname(const Utf8Fullname&) = delete;
  Utf8Fullname& operator=(const Utf8Fullname&) = delete;
  char* detach();

  char* str;
};

// A copy of 16-bit text.
class VOSTREL_API Utf16Fullname {
 public:
  explicit Utf16Fullname(wchar_t const* source);
  ~Utf16Fullname();
  Utf16Fullname(const Utf16Fullname&) = delete;
  Utf16Fullname& operator=(const Utf16Fullname&) = delete;
  wchar_t* detach();

  wchar_t* str;
};

static_assert(sizeof(Utf8Str) == sizeof(void*) && sizeof(Utf8toUtf16) == sizeof(void*) &&
                  sizeof(AcptoUtf16) == sizeof(void*) && sizeof(AcpStr) == sizeof(void*) &&
                  sizeof(Utf8Fullname) == sizeof(void*) && sizeof(Utf16Fullname) == sizeof(void*),
              "a holder is its held pointer");
