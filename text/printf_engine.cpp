// printf_engine.cpp - the narrow and 16-bit printf engines: conversion grammar and output.
#include "text/printf_engine.h"

#include <fenv.h>
#include <langinfo.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/invalid_parameter.h"
#include "vostrel/buff_of.h"
#include "vostrel/memory.h"
#include "vostrel/utf.h"
#include "vostrel/wcs.h"

#define VOSTREL_LIKELY(x) __builtin_expect(!!(x), 1)
#define VOSTREL_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace vostrel {
namespace {

// --- literal runs ----------------------------------------------------------
// The end of the literal text at f: its first '%' or terminator. Short runs
// are scanned an element at a time up to a 16-byte boundary; longer ones a
// whole aligned 16-byte block at a time. An aligned block never reaches into
// another page, so reading the elements of the last block that lie past the
// terminator is safe; they are never looked at, and the sanitizers are told so.

#if defined(__SSE2__)
// Carries the same sanitizer exemption as its caller: a compiler that keeps
// it out of line would otherwise check its loads.
template <class T>
__attribute__((no_sanitize("address", "thread"), always_inline)) inline __m128i literal_stops(const char* block) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
  if constexpr (sizeof(T) == 1)
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  else
    return _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('%')), _mm_cmpeq_epi16(v, _mm_setzero_si128()));
}

// From a 16-byte boundary: single blocks up to a 64-byte boundary, then four
// blocks at a time (a 64-byte line never crosses a page either).
template <class T>
__attribute__((no_sanitize("address", "thread"), noinline)) const T* literal_end_blocks(const T* f) {
  const char* block = reinterpret_cast<const char*>(f);
  for (;; block += 16) {
    if (const unsigned mask = unsigned(_mm_movemask_epi8(literal_stops<T>(block))))
      return reinterpret_cast<const T*>(block + __builtin_ctz(mask));
    if ((reinterpret_cast<uintptr_t>(block) & 63) == 48) break;
  }
  for (block += 16;; block += 64) {
    const __m128i a = literal_stops<T>(block), b = literal_stops<T>(block + 16);
    const __m128i c = literal_stops<T>(block + 32), d = literal_stops<T>(block + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) {
      const uint64_t mask = uint64_t(unsigned(_mm_movemask_epi8(a))) | uint64_t(unsigned(_mm_movemask_epi8(b))) << 16 |
                            uint64_t(unsigned(_mm_movemask_epi8(c))) << 32 | uint64_t(unsigned(_mm_movemask_epi8(d))) << 48;
      return reinterpret_cast<const T*>(block + __builtin_ctzll(mask));
    }
  }
}
#endif

template <class T>
inline const T* literal_end(const T* f) {
  for (; reinterpret_cast<uintptr_t>(f) & 15; ++f)
    if (*f == T('%') || !*f) return f;
#if defined(__SSE2__)
  return literal_end_blocks(f);
#else
  while (*f != T('%') && *f) ++f;
  return f;
#endif
}

// The flag word of one conversion. Bits 0-5 flags, 6-16 length modifiers,
// 17-18 default argument kinds, 19 an explicit character size.
enum : unsigned {
  kMinus = 0x1,
  kZero = 0x2,
  kPlus = 0x4,
  kSpace = 0x8,
  kAlt = 0x10,
  kGroup = 0x20,
  kHH = 0x40,
  kH = 0x80,
  kW = 0x100,
  kL = 0x200,
  kRtType = 0x400,
  kI32 = 0x800,
  kLL = 0x1000,
  kLongDouble = 0x2000,
  kSize = 0x4000,
  kJ = 0x8000,
  kPtrDiff = 0x10000,
  kPointer = 0x20000,
  kDouble = 0x40000,
  kExplicit = 0x80000,
  kLengthBits = kHH | kH | kW | kL | kRtType | kI32 | kLL | kLongDouble | kSize | kJ | kPtrDiff,
  kLong64Bits = kLL | kSize | kJ | kPtrDiff,
};

enum RowIndex { rD, rI, rU, rO, rX, rXU, rB, rC, rCW, rS, rSW, rP, rF, rE, rEU, rG, rGU, kRowCount };

struct Row {
  signed char radix;  // negative: upper-case digits, and signed for -10
  bool precision;
  unsigned mask;      // allowed flag and length bits
  unsigned fallback;  // length bits when the format gives none
};

// What each kind of conversion takes: the integer lengths (with the
// apostrophe and, for the signed ones, the sign flags; '#' for the radixes
// that have a prefix), the character sizes, the string and pointer forms,
// and the float flags with L.
constexpr unsigned kIntegerLengths = kHH | kH | kL | kI32 | kLL | kSize | kJ | kPtrDiff;
constexpr unsigned kSigned = kMinus | kZero | kPlus | kSpace | kGroup | kIntegerLengths;
constexpr unsigned kUnsigned = kMinus | kZero | kGroup | kIntegerLengths;
constexpr unsigned kPrefixed = kUnsigned | kAlt;
constexpr unsigned kCharacter = kMinus | kZero | kAlt | kH | kW | kL | kRtType;
constexpr unsigned kString = kCharacter | kPointer;
constexpr unsigned kPointerForm = kMinus | kZero | kAlt | kPointer;
constexpr unsigned kFloat = kMinus | kZero | kPlus | kSpace | kAlt | kLongDouble;
static_assert(kSigned == 0x1DAEF && kUnsigned == 0x1DAE3 && kPrefixed == 0x1DAF3 && kCharacter == 0x793 &&
                  kString == 0x20793 && kPointerForm == 0x20013 && kFloat == 0x201F,
              "the rows' masks");
static_assert(kLengthBits == (kIntegerLengths | kW | kRtType | kLongDouble) && kLengthBits == 0x1FFC0,
              "the length bits");

