// utf8_blocks.h - the building blocks of the library's UTF-8 converters: the
// byte forms of one character, the ASCII tests of a word, and the widening of
// eight bytes and narrowing of four units in one vector step.
//
// Two families of converters use them, each with its own policy for what
// does not convert: the text converters (text/utf.cpp) keep raw-byte units,
// the platform converters (Toolib/codepage.cpp) write '~'.
//
// The block kernels at the end convert runs of one sequence length 16 or 32
// bytes at a time: SSE2 on every x86-64, AVX2 where the processor has it
// (chosen at run time), machine words elsewhere.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VOSTREL_UTF8_X86 1
#else
#define VOSTREL_UTF8_X86 0
#endif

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


// ---- block kernels -----------------------------------------------------------
//
// Each kernel converts whole blocks of one kind from the start of a range of
// `n` source elements and stops at the first block that holds anything else,
// or when fewer than a block are left; the caller's own code takes what
// remains, with its own policy. A kernel reads only the `n` elements from `p`
// and writes exactly the elements it accounts for: the caller makes `n` small
// enough that its output fits. The kinds are those on which both converter
// families agree:
//   ASCII       bytes and units 0x01..0x7F (a NUL ends every run);
//   two-byte    0xC2..0xDF and one byte 0x80..0xBF, units 0x80..0x7FF;
//   three-byte  0xE0..0xEF and two bytes 0x80..0xBF for a value of 0x800 or
//               more outside 0xD800..0xDFFF; units of the same values except
//               the raw-byte units 0xEC80..0xECFF, which the text converters
//               write as one byte.
// Each returns the source elements it took.

#if VOSTREL_UTF8_X86

namespace detail {

inline unsigned lowest(unsigned mask) { return unsigned(__builtin_ctz(mask)); }

// 16 bytes at p, 0x01..0x7F each: a mask of the others.
inline unsigned non_ascii_bytes16(__m128i v) {
  return unsigned(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
}

// 8 units, 0x0001..0x007F each: a mask (2 bits a unit) of the others. Adding
// 0x7F80 with saturation sets the top bit of every unit of 0x80 or more.
inline unsigned non_ascii_units8(__m128i v) {
  const __m128i big = _mm_adds_epu16(v, _mm_set1_epi16(0x7F80));
  const __m128i bad = _mm_or_si128(_mm_srai_epi16(big, 15), _mm_cmpeq_epi16(v, _mm_setzero_si128()));
  return unsigned(_mm_movemask_epi8(bad));
}

// 16 bytes as 8 two-byte forms: a mask of the 16-bit lanes that are not.
inline unsigned not_two_byte16(__m128i v) {
  const __m128i form = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xC0E0))), _mm_set1_epi16(int16_t(0x80C0)));
  const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x001E)), _mm_setzero_si128());
  return unsigned(_mm_movemask_epi8(_mm_andnot_si128(overlong, form))) ^ 0xFFFFu;
}

inline __m128i two_byte_values16(__m128i v) {
  return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                      _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
}

// 8 units of 0x80..0x7FF: a mask of the others.
inline unsigned not_two_byte_units8(__m128i v) {
  const __m128i big = _mm_srai_epi16(_mm_adds_epu16(v, _mm_set1_epi16(0x7800)), 15);
  const __m128i small = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80))), _mm_setzero_si128());
  return unsigned(_mm_movemask_epi8(_mm_or_si128(big, small)));
}

// The two-byte forms of 8 units, lead byte first.
inline __m128i two_byte_forms8(__m128i v) {
  const __m128i lead = _mm_srli_epi16(v, 6);
  const __m128i tail = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x3F)), 8);
  return _mm_or_si128(_mm_or_si128(lead, tail), _mm_set1_epi16(int16_t(0x80C0)));
}

}  // namespace detail

inline size_t ascii_to_units_sse2(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned bad = detail::non_ascii_bytes16(v);
    if (bad) {
      // A run that ends in the second half still takes the first.
      if (detail::lowest(bad) >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(v, zero));
        i += 8;
      }
      return i;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
  }
  return i;
}

inline size_t ascii_to_bytes_sse2(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    if (detail::non_ascii_units8(v)) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
  }
  return i;
}

