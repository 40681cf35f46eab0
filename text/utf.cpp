// utf.cpp - UTF-8 and UTF-16 conversions with raw-byte units.
#include "vostrel/utf.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/invalid_parameter.h"
#include "text/utf8_blocks.h"

namespace {

typedef unsigned char uchar;

constexpr uint32_t kRawBase = 0xEC00;
constexpr size_t kUnbounded = SIZE_MAX;
// sequence_len: the bytes present are a legal start that the limit cuts.
constexpr int kCut = -1;

using namespace vostrel::utf8;

inline bool is_cont(uint32_t b) { return is_continuation(b); }
inline bool is_raw_unit(uint32_t u) { return u - 0xEC80u < 0x80u; }
inline uint32_t unit_at(const wchar_t* p) { return uint16_t(*p); }

inline uint64_t length_pair(uint64_t source, uint64_t target) {
  return uint64_t(uint32_t(source)) | uint64_t(uint32_t(target)) << 32;
}

// Bytes of one unit encoded on its own (a surrogate unit takes three).
inline uint32_t unit_u8len(uint32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : is_raw_unit(u) ? 1 : 3; }

// Length (2 or 3) of the legal sequence at a lead byte of 0x80 or above, 0
// when it is not legal, kCut when the first `avail` bytes are a legal start
// of a longer one. A byte is read only once the bytes before it belong to the
// sequence, so a terminator (never a continuation byte) is not passed.
inline int sequence_len(const uchar* p, size_t avail) {
  uint32_t b0 = p[0];
  if (b0 - 0xC2u < 0x1Eu) {
    if (avail < 2) return kCut;
    return is_cont(p[1]) ? 2 : 0;
  }
  if (b0 - 0xE0u < 0x10u) {
    if (avail < 2) return kCut;
    uint32_t b1 = p[1];
    // 0xE0 0x80..0x9F would be an overlong form.
    if (b0 == 0xE0 ? (b1 & 0xE0u) != 0xA0u : !is_cont(b1)) return 0;
    if (avail < 3) return kCut;
    return is_cont(p[2]) ? 3 : 0;
  }
  return 0;
}

inline uint32_t decode_sequence(const uchar* p, int len) {
  if (len == 2) return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3Fu);
  return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3Fu);
}

// Decodes the character at a lead byte of 0x80 or above and advances past it.
inline uint32_t decode80(const uchar*& p) {
  int len = sequence_len(p, kUnbounded);
  if (len <= 0) {
    vostrel::invalid_parameter("illeg utf8");
    return kRawBase + *p++;
  }
  uint32_t u = decode_sequence(p, len);
  p += len;
  return u;
}

// Writes one unit of 0x80 or above by the per-unit table.
inline uchar* encode80(uint32_t u, uchar* o) {
  if (u < 0x800) return put2(u, o);
  if (is_raw_unit(u)) {
    *o = uchar(u);
    return o + 1;
  }
  return put3(u, o);
}

// The code point of a high surrogate followed by a low one, 0 for a
// non-surrogate, 0 with a report for a surrogate that cannot be paired.
inline uint32_t surrogate_code_point(const wchar_t* p) {
  uint32_t u = unit_at(p);
  if (!is_surrogate(u)) return 0;
  if (is_high(u)) {
    uint32_t low = unit_at(p + 1);
    if (is_low(low)) return pair_code_point(u, low);
  }
  vostrel::invalid_parameter("illeg surr");
  return 0;
}

inline uchar* encode_4bytes(uint32_t cp, uchar* o) { return put4(cp, o); }

// --- ASCII runs, a word at a time -------------------------------------------
//
// The word loops of the terminated-text functions read aligned 8-byte words
// (and aligned 16-byte blocks). Such a read never crosses a page, so reading
// the bytes after a terminator inside it is safe; AddressSanitizer would
// still flag those bytes, so the two loads are left uninstrumented (they then
// stay calls in sanitized builds). A read further on happens only once the
// words before it hold no terminator.

