// Differential tests of the block paths of both UTF converter families (the
// text converters with raw-byte units, the platform converters with '~')
// against one-character-at-a-time references, on random texts made of runs
// that start and end at every position of a block, at every alignment.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/reports.h"
#include "vostrel/crt.h"
#include "vostrel/utf.h"

namespace {

typedef std::vector<uint16_t> Units;
typedef std::vector<uint8_t> Bytes;

bool cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// --- references -------------------------------------------------------------

// The text converters' decoding of a terminated text; `illegal` counts the
// bytes that become raw-byte units.
Units text_decode(const Bytes& s, size_t* illegal) {
  Units out;
  *illegal = 0;
  for (size_t i = 0; s[i];) {
    const uint8_t b0 = s[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      i += 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && cont(s[i + 1])) {
      out.push_back(uint16_t((b0 & 0x1F) << 6 | (s[i + 1] & 0x3F)));
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF && (b0 == 0xE0 ? s[i + 1] >= 0xA0 && s[i + 1] <= 0xBF : cont(s[i + 1])) &&
               cont(s[i + 2])) {
      out.push_back(uint16_t((b0 & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F)));
      i += 3;
    } else {
      out.push_back(uint16_t(0xEC00 + b0));
      ++*illegal;
      i += 1;
    }
  }
  return out;
}

void put_unit(uint32_t u, Bytes* out) {
  if (u < 0x80) {
    out->push_back(uint8_t(u));
  } else if (u < 0x800) {
    out->push_back(uint8_t(0xC0 | u >> 6));
    out->push_back(uint8_t(0x80 | (u & 0x3F)));
  } else {
    out->push_back(uint8_t(0xE0 | u >> 12));
    out->push_back(uint8_t(0x80 | (u >> 6 & 0x3F)));
    out->push_back(uint8_t(0x80 | (u & 0x3F)));
  }
}

void put_code_point(uint32_t cp, Bytes* out) {
  out->push_back(uint8_t(0xF0 | cp >> 18));
  out->push_back(uint8_t(0x80 | (cp >> 12 & 0x3F)));
  out->push_back(uint8_t(0x80 | (cp >> 6 & 0x3F)));
  out->push_back(uint8_t(0x80 | (cp & 0x3F)));
}

bool high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
uint32_t pair(uint32_t h, uint32_t l) { return 0x10000 + ((h & 0x3FF) << 10) + (l & 0x3FF); }

// The text converters' encoding: unit by unit, or with pairs joined and
// other surrogates as '?'. `s` ends with a 0 unit.
Bytes text_encode(const Units& s, bool pairs) {
  Bytes out;
  for (size_t i = 0; s[i]; ++i) {
    const uint32_t u = s[i];
    if (u >= 0xEC80 && u <= 0xECFF) {
      out.push_back(uint8_t(u));
    } else if (pairs && high(u) && low(s[i + 1])) {
      put_code_point(pair(u, s[i + 1]), &out);
      ++i;
    } else if (pairs && (high(u) || low(u))) {
      out.push_back('?');
    } else {
      put_unit(u, &out);
    }
  }
  return out;
}

// The platform converters' decoding of `n` bytes; each entry of `seq` is the
// number of units of one sequence, so that room rules can be replayed.
Units platform_decode(const uint8_t* s, size_t n, std::vector<int>* seq) {
  Units out;
  auto c = [&](size_t i) { return i < n && (s[i] & 0x80); };
  for (size_t i = 0; i < n;) {
    const uint32_t b0 = s[i];
    size_t before = out.size();
    if (b0 < 0xC0) {
      out.push_back(uint16_t(b0));
      i += 1;
    } else if (b0 <= 0xC1 || b0 >= 0xF5) {
      out.push_back('~');
      i += 1;
    } else if (b0 <= 0xDF) {
      if (c(i + 1)) {
        out.push_back(uint16_t((b0 & 0x1F) << 6 | (s[i + 1] & 0x3F)));
        i += 2;
      } else {
        out.push_back('~');
        i += 1;
      }
    } else if (b0 <= 0xEF) {
      if (c(i + 1) && c(i + 2)) {
        const uint32_t v = (b0 & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
        out.push_back(uint16_t(v < 0x800 || (v >= 0xD800 && v <= 0xDFFF) ? '~' : v));
        i += 3;
      } else {
        out.push_back('~');
        i += c(i + 1) ? 2 : 1;
      }
    } else {
      if (c(i + 1) && c(i + 2) && c(i + 3)) {
        const uint32_t v = (b0 & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
        if (v >= 0x10000 && v <= 0x10FFFF) {
          out.push_back(uint16_t(0xD800 | (v - 0x10000) >> 10));
          out.push_back(uint16_t(0xDC00 | (v & 0x3FF)));
        } else {
          out.push_back('~');
        }
        i += 4;
      } else {
        out.push_back('~');
        i += !c(i + 1) ? 1 : !c(i + 2) ? 2 : 3;
      }
    }
    seq->push_back(int(out.size() - before));
  }
  return out;
}

// The platform converters' encoding of `n` units, with the bytes of each
// character in `seq`.
Bytes platform_encode(const uint16_t* s, size_t n, std::vector<int>* seq) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = s[i];
    size_t before = out.size();
    if (high(u) && i + 1 < n && low(s[i + 1])) {
      put_code_point(pair(u, s[i + 1]), &out);
      ++i;
    } else if (high(u) || low(u)) {
      out.push_back('~');
    } else {
      put_unit(u, &out);
    }
    seq->push_back(int(out.size() - before));
  }
  return out;
}

// --- random texts -----------------------------------------------------------

// Bytes made of runs of one kind, with lengths that end them anywhere in a
// block: ASCII, two-byte and three-byte forms, the first two mixed, (the raw-byte range, Hangul
// and the surrogate forms among them), four-byte forms, and every kind of
// malformed byte. No NUL inside.
Bytes random_bytes(std::mt19937& rng, size_t target) {
  Bytes s;
  auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
  while (s.size() < target) {
    const uint32_t run = pick(1, 120);
    const int kind = int(rng() % 13);
    for (uint32_t i = 0; i < run && s.size() < target + 8; ++i) {
      switch (kind) {
        case 12:  // European text: ASCII and two-byte forms mixed
          put_unit(rng() % 3 ? pick(1, 0x7F) : pick(0x80, 0x7FF), &s);
          break;
        case 0:
        case 1:
          s.push_back(uint8_t(pick(1, 0x7F)));
          break;
        case 2:
          put_unit(pick(0x80, 0x7FF), &s);
          break;
        case 3:
          put_unit(pick(0x800, 0xFFFF), &s);
          break;
        case 4:
          put_unit(pick(0x4E00, 0x9FFF), &s);
          break;
        case 5:
          put_unit(pick(0xEC70, 0xED10), &s);  // around the raw-byte units
          break;
        case 6:
          put_unit(pick(0xD000, 0xE000), &s);  // Hangul and surrogate forms
          break;
        case 7:
          put_code_point(pick(0x10000, 0x10FFFF), &s);
          break;
        case 8:  // overlong and out-of-range forms
          switch (rng() % 4) {
            case 0: s.insert(s.end(), {0xC0, uint8_t(pick(0x80, 0xBF))}); break;
            case 1: s.insert(s.end(), {0xE0, uint8_t(pick(0x80, 0x9F)), uint8_t(pick(0x80, 0xBF))}); break;
            case 2: s.insert(s.end(), {0xF0, uint8_t(pick(0x80, 0x8F)), 0x80, 0x80}); break;
            default: s.insert(s.end(), {0xF4, uint8_t(pick(0x90, 0xBF)), 0x80, 0x80}); break;
          }
          break;
        case 9:  // a lead cut short, or followed by a lead
          s.push_back(uint8_t(pick(0xC2, 0xF4)));
          if (rng() % 2) s.push_back(uint8_t(pick(0x80, 0xBF)));
          break;
        case 10:
          s.push_back(uint8_t(pick(0x80, 0xFF)));
          break;
        default:  // two-byte forms with a lead as the second byte
          s.insert(s.end(), {uint8_t(pick(0xC2, 0xDF)), uint8_t(pick(0xC0, 0xFF))});
          break;
      }
    }
  }
  return s;
}

// Units made of runs: ASCII, two- and three-byte units, the first two mixed, raw-byte units,
// pairs, lone surrogates. No 0 inside.
Units random_units(std::mt19937& rng, size_t target) {
  Units s;
  auto pick = [&](uint32_t lo, uint32_t hi) { return uint16_t(lo + rng() % (hi - lo + 1)); };
  while (s.size() < target) {
    const uint32_t run = 1 + rng() % 120;
    const int kind = int(rng() % 9);
    for (uint32_t i = 0; i < run; ++i) {
      switch (kind) {
        case 8: s.push_back(rng() % 3 ? pick(1, 0x7F) : pick(0x80, 0x7FF)); break;
        case 0:
        case 1: s.push_back(pick(1, 0x7F)); break;
        case 2: s.push_back(pick(0x80, 0x7FF)); break;
        case 3: s.push_back(pick(0x800, 0xFFFF)); break;
        case 4: s.push_back(pick(0x4E00, 0x9FFF)); break;
        case 5: s.push_back(pick(0xEC70, 0xED10)); break;
        case 6: s.insert(s.end(), {pick(0xD800, 0xDBFF), pick(0xDC00, 0xDFFF)}); break;
        default: s.push_back(pick(0xD800, 0xDFFF)); break;
      }
    }
  }
  return s;
}

// A place for a text at every offset of a 64-byte block, with guard
// elements after it.
template <class T>
struct Placed {
  Placed(const std::vector<T>& text, size_t offset, T guard) : store(text.size() + 160, guard) {
    uintptr_t at = reinterpret_cast<uintptr_t>(store.data());
    size_t skip = ((64 - at % 64) % 64) / sizeof(T) + offset;
    data = store.data() + skip;
    memcpy(data, text.data(), text.size() * sizeof(T));
  }
  std::vector<T> store;
  T* data;
};

Units units_of(const wchar_t* w, size_t n) { return Units(reinterpret_cast<const uint16_t*>(w), reinterpret_cast<const uint16_t*>(w) + n); }

// --- text converters --------------------------------------------------------

TEST(TextBlocks, DecodingAgreesWithTheReference) {
  vtest::ReportRecorder rec;
  std::mt19937 rng(1);
  for (int round = 0; round < 300; ++round) {
    Bytes text = random_bytes(rng, 1 + rng() % (round < 250 ? 200 : 3000));
    text.push_back(0);
    size_t illegal = 0;
    const Units want = text_decode(text, &illegal);
    for (size_t offset = 0; offset < 64; offset += (round < 40 ? 1 : 13)) {
      SCOPED_TRACE("round " + std::to_string(round) + " offset " + std::to_string(offset));
      Placed<uint8_t> src(text, offset, 0x41);
      const char* s = reinterpret_cast<const char*>(src.data);
      std::vector<wchar_t> out(want.size() + 1, wchar_t(0x5A5A));
      u8str_to_wcs_nocheck(s, out.data());
      ASSERT_EQ(units_of(out.data(), want.size()), want);
      ASSERT_EQ(out[want.size()], 0);
      ASSERT_EQ(rec.take().size(), illegal);
      // Checked decoding into every room up to a block past the text's end.
      const size_t step = want.size() > 80 ? 7 : 1;
      for (size_t size = 1; size <= want.size() + 1; size += step) {
        std::vector<wchar_t> part(size + 8, wchar_t(0x5A5A));
        u8str_to_wcs(s, part.data(), int(size));
        const size_t kept = size - 1;
        ASSERT_EQ(units_of(part.data(), kept), Units(want.begin(), want.begin() + std::min(kept, want.size())));
        ASSERT_EQ(part[kept], 0);
        ASSERT_EQ(part[size], wchar_t(0x5A5A)) << "wrote past the output";
        rec.take();
      }
    }
  }
}

TEST(TextBlocks, EncodingAgreesWithTheReference) {
  vtest::ReportRecorder rec;
  std::mt19937 rng(2);
  for (int round = 0; round < 300; ++round) {
    Units text = random_units(rng, 1 + rng() % (round < 250 ? 200 : 3000));
    text.push_back(0);
    const Bytes unit_by_unit = text_encode(text, false);
    const Bytes joined = text_encode(text, true);
    // Where the bytes of each unit end, encoded unit by unit.
    std::vector<size_t> ends;
    for (size_t i = 0; text[i]; ++i) ends.push_back((ends.empty() ? 0 : ends.back()) + text_encode(Units{text[i], 0}, false).size());
    for (size_t offset = 0; offset < 32; offset += (round < 40 ? 1 : 5)) {
      SCOPED_TRACE("round " + std::to_string(round) + " offset " + std::to_string(offset));
      Placed<uint16_t> src(text, offset, 0x41);
      const wchar_t* w = reinterpret_cast<const wchar_t*>(src.data);
      std::vector<char> out(joined.size() + 1, '#');
      wcs_to_u8str_nocheck(w, out.data());
      ASSERT_EQ(Bytes(out.begin(), out.end() - 1), joined);
      ASSERT_EQ(out.back(), 0);
      rec.take();
      const size_t step = unit_by_unit.size() > 120 ? 11 : 1;
      for (size_t size = 1; size <= unit_by_unit.size() + 1; size += step) {
        std::vector<char> part(size + 8, '#');
        wcs_to_u8str(w, part.data(), int(size));
        // The longest run of whole units whose bytes fit in front of the kept byte.
        const size_t units = size_t(std::upper_bound(ends.begin(), ends.end(), size - 1) - ends.begin());
        const size_t fit = units ? ends[units - 1] : 0;
        ASSERT_EQ(Bytes(part.begin(), part.begin() + long(fit)), Bytes(unit_by_unit.begin(), unit_by_unit.begin() + long(fit)))
            << "size " << size;
        ASSERT_EQ(part[fit], 0);
        ASSERT_EQ(part[size], '#') << "wrote past the output";
        rec.take();
      }
    }
  }
}

// --- platform converters ----------------------------------------------------

// Replays the room rule over the reference's sequences: the output the
// converter must leave and its result.
template <class T>
std::vector<T> room_rule(const std::vector<T>& full, const std::vector<int>& seq, int size, int keep, bool* ok) {
  std::vector<T> out;
  size_t at = 0;
  *ok = true;
  for (int n : seq) {
    if (size - int(out.size()) - n < keep) {
      *ok = false;
      break;
    }
    out.insert(out.end(), full.begin() + long(at), full.begin() + long(at) + n);
    at += size_t(n);
  }
  // An empty rest never stops for room, but still needs its `keep`.
  if (size - int(out.size()) < keep) *ok = false;
  if (keep && int(out.size()) < size) out.push_back(0);
  return out;
}

TEST(PlatformBlocks, Utf8ToUtf16AgreesWithTheReference) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    const Bytes text = random_bytes(rng, 1 + rng() % (round < 250 ? 200 : 3000));
    std::vector<int> seq;
    const Units want = platform_decode(text.data(), text.size(), &seq);
    for (size_t offset = 0; offset < 64; offset += (round < 40 ? 1 : 13)) {
      SCOPED_TRACE("round " + std::to_string(round) + " offset " + std::to_string(offset));
      // Continuation bytes after the end: none may be taken.
      Placed<uint8_t> src(text, offset, 0x80);
      const char* s = reinterpret_cast<const char*>(src.data);
      ASSERT_EQ(CountUtf8AsUtf16(s, int(text.size())), int(want.size()));
      std::vector<wchar_t> out(want.size() + 8, wchar_t(0x5A5A));
      ASSERT_EQ(ConvertUtf8ToUtf16(s, int(text.size()), out.data(), int(want.size()), 0), 0);
      ASSERT_EQ(units_of(out.data(), want.size()), want);
      ASSERT_EQ(out[want.size()], wchar_t(0x5A5A));
      const size_t step = want.size() > 80 ? 7 : 1;
      for (int keep = 0; keep < 2; ++keep) {
        for (size_t size = 0; size <= want.size() + 1; size += step) {
          bool ok;
          const Units rule = room_rule(want, seq, int(size), keep, &ok);
          std::vector<wchar_t> part(size + 8, wchar_t(0x5A5A));
          ASSERT_EQ(ConvertUtf8ToUtf16(s, int(text.size()), part.data(), int(size), keep), ok ? 0 : -1)
              << "size " << size << " keep " << keep;
          ASSERT_EQ(units_of(part.data(), rule.size()), rule) << "size " << size << " keep " << keep;
          ASSERT_EQ(part[size], wchar_t(0x5A5A)) << "wrote past the output";
        }
      }
    }
  }
}