constexpr Row kRows[kRowCount] = {
    {-10, true, kSigned, kI32},      {-10, true, kSigned, kI32},      {10, true, kUnsigned, kI32},
    {8, true, kPrefixed, kI32},      {16, true, kPrefixed, kI32},     {-16, true, kPrefixed, kI32},
    {2, true, kPrefixed, kI32},      {0, false, kCharacter, kHH},     {0, false, kCharacter, kW},
    {0, true, kString, kHH},         {0, true, kString, kW},          {-16, true, kPointerForm, kPointer},
    {0, true, kFloat, kDouble},      {0, true, kFloat, kDouble},      {0, true, kFloat, kDouble},
    {0, true, kFloat, kDouble},      {0, true, kFloat, kDouble},
};

constexpr char kLetters[] = "diuoxXbcCsSpfeEgG";

struct RowLookup {
  signed char row[128];
  constexpr RowLookup() : row() {
    for (int i = 0; i < 128; ++i) row[i] = -1;
    for (int i = 0; i < kRowCount; ++i) row[int(kLetters[i])] = static_cast<signed char>(i);
  }
};
constexpr RowLookup kRowOf;

// What a character may start inside a conversion, and the flag bit of each
// flag character.
enum : uint8_t { cFlag = 1, cWidth = 2, cDot = 4, cLength = 8, cLetter = 16 };

struct CharClass {
  uint8_t cls[128];
  uint8_t flag[128];
  constexpr CharClass() : cls(), flag() {
    const char flags[] = "-0+ #'";
    for (int i = 0; i < 6; ++i) {
      cls[int(flags[i])] |= cFlag;
      flag[int(flags[i])] = static_cast<uint8_t>(1u << i);
    }
    for (int c = '1'; c <= '9'; ++c) cls[c] |= cWidth;
    cls[int('*')] |= cWidth;
    cls[int('.')] |= cDot;
    const char lengths[] = "hlLjztwI";
    for (int i = 0; i < 8; ++i) cls[int(lengths[i])] |= cLength;
    for (int i = 0; i < kRowCount; ++i) cls[int(kLetters[i])] |= cLetter;
  }
};
constexpr CharClass kChar;

template <class T>
inline unsigned code_of(T c) {
  return sizeof(T) == 1 ? static_cast<unsigned char>(c) : static_cast<uint16_t>(c);
}

// Copies n elements; short copies stay inline instead of calling memcpy.
template <class T>
inline void copy_elements(T* d, const T* s, size_t n) {
  size_t bytes = n * sizeof(T);
  char* dc = reinterpret_cast<char*>(d);
  const char* sc = reinterpret_cast<const char*>(s);
  if (bytes <= 16) {
    if (bytes >= 8) {
      uint64_t a, b;
      memcpy(&a, sc, 8);
      memcpy(&b, sc + bytes - 8, 8);
      memcpy(dc, &a, 8);
      memcpy(dc + bytes - 8, &b, 8);
    } else if (bytes >= 4) {
      uint32_t a, b;
      memcpy(&a, sc, 4);
      memcpy(&b, sc + bytes - 4, 4);
      memcpy(dc, &a, 4);
      memcpy(dc + bytes - 4, &b, 4);
    } else if (bytes) {
      char a = sc[0], b = sc[bytes / 2], c = sc[bytes - 1];
      dc[0] = a;
      dc[bytes / 2] = b;
      dc[bytes - 1] = c;
    }
  } else if (bytes <= 32) {
    char a[16], b[16];
    memcpy(a, sc, 16);
    memcpy(b, sc + bytes - 16, 16);
    memcpy(dc, a, 16);
    memcpy(dc + bytes - 16, b, 16);
  } else {
    memcpy(dc, sc, bytes);
  }
}

constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";