typedef uint64_t __attribute__((may_alias)) alias_word;
typedef units8 __attribute__((may_alias)) alias_block;

inline bool word_aligned(const void* p) { return (uintptr_t(p) & 7) == 0; }

__attribute__((no_sanitize_address)) inline uint64_t load_aligned_word(const void* p) {
  return *static_cast<const alias_word*>(p);
}

__attribute__((no_sanitize_address)) inline units8 load_aligned_block(const void* p) {
  return *static_cast<const alias_block*>(p);
}

#if defined(__SSE2__)
// 16-byte blocks (SSE2 is part of every x86-64): an aligned block never
// crosses a page either, and like the words it is read uninstrumented.
__attribute__((no_sanitize_address)) inline __m128i load_aligned16(const void* p) {
  return _mm_load_si128(static_cast<const __m128i*>(p));
}

// True when the 16 bytes are all 0x01..0x7F.
inline bool ascii_block(__m128i v) {
  return (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) == 0;
}

// The 16 units of `a` and `b` as bytes. Every unit that is not ASCII becomes
// a byte of 0x80 or above (0x80..0x7FFF) or a NUL (0x8000 and above, read
// as negative), so ascii_block of the result tests the units.
inline __m128i pack_units(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }

// Bytes from `p` to the end of its page: a 16-byte read within them cannot
// fault, even past a terminator (and is read uninstrumented, as above).
inline size_t page_room(const void* p) { return 4096 - (uintptr_t(p) & 4095); }

__attribute__((no_sanitize_address)) inline __m128i load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// Decodes runs of two-byte sequences eight at a time (16 bytes into 8
// units) while `room` units allow; stops before the first block that is not
// eight legal two-byte sequences.
inline void decode_two_byte_blocks(const uchar*& p, wchar_t*& o, size_t room) {
  const __m128i form_mask = _mm_set1_epi16(int16_t(0xC0E0));
  const __m128i form = _mm_set1_epi16(int16_t(0x80C0));
  const __m128i overlong_bits = _mm_set1_epi16(0x001E);
  const __m128i zero = _mm_setzero_si128();
  for (; room >= 8 && page_room(p) >= 16; room -= 8) {
    // Little-endian words: the lead byte low, its continuation high.
    const __m128i v = load16(p);
    const __m128i shaped = _mm_cmpeq_epi16(_mm_and_si128(v, form_mask), form);
    const __m128i overlong = _mm_cmpeq_epi16(_mm_and_si128(v, overlong_bits), zero);  // C0, C1
    if (_mm_movemask_epi8(_mm_andnot_si128(overlong, shaped)) != 0xFFFF) break;
    const __m128i units = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x001F)), 6),
                                       _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x003F)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), units);
    p += 16;
    o += 8;
  }
}

// Encodes runs of units 0x80..0x7FF eight at a time (8 units into 16 bytes)
// while `room` bytes allow; stops before the first block with another unit.
inline void encode_two_byte_blocks(const wchar_t*& p, uchar*& o, size_t room) {
  const __m128i zero = _mm_setzero_si128();
  for (; room >= 16 && page_room(p) >= 16; room -= 16) {
    const __m128i v = load16(p);
    const __m128i below_800 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xF800))), zero);
    const __m128i below_80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80))), zero);
    if (_mm_movemask_epi8(_mm_andnot_si128(below_80, below_800)) != 0xFFFF) break;
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x00C0));
    const __m128i trail = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x003F)), _mm_set1_epi16(0x0080));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
    p += 8;
    o += 16;
  }
}
#endif

