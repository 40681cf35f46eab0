// Tests of the code-page converters: decoding rules, room rules, and ICU and iconv as oracles.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "support/wtext.h"
#include "vostrel/crt.h"

namespace {

constexpr UINT kUtf8 = 65001;
// The helpers find the end of the output by trimming these marks from the back, so no expected
// output may end in this unit or, for bytes, in '#'.
constexpr char16_t kUnwritten = 0xAAAA;
constexpr char kUnwrittenByte = '#';

std::u16string units_of(const std::vector<wchar_t>& v, size_t n) { return vtest::U16(v.data(), n); }

// Runs ConvertUtf8ToUtf16 into `size` units followed by guard units; returns
// every unit up to the last one written, and fails the test when a guard unit
// was touched.
std::u16string to_utf16(const std::string& src, int length, int size, int keep, int* rc) {
  // The eight extra units catch writes past the end. They also keep the buffer size positive for
  // the case that passes a size of -4.
  std::vector<wchar_t> out(size + 8, wchar_t(kUnwritten));
  *rc = ConvertUtf8ToUtf16(src.data(), length, out.data(), size, keep);
  size_t n = out.size();
  while (n > 0 && out[n - 1] == wchar_t(kUnwritten)) --n;
  // A negative size allows no output at all, the same as zero.
  EXPECT_LE(n, size_t(size < 0 ? 0 : size)) << "wrote past the output";
  return units_of(out, n);
}

std::string to_utf8(const std::u16string& src, int length, int size, int keep, int* rc) {
  // The terminator is added to the copy so that a length of -1 finds an end; with an explicit
  // length it lies outside the source.
  std::vector<wchar_t> in(src.begin(), src.end());
  in.push_back(0);
  std::string out(size + 8, kUnwrittenByte);
  *rc = ConvertUtf16ToUtf8(in.data(), length, &out[0], size, keep);
  size_t n = out.size();
  while (n > 0 && out[n - 1] == kUnwrittenByte) --n;
  EXPECT_LE(n, size_t(size < 0 ? 0 : size)) << "wrote past the output";
  return out.substr(0, n);
}

// This conversion has no keep argument, so its callers expect no terminator except a NUL converted
// from the source.
std::string to_cp1252(const std::u16string& src, int length, int size, int* rc) {
  std::vector<wchar_t> in(src.begin(), src.end());
  in.push_back(0);
  std::string out(size + 8, kUnwrittenByte);
  *rc = ConvertUtf16ToCp1252(in.data(), length, &out[0], size);
  size_t n = out.size();
  while (n > 0 && out[n - 1] == kUnwrittenByte) --n;
  EXPECT_LE(n, size_t(size < 0 ? 0 : size)) << "wrote past the output";
  return out.substr(0, n);
}

// Used for messages and for comparing byte strings, so that NULs and unprintable bytes show in a
// failure. The bytes are taken as unsigned because a negative char would print as eight digits.
std::string hex(const std::string& bytes) {
  std::string s;
  // Two digits, a blank and the NUL fill the four bytes exactly.
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

// --- UTF-8 decoding, malformed input included -------------------------------

struct DecodeCase {
  const char* bytes;
  size_t length;
  std::u16string units;
};

TEST(CodePageUtf8, DecodeTable) {
  // A malformed sequence gives one '~' for the bytes consumed, and decoding goes on with the first
  // byte that did not fit: in E2 82 41 the 41 has its top bit clear, so the first two bytes become
  // '~' and 'A' follows. A continuation is tested by its top bit only, so C3 C3 is decoded as (3
  // << 6) | 3, which is U+00C3.
  const DecodeCase cases[] = {
      {"\x41", 1, u"A"},
      {"\xA9", 1, u"\u00A9"},                    // a stray continuation byte passes through
      {"\x80\xBF", 2, u"\u0080\u00BF"},
      {"\xC0\x80", 2, u"~\u0080"},               // C0 and C1 are never leads
      {"\xC1\xBF", 2, u"~\u00BF"},
      {"\xF5\x80", 2, u"~\u0080"},
      {"\xFF", 1, u"~"},
      {"\xC3\xA9", 2, u"\u00E9"},
      {"\xC3\x28", 2, u"~("},                    // the lead alone is consumed
      {"\xC3", 1, u"~"},                          // cut by the length
      {"\xC3\xC3", 2, u"\u00C3"},                // any byte with its top bit set continues
      {"\xDF\xBF", 2, u"\u07FF"},
      {"\xE2\x82\xAC", 3, u"\u20AC"},
      {"\xE2\x82\x41", 3, u"~A"},                // two bytes consumed
      {"\xE2\x41", 2, u"~A"},
      {"\xE2\x82", 2, u"~"},
      {"\xE2", 1, u"~"},
      {"\xED\xA0\x80", 3, u"~"},                 // an encoded surrogate has no image
      {"\xED\xBF\xBF", 3, u"~"},
      {"\xED\x9F\xBF", 3, u"\uD7FF"},
      {"\xE0\x81\x81", 3, u"~"},                 // overlong three-byte forms have no image
      {"\xE0\x80\x80", 3, u"~"},
      {"\xE0\x80\xAF", 3, u"~"},                 // not a '/' after the bytes were checked
      {"\xE0\x9F\xBF", 3, u"~"},
      {"\xE0\xA0\x80", 3, u"\u0800"},            // the first value that takes three bytes
      {"\xEF\xBF\xBF", 3, u"\uFFFF"},
      {"\xF0\x9F\x98\x80", 4, u"\U0001F600"},
      {"\xF0\x90\x80\x80", 4, u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", 4, u"\U0010FFFF"},
      {"\xF4\x90\x80\x80", 4, u"~"},             // above U+10FFFF
      {"\xF0\x80\x80\x80", 4, u"~"},             // overlong four-byte form
      {"\xF0\x8F\xBF\xBF", 4, u"~"},
      {"\xF0\x9F\x98\x41", 4, u"~A"},            // three bytes consumed
      {"\xF0\x9F\x41", 3, u"~A"},
      {"\xF0\x41", 2, u"~A"},
      {"\xF0\x9F\x98", 3, u"~"},
      {"\x41\xF0\x9F\x98\x80\x42", 6, u"A\U0001F600B"},
  };
  for (const DecodeCase& c : cases) {
    const std::string src(c.bytes, c.length);
    SCOPED_TRACE(hex(src));
    int rc;
    EXPECT_EQ(to_utf16(src, int(c.length), 64, 0, &rc), c.units);
    EXPECT_EQ(rc, 0);
    // The count must follow the same rules as the conversion, since callers size their buffers by
    // it.
    EXPECT_EQ(CountUtf8AsUtf16(src.data(), int(c.length)), int(c.units.size()));
    // Without a length the NUL is converted and counted too.
    std::u16string with_nul = c.units + u'\0';
    // With a length of -1 the source is read up to the NUL that std::string keeps after its last
    // character.
    EXPECT_EQ(to_utf16(src, -1, 64, 0, &rc), with_nul);
    EXPECT_EQ(CountUtf8AsUtf16(src.c_str(), -1), int(with_nul.size()));
    // Inside a long text, where the bulk loops decode without bounds checks.
    const std::string pad(40, 'x');
    const std::u16string upad(40, u'x');
    const std::string longer = pad + src + pad;
    // A sequence cut short is now followed by 'x' instead of the end of the text. The expected
    // units stay the same, because 'x' has its top bit clear and so ends the sequence without
    // being consumed.
    EXPECT_EQ(to_utf16(longer, int(longer.size()), 256, 0, &rc), upad + c.units + upad);
  }
}

TEST(CodePageUtf8, DecodesEveryLeadByteAloneAndBeforeEachKindOfByte) {
  // Each lead byte, alone and followed by ASCII, a continuation and a lead:
  // the count always agrees with what is written.
  for (int b0 = 1; b0 < 256; ++b0) {
    // The tails provide too few, enough and too many continuation bytes for the different leads,
    // and the C3 tail puts a byte with its top bit set where a continuation is looked for.
    for (const char* tail : {"", "A", "\x80\x80\x80", "\xC3\xA9", "\x9F\x98\x80"}) {
      std::string src = std::string(1, char(b0)) + tail;
      // The longest source has four bytes, and no byte gives more than one unit, so 16 units are
      // enough.
      std::vector<wchar_t> out(16);
      ASSERT_EQ(ConvertUtf8ToUtf16(src.data(), int(src.size()), out.data(), 16, 0), 0);
      const int n = CountUtf8AsUtf16(src.data(), int(src.size()));
      // The call with an output buffer returns the number of units it wrote, which has to equal
      // the number counted without writing.
      const int m = nsW32_MultiByteToWideChar(kUtf8, 0, src.data(), int(src.size()), out.data(), 16);
      EXPECT_EQ(n, m) << hex(src);
    }
  }
}

// --- room and terminator rules -----------------------------------------------

struct RoomCase {
  std::string src;
  int length;
  int size;
  // The number of units that must remain free after every character, so that a terminator still
  // fits when the conversion stops.
  int keep;
  int rc;
  std::u16string written;  // every unit written, the terminator included
};

TEST(CodePageUtf8, KeepAndRoomRulesToUtf16) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string x20(20, 'x');
  const std::u16string ux19(19, u'x'), ux20(20, u'x'), ux12(12, u'x');
  const std::u16string nul(1, u'\0');
  // A character is written only if its units fit and keep units stay free after it. For "abc" with
  // size 3 and keep 1, 'a' leaves 2 and 'b' leaves 1, but 'c' would leave 0, so the result is
  // "ab", a NUL and -1. With size 4 and keep 2 the same rule stops before 'c', which would leave
  // only 1.
  const RoomCase cases[] = {
      {"", 0, 4, 1, 0, nul},                      // an empty source gets its terminator
      {"", 0, 0, 1, -1, u""},                     // ... but never outside the output
      {"", 0, 1, 2, -1, nul},
      {"", 0, 0, 0, 0, u""},
      {"abc", -1, 4, 1, 0, u"abc" + nul},
      {"abc", -1, 3, 1, -1, u"ab" + nul},         // the terminated beginning
      {"abc", -1, 3, 0, -1, u"abc"},              // the NUL itself does not fit
      {"abc", 3, 4, 1, 0, u"abc" + nul},
      {"abc", 3, 3, 1, -1, u"ab" + nul},
      {"abc", 3, 3, 0, 0, u"abc"},                // no terminator without keep
      {"abc", 3, 4, 2, -1, u"ab" + nul},
      {"ab", 2, 4, 2, 0, u"ab" + nul},
      {std::string("a\0b", 3), 3, 3, 1, 0, u"a" + nul + u"b"},  // the NUL drops keep
      {emoji, 4, 3, 1, 0, u"\U0001F600" + nul},
      {emoji, 4, 2, 1, -1, nul},                  // a pair needs both units and keep
      {emoji, 4, 2, 0, 0, u"\U0001F600"},
      {emoji, 4, 1, 0, -1, u""},
      {"a" + emoji, -1, 4, 0, 0, u"a\U0001F600" + nul},
      {"a" + emoji, -1, 3, 1, -1, u"a" + nul},
      {x20, 20, 20, 1, -1, ux19 + nul},           // the word-at-a-time path keeps room too
      {x20, 20, 21, 1, 0, ux20 + nul},
      {x20, 20, 20, 0, 0, ux20},
      {x20, -1, 20, 0, -1, ux20},
      {std::string(16, 'x'), -1, 17, 5, -1, ux12 + nul},  // keep holds until the NUL is met
      {"abc", 3, -4, 1, -1, u""},
      {"abc", 3, 4, -1, 0, u"abc"},               // a negative keep keeps nothing
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(hex(c.src) + " length " + std::to_string(c.length) + " size " + std::to_string(c.size) +
                 " keep " + std::to_string(c.keep));
    // The return code is compared only after the conversion has run, as to_utf16 fills it in.
    int rc;
    EXPECT_EQ(vtest::WDump(to_utf16(c.src, c.length, c.size, c.keep, &rc)), vtest::WDump(c.written));
    EXPECT_EQ(rc, c.rc);
  }
}

struct RoomCase16 {
  std::u16string src;
  int length;
  int size;
  // Here size and keep count bytes, while length counts UTF-16 units.
  int keep;
  int rc;
  std::string written;
};

TEST(CodePageUtf8, KeepAndRoomRulesToUtf8) {
  const std::string nul(1, '\0');
  // A character is written whole or not at all. U+00E9 takes two bytes, so with size 2 and keep 1
  // nothing would stay free and only the terminator is written, while size 3 holds both. Nine
  // letters with size 9 and keep 1 stop after eight for the same reason.
  const RoomCase16 cases[] = {
      {u"abc", -1, 3, 1, -1, "ab" + nul},
      {u"abc", -1, 4, 1, 0, "abc" + nul},
      {u"abc", -1, 4, 0, 0, "abc" + nul},
      {u"abc", 3, 3, 0, 0, "abc"},
      {u"abc", 3, 4, 1, 0, "abc" + nul},
      {u"", 0, 1, 1, 0, nul},
      {u"", 0, 0, 1, -1, ""},
      {u"\u00E9", 1, 2, 1, -1, nul},               // two bytes and keep
      {u"\u00E9", 1, 3, 1, 0, "\xC3\xA9" + nul},
      {u"\u20AC", 1, 3, 0, 0, "\xE2\x82\xAC"},
      {u"\u20AC", 1, 2, 0, -1, ""},
      {u"\U0001F600", 2, 4, 0, 0, "\xF0\x9F\x98\x80"},
      {u"\U0001F600", 2, 4, 1, -1, nul},
      {u"\U0001F600", -1, 5, 0, 0, "\xF0\x9F\x98\x80" + nul},
      {u"\xD800" u"a", 2, 8, 0, 0, "~a"},          // an unpaired high surrogate, then 'a' on its own
      {u"\xDC00", 1, 8, 0, 0, "~"},
      {u"\U0001F600", 1, 8, 0, 0, "~"},             // the low half lies beyond the length
      {u"\xDC00\xD800", 2, 8, 0, 0, "~~"},
      {std::u16string(u"a\0b", 3), 3, 3, 1, 0, "a" + nul + "b"},
      {std::u16string(9, u'y'), 9, 9, 1, -1, std::string(8, 'y') + nul},
      {std::u16string(9, u'y'), 9, 10, 1, 0, std::string(9, 'y') + nul},
  };
  for (const RoomCase16& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.src) + " length " + std::to_string(c.length) + " size " +
                 std::to_string(c.size) + " keep " + std::to_string(c.keep));
    int rc;
    EXPECT_EQ(hex(to_utf8(c.src, c.length, c.size, c.keep, &rc)), hex(c.written));
    EXPECT_EQ(rc, c.rc);
  }
}