TEST(PlatformBlocks, Utf16ToUtf8AgreesWithTheReference) {
  std::mt19937 rng(4);
  for (int round = 0; round < 300; ++round) {
    const Units text = random_units(rng, 1 + rng() % (round < 250 ? 200 : 3000));
    std::vector<int> seq;
    const Bytes want = platform_encode(text.data(), text.size(), &seq);
    for (size_t offset = 0; offset < 32; offset += (round < 40 ? 1 : 5)) {
      SCOPED_TRACE("round " + std::to_string(round) + " offset " + std::to_string(offset));
      // Low surrogates after the end: none may be paired.
      Placed<uint16_t> src(text, offset, 0xDC00);
      const wchar_t* w = reinterpret_cast<const wchar_t*>(src.data);
      ASSERT_EQ(nsW32_WideCharToMultiByte(65001, 0, w, int(text.size()), nullptr, 0, nullptr, nullptr),
                int(want.size()));
      const size_t step = want.size() > 120 ? 11 : 1;
      for (int keep = 0; keep < 2; ++keep) {
        for (size_t size = 0; size <= want.size() + 1; size += step) {
          bool ok;
          const Bytes rule = room_rule(want, seq, int(size), keep, &ok);
          std::vector<char> part(size + 8, '#');
          ASSERT_EQ(ConvertUtf16ToUtf8(w, int(text.size()), part.data(), int(size), keep), ok ? 0 : -1)
              << "size " << size << " keep " << keep;
          ASSERT_EQ(Bytes(part.begin(), part.begin() + long(rule.size())), rule) << "size " << size << " keep " << keep;
          ASSERT_EQ(part[size], '#') << "wrote past the output";
        }
      }
      std::vector<char> out(want.size() + 8, '#');
      ASSERT_EQ(ConvertUtf16ToUtf8(w, int(text.size()), out.data(), int(want.size()), 0), 0);
      ASSERT_EQ(Bytes(out.begin(), out.begin() + long(want.size())), want);
    }
  }
}

}  // namespace
