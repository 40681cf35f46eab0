// codepage.cpp - the platform converters and the two Windows code-page conversions.
#include <string.h>

#include "text/utf8_blocks.h"
#include "vostrel/crt.h"
#include "vostrel/wcs.h"

namespace {

constexpr uint32_t kTilde = '~';
constexpr UINT kCodePageUtf8 = 65001;

using namespace vostrel::utf8;

inline size_t min_of(size_t a, size_t b) { return a < b ? a : b; }

// Runs of ASCII are tested and copied eight bytes or four units at a time.
inline int plain_bytes(uint64_t v) { return ascii_prefix_bytes(v); }
inline int plain_units(uint64_t v) { return ascii_prefix_units(v); }

// The unit a three-byte form stands for. An overlong form (a value below
// 0x800) has no image: it could spell '/' or '.' in bytes that passed a check
// as harmless; a surrogate has none either.
inline uint32_t three_byte_image(uint32_t v) { return (v < 0x800 || v - 0xD800 < 0x800) ? kTilde : v; }

// Decodes the sequence at p, whose next three bytes may be read. Returns the
// bytes used and sets *cp to a unit below 0x10000, or to a code point
// 0x10000..0x10FFFF that takes a surrogate pair. Any byte with its top bit
// set counts as a continuation; a 0 byte never does.
inline int decode_utf8(const uint8_t* p, uint32_t* cp) {
  const uint32_t b0 = p[0];
  if (b0 - 0xE0 < 0x10) {
    if (p[1] & p[2] & 0x80) {
      const uint32_t v = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      *cp = three_byte_image(v);
      return 3;
    }
    *cp = kTilde;
    return (p[1] & 0x80) ? 2 : 1;
  }
  if (b0 - 0xC2 < 0x1E) {
    if (p[1] & 0x80) {
      *cp = ((b0 & 0x1F) << 6) | (p[1] & 0x3Fu);
      return 2;
    }
    *cp = kTilde;
    return 1;
  }
  if (b0 < 0xC0) {  // ASCII, and stray continuation bytes as U+0080..U+00BF
    *cp = b0;
    return 1;
  }
  if (b0 - 0xF0 < 5) {
    if (p[1] & p[2] & p[3] & 0x80) {
      const uint32_t v =
          ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      // A four-byte form of a value below 0x10000 is overlong and has no image.
      *cp = (v - 0x10000 < 0x100000) ? v : kTilde;
      return 4;
    }
    *cp = kTilde;
    return !(p[1] & 0x80) ? 1 : !(p[2] & 0x80) ? 2 : 3;
  }
  *cp = kTilde;  // C0, C1 and F5..FF never lead
  return 1;
}

// decode_utf8 near the end of the source: the missing bytes read as 0.
inline int decode_utf8_at(const uint8_t* p, const uint8_t* end, uint32_t* cp) {
  if (end - p >= 4) return decode_utf8(p, cp);
  uint8_t tail[4] = {0, 0, 0, 0};
  memcpy(tail, p, size_t(end - p));
  return decode_utf8(tail, cp);
}

// The source bounds of a converter call: a negative length runs up to and
// including the NUL.
inline const uint8_t* source_end(const uint8_t* s, int length) {
  return s + (length < 0 ? strlen(reinterpret_cast<const char*>(s)) + 1 : size_t(length));
}
inline const uint16_t* source_end(const uint16_t* s, int length) {
  return s + (length < 0 ? nsWCrt_wcslen(reinterpret_cast<const wchar_t*>(s)) + 1 : size_t(length));
}

long count_utf8_as_utf16(const uint8_t* p, const uint8_t* end) {
  long units = 0;
  uint32_t cp;
  // Each step takes one sequence or a run of up to eight ASCII bytes; with
  // sixteen bytes left, neither needs a check of the source end.
  while (end - p >= 16) {
    const uint32_t b0 = *p;
    if (b0 >= 0x80) {
      // A whole three-byte sequence is one unit whatever its value.
      if (b0 - 0xE0 < 0x10 && (p[1] & p[2] & 0x80)) {
        p += 3;
        ++units;
      } else {
        p += decode_utf8(p, &cp);
        units += cp < 0x10000 ? 1 : 2;
      }
      continue;
    }
    const uint64_t high = load8(p) & kEveryByte80;
    if (high == 0) {
      p += 8;
      units += 8;
    } else {
      const int k = __builtin_ctzll(high) >> 3;
      p += k;
      units += k;
    }
  }
  while (p < end) {
    p += decode_utf8_at(p, end, &cp);
    units += cp < 0x10000 ? 1 : 2;
  }
  return units;
}

inline void put_pair(uint16_t* out, uint32_t cp) {
  out[0] = uint16_t(0xD800 | ((cp - 0x10000) >> 10));
  out[1] = uint16_t(0xDC00 | (cp & 0x3FF));
}

// The converters' common core. Returns false on a stop for lack of room;
// *written receives the elements written before the terminator.
bool utf8_to_utf16(const uint8_t* p, const uint8_t* end, uint16_t* out, long size, long keep, long* written) {
  if (keep < 0) keep = 0;
  long w = 0;
  uint32_t cp;
  // Up to the last 32 bytes of the source and the last 32 units before
  // `keep`, no sequence needs a check of the source end or of the room, and
  // a run of ASCII is widened eight bytes at once even where it ends sooner:
  // the units past its end are overwritten before the call ends, because
  // what is left of the source yields at least eight more units (at most
  // four bytes a unit) and a stop for lack of room comes only within the last
  // two units before `keep`.
  const long src_limit = (end - p) - 32;
  long out_limit = size - keep - 32;
  const uint8_t* const base = p;
  while (p - base <= src_limit && w <= out_limit) {
    const uint32_t b0 = *p;
    // Units that fit before `keep`; every sequence the kernels take is one.
    auto room = [&] { return size_t(size - keep - w); };
    if (b0 >= 0x80) {
      if (b0 - 0xE0 < 0x10 && (p[1] & p[2] & 0x80)) {
        // The block kernels take runs; a character alone stays here.
        const size_t k = (p[3] & 0xF0) == 0xE0 ? three_byte_to_units(p, min_of(size_t(end - p), 3 * room()), out + w) : 0;
        if (k) {
          p += k;
          w += long(k / 3);
          continue;
        }
        const uint32_t v = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        out[w++] = uint16_t(three_byte_image(v));
        p += 3;
      } else if (b0 - 0xC2 < 0x1E && (p[1] & 0x80)) {
        const size_t k = p[2] - 0xC2u < 0x1Eu && p[4] - 0xC2u < 0x1Eu ? two_byte_to_units(p, min_of(size_t(end - p), 2 * room()), out + w) : 0;
        if (k) {
          p += k;
          w += long(k / 2);
          continue;
        }
        // Two-byte forms among ASCII: European text.
        size_t units;
        const size_t mixed = latin_to_units(p, size_t(end - p), out + w, room(), &units);
        if (mixed) {
          p += mixed;
          w += long(units);
          continue;
        }
        out[w++] = uint16_t(((b0 & 0x1F) << 6) | (p[1] & 0x3Fu));
        p += 2;
      } else if (b0 - 0xF0 < 5 && (p[1] & p[2] & p[3] & 0x80)) {
        const uint32_t v =
            ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        p += 4;
        if (v - 0x10000 < 0x100000) {
          put_pair(out + w, v);
          w += 2;
        } else {
          out[w++] = uint16_t(kTilde);
        }
      } else {
        p += decode_utf8(p, &cp);
        if (cp < 0x10000) {
          out[w++] = uint16_t(cp);
        } else {
          put_pair(out + w, cp);
          w += 2;
        }
      }
      continue;
    }
    const uint64_t v = load8(p);
    widen8(v, out + w);
    const int k = plain_bytes(v);
    if (k == 8) {
      // A run that fills two words goes on to the block kernel.
      p += 8;
      w += 8;
      if (ascii_bytes(load8(p))) {
        const size_t run = ascii_to_units(p, min_of(size_t(end - p), room()), out + w);
        p += run;
        w += long(run);
      }
    } else if (k != 0) {
      p += k;
      w += k;
    } else {  // the NUL
      keep = 0;
      out_limit = size - 32;
      ++p;
      ++w;
    }
  }
  bool fits = true;
  while (p < end) {
    if (*p == 0) keep = 0;
    if (size - w <= keep) {
      fits = false;
      break;
    }
    if (*p < 0x80) {
      out[w++] = *p++;
      continue;
    }
    p += decode_utf8_at(p, end, &cp);
    if (cp < 0x10000) {
      out[w++] = uint16_t(cp);
    } else {
      if (size - w - 2 < keep) {
        fits = false;
        break;
      }
      put_pair(out + w, cp);
      w += 2;
    }
  }
  if (keep != 0 && w < size) out[w] = 0;
  *written = w;
  // An empty source never stops for room, but still needs its `keep`.
  return fits && size - w >= keep;
}

// UTF-8 bytes of the character at p (p < end): 1, 2 or 3 for a unit, 4 for
// a surrogate pair (two units), 1 for the '~' of an unpaired surrogate.
inline int utf8_bytes_at(const uint16_t* p, const uint16_t* end) {
  const uint16_t u = *p;
  if (u < 0x80) return 1;
  if (u < 0x800) return 2;
  if (!is_surrogate(u)) return 3;
  return (is_high(u) && end - p >= 2 && is_low(p[1])) ? 4 : 1;
}

// Writes the `n` bytes (from utf8_bytes_at) of the character at p.
inline void put_utf8(const uint16_t* p, int n, uint8_t* out) {
  const uint32_t u = *p;
  switch (n) {
    case 2:
      put2(u, out);
      break;
    case 3:
      put3(u, out);
      break;
    case 4:
      put4(pair_code_point(u, p[1]), out);
      break;
    default:
      out[0] = uint8_t(u < 0x80 ? u : kTilde);
  }
}

long utf16_utf8_bytes(const uint16_t* p, const uint16_t* end) {
  long bytes = 0;
  while (end - p >= 4) {
    const int k = plain_units(load8(p));
    if (k != 0) {
      p += k;
      bytes += k;
      continue;
    }
    const int n = utf8_bytes_at(p, end);
    p += n == 4 ? 2 : 1;
    bytes += n;
  }
  while (p < end) {
    const int n = utf8_bytes_at(p, end);
    p += n == 4 ? 2 : 1;
    bytes += n;
  }
  return bytes;
}

bool utf16_to_utf8(const uint16_t* p, const uint16_t* end, uint8_t* out, long size, long keep, long* written) {
  if (keep < 0) keep = 0;
  long w = 0;
  // Up to the last eight units of the source and the last sixteen bytes
  // before `keep`, no character needs a check of the source end or of the
  // room, and a run of ASCII is narrowed four units at once even where it
  // ends sooner: the bytes past its end are overwritten before the call ends,
  // as every unit left yields a byte and a stop for lack of room comes only
  // within the last four bytes before `keep`.
  const long src_limit = (end - p) - 8;
  long out_limit = size - keep - 16;
  const uint16_t* const base = p;
  while (p - base <= src_limit && w <= out_limit) {
    const uint32_t u = *p;
    // Bytes that fit before `keep`.
    auto room = [&] { return size_t(size - keep - w); };
    if (u >= 0x80) {
      // One store of four bytes a character; a byte beyond the sequence is
      // overwritten by the next one.
      if (u < 0x800) {
        // The block kernels take runs; a character alone stays here.
        const size_t k = p[1] - 0x80u < 0x780u && p[2] - 0x80u < 0x780u ? two_byte_to_bytes(p, min_of(size_t(end - p), room() / 2), out + w) : 0;
        if (k) {
          p += k;
          w += long(2 * k);
          continue;
        }
        // Two-byte forms among ASCII: European text.
        size_t forms;
        const size_t mixed = latin_to_bytes(p, size_t(end - p), out + w, room(), &forms);
        if (mixed) {
          p += mixed;
          w += long(forms);
          continue;
        }
        const uint32_t seq = packed2(u);
        memcpy(out + w, &seq, 4);
        w += 2;
        ++p;
      } else if (!is_surrogate(uint16_t(u))) {
        const size_t k = p[1] >= 0x800 && !is_surrogate(p[1])
                             ? three_byte_to_bytes(p, min_of(size_t(end - p), room() / 3), out + w)
                             : 0;
        if (k) {
          p += k;
          w += long(3 * k);
          continue;
        }
        const uint32_t seq = packed3(u);
        memcpy(out + w, &seq, 4);
        // CJK text comes in runs of such characters: take a second one.
        const uint32_t v = p[1];
        if (v >= 0x800 && !is_surrogate(uint16_t(v))) {
          const uint32_t seq2 = packed3(v);
          memcpy(out + w + 3, &seq2, 4);
          w += 6;
          p += 2;
        } else {
          w += 3;
          ++p;
        }
      } else if (is_high(uint16_t(u)) && is_low(p[1])) {
        const uint32_t seq = packed4(pair_code_point(u, p[1]));
        memcpy(out + w, &seq, 4);
        w += 4;
        p += 2;
      } else {
        out[w++] = uint8_t(kTilde);
        ++p;
      }
      continue;
    }
    const uint64_t v = load8(p);
    narrow4(v, out + w);
    const int k = plain_units(v);
    if (k == 4) {
      // A run that fills three words goes on to the block kernel.
      p += 4;
      w += 4;
      if (end - p >= 8 && ascii_units(load8(p)) && ascii_units(load8(p + 4))) {
        const size_t run = ascii_to_bytes(p, min_of(size_t(end - p), room()), out + w);
        p += run;
        w += long(run);
      }
    } else if (k != 0) {
      p += k;
      w += k;
    } else {  // the NUL
      keep = 0;
      out_limit = size - 16;
      ++p;
      ++w;
    }
  }
  bool fits = true;
  while (p < end) {
    if (*p == 0) keep = 0;
    const int n = utf8_bytes_at(p, end);
    if (size - w - n < keep) {
      fits = false;
      break;
    }
    put_utf8(p, n, out + w);
    p += n == 4 ? 2 : 1;
    w += n;
  }
  if (keep != 0 && w < size) out[w] = 0;
  *written = w;
  return fits && size - w >= keep;
}

// Cp1252ReverseTable: the byte of each unit of 0x100 or more that
// Windows-1252 places at 0x80..0x9F; 0 for every other unit. Built once (a
// function-local static, so two threads meeting it first build it once), on
// the first unit that needs it, and kept until the library is unloaded.
uint8_t Cp1252ReverseTable[65536];

const uint8_t* build_cp1252_table() {
  static const uint16_t kRow80[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
  };
  for (int i = 0; i < 32; ++i) {
    if (kRow80[i]) Cp1252ReverseTable[kRow80[i]] = uint8_t(0x80 + i);
  }
  return Cp1252ReverseTable;
}

const uint8_t* cp1252_reverse_table() {
  static const uint8_t* const table = build_cp1252_table();
  return table;
}

// Bytes that ConvertUtf16ToCp1252 writes: one per unit, one per pair.
long utf16_cp1252_bytes(const uint16_t* p, const uint16_t* end) {
  long bytes = 0;
  while (p < end) {
    if (is_high(*p) && end - p >= 2 && is_low(p[1])) ++p;
    ++p;
    ++bytes;
  }
  return bytes;
}

bool utf16_to_cp1252(const uint16_t* p, const uint16_t* end, uint8_t* out, long size, long* written) {
  long w = 0;
  bool fits = true;
  const uint8_t* table = nullptr;
  while (p < end) {
    if (w >= size) {
      fits = false;
      break;
    }
    const uint16_t u = *p++;
    if (u < 0x100) {
      out[w++] = uint8_t(u);
    } else if (is_surrogate(u)) {
      if (is_high(u) && p < end && is_low(*p)) ++p;
      out[w++] = uint8_t(kTilde);
    } else {
      if (!table) table = cp1252_reverse_table();
      const uint8_t b = table[u];
      out[w++] = b ? b : uint8_t(kTilde);
    }
  }
  *written = w;
  return fits;
}

inline const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
inline const uint16_t* units(const wchar_t* s) { return reinterpret_cast<const uint16_t*>(s); }

}  // namespace

