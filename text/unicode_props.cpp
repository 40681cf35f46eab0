// unicode_props.cpp - lookups over the generated character-property tables.
#include "vostrel/unicode_props.h"

#include <cstring>

#include "text/unicode_lookup.h"
#include "text/unicode_tables.h"

using namespace vostrel::unitab;

namespace {

// Cutting to 16 bits keeps c >> 8 within 0..255, the size of the page tables.
inline unsigned unit(wchar_t c) { return static_cast<uint16_t>(c); }

// Branch-free: on random text the page and range tests are unpredictable.
unsigned two_bit_class(unsigned c) {
  const ClassPage* page = kClassPages[c >> 8];
  unsigned offset = (c & 0xFF) - page->first;  // wraps when below the page
  unsigned span = unsigned(page->last) - page->first;
  unsigned inside = offset <= span;  // 0 or 1, used as a factor
  // Outside the page's range the index becomes 0, so a valid byte is read and its bits are then
  // multiplied away. As first is a multiple of 4, c & 3 picks the right pair: with first 0x40, low
  // byte 0x46 is offset 6, byte 1, pair 2.
  unsigned byte = page->bits[(offset * inside) >> 2];
  return ((byte >> (2 * (c & 3))) & 3) * inside;
}

// Lower-case forms of U+0000..U+00FF: 'A'..'Z' and U+00C0..U+00DE but
// U+00D7 add 32, all others stay.
struct Latin1Lower {
  uint8_t lower[256];
  constexpr Latin1Lower() : lower() {
    for (unsigned c = 0; c < 256; ++c)
      lower[c] = uint8_t(((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ? c + 32 : c);
  }
};
constexpr Latin1Lower kLatin1Lower;

}  // namespace

wchar_t tolower_uni(wchar_t ch, int flags) {
  unsigned c = unit(ch);
  if (c <= 0xFF) {
    // Bit 0 of flags selects the dotless i for 'I'; no other unit is affected by it.
    if (c == 'I' && (flags & 1)) return wchar_t(0x0131);
    return wchar_t(kLatin1Lower.lower[c]);
  }
  // Binary search for the last range whose start is not above c, narrowed to
  // the ranges that can hold a unit of c's page.
  int lo = kCasePageWindows[c >> 8], hi = kCasePageWindows[(c >> 8) + 1];
  // A negative hi means that no range starts low enough for this page. A lo of -1 is raised to 0,
  // so the range found may still start above c, which the test after the search catches.
  if (hi < 0) return ch;
  if (lo < 0) lo = 0;
  while (lo < hi) {
    // Rounds up because lo = mid must make progress: with lo 3 and hi 4, rounding down would give
    // 3 again and never end.
    int mid = lo + (hi - lo + 1) / 2;
    if (kCaseRanges[mid].start <= c)
      lo = mid;
    else
      hi = mid - 1;
  }
  const CaseRange& r = kCaseRanges[lo];
  if (c < r.start || c > r.end) return ch;
  int index;
  if (r.deltas) {
    index = r.deltas[c - r.start];
  } else {
    // Filtered ranges hold units that have no lower-case form of their own under this entry; they
    // are returned unchanged.
    if ((r.word & kCaseEvenOnly) && (c & 1)) return ch;
    if ((r.word & kCaseOddOnly) && !(c & 1)) return ch;
    if ((r.word & kCaseBit3Only) && !(c & 8)) return ch;
    index = r.word & 0xFF;
  }
  return wchar_t(uint16_t(c + kCaseDeltas[index]));
}

bool isupper_uni(wchar_t c) { return two_bit_class(unit(c)) == UNI_CLASS_UPPER; }
bool islower_uni(wchar_t c) { return two_bit_class(unit(c)) == UNI_CLASS_LOWER; }
bool isdigit_uni(wchar_t c) { return two_bit_class(unit(c)) == UNI_CLASS_DIGIT; }
bool isclass_uni(wchar_t c, unsigned char k) { return two_bit_class(unit(c)) == k; }

// A unit found in neither table gives its low four bits, not an error: 'A' (0x41) yields 1.
int tovalue_uni(wchar_t ch) {
  unsigned c = unit(ch);
  // Also meets the precondition of last_not_above, that the first element is not above c.
  if (c < kZeroDigits[0]) return int(c % 16);
  if (c <= unsigned(kZeroDigits[kZeroDigitCount - 1]) + 9) {
    unsigned zero = kZeroDigits[last_not_above(kZeroDigits, 0, kZeroDigitCount - 1, c)];
    if (c - zero < 10) return int(c - zero);
  } else if (c >= kIdeographicNumerals[0].unit &&
             c <= kIdeographicNumerals[kIdeographicNumeralCount - 1].unit) {
    int lo = 0, hi = kIdeographicNumeralCount - 1;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      if (kIdeographicNumerals[mid].unit == c) return kIdeographicNumerals[mid].value;
      if (kIdeographicNumerals[mid].unit < c)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  }
  return int(c % 16);
}

bool isspace_uni(wchar_t ch) {
  unsigned c = unit(ch);
  // Tabs and line breaks are not spaces here: they lie below the first separator of the table and
  // return false.
  if (c == 0x20 || c == 0xA0) return true;
  if (c < kSpaceSeparators[0]) return false;
  for (int i = 0; i < kSpaceSeparatorCount && kSpaceSeparators[i] <= c; ++i)
    if (kSpaceSeparators[i] == c) return true;
  return false;
}

int bidiclass_uni(wchar_t c) { return bidi_class(unit(c)); }

// Units lie stride bytes apart, so the text may sit inside larger records; memcpy reads them at
// any alignment. Returns 0 when i is at or past n.
int onechar_length_uni(const wchar_t* text, unsigned long stride, int n, int i) {
  if (n < i + 2) return i < n ? 1 : 0;
  auto at = [&](int k) {
    uint16_t u;
    std::memcpy(&u, reinterpret_cast<const char*>(text) + static_cast<unsigned long>(k) * stride,
                sizeof u);
    return unsigned(u);
  };
  unsigned next = at(i + 1);
  // Shortcut: combining marks start at U+0300, so a lower next unit cannot extend this one.
  if (next < 0x300) return 1;
  unsigned first = at(i);
  if (first >= 0xD800 && first <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) return 2;
  // Counts the nonspacing marks after the base: 'e', U+0301, 'x' gives 2. A surrogate pair has
  // already returned 2, without any marks after it.
  int length = 1;
  while (i + length < n && bidiclass_uni(wchar_t(at(i + length))) == BIDI_NSM) ++length;
  return length;
}

// The shift drops the two bracket bits and keeps the sign: '(' has distance 1 and entry 5, giving
// 1; ')' has entry -2, giving -1.
int ismirror_uni(wchar_t c) { return mirror_entry(unit(c)) >> 2; }

int isbracket_uni(wchar_t c) {
  int e = mirror_entry(unit(c));
  if (!(e & 3)) return 0;
  // A closing bracket's distance is negative, so bit 31 is set with it.
  return e >> 2;
}

bool hkscs_PUAconvert_uni(wchar_t ch, wchar_t* pair) {
  unsigned c = unit(ch);
  // Set before any return, so a unit without a conversion comes back as itself. A pair[0] of 0
  // means that pair[1] stands alone.
  if (pair) {
    pair[0] = 0;
    pair[1] = ch;
  }
  if (c < 0xE000 || c >= 0xE000u + unsigned(kHkscsPuaCount)) return false;
  unsigned e = kHkscsPua[c - 0xE000];
  if (e == 0) return false;
  if (!pair) return true;
  // The highest entries are tested first, as they would also pass e >= 5.
  if (e >= kHkscsFirstBmpEntry) {
    pair[1] = wchar_t(kHkscsBmp[e - kHkscsFirstBmpEntry]);
  } else if (e >= 5) {
    // For e = 0x1234 the code point is U+21234, cp is 0x11234, and the pair is 0xD844 0xDE34.
    unsigned cp = 0x20000 + e - 0x10000;
    pair[0] = wchar_t(0xD800 + (cp >> 10));
    pair[1] = wchar_t(0xDC00 + (cp & 0x3FF));
  } else {
    pair[0] = wchar_t(kHkscsSequences[e - 1][0]);
    pair[1] = wchar_t(kHkscsSequences[e - 1][1]);
  }
  return true;
}

bool hkscs_HKpreferred_uni(wchar_t ch, wchar_t* out) {
  unsigned c = unit(ch);
  // The default for a unit without a preferred form; out may be null when only the answer is
  // wanted.
  if (out) *out = ch;
  if (c < 0x514C || c > 0x95B1) return false;
  int lo = 0, hi = kHkscsPreferredCount - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (kHkscsPreferred[mid][0] == c) {
      if (out) *out = wchar_t(kHkscsPreferred[mid][1]);
      return true;
    }
    if (kHkscsPreferred[mid][0] < c)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}
