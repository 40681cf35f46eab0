// utf.cpp - UTF-8 and UTF-16 conversions with raw-byte units.
#include "vostrel/utf.h"

#include <stdint.h>
#include <string.h>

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

// --- how far a terminated text reaches ------------------------------------
//
// The block kernels need the number of elements they may read. For a
// terminated text the converters learn it a stretch at a time: the horizon
// functions look for the terminator in aligned 16-byte blocks (aligned 8-byte
// words without SSE2). Such a read never crosses a page, so reading the
// elements after a terminator inside it is safe; the sanitizers would still
// flag those elements, so the functions that read them are left
// uninstrumented (in sanitized builds they stay calls). A read further on
// happens only once the blocks before it hold no terminator. The word loops
// of the length functions read the same way.

typedef uint64_t __attribute__((may_alias)) alias_word;

inline bool word_aligned(const void* p) { return (uintptr_t(p) & 7) == 0; }

__attribute__((no_sanitize("address", "thread"))) inline uint64_t load_aligned_word(const void* p) {
  return *static_cast<const alias_word*>(p);
}

// Bytes looked at past the point already known, and the reach below which
// a converter looks further.
constexpr size_t kHorizonScan = 512;
constexpr size_t kHorizonMin = 64;

// The first NUL at or after `p`, or a point past `p` before which no byte is
// a NUL (about kHorizonScan bytes on).
__attribute__((no_sanitize("address", "thread"))) const uchar* byte_horizon(const uchar* p) {
  const uintptr_t at = uintptr_t(p);
#if VOSTREL_UTF8_X86
  const __m128i* a = reinterpret_cast<const __m128i*>(at & ~uintptr_t(15));
  const __m128i* const stop = a + kHorizonScan / 16;
  const __m128i zero = _mm_setzero_si128();
  unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(a), zero))) >> (at & 15) << (at & 15);
  while (!nul) {
    if (++a == stop) return reinterpret_cast<const uchar*>(a);
    nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(a), zero)));
  }
  return reinterpret_cast<const uchar*>(a) + __builtin_ctz(nul);
#else
  const uchar* a = reinterpret_cast<const uchar*>(at & ~uintptr_t(7));
  const uchar* const stop = a + kHorizonScan;
  // A zero byte, and only one, leaves its top bit in (b - 1) & ~b; borrows
  // run upwards from it, so the lowest flag is exact.
  uint64_t w = load_aligned_word(a) | ((uint64_t(1) << ((at & 7) * 8)) - 1);
  uint64_t nul = (w - kEveryByte1) & ~w & kEveryByte80;
  while (!nul) {
    a += 8;
    if (a == stop) return a;
    w = load_aligned_word(a);
    nul = (w - kEveryByte1) & ~w & kEveryByte80;
  }
  return a + (__builtin_ctzll(nul) >> 3);
#endif
}

// The same for 16-bit text at a 2-aligned `p`: the first unit 0 at or after
// it, or a point past it before which no unit is 0.
__attribute__((no_sanitize("address", "thread"))) const wchar_t* unit_horizon(const wchar_t* p) {
  const uintptr_t at = uintptr_t(p);
#if VOSTREL_UTF8_X86
  const __m128i* a = reinterpret_cast<const __m128i*>(at & ~uintptr_t(15));
  const __m128i* const stop = a + kHorizonScan / 16;
  const __m128i zero = _mm_setzero_si128();
  unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(a), zero))) >> (at & 15) << (at & 15);
  while (!nul) {
    if (++a == stop) return reinterpret_cast<const wchar_t*>(a);
    nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(a), zero)));
  }
  return reinterpret_cast<const wchar_t*>(reinterpret_cast<const uchar*>(a) + __builtin_ctz(nul));
#else
  const uchar* a = reinterpret_cast<const uchar*>(at & ~uintptr_t(7));
  const uchar* const stop = a + kHorizonScan;
  uint64_t w = load_aligned_word(a) | ((uint64_t(1) << ((at & 7) * 8)) - 1);
  uint64_t nul = (w - kEveryUnit1) & ~w & kEveryUnit8000;
  while (!nul) {
    a += 8;
    if (a == stop) return reinterpret_cast<const wchar_t*>(a);
    w = load_aligned_word(a);
    nul = (w - kEveryUnit1) & ~w & kEveryUnit8000;
  }
  return reinterpret_cast<const wchar_t*>(a + ((__builtin_ctzll(nul) >> 4) << 1));
#endif
}

// Runs of ASCII in terminated text, taken in aligned blocks straight away:
// the test for the end of the run finds the terminator too, so the blocks
// need no horizon. Each returns the elements taken, at most `room`; a run
// ends before an element that is 0 or 0x80 or above.
#if VOSTREL_UTF8_X86
#define VOSTREL_OVER_READ __attribute__((no_sanitize("address", "thread")))

