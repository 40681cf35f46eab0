// cstring.cpp - the Windows-style string classes nsW32_CStringA and nsW32_CStringW.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vostrel/w32classes.h"

// Gives narrow and wide strings, each kept in m_text, the assignment, search, edit and format
// calls of a Windows string class. Edits work on m_text directly, while Left, Right and operator+
// build new objects and leave this one as it was. Null text counts as empty in assignment and
// Compare. GetBuffer and ReleaseBuffer belong together: the first may pad m_text with zero bytes,
// and the second cuts it back to the length in use.
nsW32_CStringA& nsW32_CStringA::operator=(const char* s) {
  // `s` may point into this string's own text.
  m_text.assign(s ? s : "");
  return *this;
}

nsW32_CStringA& nsW32_CStringA::operator+=(const char* s) {
  if (s) m_text.append(s);
  return *this;
}

nsW32_CStringA* nsW32_CStringA::operator+(const nsW32_CStringA& other) const {
  // The sum lives on the heap and belongs to the caller, who must delete it.
  nsW32_CStringA* sum = new nsW32_CStringA(*this);
  sum->m_text += other.m_text;
  return sum;
}

int nsW32_CStringA::GetAt(int index) const {
  if (index < 0 || size_t(index) >= m_text.size()) return 0;
  // The byte is sign-extended whatever the platform's plain char is: byte 0xE9 gives -23.
  return static_cast<signed char>(m_text[size_t(index)]);
}

char* nsW32_CStringA::GetBuffer(int n) {
  if (n > 0 && size_t(n) > m_text.size()) m_text.resize(size_t(n));
  return &m_text[0];
}

void nsW32_CStringA::ReleaseBuffer(int n) {
  // A negative n means up to the first zero byte; strnlen keeps the scan inside m_text.
  size_t length = n < 0 ? strnlen(m_text.data(), m_text.size()) : size_t(n);
  if (length > m_text.size()) length = m_text.size();
  m_text.resize(length);
}

int nsW32_CStringA::Replace(const char* from, const char* to) {
  if (!from || !*from || m_text.empty()) return 0;
  const size_t from_length = strlen(from);
  const char* replacement = to ? to : "";
  std::string out;
  int count = 0;
  size_t at = 0;
  // The search goes on behind each hit, so matches never overlap: in "aaa", replacing "aa" by "b"
  // gives "ba" and a count of 1.
  for (size_t hit; (hit = m_text.find(from, at, from_length)) != std::string::npos; at = hit + from_length) {
    out.append(m_text, at, hit - at);
    out.append(replacement);
    ++count;
  }
  if (count) {
    out.append(m_text, at, std::string::npos);
    m_text.swap(out);
  }
  return count;
}

void nsW32_CStringA::Format(const char* format, ...) {
  // Text of up to 253 bytes fits the first buffer; longer text is made in
  // one buffer of its size, up to the 65,534 bytes of the largest.
  constexpr int kFirst = 255, kLargest = 65536;
  char first[kFirst];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int n = vsnprintf(first, sizeof first, format, args);
  va_end(args);
  if (n >= 0 && n <= kFirst - 2) {
    m_text.assign(first, size_t(n));
  } else if (n >= 0 && n <= kLargest - 2) {
    std::string text(size_t(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    text.resize(size_t(n));
    m_text.swap(text);
  } else {
    m_text.clear();
  }
  va_end(again);
}

int nsW32_CStringA::Find(const char* text, int start) const {
  if (start < 0 || size_t(start) > m_text.size()) return -1;
  if (!text || !*text) return start;
  const size_t at = m_text.find(text, size_t(start));
  return at == std::string::npos ? -1 : int(at);
}

nsW32_CStringA nsW32_CStringA::Left(int n) const {
  nsW32_CStringA part;
  if (n > 0) part.m_text.assign(m_text, 0, size_t(n));
  return part;
}

nsW32_CStringA nsW32_CStringA::Right(int n) const {
  nsW32_CStringA part;
  if (n <= 0) return part;
  // Clipped so that the start offset below cannot wrap: Right(5) of "abc" takes 3 bytes from
  // offset 0.
  const size_t count = size_t(n) < m_text.size() ? size_t(n) : m_text.size();
  part.m_text.assign(m_text, m_text.size() - count, count);
  return part;
}

void nsW32_CStringA::TrimLeft(char c) {
  const char set[2] = {c, 0};
  TrimLeft(set);
}

void nsW32_CStringA::TrimLeft(const char* set) {
  if (!set || !*set) return;
  const size_t first = m_text.find_first_not_of(set);
  m_text.erase(0, first == std::string::npos ? m_text.size() : first);
}

void nsW32_CStringA::TrimRight(char c) {
  const char set[2] = {c, 0};
  TrimRight(set);
}

void nsW32_CStringA::TrimRight(const char* set) {
  if (!set || !*set) return;
  const size_t last = m_text.find_last_not_of(set);
  // For "ab  " with a blank in the set, last is 1 and the erase starts at 2.
  m_text.erase(last == std::string::npos ? 0 : last + 1);
}

BOOL nsW32_CStringA::LoadString(unsigned) {
  m_text = "FAKE";
  return TRUE;
}

int nsW32_CStringA::Compare(const char* s) const { return strcmp(m_text.c_str(), s ? s : ""); }

nsW32_CStringW& nsW32_CStringW::operator=(const wchar_t* s) {
  if (s) {
    m_text.assign(s);
  } else {
    m_text.clear();
  }
  return *this;
}
