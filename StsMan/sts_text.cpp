// sts_text.cpp - the integer parser of the setting grammars.
#include "StsMan/sts_text.h"

namespace vostrel {

namespace {

// Parses integers and compares keywords without consulting the C locale. The parser skips blanks,
// takes the sign, settles the base, then accumulates an unsigned magnitude against a limit chosen
// by the sign; a compile-time table turns characters into digit values.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct DigitTable {
  uint8_t value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) {
      // 99 lies above every supported base, so one comparison with the base stops the digit loop
      // at the NUL and at punctuation too.
      int v = 99;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
      value[c] = uint8_t(v);
    }
  }
};
constexpr DigitTable kDigits;

inline int digit_value(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

int64_t sts_parse_long(const char* text, const char** end, int base, bool* overflow) {
  const char* p = text;
  *overflow = false;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix counts only when a hexadecimal digit follows: "0xg" in base 0 reads as octal 0 and
  // stops at the x.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 is not skipped, so "0" alone still counts as a digit read.
    base = p[0] == '0' ? 8 : 10;
  }
  const char* digits = p;
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  // Divisions by a constant base compile to multiplications.
  const uint64_t cutoff = base == 10 ? limit / 10 : base == 16 ? limit / 16 : base == 8 ? limit / 8 : limit / 2;
  // For positive decimals cutoff is 922337203685477580 and cutlim 7; for negative ones cutlim is
  // 8.
  const int cutlim = int(limit - cutoff * uint64_t(base));
  bool over = false;
  for (int d; (d = digit_value(*p)) < base; ++p) {
    // Once set, over stays set and the loop goes on, so *end lands behind the whole number.
    if (magnitude > cutoff || (magnitude == cutoff && d > cutlim)) over = true;
    if (!over) magnitude = magnitude * uint64_t(base) + uint64_t(d);
  }
  *overflow = over;
  if (p == digits) {
    *end = text;
    return 0;
  }
  *end = p;
  if (*overflow) return negative ? INT64_MIN : INT64_MAX;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN.
  return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

bool sts_word_is(const char* text, size_t length, const char* word, size_t n) {
  if (n != length) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower_ascii(text[i]) != word[i]) return false;
  return true;
}

}  // namespace vostrel