// From an aligned `p`, widens whole words of ASCII while `room` units allow;
// 32 and 16 bytes at a time once `p` is aligned to 16.
inline void widen_ascii_words(const uchar*& p, wchar_t*& o, size_t room) {
#if defined(__SSE2__)
  if ((uintptr_t(p) & 15) && room >= 8) {
    uint64_t w = load_aligned_word(p);
    if (!ascii_bytes(w)) return;
    widen8(w, o);
    p += 8;
    o += 8;
    room -= 8;
  }
  const __m128i zero = _mm_setzero_si128();
  // Two blocks are read before either is tested, so both must lie on the
  // page of the first.
  for (; room >= 32 && page_room(p) >= 32; room -= 32) {
    const __m128i a = load_aligned16(p), b = load_aligned16(p + 16);
    // A byte of 0x80 or above in either block, or a NUL in either.
    const __m128i nul = _mm_cmpeq_epi8(_mm_min_epu8(a, b), zero);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), nul)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpacklo_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_unpackhi_epi8(b, zero));
    p += 32;
    o += 32;
  }
  for (; room >= 16; room -= 16) {
    const __m128i a = load_aligned16(p);
    if (!ascii_block(a)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(a, zero));
    p += 16;
    o += 16;
  }
#endif
  while (room >= 8) {
    uint64_t w = load_aligned_word(p);
    if (!ascii_bytes(w)) break;
    widen8(w, o);
    p += 8;
    o += 8;
    room -= 8;
  }
}

// From an aligned `p`, narrows whole words of ASCII units while `room` bytes
// allow, in 16-byte blocks once `p` is aligned to them.
inline void narrow_ascii_words(const wchar_t*& p, uchar*& o, size_t room) {
  if ((uintptr_t(p) & 15) && room >= 4) {
    uint64_t w = load_aligned_word(p);
    if (!ascii_units(w)) return;
    narrow4(w, o);
    p += 4;
    o += 4;
    room -= 4;
  }
#if defined(__SSE2__)
  // Four blocks are read before any is tested, so all must lie on the page
  // of the first.
  for (; room >= 32 && page_room(p) >= 64; room -= 32) {
    const __m128i x = pack_units(load_aligned16(p), load_aligned16(p + 8));
    const __m128i y = pack_units(load_aligned16(p + 16), load_aligned16(p + 24));
    const __m128i nul = _mm_cmpeq_epi8(_mm_min_epu8(x, y), _mm_setzero_si128());
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(x, y), nul)) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), y);
    p += 32;
    o += 32;
  }
  for (; room >= 16 && page_room(p) >= 32; room -= 16) {
    const __m128i x = pack_units(load_aligned16(p), load_aligned16(p + 8));
    if (!ascii_block(x)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
    p += 16;
    o += 16;
  }
#endif
  for (; room >= 8; room -= 8) {
    units8 v = load_aligned_block(p);
    uint64_t w[2];
    memcpy(w, &v, 16);
    if (!ascii_units(w[0]) || !ascii_units(w[1])) break;
    bytes8 b = __builtin_convertvector(v, bytes8);
    memcpy(o, &b, 8);
    p += 8;
    o += 8;
  }
  for (; room >= 4; room -= 4) {
    uint64_t w = load_aligned_word(p);
    if (!ascii_units(w)) break;
    narrow4(w, o);
    p += 4;
    o += 4;
  }
}

// Reports the `count` illegal bytes one pass has met, one report each. Passes
// count as they go and report at their end, so that a run of raw bytes costs
// nothing extra while no callback listens.
inline void report_illegal(size_t count) {
  if (count == 0 || !vostrel::invalid_parameter_installed()) return;
  while (count--) vostrel::invalid_parameter("illeg utf8");
}

inline bool two_byte_at(const uchar* p) { return p[0] - 0xC2u < 0x1Eu && is_cont(p[1]); }
// The three-byte forms led by 0xE1..0xEF; 0xE0 limits its second byte.
inline bool three_byte_at(const uchar* p) { return p[0] - 0xE1u < 0x0Fu && is_cont(p[1]) && is_cont(p[2]); }

