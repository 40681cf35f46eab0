// codepage.cpp - the platform converters and the two Windows code-page conversions.
#include <string.h>

#include "vostrel/crt.h"
#include "vostrel/wcs.h"

namespace {

constexpr uint32_t kTilde = '~';
constexpr UINT kCodePageUtf8 = 65001;

// Blocks of eight bytes or four units are tested and copied as one word; the
// masks pick the high bit of each byte and the bits above 0x7F of each unit.
constexpr uint64_t kEveryByte1 = 0x0101010101010101ull;
constexpr uint64_t kEveryByte80 = 0x8080808080808080ull;
constexpr uint64_t kEveryUnit1 = 0x0001000100010001ull;
constexpr uint64_t kEveryUnitFF80 = 0xFF80FF80FF80FF80ull;
constexpr uint64_t kEveryUnit8000 = 0x8000800080008000ull;

inline uint64_t load8(const void* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// True when all eight bytes lie in 0x01..0x7F.
inline bool plain_ascii8(uint64_t v) { return ((v | (v - kEveryByte1)) & kEveryByte80) == 0; }
// True when all four units lie in 0x0001..0x007F.
inline bool plain_ascii4(uint64_t v) {
  return (v & kEveryUnitFF80) == 0 && ((v - kEveryUnit1) & kEveryUnit8000) == 0;
}

inline bool is_continuation(const uint8_t* p, const uint8_t* end) { return p < end && (*p & 0x80); }

// Decodes the sequence at p (p < end). Returns the bytes used and sets *cp to
// a unit below 0x10000, or to a code point 0x10000..0x10FFFF that takes a
// surrogate pair. Any byte with its top bit set counts as a continuation.
inline int decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t* cp) {
  const uint32_t b0 = p[0];
  if (b0 < 0xC0) {  // ASCII, and stray continuation bytes as U+0080..U+00BF
    *cp = b0;
    return 1;
  }
  if (b0 < 0xC2 || b0 > 0xF4) {
    *cp = kTilde;
    return 1;
  }
  if (b0 < 0xE0) {
    if (!is_continuation(p + 1, end)) {
      *cp = kTilde;
      return 1;
    }
    *cp = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (!is_continuation(p + 1, end)) {
    *cp = kTilde;
    return 1;
  }
  if (!is_continuation(p + 2, end)) {
    *cp = kTilde;
    return 2;
  }
  if (b0 < 0xF0) {
    const uint32_t v = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    *cp = (v >= 0xD800 && v <= 0xDFFF) ? kTilde : v;
    return 3;
  }
  if (!is_continuation(p + 3, end)) {
    *cp = kTilde;
    return 3;
  }
  const uint32_t v = ((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  // A four-byte form of a value below 0x10000 is overlong and has no image.
  *cp = (v >= 0x10000 && v <= 0x10FFFF) ? v : kTilde;
  return 4;
}

// The source bounds of a converter call: a negative length runs up to and
// including the NUL.
template <class T>
inline const T* source_end(const T* s, int length);
template <>
inline const uint8_t* source_end(const uint8_t* s, int length) {
  return s + (length < 0 ? strlen(reinterpret_cast<const char*>(s)) + 1 : size_t(length));
}
template <>
inline const uint16_t* source_end(const uint16_t* s, int length) {
  return s + (length < 0 ? nsWCrt_wcslen(reinterpret_cast<const wchar_t*>(s)) + 1 : size_t(length));
}

long count_utf8_as_utf16(const uint8_t* p, const uint8_t* end) {
  long units = 0;
  while (p < end) {
    if (end - p >= 8 && (load8(p) & kEveryByte80) == 0) {
      p += 8;
      units += 8;
      continue;
    }
    uint32_t cp;
    p += decode_utf8(p, end, &cp);
    units += cp < 0x10000 ? 1 : 2;
  }
  return units;
}

// The converters' common core. Returns false on a stop for lack of room;
// *written receives the elements written before the terminator.
bool utf8_to_utf16(const uint8_t* p, const uint8_t* end, uint16_t* out, long size, long keep, long* written) {
  if (keep < 0) keep = 0;
  long w = 0;
  bool fits = true;
  while (p < end) {
    if (end - p >= 8 && size - w - 8 >= keep) {
      const uint64_t v = load8(p);
      if (plain_ascii8(v)) {
        for (int i = 0; i < 8; ++i) out[w + i] = p[i];
        p += 8;
        w += 8;
        continue;
      }
    }
    if (*p == 0) keep = 0;
    if (size - w <= keep) {
      fits = false;
      break;
    }
    if (*p < 0x80) {
      out[w++] = *p++;
      continue;
    }
    uint32_t cp;
    p += decode_utf8(p, end, &cp);
    if (cp < 0x10000) {
      out[w++] = uint16_t(cp);
    } else {
      if (size - w - 2 < keep) {
        fits = false;
        break;
      }
      out[w++] = uint16_t(0xD800 | ((cp - 0x10000) >> 10));
      out[w++] = uint16_t(0xDC00 | (cp & 0x3FF));
    }
  }
  if (keep != 0 && w < size) out[w] = 0;
  *written = w;
  // An empty source never stops for room, but still needs its `keep`.
  return fits && size - w >= keep;
}

inline bool is_high(uint16_t u) { return (u & 0xFC00) == 0xD800; }
inline bool is_low(uint16_t u) { return (u & 0xFC00) == 0xDC00; }
inline bool is_surrogate(uint16_t u) { return (u & 0xF800) == 0xD800; }

long utf16_utf8_bytes(const uint16_t* p, const uint16_t* end) {
  long bytes = 0;
  while (p < end) {
    const uint16_t u = *p++;
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (!is_surrogate(u)) {
      bytes += 3;
    } else if (is_high(u) && p < end && is_low(*p)) {
      ++p;
      bytes += 4;
    } else {
      bytes += 1;
    }
  }
  return bytes;
}

bool utf16_to_utf8(const uint16_t* p, const uint16_t* end, uint8_t* out, long size, long keep, long* written) {
  if (keep < 0) keep = 0;
  long w = 0;
  bool fits = true;
  while (p < end) {
    if (end - p >= 4 && size - w - 4 >= keep) {
      const uint64_t v = load8(p);
      if (plain_ascii4(v)) {
        for (int i = 0; i < 4; ++i) out[w + i] = uint8_t(p[i]);
        p += 4;
        w += 4;
        continue;
      }
    }
    const uint16_t u = *p;
    if (u == 0) keep = 0;
    const long room = size - w - keep;
    if (u < 0x80) {
      if (room < 1) {
        fits = false;
        break;
      }
      out[w++] = uint8_t(u);
      ++p;
    } else if (u < 0x800) {
      if (room < 2) {
        fits = false;
        break;
      }
      out[w++] = uint8_t(0xC0 | (u >> 6));
      out[w++] = uint8_t(0x80 | (u & 0x3F));
      ++p;
    } else if (!is_surrogate(u)) {
      if (room < 3) {
        fits = false;
        break;
      }
      out[w++] = uint8_t(0xE0 | (u >> 12));
      out[w++] = uint8_t(0x80 | ((u >> 6) & 0x3F));
      out[w++] = uint8_t(0x80 | (u & 0x3F));
      ++p;
    } else if (is_high(u) && end - p >= 2 && is_low(p[1])) {
      if (room < 4) {
        fits = false;
        break;
      }
      const uint32_t cp = 0x10000 + ((uint32_t(u) & 0x3FF) << 10) + (p[1] & 0x3FFu);
      out[w++] = uint8_t(0xF0 | (cp >> 18));
      out[w++] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
      out[w++] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[w++] = uint8_t(0x80 | (cp & 0x3F));
      p += 2;
    } else {
      if (room < 1) {
        fits = false;
        break;
      }
      out[w++] = uint8_t(kTilde);
      ++p;
    }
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