inline size_t two_byte_to_units_sse2(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (detail::not_two_byte16(v)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), detail::two_byte_values16(v));
  }
  return i;
}

inline size_t two_byte_to_bytes_sse2(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    if (detail::not_two_byte_units8(v)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), detail::two_byte_forms8(v));
  }
  return i;
}

#define VOSTREL_AVX2 __attribute__((target("avx2")))

VOSTREL_AVX2 inline size_t ascii_to_units_avx2(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  for (; n - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(_mm256_or_si256(v, _mm256_cmpeq_epi8(v, zero)))) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i + 32),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  }
  return i + ascii_to_units_sse2(p + i, n - i, o + 2 * i);
}

VOSTREL_AVX2 inline size_t ascii_to_bytes_avx2(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high = _mm256_set1_epi16(int16_t(0xFF80));
  for (; n - i >= 32; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i + 32));
    // Every unit below 0x80 and none 0: no high bits in either, and no
    // zero unit (a zero unit compares equal to zero after the min).
    const __m256i any_high = _mm256_and_si256(_mm256_or_si256(a, b), high);
    const __m256i zeros = _mm256_cmpeq_epi16(_mm256_min_epu16(a, b), zero);
    if (!_mm256_testz_si256(any_high, any_high) || !_mm256_testz_si256(zeros, zeros)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i + ascii_to_bytes_sse2(p + 2 * i, n - i, o + i);
}

VOSTREL_AVX2 inline size_t two_byte_to_units_avx2(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i form =
        _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(int16_t(0xC0E0))), _mm256_set1_epi16(int16_t(0x80C0)));
    const __m256i overlong = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x001E)), _mm256_setzero_si256());
    if (~_mm256_movemask_epi8(_mm256_andnot_si256(overlong, form))) break;
    const __m256i u = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x1F)), 6),
                                      _mm256_and_si256(_mm256_srli_epi16(v, 8), _mm256_set1_epi16(0x3F)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), u);
  }
  return i + two_byte_to_units_sse2(p + i, n - i, o + i);
}

VOSTREL_AVX2 inline size_t two_byte_to_bytes_avx2(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    const __m256i big = _mm256_srai_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(0x7800)), 15);
    const __m256i small =
        _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(int16_t(0xFF80))), _mm256_setzero_si256());
    const __m256i bad = _mm256_or_si256(big, small);
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i lead = _mm256_srli_epi16(v, 6);
    const __m256i tail = _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i),
                        _mm256_or_si256(_mm256_or_si256(lead, tail), _mm256_set1_epi16(int16_t(0x80C0))));
  }
  return i + two_byte_to_bytes_sse2(p + 2 * i, n - i, o + 2 * i);
}

// Eight three-byte forms from 24 bytes (28 are read), each 128-bit half
// gathering four of them into 32-bit lanes, lead byte highest.
VOSTREL_AVX2 inline size_t three_byte_to_units_avx2(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                          2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m256i form_mask = _mm256_set1_epi32(0x00F0C0C0);
  const __m256i form = _mm256_set1_epi32(0x00E08080);
  size_t i = 0;
  for (; n - i >= 28; i += 24) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 12));
    const __m256i s = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), gather);
    const __m256i u = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(s, 4), _mm256_set1_epi32(0xF000)),
                        _mm256_and_si256(_mm256_srli_epi32(s, 2), _mm256_set1_epi32(0x0FC0))),
        _mm256_and_si256(s, _mm256_set1_epi32(0x3F)));
    // Bad: not the form, a value below 0x800 (overlong), a surrogate.
    const __m256i top = _mm256_and_si256(u, _mm256_set1_epi32(0xF800));
    const __m256i bad = _mm256_or_si256(
        _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(s, form_mask), form), _mm256_set1_epi32(-1)),
        _mm256_or_si256(_mm256_cmpeq_epi32(top, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi32(top, _mm256_set1_epi32(0xD800))));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(u, u), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * (i / 3)), _mm256_castsi256_si128(packed));
  }
  return i;
}