// Decodes into at most `room` units when Bounded (the terminator not counted)
// and writes the terminator. Returns where the source stopped. Runs of one
// sequence length get loops of their own.
template <bool Bounded>
inline const uchar* decode_into(const uchar* p, wchar_t* o, size_t room) {
  wchar_t* const end = o + (Bounded ? room : 0);
  auto full = [&] { return Bounded && o == end; };
  size_t illegal = 0;
  while (!full()) {
    uint32_t b0 = *p;
    if (b0 < 0x80) {
      if (b0 == 0) break;
      if (word_aligned(p)) {
        const uchar* before = p;
        widen_ascii_words(p, o, Bounded ? size_t(end - o) : kUnbounded);
        if (p != before) continue;
      }
      *o++ = wchar_t(b0);
      ++p;
      continue;
    }
    if (two_byte_at(p)) {
#if defined(__SSE2__)
      decode_two_byte_blocks(p, o, Bounded ? size_t(end - o) : kUnbounded);
#endif
      while (!full() && two_byte_at(p)) {
        *o++ = wchar_t(decode_sequence(p, 2));
        p += 2;
      }
      continue;
    }
    if (three_byte_at(p)) {
      do {
        *o++ = wchar_t(decode_sequence(p, 3));
        p += 3;
      } while (!full() && three_byte_at(p));
      continue;
    }
    int len = sequence_len(p, kUnbounded);
    if (len > 0) {
      *o++ = wchar_t(decode_sequence(p, len));
      p += len;
    } else {
      // Continuation bytes and the leads 0xC0, 0xC1 and 0xF0..0xFF are
      // illegal whatever follows, as in four-byte sequences.
      do {
        *o++ = wchar_t(kRawBase + b0);
        ++p;
        ++illegal;
        b0 = *p;
      } while (!full() && b0 >= 0x80 && b0 - 0xC2u >= 0x2Eu);
    }
  }
  *o = 0;
  report_illegal(illegal);
  return p;
}

// The units that take three bytes: in Pairs mode surrogates are handled
// apart.
template <bool Pairs>
inline bool three_byte_unit(uint32_t u) {
  return u >= 0x800 && !is_raw_unit(u) && !(Pairs && is_surrogate(u));
}

// Encodes by the per-unit table and writes the terminator; with Pairs a high
// surrogate followed by a low one becomes one four-byte sequence and any
// other surrogate '?'. When Bounded, writes at most `room` bytes (the
// terminator not counted) and stops before a unit that does not fit. Returns
// where the source stopped.
template <bool Pairs, bool Bounded>
inline const wchar_t* encode_into(const wchar_t* p, uchar* o, size_t room) {
  static_assert(!(Pairs && Bounded), "the bounded encoder works unit by unit");
  uchar* const end = o + (Bounded ? room : 0);
  auto fits = [&](size_t n) { return !Bounded || size_t(end - o) >= n; };
  for (;;) {
    uint32_t u = unit_at(p);
    if (u < 0x80) {
      if (u == 0 || !fits(1)) break;
      if (word_aligned(p)) {
        const wchar_t* before = p;
        narrow_ascii_words(p, o, Bounded ? size_t(end - o) : kUnbounded);
        if (p != before) continue;
      }
      *o++ = uchar(u);
      ++p;
      continue;
    }
    if (u < 0x800) {
      if (!fits(2)) break;
#if defined(__SSE2__)
      encode_two_byte_blocks(p, o, Bounded ? size_t(end - o) : kUnbounded);
      u = unit_at(p);
      if (u - 0x80u >= 0x780u || !fits(2)) continue;
#endif
      do {
        o = put2(u, o);
        u = unit_at(++p);
      } while (u - 0x80u < 0x780u && fits(2));
      continue;
    }
    if (three_byte_unit<Pairs>(u)) {
      if (!fits(3)) break;
      do {
        o = put3(u, o);
        u = unit_at(++p);
      } while (three_byte_unit<Pairs>(u) && fits(3));
      continue;
    }
    if (is_raw_unit(u)) {
      if (!fits(1)) break;
      *o++ = uchar(u);
      ++p;
      continue;
    }
    uint32_t cp = surrogate_code_point(p);
    if (cp) {
      for (;;) {
        o = encode_4bytes(cp, o);
        p += 2;
        uint32_t high = unit_at(p);
        if (!is_high(high)) break;
        uint32_t low = unit_at(p + 1);
        if (!is_low(low)) break;
        cp = pair_code_point(high, low);
      }
    } else {
      *o++ = '?';
      ++p;
    }
  }
  *o = 0;
  return p;
}

}  // namespace