TEST(CodePageCp1252, NarrowingAndRoom) {
  struct Case {
    std::u16string src;
    int length;
    int size;
    int rc;
    std::string written;
  };
  // When the room runs out the output just ends: "ab" with its NUL into two bytes leaves both
  // letters, no terminator and -1. A character without a byte in the page becomes '~' and is no
  // error.
  const Case cases[] = {
      {u"\u20AC\u00E9\u0100", 3, 8, 0, "\x80\xE9~"},
      {u"\U0001F600", 2, 8, 0, "~"},        // a pair gives a single '~'
      {u"\xD800" u"a", 2, 8, 0, "~a"},
      {u"\xDC00", 1, 8, 0, "~"},
      {u"\u0080\u009F\u00FF", 3, 8, 0, "\x80\x9F\xFF"},  // units below 0x100 keep their value
      {u"ab", -1, 3, 0, std::string("ab\0", 3)},
      {u"ab", -1, 2, -1, "ab"},
      {u"ab", 2, 2, 0, "ab"},               // no terminator of its own
      {u"ab", 0, 0, 0, ""},
      {u"ab", 2, 1, -1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.src) + " length " + std::to_string(c.length) + " size " +
                 std::to_string(c.size));
    int rc;
    // Both sides go through hex so that the NUL expected at the end is compared and shown as well.
    EXPECT_EQ(hex(to_cp1252(c.src, c.length, c.size, &rc)), hex(c.written));
    EXPECT_EQ(rc, c.rc);
  }
}