// Eight units as eight three-byte forms, 24 bytes written.
VOSTREL_AVX2 inline size_t three_byte_to_bytes_avx2(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    // Bad: below 0x800, a surrogate, a raw-byte unit.
    const __m128i top = _mm_and_si128(v, _mm_set1_epi16(int16_t(0xF800)));
    const __m128i bad = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()), _mm_cmpeq_epi16(top, _mm_set1_epi16(int16_t(0xD800)))),
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80))), _mm_set1_epi16(int16_t(0xEC80))));
    if (!_mm_testz_si128(bad, bad)) break;
    const __m256i u = _mm256_cvtepu16_epi32(v);
    const __m256i b0 = _mm256_or_si256(_mm256_srli_epi32(u, 12), _mm256_set1_epi32(0xE0));
    const __m256i b1 = _mm256_slli_epi32(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(u, 6), _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80)), 8);
    const __m256i b2 =
        _mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80)), 16);
    const __m256i forms = _mm256_shuffle_epi8(_mm256_or_si256(_mm256_or_si256(b0, b1), b2), pack);
    const __m256i joined = _mm256_permutevar8x32_epi32(forms, join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * i), _mm256_castsi256_si128(joined));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3 * i + 16), _mm256_extracti128_si256(joined, 1));
  }
  return i;
}

namespace detail {

// The 16-bit elements of `v` moved K places up or down, zeros coming in.
template <int K>
VOSTREL_AVX2 inline __m256i elements_up(__m256i v) {
  const __m256i low_in = _mm256_permute2x128_si256(v, v, 0x08);
  if constexpr (K == 8) return low_in;
  else return _mm256_alignr_epi8(v, low_in, 16 - 2 * K);
}
template <int K>
VOSTREL_AVX2 inline __m256i elements_down(__m256i v) {
  const __m256i high_in = _mm256_permute2x128_si256(v, v, 0x81);
  if constexpr (K == 8) return high_in;
  else return _mm256_alignr_epi8(high_in, v, 2 * K);
}

// One step of closing the gaps: the elements whose shift has bit K set move
// K places down. Shifts never decrease along the block and grow by at most
// the gap between two kept elements, so no kept element lands on another;
// an element that moves leaves a shift of 0 behind, so that its stale copy
// stays where it is.
template <int K>
VOSTREL_AVX2 inline __m256i has_bit(__m256i v) {
  constexpr int kTop = K == 1 ? 15 : K == 2 ? 14 : K == 4 ? 13 : 12;
  return _mm256_srai_epi16(_mm256_slli_epi16(v, kTop), 15);
}
template <int K>
VOSTREL_AVX2 inline void close_gaps(__m256i& v, __m256i& shift) {
  const __m256i moved_v = elements_down<K>(v);
  const __m256i moved_shift = elements_down<K>(shift);
  const __m256i in = has_bit<K>(moved_shift);
  const __m256i out = has_bit<K>(shift);
  v = _mm256_blendv_epi8(v, moved_v, in);
  shift = _mm256_blendv_epi8(_mm256_andnot_si256(out, shift), moved_shift, in);
}

}  // namespace detail