int w80_u8len(wchar_t u) {
  uint32_t v = uint16_t(u);
  return v < 0x800 ? 2 : is_raw_unit(v) ? 1 : 3;
}

int u880_u8len(char const* p) {
  int len = sequence_len(reinterpret_cast<const uchar*>(p), kUnbounded);
  if (len > 0) return len;
  vostrel::invalid_parameter("illeg utf8");
  return 1;
}

wchar_t u880_to_w(char const*& p) {
  const uchar* q = reinterpret_cast<const uchar*>(p);
  wchar_t u = wchar_t(decode80(q));
  p = reinterpret_cast<const char*>(q);
  return u;
}

int w80_to_u8(wchar_t u, char* out) {
  uchar* o = reinterpret_cast<uchar*>(out);
  return int(encode80(uint16_t(u), o) - o);
}

uint64_t wcslen_u8len(wchar_t const* s) {
  const wchar_t* p = s;
  uint64_t bytes = 0;
  for (;;) {
    uint32_t u = unit_at(p);
    if (u == 0) break;
    if (u < 0x80 && word_aligned(p)) {
      const wchar_t* before = p;
      while (ascii_units(load_aligned_word(p))) p += 4;
      bytes += uint64_t(p - before);
      if (p != before) continue;
    }
    bytes += unit_u8len(u);
    ++p;
  }
  return length_pair(uint64_t(p - s), bytes);
}

uint64_t wcsnlen_u8len(wchar_t const* s, int maxUnits) {
  uint64_t bytes = 0;
  int n = 0;
  for (; n < maxUnits; ++n) {
    uint32_t u = unit_at(s + n);
    if (u == 0) break;
    bytes += unit_u8len(u);
  }
  return length_pair(uint64_t(n), bytes);
}

uint64_t wcsu8nlen_u8len(wchar_t const* s, int maxBytes) {
  uint64_t bytes = 0, units = 0;
  if (maxBytes < 1) return 0;
  // A text without a terminator may end where the bytes run out: once they
  // have, the next unit is not read.
  for (; bytes < uint64_t(maxBytes); ++units) {
    uint32_t u = unit_at(s + units);
    if (u == 0) break;
    uint32_t len = unit_u8len(u);
    if (bytes + len > uint64_t(maxBytes)) break;
    bytes += len;
  }
  return length_pair(units, bytes);
}

uint64_t strlen_wlen(char const* s) {
  const uchar* p = reinterpret_cast<const uchar*>(s);
  uint64_t units = 0;
  size_t illegal = 0;
  for (;;) {
    uint32_t b0 = *p;
    if (b0 < 0x80) {
      if (b0 == 0) break;
      if (word_aligned(p)) {
        const uchar* before = p;
        while (ascii_bytes(load_aligned_word(p))) p += 8;
        units += uint64_t(p - before);
        if (p != before) continue;
      }
      ++p;
    } else if (two_byte_at(p)) {
      p += 2;
    } else if (three_byte_at(p)) {
      p += 3;
    } else {
      int len = sequence_len(p, kUnbounded);
      illegal += len <= 0;
      p += len > 0 ? len : 1;
    }
    ++units;
  }
  report_illegal(illegal);
  return length_pair(uint64_t(p - reinterpret_cast<const uchar*>(s)), units);
}