VOSTREL_OVER_READ inline size_t widen_ascii_run_sse2(const uchar* p, wchar_t* o, size_t room, size_t i) {
  const __m128i zero = _mm_setzero_si128();
  for (; room - i >= 16; i += 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned bad = vostrel::utf8::detail::non_ascii_bytes16(v);
    if (bad) {
      if (__builtin_ctz(bad) >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
        i += 8;
      }
      break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  return i;
}

VOSTREL_OVER_READ __attribute__((target("avx2"))) size_t widen_ascii_run_avx2(const uchar* p, wchar_t* o,
                                                                               size_t room, size_t i) {
  if (((uintptr_t(p) + i) & 31) && room - i >= 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
    if (vostrel::utf8::detail::non_ascii_bytes16(v)) return widen_ascii_run_sse2(p, o, room, i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_cvtepu8_epi16(v));
    i += 16;
  }
  const __m256i zero = _mm256_setzero_si256();
  for (; room - i >= 32; i += 32) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(_mm256_or_si256(v, _mm256_cmpeq_epi8(v, zero)))) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  }
  return widen_ascii_run_sse2(p, o, room, i);
}

VOSTREL_OVER_READ inline size_t narrow_ascii_run_sse2(const wchar_t* p, uchar* o, size_t room, size_t i) {
  for (; room - i >= 8; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
    if (vostrel::utf8::detail::non_ascii_units8(v)) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
  }
  return i;
}

VOSTREL_OVER_READ __attribute__((target("avx2"))) size_t narrow_ascii_run_avx2(const wchar_t* p, uchar* o,
                                                                                size_t room, size_t i) {
  if (((uintptr_t(p + i)) & 31) && room - i >= 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + i));
    if (vostrel::utf8::detail::non_ascii_units8(v)) return i;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
    i += 8;
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high = _mm256_set1_epi16(int16_t(0xFF80));
  // Two blocks of one aligned 64 bytes at a time: they share a page.
  if (((uintptr_t(p + i)) & 63) && room - i >= 16) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi16(v, zero), _mm256_and_si256(v, high));
    if (!_mm256_testz_si256(bad, bad)) return narrow_ascii_run_sse2(p, o, room, i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08)));
    i += 16;
  }
  for (; room - i >= 32; i += 32) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 16));
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(a, b), zero),
                                        _mm256_and_si256(_mm256_or_si256(a, b), high));
    if (!_mm256_testz_si256(bad, bad)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  for (; room - i >= 16; i += 16) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi16(v, zero), _mm256_and_si256(v, high));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm256_castsi256_si128(packed));
  }
  return narrow_ascii_run_sse2(p, o, room, i);
}
#undef VOSTREL_OVER_READ
#endif

inline size_t widen_ascii_run(const uchar* p, wchar_t* o, size_t room) {
  size_t i = 0;
  // Up to the first aligned block one byte at a time.
  for (; (uintptr_t(p + i) & 15) && i < room; ++i) {
    const uint32_t b = p[i];
    if (b - 1u >= 0x7Fu) return i;
    o[i] = wchar_t(b);
  }
#if VOSTREL_UTF8_X86
  if (room - i >= 32 && vostrel::utf8::has_avx2()) return widen_ascii_run_avx2(p, o, room, i);
  return widen_ascii_run_sse2(p, o, room, i);
#else
  for (; room - i >= 8; i += 8) {
    const uint64_t w = load_aligned_word(p + i);
    if (!ascii_bytes(w)) break;
    widen8(w, o + i);
  }
  return i;
#endif
}

inline size_t narrow_ascii_run(const wchar_t* p, uchar* o, size_t room) {
  size_t i = 0;
  // Units not on a 2-byte boundary cannot reach an aligned block.
  if (uintptr_t(p) & 1) return 0;
  for (; (uintptr_t(p + i) & 15) && i < room; ++i) {
    const uint32_t u = unit_at(p + i);
    if (u - 1u >= 0x7Fu) return i;
    o[i] = uchar(u);
  }
#if VOSTREL_UTF8_X86
  if (room - i >= 16 && vostrel::utf8::has_avx2()) return narrow_ascii_run_avx2(p, o, room, i);
  return narrow_ascii_run_sse2(p, o, room, i);
#else
  for (; room - i >= 4; i += 4) {
    const uint64_t w = load_aligned_word(p + i);
    if (!ascii_units(w)) break;
    narrow4(w, o + i);
  }
  return i;
#endif
}