// Random texts (valid, malformed, with NULs) converted into every output size
// up to their full length, against a model of the room rule built from the
// full conversion: each character needs its units with `keep` still free, a
// source NUL drops keep, and a stop leaves the terminated beginning.
struct Piece {
  const char* bytes;
  // The length is stored because the last piece is a NUL byte, which strlen would count as empty.
  size_t n;
};

TEST(CodePageUtf8, RoomRuleOnRandomTextsOfEveryOutputSize) {
  // Valid characters, stray bytes and cut sequences are mixed, and neighbours can join: the piece
  // E2 82 followed by 80 is a whole character. The model therefore takes its characters from the
  // converted text and not from the pieces.
  const Piece pieces[] = {{"a", 1},  {"plain ascii text", 16}, {"\xC3\xA9", 2}, {"\xE4\xB8\xAD", 3},
                          {"\xF0\x9F\x98\x80", 4}, {"\x80", 1}, {"\xBF", 1}, {"\xC0", 1}, {"\xFF", 1},
                          {"\xE2\x82", 2}, {"\xF0\x9F\x98", 3}, {"\xED\xA0\x80", 3}, {"\xF4\x90\x80\x80", 4},
                          {"\0", 1}};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::string src;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const Piece& piece = pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      src.append(piece.bytes, piece.n);
    }
    // The full conversion, split into characters: a pair is one character.
    int rc;
    // No source byte gives more than one unit, so this size cannot run out, and with keep 0 and an
    // explicit length no terminator is added.
    const std::u16string full = to_utf16(src, int(src.size()), int(src.size()) * 2 + 2, 0, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<int> lengths;
    // The step uses the length that the body has just stored. A high surrogate in the output is
    // the first half of a pair, since the decoder turns encoded surrogates into '~'.
    for (size_t i = 0; i < full.size(); i += lengths.back())
      lengths.push_back(full[i] >= 0xD800 && full[i] <= 0xDBFF ? 2 : 1);
    for (int keep = 0; keep <= 2; ++keep) {
      // Sizes run a little past the full length, so that the first size that has room for the kept
      // units is covered too.
      for (int size = 0; size <= int(full.size()) + 3; ++size) {
        SCOPED_TRACE(hex(src) + " size " + std::to_string(size) + " keep " + std::to_string(keep));
        // Here w counts the units written and k the units that still have to stay free.
        long w = 0, k = keep;
        bool fits = true;
        for (int len : lengths) {
          // A NUL clears k before its own room is checked, so it may take the last free unit
          // itself.
          if (full[size_t(w)] == 0) k = 0;  // only source NULs give a NUL unit here
          // A pair with size 2 and keep 1 gives 2 - 0 - 2 = 0, which is less than 1, so the pair
          // is left out as a whole.
          if (size - w - len < k) {
            fits = false;
            break;
          }
          w += len;
        }
        std::u16string expect = full.substr(0, size_t(w));
        // A terminator is written only while k is still set and a unit is free, so with size 0
        // nothing is written, whatever keep is.
        if (k && w < size) expect += u'\0';
        ASSERT_EQ(vtest::WDump(to_utf16(src, int(src.size()), size, keep, &rc)), vtest::WDump(expect));
        // The second condition matters for an empty text: no character has checked the room then,
        // and size 1 with keep 2 must still give -1.
        ASSERT_EQ(rc, fits && size - w >= k ? 0 : -1);
      }
    }
  }
}

