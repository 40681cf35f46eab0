// sts_text.h - helpers of the setting text forms: the integer parser that the
// grammars share and a work copy of a value text.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>

namespace vostrel {

// Reads an integer the way the C library's strtol does in the "C" locale:
// blanks (space, \t \n \v \f \r), an optional sign, then in base 0 "0x" or
// "0X" and hexadecimal digits, a leading 0 and octal digits, or decimal
// digits; bases 2, 8, 10 and 16 read their digits (16 also after "0x").
// `*end` is where reading stopped (the text itself when no digit was read).
// On overflow the result is INT64_MAX or INT64_MIN and *overflow is true.
int64_t sts_parse_long(const char* text, const char** end, int base, bool* overflow);

// True when `text` (`length` bytes) is the lower-case `word` of `n` bytes in
// any letter case.
bool sts_word_is(const char* text, size_t length, const char* word, size_t n);
template <size_t N>
inline bool sts_word_is(const char* text, size_t length, const char (&word)[N]) {
  return length == N - 1 && sts_word_is(text, length, word, N - 1);
}

// A NUL-terminated copy of a text of any length: inline for short texts,
// on the heap for long ones. Throws std::bad_alloc when the heap refuses.
class TextCopy {
 public:
  TextCopy(const char* text, size_t length) {
    m_data = length < sizeof m_inline ? m_inline : new char[length + 1];
    memcpy(m_data, text, length);
    m_data[length] = 0;
    m_length = length;
  }
  explicit TextCopy(const char* text) : TextCopy(text, strlen(text)) {}
  ~TextCopy() {
    if (m_data != m_inline) delete[] m_data;
  }
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  char* data() { return m_data; }
  size_t length() const { return m_length; }

 private:
  char* m_data;
  size_t m_length;
  char m_inline[256];
};

}  // namespace vostrel
