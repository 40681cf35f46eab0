// utf8_blocks.h - the building blocks of the library's UTF-8 converters: the
// byte forms of one character, the ASCII tests of a word, and the widening of
// eight bytes and narrowing of four units in one vector step.
//
// Two families of converters use them, each with its own policy for what
// does not convert: the text converters (text/utf.cpp) keep raw-byte units,
// the platform converters (Toolib/codepage.cpp) write '~'.
#pragma once

#include <stdint.h>
#include <string.h>

namespace vostrel {
namespace utf8 {

// The word tests find the first element of interest from the lowest flagged
// bit, which needs little-endian words (both supported platforms are).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word-at-a-time scans assume little-endian");

// ---- units and bytes --------------------------------------------------------

inline bool is_continuation(uint32_t b) { return (b & 0xC0u) == 0x80u; }
inline bool is_surrogate(uint32_t u) { return u - 0xD800u < 0x800u; }
inline bool is_high(uint32_t u) { return u - 0xD800u < 0x400u; }
inline bool is_low(uint32_t u) { return u - 0xDC00u < 0x400u; }
// The code point of a high and a low surrogate.
inline uint32_t pair_code_point(uint32_t high, uint32_t low) {
  return 0x10000u + ((high & 0x3FFu) << 10) + (low & 0x3FFu);
}

// The two-, three- and four-byte forms of `u` (0x80..0x7FF, 0x800..0xFFFF)
// and of a code point 0x10000..0x10FFFF. Each returns the position after.
inline uint8_t* put2(uint32_t u, uint8_t* o) {
  o[0] = uint8_t(0xC0 | (u >> 6));
  o[1] = uint8_t(0x80 | (u & 0x3F));
  return o + 2;
}
inline uint8_t* put3(uint32_t u, uint8_t* o) {
  o[0] = uint8_t(0xE0 | (u >> 12));
  o[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
  o[2] = uint8_t(0x80 | (u & 0x3F));
  return o + 3;
}
inline uint8_t* put4(uint32_t cp, uint8_t* o) {
  o[0] = uint8_t(0xF0 | (cp >> 18));
  o[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
  o[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
  o[3] = uint8_t(0x80 | (cp & 0x3F));
  return o + 4;
}

// The same forms packed into one little-endian word, for a single 4-byte
// store whose bytes past the form the next store overwrites.
inline uint32_t packed2(uint32_t u) { return (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8); }
inline uint32_t packed3(uint32_t u) {
  return (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
}
inline uint32_t packed4(uint32_t cp) {
  return (0xF0 | (cp >> 18)) | ((0x80 | ((cp >> 12) & 0x3F)) << 8) | ((0x80 | ((cp >> 6) & 0x3F)) << 16) |
         ((0x80 | (cp & 0x3F)) << 24);
}

// ---- ASCII, a word at a time ------------------------------------------------

constexpr uint64_t kEveryByte1 = 0x0101010101010101ull;
constexpr uint64_t kEveryByte80 = 0x8080808080808080ull;
constexpr uint64_t kEveryByte7F = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kEveryUnit1 = 0x0001000100010001ull;
constexpr uint64_t kEveryUnit80 = 0x0080008000800080ull;
constexpr uint64_t kEveryUnit7F = 0x007F007F007F007Full;
constexpr uint64_t kEveryUnitFF80 = 0xFF80FF80FF80FF80ull;
constexpr uint64_t kEveryUnit8000 = 0x8000800080008000ull;

inline uint64_t load8(const void* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// True when all 8 bytes of `w` are 0x01..0x7F. (A byte of 0x80 or above
// fails on its own bit; carries it sends upward do not matter then.)
inline bool ascii_bytes(uint64_t w) { return ((w + kEveryByte7F) & ~w & kEveryByte80) == kEveryByte80; }
// True when all 4 units of `w` are 0x0001..0x007F.
inline bool ascii_units(uint64_t w) {
  return (w & kEveryUnitFF80) == 0 && ((w + kEveryUnit7F) & kEveryUnit80) == kEveryUnit80;
}
// Number of leading bytes of `w` in 0x01..0x7F (8 when all are). Borrows of
// the subtraction only run upwards from a zero byte, so the lowest flag is
// exact.
inline int ascii_prefix_bytes(uint64_t w) {
  const uint64_t m = (w | (w - kEveryByte1)) & kEveryByte80;
  return m ? __builtin_ctzll(m) >> 3 : 8;
}
// Number of leading units of `w` in 0x0001..0x007F (4 when all are).
inline int ascii_prefix_units(uint64_t w) {
  const uint64_t m = (w & kEveryUnitFF80) | ((w - kEveryUnit1) & kEveryUnit8000);
  return m ? __builtin_ctzll(m) >> 4 : 4;
}

// ---- widening and narrowing, one vector operation each ----------------------

typedef uint8_t bytes8 __attribute__((vector_size(8)));
typedef uint16_t units8 __attribute__((vector_size(16)));
typedef uint16_t units4 __attribute__((vector_size(8)));
typedef uint8_t bytes4 __attribute__((vector_size(4)));

// The 8 bytes of `w` as 8 units at `out` (16-bit elements).
template <class U>
inline void widen8(uint64_t w, U* out) {
  static_assert(sizeof(U) == 2, "16-bit units");
  bytes8 b;
  memcpy(&b, &w, 8);
  const units8 u = __builtin_convertvector(b, units8);
  memcpy(out, &u, 16);
}

// The low bytes of the 4 units of `w` at `out` (8-bit elements).
template <class B>
inline void narrow4(uint64_t w, B* out) {
  static_assert(sizeof(B) == 1, "bytes");
  units4 u;
  memcpy(&u, &w, 8);
  const bytes4 b = __builtin_convertvector(u, bytes4);
  memcpy(out, &b, 4);
}

}  // namespace utf8
}  // namespace vostrel