uint64_t strnlen_wlen(char const* s, int maxBytes) {
  const uchar* p = reinterpret_cast<const uchar*>(s);
  uint64_t at = 0, units = 0;
  uint64_t n = maxBytes < 1 ? 0 : uint64_t(maxBytes);
  while (at < n) {
    uint32_t b0 = p[at];
    if (b0 == 0) break;
    int len = 1;
    if (b0 >= 0x80) {
      len = sequence_len(p + at, size_t(n - at));
      if (len == kCut) break;
      if (len == 0) {
        vostrel::invalid_parameter("illeg utf8");
        len = 1;
      }
    }
    at += uint64_t(len);
    ++units;
  }
  return length_pair(at, units);
}

uint64_t strwnlen_wlen(char const* s, int maxUnits) {
  const uchar* p = reinterpret_cast<const uchar*>(s);
  int units = 0;
  for (; units < maxUnits && *p; ++units) {
    if (*p < 0x80)
      ++p;
    else
      decode80(p);
  }
  return length_pair(uint64_t(p - reinterpret_cast<const uchar*>(s)), uint64_t(units));
}

unsigned int check_surrogate(wchar_t const* p) { return surrogate_code_point(p); }

wchar_t surrogate_to_double_u16(unsigned int cp, wchar_t* out) {
  out[0] = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = wchar_t(0xDC00 | (cp & 0x3FF));
  return out[0];
}

void surrogate_to_4bytes_u8(unsigned int cp, char* out) { encode_4bytes(cp, reinterpret_cast<uchar*>(out)); }

void wcs_to_u8str_nocheck(wchar_t const* s, char* out) {
  encode_into<true, false>(s, reinterpret_cast<uchar*>(out), 0);
}

void wcs_to_u8str(wchar_t const* s, char* out, int size) {
  if (size < 1) {
    vostrel::invalid_parameter("u8str small");
    return;
  }
  const wchar_t* stop = encode_into<false, true>(s, reinterpret_cast<uchar*>(out), size_t(size) - 1);
  if (*stop) vostrel::invalid_parameter("u8str small");
}

void u8str_to_wcs_nocheck(char const* s, wchar_t* out) {
  decode_into<false>(reinterpret_cast<const uchar*>(s), out, 0);
}

void u8str_to_wcs(char const* s, wchar_t* out, int size) {
  if (size < 1) {
    vostrel::invalid_parameter("wcs small");
    return;
  }
  const uchar* stop = decode_into<true>(reinterpret_cast<const uchar*>(s), out, size_t(size) - 1);
  if (*stop) vostrel::invalid_parameter("wcs small");
}

bool isu8str(char const* s, int n) {
  if (n < 1) return false;
  const uchar* p = reinterpret_cast<const uchar*>(s);
  const uchar* end = p + n;
  bool found = false;
  while (p < end) {
    // Printable ASCII a word at a time; the whole word lies inside the n bytes.
    while (end - p >= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      if ((w & kEveryByte80) != 0 || ((w + 0x6060606060606060ull) & kEveryByte80) != kEveryByte80) break;
      p += 8;
    }
    if (p == end) break;
    uint32_t b = *p++;
    if (b < 0x80) {
      if (b < 0x20 && (b < 0x08 || b > 0x0D)) return false;
      continue;
    }
    int need;
    uint32_t lo = 0x80, hi = 0xBF;
    if (b < 0xC2) {
      return false;
    } else if (b < 0xE0) {
      need = 1;
    } else if (b < 0xF0) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
    } else if (b < 0xF5) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    for (int i = 0; i < need; ++i, ++p) {
      // A sequence cut by the end of the range neither qualifies nor
      // disqualifies the bytes before it.
      if (p == end) return found;
      uint32_t c = *p;
      if (i == 0 ? (c < lo || c > hi) : !is_cont(c)) return false;
    }
    found = true;
  }
  return found;
}