int CountUtf8AsUtf16(char const* source, int length) {
  const uint8_t* s = bytes(source);
  return int(count_utf8_as_utf16(s, source_end(s, length)));
}

int ConvertUtf8ToUtf16(char const* source, int length, wchar_t* output, int size, int keep) {
  const uint8_t* s = bytes(source);
  long written;
  return utf8_to_utf16(s, source_end(s, length), reinterpret_cast<uint16_t*>(output), size, keep, &written) ? 0
                                                                                                            : -1;
}

int ConvertUtf16ToUtf8(wchar_t const* source, int length, char* output, int size, int keep) {
  const uint16_t* s = units(source);
  long written;
  return utf16_to_utf8(s, source_end(s, length), reinterpret_cast<uint8_t*>(output), size, keep, &written) ? 0
                                                                                                           : -1;
}

int ConvertUtf16ToCp1252(wchar_t const* source, int length, char* output, int size) {
  const uint16_t* s = units(source);
  long written;
  return utf16_to_cp1252(s, source_end(s, length), reinterpret_cast<uint8_t*>(output), size, &written) ? 0 : -1;
}

int nsW32_MultiByteToWideChar(UINT codePage, DWORD, char const* source, int length, wchar_t* output, int size) {
  const uint8_t* s = bytes(source);
  const uint8_t* end = source_end(s, length);
  if (codePage == kCodePageUtf8) {
    if (size == 0) return int(count_utf8_as_utf16(s, end));
    // Every unit that the conversion writes is one that the count would add.
    long written;
    return utf8_to_utf16(s, end, reinterpret_cast<uint16_t*>(output), size, 0, &written) ? int(written) : 0;
  }
  const long n = end - s;
  if (size == 0) return int(n);
  if (n == 0 || n > size) return 0;
  uint16_t* out = reinterpret_cast<uint16_t*>(output);
  for (long i = 0; i < n; ++i) out[i] = s[i];
  return int(n);
}

int nsW32_WideCharToMultiByte(UINT codePage, DWORD, wchar_t const* source, int length, char* output, int size,
                              char const*, BOOL*) {
  const uint16_t* s = units(source);
  const uint16_t* end = source_end(s, length);
  uint8_t* out = reinterpret_cast<uint8_t*>(output);
  long written;
  if (codePage == kCodePageUtf8) {
    if (size == 0) return int(utf16_utf8_bytes(s, end));
    return utf16_to_utf8(s, end, out, size, 0, &written) ? int(written) : 0;
  }
  if (size == 0) return int(utf16_cp1252_bytes(s, end));
  return utf16_to_cp1252(s, end, out, size, &written) ? int(written) : 0;
}