TEST(CodePageUtf8, RoomRuleOnRandomUtf16OfEveryOutputSize) {
  // The single surrogates can land next to each other in the right order and then form a valid
  // pair, so the model looks for pairs in the finished source.
  const std::u16string pieces[] = {u"a", u"plain ascii", u"\u00E9", u"\u4E2D", u"\U0001F600", u"\xD800",
                                   u"\xDC00", std::u16string(1, u'\0')};
  std::mt19937 rng(98);
  for (int round = 0; round < 300; ++round) {
    std::u16string src;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) src += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    int rc;
    // A unit takes at most three bytes, and a pair takes four for its two units, so this size is
    // always enough.
    const std::string full = to_utf8(src, int(src.size()), int(src.size()) * 3 + 2, 0, &rc);
    ASSERT_EQ(rc, 0);
    // Bytes of each character and whether it is the NUL.
    std::vector<std::pair<int, bool>> chars;
    for (size_t i = 0; i < src.size(); ++i) {
      const char16_t u = src[i];
      // Both halves must lie inside the source; a high surrogate at its very end counts as
      // unpaired.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < src.size() && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        chars.push_back({4, false});
        ++i;
      } else {
        // An unpaired surrogate is written as '~' and takes one byte, not the three its value
        // would suggest.
        chars.push_back({u < 0x80 ? 1 : u < 0x800 ? 2 : (u >= 0xD800 && u <= 0xDFFF) ? 1 : 3, u == 0});
      }
    }
    for (int keep = 0; keep <= 2; ++keep) {
      for (int size = 0; size <= int(full.size()) + 3; ++size) {
        SCOPED_TRACE(vtest::WDump(src) + " size " + std::to_string(size) + " keep " + std::to_string(keep));
        long w = 0, k = keep;
        bool fits = true;
        for (const auto& c : chars) {
          // As in the UTF-8 model, the NUL ends the need for room before its own byte is checked.
          if (c.second) k = 0;
          if (size - w - c.first < k) {
            fits = false;
            break;
          }
          w += c.first;
        }
        std::string expect = full.substr(0, size_t(w));
        if (k && w < size) expect += '\0';
        ASSERT_EQ(hex(to_utf8(src, int(src.size()), size, keep, &rc)), hex(expect));
        ASSERT_EQ(rc, fits && size - w >= k ? 0 : -1);
      }
    }
  }
}

