// wtext.cpp - wide text in test asserts.
#include "support/wtext.h"

#include <stdio.h>

namespace vtest {

namespace {

// Encodes one unit on its own and never joins a surrogate pair, so a lone half and a full pair
// both stay visible. U+20AC takes the last branch and gives E2 82 AC.
void put_unit(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u >= 0xD800 && u <= 0xDFFF) {
    // Backslash, u, four digits and the terminator need seven bytes.
    char hex[8];
    snprintf(hex, sizeof hex, "\\u%04X", unsigned(u));
    out += hex;
  } else {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string WDump(const wchar_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) put_unit(out, char16_t(s[i]));
  return out;
}

std::string WDump(const wchar_t* s) {
  // A null pointer has no text to scan, so it dumps as a fixed word.
  if (!s) return "(null)";
  size_t n = 0;
  while (s[n]) ++n;
  return WDump(s, n);
}

std::string WDump(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) put_unit(out, u);
  return out;
}

std::u16string U16(const wchar_t* s, size_t n) {
  std::u16string out;
  for (size_t i = 0; i < n; ++i) out += char16_t(s[i]);
  return out;
}

std::u16string U16(const wchar_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return U16(s, n);
}

}  // namespace vtest