// Text of ASCII and two-byte forms mixed (European languages), 16 bytes at a
// time: the units of each byte are worked out in place and the gaps that
// the continuation bytes leave are closed. Each block stores 16 units, of
// which those past its own are overwritten by what follows: the caller
// gives `room` of at least 16 units more than the block's (kept at 48 and
// more here), and the source must go on far enough to yield 16 more units
// (64 bytes left). Returns the bytes taken; *units receives the units.
VOSTREL_AVX2 inline size_t latin_to_units_avx2(const uint8_t* p, size_t n, void* out, size_t room, size_t* units) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0, w = 0;
  const __m128i e0 = _mm_set1_epi8(int8_t(0xE0)), c0 = _mm_set1_epi8(int8_t(0xC0));
  const __m128i fe = _mm_set1_epi8(int8_t(0xFE)), x80 = _mm_set1_epi8(int8_t(0x80));
  while (n - i >= 64 && room - w >= 48) {
    const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lead8 = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(v8, fe), c0), _mm_cmpeq_epi8(_mm_and_si128(v8, e0), c0));
    const __m128i cont8 = _mm_cmpeq_epi8(_mm_and_si128(v8, c0), x80);
    const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v8, _mm_setzero_si128())));
    const unsigned lead = unsigned(_mm_movemask_epi8(lead8));
    const unsigned cont = unsigned(_mm_movemask_epi8(cont8));
    if ((ascii | lead | cont) != 0xFFFF || cont != ((lead << 1) & 0xFFFF)) break;
    const __m256i b = _mm256_cvtepu8_epi16(v8);
    const __m256i next = _mm256_cvtepu8_epi16(_mm_srli_si128(v8, 1));
    const __m256i is_lead = _mm256_cvtepi8_epi16(lead8);
    // The two-byte value: the lead's five bits above the next byte's six.
    const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b, _mm256_set1_epi16(0x1F)), 6),
                                        _mm256_and_si256(next, _mm256_set1_epi16(0x3F)));
    __m256i v = _mm256_blendv_epi8(b, two, is_lead);
    // Shift of each element: the continuation bytes before it; 0 for the
    // continuation bytes themselves, which stay behind.
    const __m256i is_cont = _mm256_cvtepi8_epi16(cont8);
    __m256i shift = detail::elements_up<1>(_mm256_srli_epi16(is_cont, 15));
    shift = _mm256_add_epi16(shift, detail::elements_up<1>(shift));
    shift = _mm256_add_epi16(shift, detail::elements_up<2>(shift));
    shift = _mm256_add_epi16(shift, detail::elements_up<4>(shift));
    shift = _mm256_add_epi16(shift, detail::elements_up<8>(shift));
    shift = _mm256_andnot_si256(is_cont, shift);
    detail::close_gaps<1>(v, shift);
    detail::close_gaps<2>(v, shift);
    detail::close_gaps<4>(v, shift);  // no element moves 8 places: 16 bytes hold 8 gaps at most, the last at the end
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * w), v);
    // A lead in the last byte waits for the next block.
    const unsigned cut = lead >> 15;
    i += 16 - cut;
    w += 16 - unsigned(__builtin_popcount(cont)) - cut;
  }
  *units = w;
  return i;
}

namespace detail {

template <int K>
VOSTREL_AVX2 inline void close_byte_gaps(__m256i& v, __m256i& shift) {
  const __m256i bit = _mm256_set1_epi8(K);
  const __m256i moved_v = _mm256_bsrli_epi128(v, K);
  const __m256i moved_shift = _mm256_bsrli_epi128(shift, K);
  const __m256i in = _mm256_cmpeq_epi8(_mm256_and_si256(moved_shift, bit), bit);
  const __m256i out = _mm256_cmpeq_epi8(_mm256_and_si256(shift, bit), bit);
  v = _mm256_blendv_epi8(v, moved_v, in);
  shift = _mm256_blendv_epi8(_mm256_andnot_si256(out, shift), moved_shift, in);
}

}  // namespace detail

// Units of 0x01..0x7FF (ASCII and two-byte forms mixed), 16 at a time: each
// unit is written as two bytes in place and the second byte of the ASCII
// units is taken out again, in each half of eight units. Each half stores 16
// bytes, of which those past its own are overwritten by what follows: the
// caller gives `room` of at least 64 bytes, and the source must go on far
// enough to yield 16 more bytes (16 more units). Returns the units taken;
// *bytes receives the bytes.
VOSTREL_AVX2 inline size_t latin_to_bytes_avx2(const void* src, size_t n, void* out, size_t room, size_t* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0, w = 0;
  const __m256i zero = _mm256_setzero_si256();
  while (n - i >= 32 && room - w >= 64) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi16(v, zero),
                                        _mm256_srai_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(0x7800)), 15));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(int16_t(0xFF80))), zero);
    const __m256i lead = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0)), v, ascii);
    const __m256i tail =
        _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80)), 8);
    __m256i forms = _mm256_or_si256(lead, tail);
    // Shift of each byte: the taken-out bytes before it in its half; 0 for
    // those bytes themselves.
    const __m256i gone = _mm256_and_si256(ascii, _mm256_set1_epi16(int16_t(0xFF00)));
    __m256i shift = _mm256_bslli_epi128(_mm256_and_si256(gone, _mm256_set1_epi8(1)), 1);
    shift = _mm256_add_epi8(shift, _mm256_bslli_epi128(shift, 1));
    shift = _mm256_add_epi8(shift, _mm256_bslli_epi128(shift, 2));
    shift = _mm256_add_epi8(shift, _mm256_bslli_epi128(shift, 4));
    shift = _mm256_add_epi8(shift, _mm256_bslli_epi128(shift, 8));
    shift = _mm256_andnot_si256(gone, shift);
    detail::close_byte_gaps<1>(forms, shift);
    detail::close_byte_gaps<2>(forms, shift);
    detail::close_byte_gaps<4>(forms, shift);  // as in latin_to_units_avx2, no byte moves 8 places
    const unsigned ascii_bits = unsigned(_mm256_movemask_epi8(ascii));
    const unsigned low_half = 16 - unsigned(__builtin_popcount(ascii_bits & 0xFFFF)) / 2;
    const unsigned high_half = 16 - unsigned(__builtin_popcount(ascii_bits >> 16)) / 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm256_castsi256_si128(forms));
    w += low_half;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm256_extracti128_si256(forms, 1));
    w += high_half;
    i += 16;
  }
  *bytes = w;
  return i;
}