// --- the Windows conversions ----------------------------------------------

TEST(CodePageWindows, ByteWisePageWidensByValue) {
  wchar_t out[8];
  // For these three pages the same results are expected: each byte becomes the unit of the same
  // value, without a table for the page.
  for (UINT page : {0u, 1252u, 437u}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "\xE9", -1, out, 4), 2);
    EXPECT_EQ(vtest::U16(out, 2), std::u16string(u"\u00E9\0", 2));
    // A null output with size 0 asks for the count. It includes the NUL when the length is -1 and
    // leaves it out when a length is given.
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abcde", 5, nullptr, 0), 5);
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", 0, nullptr, 0), 0);
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", -1, out, 3), 0);  // the NUL does not fit
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", -1, out, 4), 4);
    EXPECT_EQ(vtest::U16(out, 4), std::u16string(u"abc\0", 4));

    // The marks show that the unit after the third is left alone by the conversion below.
    for (wchar_t& u : out) u = wchar_t(kUnwritten);
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "a\0\xFF", 3, out, 3), 3);  // NULs copied, no terminator
    EXPECT_EQ(vtest::U16(out, 4), std::u16string(u"a\0\u00FF\xAAAA", 4));
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", 0, out, 4), 0);
    // Too little room is reported as 0, the same value that an empty source gives.
    EXPECT_EQ(nsW32_MultiByteToWideChar(page, 0, "abc", 3, out, 2), 0);
  }
}