struct Pairs {
  char d[200];
  constexpr Pairs() : d() {
    for (int i = 0; i < 100; ++i) {
      d[2 * i] = static_cast<char>('0' + i / 10);
      d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr Pairs kPairs;

// Heap strings stay below this many elements, so that every length is an int.
constexpr size_t kHeapLimit = size_t(INT_MAX) - 1;

inline int clamp_int(uint64_t n) { return n > uint64_t(INT_MAX) ? INT_MAX : int(n); }

// The output of one engine call. `cur` never passes `end`, the element kept
// for the terminator; what does not fit is counted in `lost`, and once
// anything was lost nothing more is stored, so the terminator always follows
// the last element stored.
template <class T>
struct Sink {
  enum Kind { kFixed, kHeap, kBuff };

  T* cur;
  T* end;
  T* base;  // first element of the whole destination text
  uint64_t lost = 0;
  Kind kind;
  bool growable;
  bool failed = false;  // a growth was refused
  T** heap = nullptr;
  buff_of<T>* buff = nullptr;

  size_t room() const { return size_t(end - cur); }

  // Returns how many of `k` elements can be stored at `cur` (all of them
  // unless growth is impossible).
  size_t reserve(size_t k) {
    size_t n = VOSTREL_LIKELY(k <= room()) ? k : reserve_slow(k);
    if (n > k) __builtin_unreachable();
    return n;
  }

  __attribute__((noinline)) size_t reserve_slow(size_t k) {
    if (!growable) return room();
    size_t used = size_t(cur - base);
    if (kind == kHeap) {
      size_t capacity = k <= kHeapLimit ? (used + k + 1 + 63) & ~size_t(63) : SIZE_MAX;
      if (capacity <= kHeapLimit) {
        T* block = static_cast<T*>(D_RmReAlloc(base, static_cast<unsigned long>(capacity * sizeof(T))));
        if (block) {
          *heap = block;
          base = block;
          cur = block + used;
          end = block + capacity - 1;
          return k;
        }
      }
    } else {
      buff->added(used - buff->size());
      if (buff->extend(k - room())) {
        base = buff->str();
        cur = base + buff->size();
        end = base + buff->capacity() - 1;
        return k;
      }
    }
    growable = false;
    failed = true;
    return room();
  }

  // Counts `k` elements that are not stored, and stops storing.
  void lose(uint64_t k) {
    if (k == 0) return;
    lost += k;
    end = cur;
    growable = false;
  }

  void put(const T* s, size_t k) {
    size_t n = reserve(k);
    copy_elements(cur, s, n);
    cur += n;
    if (VOSTREL_UNLIKELY(n < k)) lose(k - n);
  }

  void put(T c) {
    if (VOSTREL_LIKELY(cur < end) || reserve_slow(1)) {
      *cur++ = c;
    } else {
      lose(1);
    }
  }

  // ASCII text (digits, prefixes, float text), widened in the 16-bit engine.
  void put_ascii(const char* s, size_t k) {
    size_t n = reserve(k);
    if (sizeof(T) == 1) {
      copy_elements(reinterpret_cast<char*>(cur), s, n);
    } else {
      for (size_t i = 0; i < n; ++i) cur[i] = static_cast<unsigned char>(s[i]);
    }
    cur += n;
    if (VOSTREL_UNLIKELY(n < k)) lose(k - n);
  }

  void fill(T c, uint64_t k) {
    if (k == 0) return;
    size_t want = k > SIZE_MAX / 4 ? SIZE_MAX / 4 : size_t(k);
    size_t n = reserve(want);
    if (sizeof(T) == 1 && n > 32) {
      memset(cur, c, n);
    } else {
      for (size_t i = 0; i < n; ++i) cur[i] = c;
    }
    cur += n;
    if (n < k) lose(k - n);
  }
};

// Padding of a field of `measure` elements to `width`: returns the count.
inline uint64_t pad_count(int width, uint64_t measure) { return width > 0 && uint64_t(width) > measure ? width - measure : 0; }

template <class T>
inline void pad_before(Sink<T>& o, unsigned word, uint64_t pad) {
  if (pad && !(word & kMinus)) o.fill((word & kZero) ? T('0') : T(' '), pad);
}

template <class T>
inline void pad_after(Sink<T>& o, unsigned word, uint64_t pad) {
  if (pad && (word & kMinus)) o.fill(T(' '), pad);
}

// ---- integers --------------------------------------------------------------

// Digits of `v`, most significant first, ending at `end`; returns the start.
inline char* digits_decimal(uint64_t v, char* end) {
  while (v >= 100) {
    unsigned r = unsigned(v % 100);
    v /= 100;
    end -= 2;
    memcpy(end, kPairs.d + 2 * r, 2);
  }
  if (v >= 10) {
    end -= 2;
    memcpy(end, kPairs.d + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

inline char* digits_pow2(uint64_t v, char* end, unsigned shift, const char* table) {
  unsigned mask = (1u << shift) - 1;
  do {
    *--end = table[v & mask];
    v >>= shift;
  } while (v);
  return end;
}

// With separators: ',' every 3 digits in radix 10, an apostrophe every 4 in
// the other radixes.
char* digits_grouped(uint64_t v, char* end, unsigned radix, const char* table) {
  unsigned group = radix == 10 ? 3 : 4;
  char sep = radix == 10 ? ',' : '\'';
  unsigned n = 0;
  do {
    if (n == group) {
      *--end = sep;
      n = 0;
    }
    *--end = table[v % radix];
    v /= radix;
    ++n;
  } while (v);
  return end;
}

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// Number of digits of v (at least 1) in radix 2, 8, 10 or 16.
inline int count_digits(uint64_t v, unsigned radix) {
  int bits = 64 - __builtin_clzll(v | 1);
  if (radix == 10) {
    int n = (bits * 1233) >> 12;
    n += v >= kPow10[n];
    return n ? n : 1;
  }
  if (radix == 16) return (bits + 3) >> 2;
  if (radix == 8) return (bits + 2) / 3;
  return bits;
}

// Writes the digits of v, most significant first, ending just before `end`.
template <class T>
inline void put_digits(T* end, uint64_t v, unsigned radix, const char* table) {
  if (radix == 10) {
    while (v >= 100) {
      unsigned r = unsigned(v % 100);
      v /= 100;
      end -= 2;
      if constexpr (sizeof(T) == 1) {
        memcpy(end, kPairs.d + 2 * r, 2);
      } else {
        end[0] = T(kPairs.d[2 * r]);
        end[1] = T(kPairs.d[2 * r + 1]);
      }
    }
    if (v >= 10) {
      end -= 2;
      end[0] = T(kPairs.d[2 * v]);
      end[1] = T(kPairs.d[2 * v + 1]);
    } else {
      *--end = T('0' + v);
    }
    return;
  }
  unsigned shift = radix == 16 ? 4 : radix == 8 ? 3 : 1, mask = radix - 1;
  do {
    *--end = T(table[v & mask]);
    v >>= shift;
  } while (v);
}

template <class T>
inline T* fill_raw(T* d, T c, size_t n) {
  if (sizeof(T) == 1 && n > 32) {
    memset(d, c, n);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = c;
  }
  return d + n;
}

// Prefix, zeros and padding of an integer field of `ndigits` digits.
struct Layout {
  char prefix[2];
  int plen = 0;
  int64_t zeros = 0;
  uint64_t pad = 0;
};

inline Layout lay_out(unsigned word, int width, int precision, const Row& row, unsigned radix, char hex_letter,
                      int ndigits, bool zero_value, bool negative) {
  Layout l;
  if (row.radix == -10) {
    if (negative)
      l.prefix[l.plen++] = '-';
    else if (word & kPlus)
      l.prefix[l.plen++] = '+';
    else if (word & kSpace)
      l.prefix[l.plen++] = ' ';
  } else if (word & kAlt) {
    // The digits are "0" exactly when the value is 0 and any digit is written.
    bool zero_digit = ndigits == 0 || zero_value;
    if (radix == 8) {
      if (ndigits == 0 || !zero_value) {
        if (precision < 0) {
          if (!((word & kZero) && width > ndigits)) l.prefix[l.plen++] = '0';
        } else if (precision <= ndigits) {
          precision = ndigits + 1;
        }
      }
    } else if (radix == 16 && !zero_digit) {
      l.prefix[l.plen++] = '0';
      l.prefix[l.plen++] = hex_letter;
    } else if (radix == 2 && !zero_digit) {
      l.prefix[l.plen++] = '0';
      l.prefix[l.plen++] = 'b';
    }
  }
  l.zeros = precision > ndigits ? int64_t(precision) - ndigits : 0;
  if ((word & kZero) && width > l.plen + ndigits) l.zeros = int64_t(width) - l.plen - ndigits;
  l.pad = pad_count(width, uint64_t(l.plen) + uint64_t(l.zeros) + uint64_t(ndigits));
  return l;
}

// Writes the field piece by piece, so that output that does not fit is cut
// and counted.
template <class T>
void put_field(Sink<T>& o, unsigned word, const Layout& l, const char* digits, int ndigits) {
  if (!(word & kMinus)) o.fill(T(' '), l.pad);
  for (int i = 0; i < l.plen; ++i) o.put(T(l.prefix[i]));
  o.fill(T('0'), uint64_t(l.zeros));
  o.put_ascii(digits, size_t(ndigits));
  if (word & kMinus) o.fill(T(' '), l.pad);
}

// Longest digit text: 64 binary digits with 15 separators.
constexpr int kDigitBuffer = 96;

template <class T>
void write_integer(Sink<T>& o, unsigned word, int width, int precision, const Row& row, uint64_t magnitude,
                   bool negative) {
  const char* table = row.radix < 0 ? kUpperDigits : kLowerDigits;
  unsigned radix = unsigned(row.radix < 0 ? -row.radix : row.radix);
  bool any = magnitude != 0 || precision != 0;
  char buffer[kDigitBuffer];
  char* const dend = buffer + kDigitBuffer;

  if (word & kGroup) {
    char* digits = any ? digits_grouped(magnitude, dend, radix, table) : dend;
    int ndigits = int(dend - digits);
    put_field(o, word, lay_out(word, width, precision, row, radix, table[16], ndigits, magnitude == 0, negative),
              digits, ndigits);
    return;
  }
  int ndigits = any ? count_digits(magnitude, radix) : 0;
  Layout l = lay_out(word, width, precision, row, radix, table[16], ndigits, magnitude == 0, negative);
  uint64_t total = l.pad + uint64_t(l.plen) + uint64_t(l.zeros) + uint64_t(ndigits);
  if (VOSTREL_LIKELY(total <= o.room()) || (total < SIZE_MAX / 4 && o.reserve(size_t(total)) == total)) {
    // The whole field goes straight into the destination.
    T* d = o.cur;
    if (l.pad && !(word & kMinus)) d = fill_raw(d, T(' '), size_t(l.pad));
    if (l.plen) *d++ = T(l.prefix[0]);
    if (l.plen == 2) *d++ = T(l.prefix[1]);
    if (l.zeros) d = fill_raw(d, T('0'), size_t(l.zeros));
    if (ndigits) {
      d += ndigits;
      put_digits(d, magnitude, radix, table);
    }
    if (l.pad && (word & kMinus)) d = fill_raw(d, T(' '), size_t(l.pad));
    o.cur = d;
    return;
  }
  if (ndigits) put_digits(dend, magnitude, radix, table);
  put_field(o, word, l, dend - ndigits, ndigits);
}

template <class T>
inline void write_signed(Sink<T>& o, unsigned word, int width, int precision, const Row& row, int64_t v) {
  write_integer(o, word, width, precision, row, v < 0 ? 0u - uint64_t(v) : uint64_t(v), v < 0);
}

template <class T>
void write_pointer(Sink<T>& o, unsigned word, int width, int precision, const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  if (v != 0) {
    if (precision < 0) precision = 16;
  } else if ((word & kAlt) && width == 0) {
    width = 18;
  }
  char buffer[kDigitBuffer];
  char* const dend = buffer + kDigitBuffer;
  char* digits = digits_pow2(v, dend, 4, kUpperDigits);
  int ndigits = int(dend - digits);
  int64_t zeros = precision > ndigits ? int64_t(precision) - ndigits : 0;
  if ((word & kZero) && width > 2 + ndigits) zeros = int64_t(width) - 2 - ndigits;
  uint64_t pad = pad_count(width, 2 + uint64_t(zeros) + uint64_t(ndigits));
  if (!(word & kMinus)) o.fill(T(' '), pad);
  o.put_ascii("0x", 2);
  o.fill(T('0'), uint64_t(zeros));
  o.put_ascii(digits, size_t(ndigits));
  if (word & kMinus) o.fill(T(' '), pad);
}

// ---- characters and strings ------------------------------------------------

inline bool probe_unit(unsigned u, unsigned low_bound) {
  unsigned lo = u & 0xFF;
  return u >= low_bound && u <= 0x7FFF && lo >= 0x20 && lo <= 0x7F;
}

// Narrow text passed where 16-bit text was expected reads as units whose
// both bytes are printable ASCII.
inline void probe_wide_argument(const wchar_t* s, unsigned word) {
  if (!(word & kExplicit) && probe_unit(uint16_t(s[0]), 0x2800) && probe_unit(uint16_t(s[1]), 0x2000))
    invalid_parameter("prf_r char?");
}

// Encodes `units` units of `s` (which need `bytes` bytes) at `out`.
inline char* encode_units(const wchar_t* s, size_t units, char* out) {
  for (size_t i = 0; i < units; ++i) {
    wchar_t u = s[i];
    if (uint16_t(u) < 0x80)
      *out++ = static_cast<char>(u);
    else
      out += w80_to_u8(u, out);
  }
  return out;
}

template <class T>
void write_null(Sink<T>& o, unsigned word, int width, int precision) {
  if (precision >= 0 && precision < 6) return;
  uint64_t pad = pad_count(width, 6);
  pad_before(o, word, pad);
  o.put_ascii("(null)", 6);
  pad_after(o, word, pad);
}

// Narrow argument into narrow output.
void write_string(Sink<char>& o, unsigned word, int width, int precision, const char* s) {
  bool alt = word & kAlt, explicit_size = word & kExplicit;
  size_t bytes;
  uint64_t measure;
  if (precision < 0) {
    bytes = strlen(s);
    measure = bytes;
    if (alt && !explicit_size && width > 0) measure = u8len_target(strlen_wlen(s));
  } else if (alt) {
    uint64_t pair = strwnlen_wlen(s, precision);
    bytes = u8len_source(pair);
    measure = u8len_target(pair);
  } else if (explicit_size) {
    bytes = strnlen(s, size_t(precision));
    measure = bytes;
  } else {
    bytes = u8len_source(strnlen_wlen(s, precision));
    measure = bytes;
  }
  uint64_t pad = pad_count(width, measure);
  pad_before(o, word, pad);
  size_t n = o.reserve(bytes);
  if (VOSTREL_UNLIKELY(n < bytes) && !explicit_size) n = u8len_source(strnlen_wlen(s, clamp_int(n)));
  copy_elements(o.cur, s, n);
  o.cur += n;
  if (VOSTREL_UNLIKELY(n < bytes)) o.lose(bytes - n);
  pad_after(o, word, pad);
}

// 16-bit argument into narrow output: each unit encoded to UTF-8.
void write_string(Sink<char>& o, unsigned word, int width, int precision, const wchar_t* s) {
  probe_wide_argument(s, word);
  if (width == 0 && precision < 0) {
    // Nothing to measure: encode while three bytes of room are sure, and
    // leave the rest (if any) to the measuring path below, which cuts and
    // grows the same way for the remainder as for the whole.
    char* d = o.cur;
    char* const e = o.end;
    for (;; ++s) {
      unsigned u = uint16_t(*s);
      if (e - d < 3) break;
      if (u < 0x80) {
        if (u == 0) {
          o.cur = d;
          return;
        }
        *d++ = static_cast<char>(u);
      } else {
        d += w80_to_u8(wchar_t(u), d);
      }
    }
    o.cur = d;
  }
  bool alt = word & kAlt;
  uint64_t pair;
  if (precision < 0)
    pair = wcslen_u8len(s);
  else if (alt)
    pair = wcsnlen_u8len(s, precision);
  else
    pair = wcsu8nlen_u8len(s, precision);
  size_t units = u8len_source(pair), bytes = u8len_target(pair);
  uint64_t pad = pad_count(width, alt ? units : bytes);
  pad_before(o, word, pad);
  size_t n = o.reserve(bytes);
  if (VOSTREL_UNLIKELY(n < bytes)) {
    pair = wcsu8nlen_u8len(s, clamp_int(n));
    units = u8len_source(pair);
    n = u8len_target(pair);
  }
  o.cur = encode_units(s, units, o.cur);
  if (VOSTREL_UNLIKELY(n < bytes)) o.lose(bytes - n);
  pad_after(o, word, pad);
}

// Narrow argument into 16-bit output: each UTF-8 character decoded to a unit.
void write_string(Sink<wchar_t>& o, unsigned word, int width, int precision, const char* s) {
  uint64_t pair;
  if (precision < 0)
    pair = strlen_wlen(s);
  else if (word & kAlt)
    pair = strnlen_wlen(s, precision);
  else
    pair = strwnlen_wlen(s, precision);
  size_t units = u8len_target(pair);
  uint64_t pad = pad_count(width, units);
  pad_before(o, word, pad);
  size_t n = o.reserve(units);
  wchar_t* out = o.cur;
  const char* p = s;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out[i] = c;
      ++p;
    } else {
      out[i] = u880_to_w(p);
    }
  }
  o.cur += n;
  if (VOSTREL_UNLIKELY(n < units)) o.lose(units - n);
  pad_after(o, word, pad);
}

// 16-bit argument into 16-bit output.
void write_string(Sink<wchar_t>& o, unsigned word, int width, int precision, const wchar_t* s) {
  probe_wide_argument(s, word);
  size_t units = precision < 0 ? nsWCrt_wcslen(s) : nsWCrt_wcsnlen(s, size_t(precision));
  uint64_t pad = pad_count(width, units);
  pad_before(o, word, pad);
  o.put(s, units);
  pad_after(o, word, pad);
}

// A narrow character: its byte in narrow output, the unit of the same value
// in 16-bit output; a NUL with '#' writes nothing.
template <class T>
void write_narrow_char(Sink<T>& o, unsigned word, int width, int value) {
  unsigned char c = static_cast<unsigned char>(value);
  size_t n = (c == 0 && (word & kAlt)) ? 0 : 1;
  uint64_t pad = pad_count(width, n);
  pad_before(o, word, pad);
  if (n) o.put(T(c));
  pad_after(o, word, pad);
}

// A 16-bit character: as a one-unit 16-bit string.
void write_wide_char(Sink<char>& o, unsigned word, int width, int value) {
  wchar_t u = static_cast<wchar_t>(value & 0xFFFF);
  char bytes[3];
  size_t n;
  if (u == 0 && (word & kAlt))
    n = 0;
  else if (uint16_t(u) < 0x80)
    bytes[0] = static_cast<char>(u), n = 1;
  else
    n = size_t(w80_to_u8(u, bytes));
  uint64_t pad = pad_count(width, (word & kAlt) ? (n ? 1 : 0) : n);
  pad_before(o, word, pad);
  if (n) {
    // A character is stored whole or not at all.
    if (o.reserve(n) == n) {
      memcpy(o.cur, bytes, n);
      o.cur += n;
    } else {
      o.lose(n);
    }
  }
  pad_after(o, word, pad);
}

void write_wide_char(Sink<wchar_t>& o, unsigned word, int width, int value) {
  wchar_t u = static_cast<wchar_t>(value & 0xFFFF);
  size_t n = (u == 0 && (word & kAlt)) ? 0 : 1;
  uint64_t pad = pad_count(width, n);
  pad_before(o, word, pad);
  if (n) o.put(u);
  pad_after(o, word, pad);
}

// ---- floating point --------------------------------------------------------

constexpr int kFloatBuffer = 4096;

// The C library's own formatting, for the float conversions that read the
// same there.
int float_call(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

// Rebuilds the C format of a floating conversion into `format` (40 chars).
void float_format(char* format, unsigned word, int width, int precision, char letter) {
  char* f = format;
  *f++ = '%';
  if (word & kAlt) *f++ = '#';
  if (word & kMinus) *f++ = '-';
  if (word & kPlus) *f++ = '+';
  if (word & kSpace) *f++ = ' ';
  if (word & kZero) *f++ = '0';
  char number[16];
  char* const nend = number + sizeof number;
  if (width > 0) {
    for (char* d = digits_decimal(unsigned(width), nend); d < nend;) *f++ = *d++;
  }
  if (precision >= 0) {
    *f++ = '.';
    for (char* d = digits_decimal(unsigned(precision), nend); d < nend;) *f++ = *d++;
  }
  if (word & kLongDouble) *f++ = 'L';
  *f++ = letter;
  *f = 0;
}

// Formats through the work area; a text longer than it is formatted again
// into a block of the size it needs.
template <class T, class F>
__attribute__((noinline)) void float_through_buffer(Sink<T>& o, const char* format, F value) {
  char text[kFloatBuffer];
  int n = float_call(text, sizeof text, format, value);
  if (n <= 0) return;
  if (n < kFloatBuffer) {
    o.put_ascii(text, size_t(n));
    return;
  }
  char* big = static_cast<char*>(D_RmAlloc(static_cast<unsigned long>(n) + 1));
  if (big) {
    int m = float_call(big, size_t(n) + 1, format, value);
    if (m > 0) o.put_ascii(big, size_t(m < n ? m : n));
    D_RmFree(big);
  } else {
    // No memory for the whole text: what the work area holds is stored and
    // the rest counted as not stored.
    o.put_ascii(text, kFloatBuffer - 1);
    o.lose(uint64_t(n) - (kFloatBuffer - 1));
  }
}

// Doubles in f, e and g forms without '#' are formatted here when the text is
// the one the C library prints: under a "." radix and rounding to nearest
// (both read from the calling thread's current state on every call), and for
// precisions whose text fits `text`. Returns false where the C library must
// format the value.
template <class T>
bool write_double_here(Sink<T>& o, unsigned word, int width, int precision, char letter, double value) {
  constexpr int kMostPrecision = 64;
  if ((word & kAlt) || precision > kMostPrecision) return false;
  const char* radix = nl_langinfo(RADIXCHAR);
  if (radix[0] != '.' || radix[1] != 0 || fegetround() != FE_TONEAREST) return false;
  // DBL_MAX in f form has 309 integer digits.
  char text[320 + kMostPrecision];
  char* end;
  bool upper = letter == 'E' || letter == 'G';
  bool finite = isfinite(value);
  if (VOSTREL_LIKELY(finite)) {
    std::chars_format form = letter == 'f'                   ? std::chars_format::fixed
                             : letter == 'g' || letter == 'G' ? std::chars_format::general
                                                              : std::chars_format::scientific;
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, fabs(value), form, precision < 0 ? 6 : precision);
    if (r.ec != std::errc()) return false;
    end = r.ptr;
    if (upper)
      for (char* q = text; q < end; ++q)
        if (*q == 'e') *q = 'E';
  } else {
    memcpy(text, isinf(value) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 3);
    end = text + 3;
  }
  char sign = signbit(value) ? '-' : (word & kPlus) ? '+' : (word & kSpace) ? ' ' : 0;
  size_t length = size_t(end - text);
  uint64_t pad = pad_count(width, length + (sign != 0));
  // Infinity and NaN are padded with spaces even under '0'.
  if (pad && !(word & kMinus) && !((word & kZero) && finite)) o.fill(T(' '), pad);
  if (sign) o.put(T(sign));
  if (pad && !(word & kMinus) && (word & kZero) && finite) o.fill(T('0'), pad);
  o.put_ascii(text, length);
  pad_after(o, word, pad);
  return true;
}

// Long doubles, '#' forms and what write_double_here declines are formatted
// by the C library. Narrow output that has room takes the text in place (the
// element kept for the terminator takes the C library's NUL). `conv` is the conversion as written, from '%' to the letter, and
// `conv_length` its length when it already is a C format meaning the same
// (else 0), so that it need not be rebuilt.
template <class T, class F>
void write_float(Sink<T>& o, unsigned word, int width, int precision, char letter, F value, const T* conv,
                 size_t conv_length) {
  if (width >= kFloatBuffer) {
    invalid_parameter("large Width");
    width = kFloatBuffer - 1;
    conv_length = 0;
  }
  if (precision >= kFloatBuffer - 8) {
    invalid_parameter("large Precision");
    precision = kFloatBuffer - 9;
    conv_length = 0;
  }
  if constexpr (std::is_same_v<F, double>) {
    if (write_double_here(o, word, width, precision, letter, value)) return;
  }
  char format[40];
  bool copied = false;
  if constexpr (sizeof(T) == 1) {
    if (conv_length != 0 && conv_length < sizeof format) {
      copy_elements(format, conv, conv_length);
      format[conv_length] = 0;
      copied = true;
    }
  }
  if (!copied) float_format(format, word, width, precision, letter);
  if (sizeof(T) == 1 && o.room() >= 64) {
    char* at = reinterpret_cast<char*>(o.cur);
    size_t room = o.room();
    int n = float_call(at, room + 1, format, value);
    if (n <= 0) return;
    if (size_t(n) <= room) {
      o.cur += n;
      return;
    }
    // Longer than the room: grow and format again, or keep what was stored.
    if (o.reserve(size_t(n)) == size_t(n)) {
      float_call(reinterpret_cast<char*>(o.cur), size_t(n) + 1, format, value);
      o.cur += n;
    } else {
      o.cur += o.room();
      o.lose(uint64_t(n) - room);
    }
    return;
  }
  float_through_buffer(o, format, value);
}

// ---- the engine -------------------------------------------------------------

inline bool is_digit(unsigned c) { return c - '0' < 10u; }

#define VOSTREL_STEP __attribute__((always_inline)) inline

// The engine runs in five steps: open the destination, then per conversion
// parse its text, check and settle it against its row, and write its
// argument; last close the destination. The steps are inlined into the one
// loop, which keeps the cost of the single body they were written as.

// Sets `o` up for the destination the front-end chose: a fixed buffer of
// `size` elements (holder null), a heap string (size 1) or a buff_of (2).
// Returns false, with `*result` set, when there is nothing to write into.
template <class T>
VOSTREL_STEP bool open_sink(Sink<T>& o, T* destination, long size, void* holder, int* result) {
  if (size < 1) {
    invalid_parameter("prf_r maxlen");
    *result = 0;
    return false;
  }
  if (!holder) {
    o.kind = Sink<T>::kFixed;
    o.growable = false;
    o.base = o.cur = destination;
    // A size beyond the address space is taken as "up to the end of memory".
    // The room is found in integers first, so that the end pointer neither
    // passes the end of the address space nor lies further than a ptrdiff_t
    // offset can reach.
    uint64_t room = uint64_t(size) - 1;
    const uint64_t to_end = (UINTPTR_MAX - reinterpret_cast<uintptr_t>(destination)) / sizeof(T);
    const uint64_t reach = uint64_t(PTRDIFF_MAX) / sizeof(T);
    if (room > to_end) room = to_end;
    if (room > reach) room = reach;
    o.end = destination + room;
  } else if (size == 1) {
    o.kind = Sink<T>::kHeap;
    o.heap = static_cast<T**>(holder);
    o.growable = true;
    size_t length = 0, capacity = 64;
    T* block;
    if (destination) {
      length = sizeof(T) == 1 ? strlen(reinterpret_cast<const char*>(destination))
                              : nsWCrt_wcslen(reinterpret_cast<const wchar_t*>(destination));
      capacity = (length + 64) & ~size_t(63);
      block = capacity <= kHeapLimit
                  ? static_cast<T*>(D_RmReAlloc(destination, static_cast<unsigned long>(capacity * sizeof(T))))
                  : nullptr;
      if (!block) {
        // The string keeps its block and cannot take more.
        block = destination;
        capacity = length + 1;
        o.growable = false;
        o.failed = true;
      }
    } else {
      block = static_cast<T*>(D_RmAlloc(64 * sizeof(T)));
      if (!block) {
        *o.heap = nullptr;
        *result = -1;
        return false;
      }
    }
    *o.heap = block;
    o.base = block;
    o.cur = block + length;
    o.end = block + capacity - 1;
  } else {
    o.kind = Sink<T>::kBuff;
    o.buff = static_cast<buff_of<T>*>(holder);
    o.growable = true;
    if (!destination) o.buff->reset();
    o.base = o.buff->str();
    o.cur = o.base + o.buff->size();
    o.end = o.base + o.buff->capacity() - 1;
  }
  return true;
}

// What the text of one conversion asks for.
struct Spec {
  unsigned word = 0;  // flag and length bits
  int width = 0;
  int precision = -1;
  // Set when the conversion text is not one the C library reads the same
  // way: a '*' or a number that may have wrapped.
  bool not_c_form = false;
  unsigned letter = 0;  // the conversion letter, once parsed
};

// The steps take the engine's own va_list parameter by reference (type A:
// what a va_list parameter is on the platform), so that every argument they
// take advances the one list, with no copy of it.
// Reads flags, width, precision and length of the conversion whose first
// character after '%' is at `p` (taking the '*' arguments). Returns the
// position of its letter, or null for a text that is not a conversion
// (reported as "wrong Format").
template <class T, class A>
VOSTREL_STEP const T* parse_spec(const T* p, A& args, Spec& spec) {
  unsigned c = code_of(*p);
  uint8_t cls = c < 128 ? kChar.cls[c] : 0;
  if (VOSTREL_LIKELY(cls & cLetter)) {
    spec.letter = c;
    return p;
  }
  unsigned word = 0;
  while (cls & cFlag) {
    word |= kChar.flag[c];
    c = code_of(*++p);
    cls = c < 128 ? kChar.cls[c] : 0;
  }
  if (c == '*') {
    int w = va_arg(args, int);
    if (w < 0) {
      word |= kMinus;
      w = int(0u - unsigned(w));
    }
    spec.width = w;
    spec.not_c_form = true;
    c = code_of(*++p);
  } else if (cls & cWidth) {
    const T* digits = p;
    unsigned w = 0;
    do w = w * 10 + (c - '0');
    while (is_digit(c = code_of(*++p)));
    spec.width = int(w);
    spec.not_c_form |= p - digits > 4;
  }
  if (c == '.') {
    c = code_of(*++p);
    if (c == '*') {
      int v = va_arg(args, int);
      if (v < 0)
        invalid_parameter("Precision<0");
      else
        spec.precision = v;
      spec.not_c_form = true;
      c = code_of(*++p);
    } else {
      const T* digits = p;
      unsigned v = 0;
      while (is_digit(c)) {
        v = v * 10 + (c - '0');
        c = code_of(*++p);
      }
      spec.precision = int(v);
      spec.not_c_form |= p - digits > 4;
    }
  }
  if (c < 128 && (kChar.cls[c] & cLength)) switch (c) {
    case 'h':
      if (p[1] == T('h')) word |= kHH, p += 2;
      else word |= kH, ++p;
      break;
    case 'l':
      if (p[1] == T('l')) word |= kLL, p += 2;
      else word |= kL, ++p;
      break;
    case 'L': word |= kLongDouble, ++p; break;
    case 'j': word |= kJ, ++p; break;
    case 'z': word |= kSize, ++p; break;
    case 't': word |= kPtrDiff, ++p; break;
    case 'w': word |= kW, ++p; break;
    case 'I':
      if (p[1] == T('6') && p[2] == T('4')) word |= kLL, p += 3;
      else if (p[1] == T('3') && p[2] == T('2')) word |= kI32, p += 3;
      else word |= kSize, ++p;
      break;
    default: break;
  }
  spec.word = word;
  c = code_of(*p);
  if (c >= 128 || !(kChar.cls[c] & cLetter)) {
    invalid_parameter("wrong Format");
    return nullptr;
  }
  spec.letter = c;
  return p;
}

// Settles the flag word against the conversion's row: drops (and reports)
// what the row does not take, applies the row's default length and the
// 16-bit engines' swapped character sizes, and resolves conflicting flags.
template <class T>
VOSTREL_STEP void check_spec(Spec& spec, const Row& row, int ri, unsigned mode) {
  unsigned word = spec.word;
  // The apostrophe and lengths other than L read differently in C.
  spec.not_c_form |= (word & (kGroup | (kLengthBits & ~kLongDouble))) != 0;

  if ((mode & kPrintfRt) && !(word & kLengthBits) && (row.mask & kW)) word |= kRtType;

  if (unsigned extra = word & ~row.mask) {
    invalid_parameter((extra & kLengthBits) ? "extra Length" : "extra Flag");
    word &= row.mask;
  }
  if (ri >= rC && ri <= rSW) {
    if (word & (kH | kW | kL)) {
      word |= kExplicit;
      if (word & kH) word = (word & ~kH) | kHH;
      if (word & kL) word = (word & ~kL) | kW;
    }
    if (ri >= rS && (word & kAlt) && spec.width == 0 && spec.precision < 0) invalid_parameter("extra #");
  }
  if (!(word & kLengthBits)) word |= row.fallback;
  if (spec.precision >= 0) {
    if (!row.precision) {
      invalid_parameter("extra Precision");
      spec.precision = -1;
    } else if ((row.mask & kI32) && (word & kZero)) {
      invalid_parameter("Precision ignores 0");
      word &= ~kZero;
    }
  }
  if ((word & (kMinus | kZero)) == (kMinus | kZero)) {
    invalid_parameter("- ignores 0");
    word &= ~kZero;
  }
  if ((word & (kPlus | kSpace)) == (kPlus | kSpace)) {
    invalid_parameter("+ ignores <space>");
    word &= ~kSpace;
  }
  if (word & kRtType) {
    bool lower = ri == rC || ri == rS;
    bool wide = sizeof(T) == 2 ? lower : !lower;
    word = (word & ~kRtType) | (wide ? kW : kHH);
  }
  spec.word = word;
}

// Takes the conversion's argument by its settled size and writes it. The
// conversion's own text, from `conv` to its letter at `letter`, serves the
// float path.
template <class T, class A>
VOSTREL_STEP void write_conversion(Sink<T>& o, const Spec& spec, const Row& row, int ri, A& args, const T* conv,
                                   const T* letter) {
  const unsigned word = spec.word;
  const int width = spec.width, precision = spec.precision;
  const bool textual = ri >= rC && ri <= rSW;
  if (row.mask & kPointer) {
    const void* arg = va_arg(args, const void*);
    if (ri == rP)
      write_pointer(o, word, width, precision, arg);
    else if (!arg)
      write_null(o, word, width, precision);
    else if (word & kHH)
      write_string(o, word, width, precision, static_cast<const char*>(arg));
    else
      write_string(o, word, width, precision, static_cast<const wchar_t*>(arg));
  } else if (word & kHH) {
    int v = va_arg(args, int);
    if (textual)
      write_narrow_char(o, word, width, v);
    else if (ri <= rI)
      write_signed(o, word, width, precision, row, int8_t(v));
    else
      write_integer(o, word, width, precision, row, uint8_t(v), false);
  } else if (word & (kH | kW)) {
    int v = va_arg(args, int);
    if (textual)
      write_wide_char(o, word, width, v);
    else if (ri <= rI)
      write_signed(o, word, width, precision, row, int16_t(v));
    else
      write_integer(o, word, width, precision, row, uint16_t(v), false);
  } else if (!(word & (kL | kI32))) {
    if (word & kLong64Bits) {
      long long v = va_arg(args, long long);
      if (ri <= rI)
        write_signed(o, word, width, precision, row, v);
      else
        write_integer(o, word, width, precision, row, uint64_t(v), false);
    } else {
      const size_t conv_length = spec.not_c_form ? 0 : size_t(letter - conv) + 1;
      if (word & kDouble)
        write_float(o, word, width, precision, kLetters[ri], va_arg(args, double), conv, conv_length);
      else
        write_float(o, word, width, precision, kLetters[ri], va_arg(args, long double), conv, conv_length);
    }
  } else {
    int v = va_arg(args, int);
    if (ri <= rI)
      write_signed(o, word, width, precision, row, v);
    else
      write_integer(o, word, width, precision, row, uint32_t(v), false);
  }
}

// Terminates the text, reports a cut, and returns the front-end's result.
template <class T>
VOSTREL_STEP int close_sink(Sink<T>& o, unsigned mode) {
  if (o.lost) invalid_parameter("prf_r small");
  *o.cur = T(0);
  uint64_t stored = uint64_t(o.cur - o.base);
  if (o.kind == Sink<T>::kBuff) {
    o.buff->added(size_t(stored) - o.buff->size());
    return o.failed ? -1 : clamp_int(stored);
  }
  if (o.kind == Sink<T>::kHeap) return o.failed ? -1 : clamp_int(stored);
  return clamp_int((mode & kPrintfSnprintf) ? stored + o.lost : stored);
}

template <class T>
int run_engine(T* destination, long size, void* holder, unsigned mode, const T* format, va_list args) {
  Sink<T> o;
  int result;
  if (!open_sink(o, destination, size, holder, &result)) return result;
  const T* f = format;
  for (;;) {
    const T* run = f;
    f = literal_end(f);
    if (f != run) o.put(run, size_t(f - run));
    if (!*f) break;

    const T* p = f + 1;
    if (*p == T('/')) {
      f = p + 1;
      if (o.lost || o.cur == o.base)
        invalid_parameter("prf_r %/");
      else if (o.cur[-1] != T('/'))
        o.put(T('/'));
      continue;
    }
    if (*p == T('%')) {
      f = p + 1;
      o.put(T('%'));
      continue;
    }

    Spec spec;
    p = parse_spec(p, args, spec);
    if (VOSTREL_UNLIKELY(!p)) {
      o.put(T('%'));
      ++f;
      continue;
    }
    const int ri = kRowOf.row[spec.letter];
    const Row& row = kRows[ri];
    const T* conv = f;
    f = p + 1;
    check_spec<T>(spec, row, ri, mode);
    write_conversion(o, spec, row, ri, args, conv, p);
  }
  return close_sink(o, mode);
}

#undef VOSTREL_STEP

}  // namespace

int prf_engine(char* destination, long size, void* holder, unsigned mode, const char* format, va_list args) {
  return run_engine<char>(destination, size, holder, mode, format, args);
}

int wprf_engine(wchar_t* destination, long size, void* holder, unsigned mode, const wchar_t* format,
                va_list args) {
  return run_engine<wchar_t>(destination, size, holder, mode, format, args);
}

}  // namespace vostrel