#undef VOSTREL_AVX2

inline bool has_avx2() { return __builtin_cpu_supports("avx2"); }

inline size_t ascii_to_units(const uint8_t* p, size_t n, void* out) {
  if (n >= 32 && has_avx2()) return ascii_to_units_avx2(p, n, out);
  return ascii_to_units_sse2(p, n, out);
}
inline size_t ascii_to_bytes(const void* p, size_t n, void* out) {
  if (n >= 32 && has_avx2()) return ascii_to_bytes_avx2(p, n, out);
  return ascii_to_bytes_sse2(p, n, out);
}
inline size_t two_byte_to_units(const uint8_t* p, size_t n, void* out) {
  if (n >= 32 && has_avx2()) return two_byte_to_units_avx2(p, n, out);
  return two_byte_to_units_sse2(p, n, out);
}
inline size_t two_byte_to_bytes(const void* p, size_t n, void* out) {
  if (n >= 16 && has_avx2()) return two_byte_to_bytes_avx2(p, n, out);
  return two_byte_to_bytes_sse2(p, n, out);
}
inline size_t three_byte_to_units(const uint8_t* p, size_t n, void* out) {
  return n >= 28 && has_avx2() ? three_byte_to_units_avx2(p, n, out) : 0;
}
inline size_t three_byte_to_bytes(const void* p, size_t n, void* out) {
  return n >= 8 && has_avx2() ? three_byte_to_bytes_avx2(p, n, out) : 0;
}
// See latin_to_bytes_avx2; 0 without AVX2.
inline size_t latin_to_bytes(const void* p, size_t n, void* out, size_t room, size_t* bytes) {
  *bytes = 0;
  return n >= 32 && room >= 64 && has_avx2() ? latin_to_bytes_avx2(p, n, out, room, bytes) : 0;
}
// See latin_to_units_avx2; 0 without AVX2.
inline size_t latin_to_units(const uint8_t* p, size_t n, void* out, size_t room, size_t* units) {
  *units = 0;
  return n >= 64 && room >= 48 && has_avx2() ? latin_to_units_avx2(p, n, out, room, units) : 0;
}

#else  // machine words

inline size_t ascii_to_units(const uint8_t* p, size_t n, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const uint64_t w = load8(p + i);
    if (!ascii_bytes(w)) break;
    widen8(w, reinterpret_cast<uint16_t*>(o + 2 * i));
  }
  return i;
}
inline size_t ascii_to_bytes(const void* src, size_t n, void* out) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t i = 0;
  for (; n - i >= 4; i += 4) {
    const uint64_t w = load8(p + 2 * i);
    if (!ascii_units(w)) break;
    narrow4(w, o + i);
  }
  return i;
}
inline size_t two_byte_to_units(const uint8_t*, size_t, void*) { return 0; }
inline size_t two_byte_to_bytes(const void*, size_t, void*) { return 0; }
inline size_t three_byte_to_units(const uint8_t*, size_t, void*) { return 0; }
inline size_t three_byte_to_bytes(const void*, size_t, void*) { return 0; }
inline size_t latin_to_bytes(const void*, size_t, void*, size_t, size_t* bytes) {
  *bytes = 0;
  return 0;
}
inline size_t latin_to_units(const uint8_t*, size_t, void*, size_t, size_t* units) {
  *units = 0;
  return 0;
}

#endif

}  // namespace utf8
}  // namespace vostrel