TEST(CodePageWindows, ByteWisePageNarrowsByWindows1252) {
  // The seven units become six bytes: the pair gives a single '~', and so does U+0100, which has
  // no byte in the page.
  const wchar_t src[] = {0x20AC, 0x00E9, 0x0100, 0xD83D, 0xDE00, 'z', 0};
  char out[16];
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, -1, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, -1, out, sizeof out, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(out, 6), std::string("\x80\xE9~~z\0", 6));
  // A length of 5 ends after the pair and before 'z', which leaves four bytes and no NUL.
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, 5, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, 5, out, 4, nullptr, nullptr), 4);
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, 5, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(nsW32_WideCharToMultiByte(0, 0, src, 0, out, 3, nullptr, nullptr), 0);
}

TEST(CodePageWindows, Utf8Counts) {
  wchar_t out[8];
  // The literal is split because 'B' would otherwise be read as one more digit of the hex escape.
  const char* s = "A\xF0\x9F\x98\x80" "B";
  // One unit for each letter, two for the pair and one for the NUL make 5; given the 6 bytes as a
  // length, the NUL drops out and 4 units are enough.
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s, -1, nullptr, 0), 5);
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s, -1, out, 5), 5);
  EXPECT_EQ(vtest::U16(out, 5), std::u16string(u"A\U0001F600B\0", 5));
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s, -1, out, 4), 0);
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s, 6, out, 4), 4);
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s, 0, out, 4), 0);

  // 1, 2 or 3 bytes a unit, 4 a pair, 1 an unpaired surrogate, and the NUL.
  const wchar_t w[] = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD800, 'b', 0xDC00, 0};
  char bytes[32];
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, -1, nullptr, 0, nullptr, nullptr), 1 + 2 + 3 + 4 + 1 + 1 + 1 + 1);
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, -1, bytes, sizeof bytes, nullptr, nullptr), 14);
  EXPECT_EQ(hex(std::string(bytes, 14)), hex(std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80~b~\0", 14)));
  // The whole text needs 14 bytes, so with one byte less the call returns 0 and not the number of
  // bytes that did fit.
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, -1, bytes, 13, nullptr, nullptr), 0);
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, 0, bytes, 4, nullptr, nullptr), 0);
  // The length of 4 cuts the pair in half, so its high surrogate counts as unpaired and takes one
  // byte instead of four.
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, w, 4, nullptr, 0, nullptr, nullptr), 1 + 2 + 3 + 1);
}