// The elements from `p` known to hold no terminator: kHorizonMin or more
// unless the terminator is nearer. `known` is the point up to which that was
// learnt so far; a converter may have passed it by its own reading.
template <class T>
inline size_t reach(const T* p, const T*& known) {
  if (known < p) known = p;
  if (size_t(known - p) < kHorizonMin && *known) {
    if constexpr (sizeof(T) == 1) {
      known = byte_horizon(known);
    } else {
      // Units not on a 2-byte boundary are read one at a time.
      if (uintptr_t(p) & 1) return 0;
      known = unit_horizon(known);
    }
  }
  return size_t(known - p);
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

// After a block kernel has stopped, the characters the scalar loops take
// before they let it look again: a run that is left with fewer than a block
// (or that holds a character the kernel leaves) is taken this way.
constexpr int kBlockTail = 16;
// The ASCII characters taken one at a time before a run goes on in blocks.
constexpr int kAsciiFirst = 8;

// Decodes into at most `room` units when Bounded (the terminator not counted)
// and writes the terminator. Returns where the source stopped. Runs of one
// sequence length get loops of their own.
template <bool Bounded>
inline const uchar* decode_into(const uchar* p, wchar_t* o, size_t room) {
  wchar_t* const end = o + (Bounded ? room : 0);
  auto full = [&] { return Bounded && o == end; };
  // Bytes the block kernels may take: known to come before the NUL, and
  // few enough that their units fit.
  const uchar* known = p;
  auto block_bytes = [&](size_t bytes_a_unit) {
    size_t n = reach(p, known);
    if (Bounded && n / bytes_a_unit > size_t(end - o)) n = size_t(end - o) * bytes_a_unit;
    return n;
  };
  size_t illegal = 0;
  while (!full()) {
    uint32_t b0 = *p;
    if (b0 < 0x80) {
      if (b0 == 0) break;
      // Short runs (words between other characters) stay here; a longer
      // one goes on in blocks.
      int i = 0;
      for (; i < kAsciiFirst && !full() && (b0 = *p) - 1u < 0x7Fu; ++i, ++p) *o++ = wchar_t(b0);
      if (i == kAsciiFirst) {
        const size_t k = widen_ascii_run(p, o, Bounded ? size_t(end - o) : kUnbounded);
        p += k;
        o += k;
        for (i = 0; i < kBlockTail && !full() && (b0 = *p) - 1u < 0x7Fu; ++i, ++p) *o++ = wchar_t(b0);
      }
      continue;
    }
    if (two_byte_at(p)) {
      // The block kernels take runs; a character alone stays here.
      const size_t k = two_byte_at(p + 2) && p[4] - 0xC2u < 0x1Eu ? vostrel::utf8::two_byte_to_units(p, block_bytes(2), o) : 0;
      p += k;
      o += k / 2;
      if (!k) {
        // Two-byte forms among ASCII: European text.
        size_t units;
        p += vostrel::utf8::latin_to_units(p, reach(p, known), o, Bounded ? size_t(end - o) : kUnbounded, &units);
        o += units;
      }
      for (int i = 0; i < kBlockTail && !full() && two_byte_at(p); ++i, p += 2) *o++ = wchar_t(decode_sequence(p, 2));
      continue;
    }
    if (three_byte_at(p)) {
      const size_t k = (p[3] & 0xF0) == 0xE0 ? vostrel::utf8::three_byte_to_units(p, block_bytes(3), o) : 0;
      p += k;
      o += k / 3;
      for (int i = 0; i < kBlockTail && !full() && three_byte_at(p); ++i, p += 3) *o++ = wchar_t(decode_sequence(p, 3));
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
  // Units the block kernels may take: known to come before the terminator,
  // and few enough that their bytes fit.
  const wchar_t* known = p;
  auto block_units = [&](size_t bytes_a_unit) {
    size_t n = reach(p, known);
    if (Bounded && n > size_t(end - o) / bytes_a_unit) n = size_t(end - o) / bytes_a_unit;
    return n;
  };
  for (;;) {
    uint32_t u = unit_at(p);
    if (u < 0x80) {
      if (u == 0 || !fits(1)) break;
      int i = 0;
      for (; i < kAsciiFirst && (u = unit_at(p)) - 1u < 0x7Fu && fits(1); ++i, ++p) *o++ = uchar(u);
      if (i == kAsciiFirst) {
        const size_t k = narrow_ascii_run(p, o, Bounded ? size_t(end - o) : kUnbounded);
        p += k;
        o += k;
        for (i = 0; i < kBlockTail && (u = unit_at(p)) - 1u < 0x7Fu && fits(1); ++i, ++p) *o++ = uchar(u);
      }
      continue;
    }
    if (u < 0x800) {
      if (!fits(2)) break;
      // The block kernels take runs; a character alone stays here.
      const size_t k = unit_at(p + 1) - 0x80u < 0x780u && unit_at(p + 2) - 0x80u < 0x780u ? vostrel::utf8::two_byte_to_bytes(p, block_units(2), o) : 0;
      p += k;
      o += 2 * k;
      if (!k) {
        // Two-byte forms among ASCII: European text.
        size_t forms;
        p += vostrel::utf8::latin_to_bytes(p, reach(p, known), o, Bounded ? size_t(end - o) : kUnbounded, &forms);
        o += forms;
      }
      for (int i = 0; i < kBlockTail && (u = unit_at(p)) - 0x80u < 0x780u && fits(2); ++i, ++p) o = put2(u, o);
      continue;
    }
    if (three_byte_unit<Pairs>(u)) {
      if (!fits(3)) break;
      const size_t k = three_byte_unit<true>(unit_at(p + 1)) ? vostrel::utf8::three_byte_to_bytes(p, block_units(3), o) : 0;
      p += k;
      o += 3 * k;
      for (int i = 0; i < kBlockTail && three_byte_unit<Pairs>(u = unit_at(p)) && fits(3); ++i, ++p) o = put3(u, o);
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