// --- differential tests -------------------------------------------------------

std::u16string icu_from_utf8(const std::string& s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  // The first call only asks for the length. It leaves an overflow error in err, which must be
  // cleared, as ICU functions return at once when they are given a failed code.
  u_strFromUTF8(nullptr, 0, &n, s.data(), int32_t(s.size()), &err);
  std::u16string out(size_t(n), u'\0');
  err = U_ZERO_ERROR;
  // The buffer holds exactly n units and none for a terminator, which ICU reports as a warning and
  // not as a failure.
  u_strFromUTF8(&out[0], n, &n, s.data(), int32_t(s.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING);
  return out;
}

std::string icu_to_utf8(const std::u16string& s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8(nullptr, 0, &n, s.data(), int32_t(s.size()), &err);
  std::string out(size_t(n), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(&out[0], n, &n, s.data(), int32_t(s.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err) || err == U_STRING_NOT_TERMINATED_WARNING);
  return out;
}

void append_code_point(std::u16string& s, char32_t cp) {
  if (cp < 0x10000) {
    s += char16_t(cp);
  } else {
    // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and so D83D, its lower ten bits
    // give 0x200 and so DE00. The low half can use cp itself, because subtracting 0x10000 does not
    // change the lower ten bits.
    s += char16_t(0xD800 + ((cp - 0x10000) >> 10));
    s += char16_t(0xDC00 + (cp & 0x3FF));
  }
}

// Converts in two ways that must agree: counting first and then filling a buffer of exactly that
// size, and converting with keep 1 into one unit more, where the terminator must land right after
// the text.
std::u16string ours_from_utf8(const std::string& s) {
  const int n = nsW32_MultiByteToWideChar(kUtf8, 0, s.data(), int(s.size()), nullptr, 0);
  // The extra unit keeps the buffer from being empty when the text is.
  std::vector<wchar_t> out(size_t(n) + 1);
  EXPECT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, s.data(), int(s.size()), out.data(), n), n);
  std::vector<wchar_t> again(size_t(n) + 1, wchar_t(kUnwritten));
  EXPECT_EQ(ConvertUtf8ToUtf16(s.data(), int(s.size()), again.data(), n + 1, 1), 0);
  EXPECT_EQ(again[size_t(n)], 0);
  EXPECT_EQ(vtest::U16(again.data(), n), vtest::U16(out.data(), n));
  return vtest::U16(out.data(), size_t(n));
}

std::string ours_to_utf8(const std::u16string& s) {
  std::vector<wchar_t> in(s.begin(), s.end());
  // An empty text gives 0 here and again below, so the comparison with n holds for it as well.
  const int n = nsW32_WideCharToMultiByte(kUtf8, 0, in.data(), int(in.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  EXPECT_EQ(nsW32_WideCharToMultiByte(kUtf8, 0, in.data(), int(in.size()), &out[0], n, nullptr, nullptr), n);
  return out;
}

TEST(CodePageDifferential, EveryScalarValueAgainstIcu) {
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are no scalar values and have no UTF-8 form, so ICU would report an error for
    // them.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    append_code_point(all, cp);
  }
  const std::string utf8 = icu_to_utf8(all);
  // Makes sure that ICU really produced a text, as otherwise the comparisons below could pass on
  // empty strings.
  ASSERT_GT(utf8.size(), all.size());
  // The texts are compared inside EXPECT_TRUE, so a failure does not print millions of units.
  EXPECT_TRUE(ours_from_utf8(utf8) == icu_from_utf8(utf8));
  EXPECT_TRUE(ours_from_utf8(utf8) == all);
  EXPECT_TRUE(ours_to_utf8(all) == utf8);
}

TEST(CodePageDifferential, RandomMixedTextAgainstIcu) {
  std::mt19937 rng(20240611);
  // Code points drawn from ASCII, Latin, other BMP scripts and the
  // supplementary planes, in texts of every length up to 300 characters.
  const char32_t ranges[][2] = {{0x01, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const int chars = int(rng() % 300);
    const int bias = int(rng() % 5);
    for (int i = 0; i < chars; ++i) {
      // Two of three characters come from the range chosen for this text and the rest from any of
      // the five, which gives runs of one encoded length broken up by others.
      const auto& r = ranges[(rng() % 3 == 0) ? rng() % 5 : bias];
      // The 1 makes the upper bound of the range reachable: the first range has 0x7F values, 0x01
      // to 0x7F.
      append_code_point(text, r[0] + char32_t(rng() % (r[1] - r[0] + 1)));
    }
    const std::string utf8 = icu_to_utf8(text);
    SCOPED_TRACE(hex(utf8));
    ASSERT_TRUE(ours_from_utf8(utf8) == icu_from_utf8(utf8));
    ASSERT_TRUE(ours_to_utf8(text) == utf8);
    // NUL-terminated forms count and convert the NUL as well.
    std::vector<wchar_t> out(text.size() + 1);
    ASSERT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, utf8.c_str(), -1, nullptr, 0), int(text.size()) + 1);
    ASSERT_EQ(nsW32_MultiByteToWideChar(kUtf8, 0, utf8.c_str(), -1, out.data(), int(out.size())),
              int(text.size()) + 1);
    // The text is read back up to its NUL here, which works because the ranges contain none.
    ASSERT_TRUE(vtest::U16(out.data()) == text);
  }
}

TEST(CodePageDifferential, Windows1252AgainstIconv) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t cd = iconv_open("WINDOWS-1252", "UTF-16LE");
  ASSERT_NE(cd, iconv_t(-1));
  int mapped_above_ff = 0;
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    // UTF-16LE puts the low byte first, so U+20AC is passed as AC 20.
    char in[2] = {char(u & 0xFF), char(u >> 8)};
    char expect[4];
    char* ip = in;
    char* op = expect;
    size_t il = 2, ol = sizeof expect;
    // Resets the converter, so that a unit refused in one round cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The unit has a byte in the page only if iconv succeeds and writes exactly one byte, which
    // lowers ol from 4 to 3.
    const bool has_byte = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == sizeof expect - 1;

    const wchar_t src[1] = {wchar_t(u)};
    char ours = 0;
    // The conversion succeeds even for a unit without a byte, since '~' takes its place and fits
    // into the one byte of room.
    ASSERT_EQ(ConvertUtf16ToCp1252(src, 1, &ours, 1), 0);
    if (u >= 0x80 && u <= 0x9F) {
      // The C1 controls keep their byte value, like every unit below 0x100.
      EXPECT_EQ((unsigned char)ours, u);
    } else if (has_byte) {
      EXPECT_EQ((unsigned char)ours, (unsigned char)expect[0]) << std::hex << u;
      if (u > 0xFF) ++mapped_above_ff;
    } else {
      EXPECT_EQ(ours, '~') << std::hex << u;
    }
  }
  // Windows-1252 assigns 27 of the 32 bytes from 0x80 to 0x9F to characters above U+00FF, so this
  // count proves that all of them were met and compared.
  EXPECT_EQ(mapped_above_ff, 27);
  iconv_close(cd);
}

}  // namespace
