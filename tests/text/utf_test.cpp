// Tests of the UTF-8 and UTF-16 conversions, with ICU as the oracle for valid text.
#include "vostrel/utf.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/reports.h"
#include "support/wtext.h"

namespace {

using vtest::ReportRecorder;

// The list takes ints because a braced list of chars would reject constants such as 0xC2 as
// narrowing where char is signed; the cast keeps the low eight bits. Separate elements also avoid
// the trap of hex escapes, which swallow following letters: 0xC3, 0xA9, 0x41 stays three bytes,
// while an A written straight after \xA9 would join the escape.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// Terminated 16-bit copy of `units`.
std::vector<wchar_t> wide(const std::u16string& units) {
  // wchar_t is a type of its own even where it is 16 bits wide, so the units are converted one by
  // one. Callers keep the returned vector in a local, since a pointer from data() is good only
  // while the vector lives.
  std::vector<wchar_t> w;
  for (char16_t u : units) w.push_back(wchar_t(u));
  w.push_back(0);
  return w;
}

// With n of zero the result is an empty vector, so a comparison with rec.take() also proves that
// nothing was reported.
std::vector<std::string> repeat(const char* msg, size_t n) { return std::vector<std::string>(n, msg); }

// The decoder turns an illegal byte b into the unit 0xEC00 + b, so 0xE4 becomes 0xECE4. Such bytes
// are 0x80 or more, which gives the range tested here. A genuine character in that range is
// counted too, so callers must keep those out of their text if the count is to equal the number of
// illegal bytes.
size_t count_raw_units(const std::u16string& u) {
  size_t n = 0;
  for (char16_t c : u) n += (c >= 0xEC80 && c <= 0xECFF);
  return n;
}

// --- decoding --------------------------------------------------------------

struct DecodeCase {
  // Passed on through c_str(), so it must not hold a zero byte; the first byte is also read
  // directly, so a row must not be empty.
  std::string in;
  std::u16string units;
  size_t illegal;       // "illeg utf8" reports of one pass
  std::string encoded;  // unit-by-unit encoding of `units`; empty: `in` itself
};

// A row goes through four steps: measure, decode, decode the first character alone if it is not
// ASCII, and encode back. Measuring and decoding must agree on the length and must each give the
// same number of reports.
TEST(Utf8Decoding, Table) {
  const DecodeCase cases[] = {
      {"A", u"A", 0, ""},
      {bytes({0xC2, 0x80}), u"\u0080", 0, ""},
      {bytes({0xDF, 0xBF}), u"\u07FF", 0, ""},
      {bytes({0xC3, 0xA9, 0x41}), u"\u00E9A", 0, ""},
      {bytes({0xC0, 0x80}), u"\xECC0\xEC80", 2, ""},  // overlong forms
      {bytes({0xC1, 0xBF}), u"\xECC1\xECBF", 2, ""},
      {bytes({0xC2, 0x41}), u"\xECC2" u"A", 1, ""},  // missing continuation
      {bytes({0xC2}), u"\xECC2", 1, ""},             // cut by the terminator
      {bytes({0xE0, 0xA0, 0x80}), u"\u0800", 0, ""},
      {bytes({0xE0, 0x80, 0x80}), u"\xECE0\xEC80\xEC80", 3, ""},
      {bytes({0xE0, 0x9F, 0xBF}), u"\xECE0\xEC9F\xECBF", 3, ""},
      {bytes({0xE1, 0x80, 0x80}), u"\u1000", 0, ""},
      {bytes({0xE4, 0xB8, 0xAD}), u"\u4E2D", 0, ""},
      {bytes({0xEF, 0xBF, 0xBF}), u"\xFFFF", 0, ""},
      {bytes({0xED, 0xA0, 0x80}), u"\xD800", 0, ""},  // surrogates pass silently
      {bytes({0xED, 0xBF, 0xBF}), u"\xDFFF", 0, ""},
      {bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), u"\xD83D\xDE00", 0, ""},
      {bytes({0xE4, 0xB8}), u"\xECE4\xECB8", 2, ""},
      {bytes({0xE4, 0x41, 0x80}), u"\xECE4" u"A\xEC80", 2, ""},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xECF0\xEC9F\xEC98\xEC80", 4, ""},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\xECF4\xEC8F\xECBF\xECBF", 4, ""},
      {bytes({0x80, 0xBF, 0xF5, 0xFF}), u"\xEC80\xECBF\xECF5\xECFF", 4, ""},
      // A genuine U+EC80 lands in the raw-byte range and encodes as one byte.
      {bytes({0xEE, 0xB2, 0x80}), u"\xEC80", 0, bytes({0x80})},
      {bytes({0xEE, 0xB3, 0xBF, 0x41}), u"\xECFF" u"A", 0, bytes({0xFF, 0x41})},
  };
  // One recorder serves all rows, so each step has to empty it, by take, clear or a check, before
  // the next one starts. A report left behind would be counted against the following step.
  ReportRecorder rec;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const char* in = c.in.c_str();
    // The length functions return two counts in one 64-bit value: source elements in the low half,
    // target elements in the high half. For C3 A9 41 that is 3 bytes and 2 units; the terminator
    // is in neither count.
    uint64_t len = strlen_wlen(in);
    EXPECT_EQ(u8len_source(len), c.in.size());
    EXPECT_EQ(u8len_target(len), c.units.size());
    EXPECT_EQ(rec.take(), repeat("illeg utf8", c.illegal));

    // Room for the units, the terminator and one guard element. The guard at index size() + 1 must
    // keep its fill value, which shows that the decoder wrote nothing past its terminator.
    std::vector<wchar_t> out(c.units.size() + 2, wchar_t(0x5A5A));
    u8str_to_wcs_nocheck(in, out.data());
    EXPECT_EQ(vtest::U16(out.data()), c.units);
    EXPECT_EQ(out[c.units.size() + 1], wchar_t(0x5A5A));
    EXPECT_EQ(rec.take(), repeat("illeg utf8", c.illegal));

    // The single-character functions are called only on a first byte of 0x80 or more; u880_to_w
    // moves p forward by the number of bytes that u880_u8len announced.
    if (uint8_t(in[0]) >= 0x80) {
      const char* p = in;
      int n = u880_u8len(p);
      wchar_t first = u880_to_w(p);
      EXPECT_EQ(char16_t(first), c.units[0]);
      EXPECT_EQ(p - in, n);
      // A first unit in 0xEC80..0xECFF has two possible sources: an illegal byte, or a genuine
      // three-byte character. Only rows of the second kind fill in `encoded`, so an empty
      // `encoded` marks the first. C0 80 is thus expected to take 1 byte, and EE B2 80 to take 3.
      // A new row with a genuine character of this range must set `encoded` as well.
      bool illegal_lead = c.units[0] >= 0xEC80 && c.units[0] <= 0xECFF && c.encoded.empty();
      EXPECT_EQ(n, illegal_lead ? 1 : c.units[0] < 0x800 ? 2 : 3);
      // How often the two single-character calls report is not pinned here; their reports are
      // dropped so that the check after encoding sees only its own.
      rec.clear();
    }

    // Raw-byte units turn back into the single bytes they came from, so even an illegal input is
    // restored exactly. The buffer holds the bytes and the terminator and nothing more, which
    // makes this a test of the exact fit too.
    const std::string& back = c.encoded.empty() ? c.in : c.encoded;
    std::vector<char> enc(back.size() + 1);
    wcs_to_u8str(out.data(), enc.data(), int(enc.size()));
    EXPECT_EQ(std::string(enc.data()), back);
    EXPECT_REPORTS(rec);
  }
}

// --- encoding --------------------------------------------------------------

struct EncodeCase {
  std::u16string in;
  std::string nocheck;  // wcs_to_u8str_nocheck
  size_t lone;          // its "illeg surr" reports
  std::string per_unit; // wcs_to_u8str, unit by unit
};

// The two encoders differ only on surrogates. The unchecked one joins a pair into four bytes and
// writes '?' with a report for a lone half; the checked one encodes each half by itself in three
// bytes and stays silent. D83D DE00 therefore gives F0 9F 98 80 from the first and ED A0 BD ED B8
// 80 from the second.
TEST(Utf16Encoding, Table) {
  const EncodeCase cases[] = {
      {u"A", "A", 0, "A"},
      {u"\u0080", bytes({0xC2, 0x80}), 0, bytes({0xC2, 0x80})},
      {u"\u07FF", bytes({0xDF, 0xBF}), 0, bytes({0xDF, 0xBF})},
      {u"\u0800", bytes({0xE0, 0xA0, 0x80}), 0, bytes({0xE0, 0xA0, 0x80})},
      {u"\uEC7F", bytes({0xEE, 0xB1, 0xBF}), 0, bytes({0xEE, 0xB1, 0xBF})},
      {u"\xEC80", bytes({0x80}), 0, bytes({0x80})},
      {u"\xECFF", bytes({0xFF}), 0, bytes({0xFF})},
      {u"\uED00", bytes({0xEE, 0xB4, 0x80}), 0, bytes({0xEE, 0xB4, 0x80})},
      {u"\xFFFF", bytes({0xEF, 0xBF, 0xBF}), 0, bytes({0xEF, 0xBF, 0xBF})},
      {u"\xD83D\xDE00", bytes({0xF0, 0x9F, 0x98, 0x80}), 0, bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {u"\xD800\xDC00", bytes({0xF0, 0x90, 0x80, 0x80}), 0, bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80})},
      {u"\xDBFF\xDFFF", bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0, bytes({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF})},
      {u"\xD800" u"A", "?A", 1, bytes({0xED, 0xA0, 0x80, 0x41})},
      {u"x\xD800", "x?", 1, bytes({0x78, 0xED, 0xA0, 0x80})},
      {u"\xDC00\xD800", "??", 2, bytes({0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80})},
      {u"\xD800\xD83D\xDE00", bytes({0x3F, 0xF0, 0x9F, 0x98, 0x80}), 1,
       bytes({0xED, 0xA0, 0x80, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
  };
  ReportRecorder rec;
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.in));
    std::vector<wchar_t> in = wide(c.in);
    uint64_t len = wcslen_u8len(in.data());
    EXPECT_EQ(u8len_source(len), c.in.size());
    // The measure follows the unit-by-unit form, so a pair counts as 6 bytes. For the unchecked
    // encoder it is an upper bound: it writes 4 for a pair and 1 for a lone half, so a buffer of
    // the measured length plus a terminator is enough for either encoder.
    EXPECT_EQ(u8len_target(len), c.per_unit.size());
    EXPECT_GE(u8len_target(len), c.nocheck.size());

    std::vector<char> out(u8len_target(len) + 2, '#');
    wcs_to_u8str_nocheck(in.data(), out.data());
    EXPECT_EQ(std::string(out.data()), c.nocheck);
    EXPECT_EQ(rec.take(), repeat("illeg surr", c.lone));

    // The same buffer is filled again so that bytes left by the first conversion cannot pass for
    // output of the second, and so that the guard behind the exact size is fresh.
    out.assign(out.size(), '#');
    wcs_to_u8str(in.data(), out.data(), int(c.per_unit.size() + 1));
    EXPECT_EQ(std::string(out.data()), c.per_unit);
    EXPECT_EQ(out[c.per_unit.size() + 1], '#');
    EXPECT_REPORTS(rec);

    if (c.in.size() == 1 && c.in[0] >= 0x80) {
      // One unit needs at most three bytes, so the fourth is a guard. The function adds no
      // terminator, hence the string is built from the returned count.
      char one[4] = {'#', '#', '#', '#'};
      int n = w80_to_u8(wchar_t(c.in[0]), one);
      EXPECT_EQ(std::string(one, size_t(n)), c.per_unit);
      EXPECT_EQ(w80_u8len(wchar_t(c.in[0])), n);
      EXPECT_EQ(one[3], '#');
    }
  }
}

// --- checked conversions ---------------------------------------------------

TEST(CheckedEncoding, StopsBeforeASequenceThatDoesNotFit) {
  // The size counts bytes including the terminator. For a, U+00E9 and size 3, the text needs 1 + 2
  // + 1 = 4 bytes, so only the a is written, followed by the terminator. The encoder works by
  // units, so a surrogate pair may be cut between its halves: D83D DE00 needs 7 bytes, and with
  // size 6 the first half's three bytes remain.
  struct Case {
    std::u16string in;
    int size;
    std::string out;
    bool small;
  };
  const Case cases[] = {
      {u"a\u00E9", 3, "a", true},
      {u"a\u00E9", 4, "a\xC3\xA9", false},
      {u"a\u00E9\u4E2D", 1, "", true},
      {u"a\u00E9\u4E2D", 2, "a", true},
      {u"a\u00E9\u4E2D", 4, "a\xC3\xA9", true},
      {u"a\u00E9\u4E2D", 6, "a\xC3\xA9", true},
      {u"a\u00E9\u4E2D", 7, "a\xC3\xA9\xE4\xB8\xAD", false},
      {u"\xD83D\xDE00", 4, "\xED\xA0\xBD", true},
      {u"\xD83D\xDE00", 6, "\xED\xA0\xBD", true},
      {u"\xEC80\xEC81", 2, "\x80", true},
      {u"\xEC80\xEC81", 3, "\x80\x81", false},
      {u"", 1, "", false},
  };
  ReportRecorder rec;
  for (const Case& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.in) + " size " + std::to_string(c.size));
    std::vector<wchar_t> in = wide(c.in);
    // One element more than the function is told about, as a guard against a terminator written at
    // out[size].
    std::vector<char> out(size_t(c.size) + 1, '#');
    wcs_to_u8str(in.data(), out.data(), c.size);
    EXPECT_EQ(std::string(out.data()), c.out);
    EXPECT_EQ(out[size_t(c.size)], '#');
    if (c.small)
      EXPECT_REPORTS(rec, "u8str small");
    else
      EXPECT_REPORTS(rec);
  }
  // Without room for even a terminator nothing may be written, and this counts as too small even
  // for the empty text. Two calls for each size therefore give two reports.
  for (int size : {0, -1}) {
    char out[2] = {'#', '#'};
    wcs_to_u8str(L"a", out, size);
    wcs_to_u8str(L"", out, size);
    EXPECT_EQ(out[0], '#');
    EXPECT_REPORTS(rec, "u8str small", "u8str small");
  }
}

TEST(CheckedDecoding, StopsWhenOneUnitOfRoomIsLeft) {
  struct Case {
    std::string in;
    // Counted in units, with the terminator included: three characters need size 4.
    int size;
    std::u16string out;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE4\xB8\xAD", 1, u"", {"wcs small"}},
      {"a\xC3\xA9\xE4\xB8\xAD", 2, u"a", {"wcs small"}},
      {"a\xC3\xA9\xE4\xB8\xAD", 3, u"a\u00E9", {"wcs small"}},
      {"a\xC3\xA9\xE4\xB8\xAD", 4, u"a\u00E9\u4E2D", {}},
      // The byte at which it stops is not decoded, so it is not reported.
      {"a\xFF", 2, u"a", {"wcs small"}},
      {"\xFF" "a", 2, u"\xECFF", {"illeg utf8", "wcs small"}},
      {"", 1, u"", {}},
  };
  ReportRecorder rec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " size " + std::to_string(c.size));
    std::vector<wchar_t> out(size_t(c.size) + 1, wchar_t(0x5A5A));
    u8str_to_wcs(c.in.c_str(), out.data(), c.size);
    EXPECT_EQ(vtest::U16(out.data()), c.out);
    EXPECT_EQ(out[size_t(c.size)], wchar_t(0x5A5A));
    // The whole list is compared, so order matters: an illegal byte that was decoded is reported
    // before the lack of room that stops the conversion.
    EXPECT_EQ(rec.take(), c.reports);
  }
  for (int size : {0, -1}) {
    wchar_t out[2] = {wchar_t(0x5A5A), wchar_t(0x5A5A)};
    u8str_to_wcs("a", out, size);
    u8str_to_wcs("", out, size);
    EXPECT_EQ(out[0], wchar_t(0x5A5A));
    EXPECT_REPORTS(rec, "wcs small", "wcs small");
  }
}

// ASCII runs are converted a word at a time once the source is aligned; the
// run may end at any byte of a word, by a NUL, a wider character or the room.
TEST(AsciiRuns, EveryAlignmentAndEveryEnd) {
  // For each start and run length the text is tested twice: first ended by a NUL directly after
  // the run, then continued by U+00E9 and a second copy of the run, which starts at a different
  // alignment. Bounded calls then stop the conversion at each possible size.
  ReportRecorder rec;
  // Eight offsets cover the byte positions within a 64-bit word, and runs of up to 39 characters
  // span several words with each possible remainder.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t run = 0; run < 40; ++run) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " run " + std::to_string(run));
      std::u16string units;
      for (size_t i = 0; i < run; ++i) units += char16_t('a' + i % 26);
      std::u16string full = units + u"\u00E9" + units;

      alignas(16) char u8[128];
      memset(u8, 'x', sizeof u8);  // bytes after the NUL must not be taken
      char* s = u8 + offset;
      for (size_t i = 0; i < run; ++i) s[i] = char('a' + i % 26);
      s[run] = 0;
      EXPECT_EQ(strlen_wlen(s), uint64_t(run) | uint64_t(run) << 32);
      wchar_t w[128];
      u8str_to_wcs_nocheck(s, w);
      EXPECT_EQ(vtest::U16(w), units);

      // This overwrites the terminator and joins the second half to the first. The copy cannot
      // overlap its source, which ends at s + run. The text now has 2 * run + 2 bytes but 2 * run
      // + 1 units, which is what the packed length below must show.
      memcpy(s + run, "\xC3\xA9", 2);
      memcpy(s + run + 2, s, run);
      s[2 * run + 2] = 0;
      EXPECT_EQ(strlen_wlen(s), uint64_t(2 * run + 2) | uint64_t(2 * run + 1) << 32);
      u8str_to_wcs_nocheck(s, w);
      EXPECT_EQ(vtest::U16(w), full);
      // The last size is full.size() + 1, the units and the terminator, and is the only one that
      // must not report. With run 0 the text is one unit: size 1 keeps nothing and reports, size 2
      // fits.
      for (size_t size = 1; size <= full.size() + 1; ++size) {
        u8str_to_wcs(s, w, int(size));
        EXPECT_EQ(vtest::U16(w), full.substr(0, size - 1));
        EXPECT_EQ(rec.take().size(), size <= full.size() ? 1u : 0u);
      }

      // A 16-bit element cannot start at an odd address. The even offsets 0, 2, 4 and 6 become
      // starts at units 0 to 3, the four unit positions in a 64-bit word.
      if (offset % 2) continue;
      alignas(16) wchar_t u16[128];
      for (wchar_t& c : u16) c = L'x';
      wchar_t* ws = u16 + offset / 2;
      for (size_t i = 0; i < full.size(); ++i) ws[i] = wchar_t(full[i]);
      // A terminator is put in the place of U+00E9 to test the bare run first; the character is
      // restored below, before the full text is measured.
      ws[run] = 0;
      EXPECT_EQ(wcslen_u8len(ws), uint64_t(run) | uint64_t(run) << 32);
      char b[128];
      wcs_to_u8str_nocheck(ws, b);
      EXPECT_EQ(std::string(b), std::string(s, run));
      ws[run] = wchar_t(0xE9);
      ws[full.size()] = 0;
      EXPECT_EQ(wcslen_u8len(ws), uint64_t(full.size()) | uint64_t(full.size() + 1) << 32);
      wcs_to_u8str_nocheck(ws, b);
      EXPECT_EQ(std::string(b), std::string(s));
      for (size_t size = 1; size <= full.size() + 2; ++size) {
        wcs_to_u8str(ws, b, int(size));
        // The room without the terminator is size - 1 bytes. Up to the end of the first run it is
        // used completely, a room of run + 1 would split U+00E9 and so keeps only the run, and
        // beyond that it is used completely again. With run 3, size 5 keeps 3 bytes and size 6
        // keeps 5.
        size_t keep = size - 1 <= run ? size - 1 : size - 1 < run + 2 ? run : size - 1;
        EXPECT_EQ(std::string(b), std::string(s, keep));
        // The full text is full.size() + 1 bytes, since one unit takes two, so full.size() + 2 is
        // the first size that also holds the terminator.
        EXPECT_EQ(rec.take().size(), size <= full.size() + 1 ? 1u : 0u);
      }
    }
  }
  EXPECT_REPORTS(rec);
}

// Runs of two-byte characters, decoded and encoded in blocks of eight: every
// start alignment and run length, a broken sequence inside a block, bounded
// forms at every size, and a run that ends at the last byte of a page.
TEST(TwoByteRuns, EveryAlignmentEveryLengthAndThePageEnd) {
  ReportRecorder rec;
  // 0x80 and 0x7FF are the two ends of the range that takes two bytes. The step of 7 shares no
  // factor with 5, so successive positions go through all five characters, and the offset shifts
  // where the cycle starts.
  const char16_t kChars[] = {0x80, 0xE9, 0x7FF, 0x3B1, 0x100};
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t run = 0; run < 40; ++run) {
      SCOPED_TRACE("offset " + std::to_string(offset) + " run " + std::to_string(run));
      std::u16string units;
      for (size_t i = 0; i < run; ++i) units += kChars[(i * 7 + offset) % 5];
      // The closing ASCII letter ends the two-byte run with something other than the terminator,
      // and keeps the text non-empty when run is 0.
      units += u"z";
      std::string u8;
      for (char16_t u : units) {
        if (u < 0x80) {
          u8 += char(u);
        } else {
          // The expected bytes are built here by hand so that they do not depend on the functions
          // being tested. For U+00E9, 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give
          // A9.
          u8 += char(0xC0 | (u >> 6));
          u8 += char(0x80 | (u & 0x3F));
        }
      }
      alignas(16) char in[160];
      memset(in, 'x', sizeof in);
      memcpy(in + offset, u8.c_str(), u8.size() + 1);
      wchar_t w[160];
      u8str_to_wcs_nocheck(in + offset, w);
      EXPECT_EQ(vtest::U16(w), units);
      // Sizes go up in steps of three to keep the nested loops short; the exact fit is reached
      // only for some run lengths. The reports of the short sizes are not compared here, only
      // cleared.
      for (size_t size = 1; size <= units.size() + 1; size += 3) {
        u8str_to_wcs(in + offset, w, int(size));
        EXPECT_EQ(vtest::U16(w), units.substr(0, size - 1));
      }
      rec.clear();

      alignas(16) wchar_t win[160];
      for (wchar_t& c : win) c = L'x';
      const size_t woffset = offset / 2;
      for (size_t i = 0; i < units.size(); ++i) win[woffset + i] = wchar_t(units[i]);
      win[woffset + units.size()] = 0;
      char b[400];
      wcs_to_u8str_nocheck(win + woffset, b);
      EXPECT_EQ(std::string(b), u8);
      for (size_t size = 1; size <= u8.size() + 1; size += 3) {
        wcs_to_u8str(win + woffset, b, int(size));
        // Characters of two bytes start at even positions, so a cut of odd length ends on a lead
        // byte, which the encoder would not write alone. The exception is the whole text, of odd
        // length because of the final z; the comparison with 0xC0 tells it from a lead. A cut of 3
        // bytes in a longer run thus keeps 2.
        const std::string cut = u8.substr(0, size - 1);
        // A cut never splits a character.
        const size_t keep = cut.size() % 2 == 1 && uint8_t(cut.back()) >= 0xC0 ? cut.size() - 1 : cut.size();
        EXPECT_EQ(std::string(b), u8.substr(0, keep));
      }
      rec.clear();
    }
  }
  // A broken sequence in the middle of a block: a lead without its
  // continuation, and an overlong C1 form; each byte becomes a raw unit.
  for (const char* broken : {"\xC3" "A", "\xC1\xA9"}) {
    std::string u8;
    // Five good characters put the broken bytes at positions 10 and 11, inside the first eight
    // two-byte characters, and the nine that follow show that decoding returns to normal
    // afterwards.
    for (int i = 0; i < 5; ++i) u8 += "\xC3\xA9";
    u8 += broken;
    for (int i = 0; i < 9; ++i) u8 += "\xC3\xA9";
    std::u16string expected(5, u'\u00E9');
    if (broken[1] == 'A')
      expected += u"\uECC3A";
    else
      expected += u"\uECC1\uECA9";
    expected += std::u16string(9, u'\u00E9');
    wchar_t w[64];
    u8str_to_wcs_nocheck(u8.c_str(), w);
    EXPECT_EQ(vtest::U16(w), expected);
  }
  rec.clear();
  // The last character of the run is the last thing on its page.
  const long page = sysconf(_SC_PAGESIZE);
  // Two adjacent pages are mapped and the second is made inaccessible, so a block read that goes
  // beyond the terminator into it faults instead of passing unnoticed.
  void* map = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* second = static_cast<char*>(map) + page;
  ASSERT_EQ(mprotect(second, size_t(page), PROT_NONE), 0);
  // Ten characters of two bytes and the terminator make 21 bytes, so the NUL is the last readable
  // byte. The 16-bit text below reuses the same page with 10 units and a terminator, hence 11
  // elements.
  char* s8 = second - 21;
  for (int i = 0; i < 10; ++i) memcpy(s8 + 2 * i, "\xC3\xA9", 2);
  s8[20] = 0;
  wchar_t w[32];
  u8str_to_wcs_nocheck(s8, w);
  EXPECT_EQ(vtest::U16(w), std::u16string(10, u'\u00E9'));
  wchar_t* s16 = reinterpret_cast<wchar_t*>(second) - 11;
  for (int i = 0; i < 10; ++i) s16[i] = wchar_t(0xE9);
  s16[10] = 0;
  char b[32];
  wcs_to_u8str_nocheck(s16, b);
  std::string e9;
  for (int i = 0; i < 10; ++i) e9 += "\xC3\xA9";
  EXPECT_EQ(std::string(b), e9);
  munmap(map, size_t(page) * 2);
}

// --- length functions ------------------------------------------------------

TEST(LengthFunctions, Limits) {
  struct Case {
    const char* what;
    uint64_t got;
    uint32_t source, target;
  };
  // The recorder must exist before the table: the calls under test run while the table is being
  // initialised, and the check after the loop proves that none of them reported.
  ReportRecorder rec;
  const wchar_t* mixed = L"a\u00E9\u4E2D";
  const char* mixed8 = "a\xC3\xA9\xE4\xB8\xAD";
  // The limits differ in kind. wcsnlen_u8len and strnlen_wlen bound the source, while
  // wcsu8nlen_u8len and strwnlen_wlen bound the converted length. A character that would pass the
  // limit is left out whole: with the mixed text and 5 target bytes, a and U+00E9 use 3, and the
  // next character would make 6. Limits of zero or less give 0 for both counts.
  const Case cases[] = {
      {"wcsnlen_u8len 0", wcsnlen_u8len(mixed, 0), 0, 0},
      {"wcsnlen_u8len -1", wcsnlen_u8len(mixed, -1), 0, 0},
      {"wcsnlen_u8len 1", wcsnlen_u8len(mixed, 1), 1, 1},
      {"wcsnlen_u8len 2", wcsnlen_u8len(mixed, 2), 2, 3},
      {"wcsnlen_u8len 3", wcsnlen_u8len(mixed, 3), 3, 6},
      {"wcsnlen_u8len 9", wcsnlen_u8len(mixed, 9), 3, 6},
      {"wcsnlen_u8len pair", wcsnlen_u8len(L"\xD83D\xDE00", 9), 2, 6},
      {"wcsu8nlen abcd 3", wcsu8nlen_u8len(L"abcd", 3), 3, 3},
      {"wcsu8nlen 0", wcsu8nlen_u8len(mixed, 0), 0, 0},
      {"wcsu8nlen -5", wcsu8nlen_u8len(mixed, -5), 0, 0},
      {"wcsu8nlen 2", wcsu8nlen_u8len(mixed, 2), 1, 1},
      {"wcsu8nlen 3", wcsu8nlen_u8len(mixed, 3), 2, 3},
      {"wcsu8nlen 5", wcsu8nlen_u8len(mixed, 5), 2, 3},
      {"wcsu8nlen 6", wcsu8nlen_u8len(mixed, 6), 3, 6},
      {"wcsu8nlen 99", wcsu8nlen_u8len(mixed, 99), 3, 6},
      {"wcsu8nlen raw", wcsu8nlen_u8len(L"\xEC80\xEC81", 1), 1, 1},
      {"strnlen a+cjk 2", strnlen_wlen("a\xE4\xB8\xAD", 2), 1, 1},
      {"strnlen a+cjk 3", strnlen_wlen("a\xE4\xB8\xAD", 3), 1, 1},
      {"strnlen a+cjk 4", strnlen_wlen("a\xE4\xB8\xAD", 4), 4, 2},
      {"strnlen a+cjk 9", strnlen_wlen("a\xE4\xB8\xAD", 9), 4, 2},
      {"strnlen 0", strnlen_wlen("abc", 0), 0, 0},
      {"strnlen -1", strnlen_wlen("abc", -1), 0, 0},
      {"strnlen 2-byte cut", strnlen_wlen("x\xC3\xA9", 2), 1, 1},
      {"strnlen 2-byte", strnlen_wlen("x\xC3\xA9", 3), 3, 2},
      {"strnlen E0 cut", strnlen_wlen("\xE0\xA0\x80", 2), 0, 0},
      {"strnlen at NUL", strnlen_wlen("ab\0cd", 5), 2, 2},
      {"strwnlen 0", strwnlen_wlen(mixed8, 0), 0, 0},
      {"strwnlen -3", strwnlen_wlen(mixed8, -3), 0, 0},
      {"strwnlen 1", strwnlen_wlen(mixed8, 1), 1, 1},
      {"strwnlen 2", strwnlen_wlen(mixed8, 2), 3, 2},
      {"strwnlen 3", strwnlen_wlen(mixed8, 3), 6, 3},
      {"strwnlen 9", strwnlen_wlen(mixed8, 9), 6, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u8len_source(c.got), c.source) << c.what;
    EXPECT_EQ(u8len_target(c.got), c.target) << c.what;
  }
  EXPECT_REPORTS(rec);

  // Illegal bytes are counted and reported once per measuring pass.
  uint64_t got = strnlen_wlen("\xE4" "A", 2);
  EXPECT_EQ(got, uint64_t(2) | uint64_t(2) << 32);
  got = strwnlen_wlen("\xFF\xFE", 1);
  EXPECT_EQ(got, uint64_t(1) | uint64_t(1) << 32);
  EXPECT_REPORTS(rec, "illeg utf8", "illeg utf8");
}

// A bounded measure reads only its bytes: a lead byte at the end of the range
// is not looked past, even when the byte after it would break the sequence.
TEST(LengthFunctions, BoundedMeasureStaysInsideItsBytes) {
  ReportRecorder rec;
  for (std::string text : {std::string("ab\xE4\xB8"), std::string("ab\xC3"), std::string("ab\xE0")}) {
    // The heap block has exactly the bytes of the text, with no terminator, so a memory checker
    // can catch a read beyond the limit. In all three texts the incomplete tail is left out, which
    // leaves the 2 bytes and 2 units of "ab".
    std::unique_ptr<char[]> exact(new char[text.size()]);
    memcpy(exact.get(), text.data(), text.size());
    uint64_t got = strnlen_wlen(exact.get(), int(text.size()));
    EXPECT_EQ(got, uint64_t(2) | uint64_t(2) << 32) << text;
  }
  EXPECT_REPORTS(rec);
}

// --- isu8str ---------------------------------------------------------------

TEST(IsU8Str, Table) {
  struct Case {
    std::string in;
    // The rows expect true only for text with at least one complete multi-byte character, no
    // illegal sequence and no control character other than 0x08 to 0x0D; 0x7F is accepted.
    // Four-byte sequences from F0 90 to F4 8F count as legal here, although the decoder splits
    // them into raw bytes, and encoded surrogates are accepted as well.
    bool want;
  };
  // Long enough to put the deciding byte several machine words away from the start of the text.
  std::string ascii40(40, 'q');
  const Case cases[] = {
      {"", false},
      {"plain", false},
      {ascii40, false},
      {"caf\xC3\xA9", true},
      {ascii40 + "\xC3\xA9" + ascii40, true},
      {std::string("a\0\xC3\xA9", 4), false},
      {"\x01\xC3\xA9", false},
      {"\x1F\xC3\xA9", false},
      {ascii40 + "\x01" + ascii40 + "\xC3\xA9", false},
      {"\t\r\n\b\x0B\x0C\xC3\xA9\x7F", true},
      {"\xE0\xA0\x80", true},
      {"\xE0\x9F\x80", false},
      {"\xED\xA0\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xC1\xBF", false},
      {"\xC0\x80", false},
      {"\x80", false},
      {"\xC3\xA9\xC3\x41", false},
      {"\xF0\x9F\x41\x80", false},
      // Cut by the end of the range: the bytes before decide.
      {"\xC3\xA9\xC3", true},
      {"\xC3\xA9\xF0\x9F\x98", true},
      {"\xC3", false},
      {"\xE4\xB8", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> exact(new char[c.in.size()]);
    memcpy(exact.get(), c.in.data(), c.in.size());
    EXPECT_EQ(isu8str(exact.get(), int(c.in.size())), c.want) << testing::PrintToString(c.in);
  }
  EXPECT_FALSE(isu8str("\xC3\xA9", -1));
}

// --- surrogates ------------------------------------------------------------

TEST(Surrogates, CheckSurrogate) {
  struct Case {
    std::u16string in;
    // Zero stands for "no pair", both for an ordinary unit and for a broken surrogate; only the
    // report tells the two apart.
    unsigned int cp;
    bool reported;
  };
  const Case cases[] = {
      {u"A", 0, false},
      {u"\uE000", 0, false},
      {u"\xD83D\xDE00", 0x1F600, false},
      {u"\xD800\xDC00", 0x10000, false},
      {u"\xDBFF\xDFFF", 0x10FFFF, false},
      {u"\xDC00", 0, true},
      {u"\xDC00\xDC00", 0, true},
      {u"\xD800" u"A", 0, true},
      {u"\xD800\xD800", 0, true},
      {u"\xD800", 0, true},
  };
  ReportRecorder rec;
  for (const Case& c : cases) {
    // The terminator added by wide is what follows the lone high surrogate of the last row, so
    // looking at the next unit stays within the vector and finds no low half.
    std::vector<wchar_t> in = wide(c.in);
    EXPECT_EQ(check_surrogate(in.data()), c.cp) << vtest::WDump(c.in);
    if (c.reported)
      EXPECT_REPORTS(rec, "illeg surr");
    else
      EXPECT_REPORTS(rec);
  }
}

TEST(Surrogates, BuildBothForms) {
  struct Case {
    unsigned int cp;
    std::u16string pair;
    std::string u8;
  };
  const Case cases[] = {
      {0x10000, u"\xD800\xDC00", "\xF0\x90\x80\x80"},
      {0x1F600, u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {0x10FFFF, u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // The third element is a guard, not a terminator, so the pair is compared by an explicit
    // length of 2. For 0x1F600, subtracting 0x10000 leaves 0xF600: its upper ten bits 0x3D give
    // D83D, the returned unit, and its lower ten bits 0x200 give DE00.
    wchar_t w[3] = {0, 0, wchar_t(0x5A5A)};
    EXPECT_EQ(char16_t(surrogate_to_double_u16(c.cp, w)), c.pair[0]);
    EXPECT_EQ(vtest::U16(w, 2), c.pair);
    EXPECT_EQ(w[2], wchar_t(0x5A5A));
    EXPECT_EQ(check_surrogate(w), c.cp);
    char b[5] = {0, 0, 0, 0, '#'};
    surrogate_to_4bytes_u8(c.cp, b);
    EXPECT_EQ(std::string(b, 4), c.u8);
    EXPECT_EQ(b[4], '#');
  }
}

// --- properties ------------------------------------------------------------

// Biased towards lead and continuation bytes so that legal, broken and cut
// sequences all occur often. A genuine encoding of U+EC80..U+ECFF (EE B2 xx,
// EE B3 xx) is left out: it decodes into the raw-byte range and re-encodes as
// a single byte, as the Utf8Decoding table shows.
std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    // Of the draws, 35 in 100 are ASCII, 30 continuation bytes, 15 leads from C0, 15 leads from E0
    // and 5 bytes from F0 up. Zero is never drawn, so the length of the C string equals the size
    // of the string.
    unsigned r = rng() % 100, b;
    if (r < 35)
      b = 1 + rng() % 0x7F;
    else if (r < 65)
      b = 0x80 + rng() % 0x40;
    else if (r < 80)
      b = 0xC0 + rng() % 0x20;
    else if (r < 95)
      b = 0xE0 + rng() % 0x10;
    else
      b = 0xF0 + rng() % 0x10;
    if (!s.empty() && uint8_t(s.back()) == 0xEE && (b == 0xB2 || b == 0xB3)) continue;
    s += char(b);
  }
  return s;
}

TEST(Properties, AnyByteStringSurvivesTheRoundTrip) {
  // A fixed seed makes mt19937 give the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  ReportRecorder rec;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string in = random_bytes(rng, rng() % 300);
    SCOPED_TRACE(testing::PrintToString(in));
    uint64_t len = strlen_wlen(in.c_str());
    // The count from the measuring pass is the reference for the rest of the iteration: the
    // decoder must report as often, and the result must hold as many raw-byte units. The last
    // equality depends on random_bytes leaving out genuine characters of that range.
    size_t illegal = rec.take().size();
    ASSERT_EQ(u8len_source(len), in.size());
    size_t units = u8len_target(len);

    std::vector<wchar_t> w(units + 2, wchar_t(0x5A5A));
    u8str_to_wcs_nocheck(in.c_str(), w.data());
    std::u16string u = vtest::U16(w.data());
    ASSERT_EQ(u.size(), units);
    ASSERT_EQ(w[units + 1], wchar_t(0x5A5A));
    ASSERT_EQ(rec.take().size(), illegal);
    ASSERT_EQ(count_raw_units(u), illegal);

    uint64_t back_len = wcslen_u8len(w.data());
    ASSERT_EQ(u8len_source(back_len), units);
    ASSERT_EQ(u8len_target(back_len), in.size());
    std::vector<char> back(in.size() + 1);
    wcs_to_u8str(w.data(), back.data(), int(back.size()));
    ASSERT_EQ(std::string(back.data()), in);
    ASSERT_EQ(rec.take().size(), 0u);

    // Pairing only changes text that holds encoded surrogates.
    wcs_to_u8str_nocheck(w.data(), back.data());
    rec.clear();
    bool has_surrogate = false;
    for (char16_t c : u) has_surrogate |= (c >= 0xD800 && c <= 0xDFFF);
    // Joining can only shorten the text: a pair takes 4 bytes in place of 6 and a lone half
    // becomes one '?' in place of 3. This is also why the buffer of the first encoding is large
    // enough for the unchecked one.
    if (has_surrogate)
      ASSERT_LE(strlen(back.data()), in.size());
    else
      ASSERT_EQ(std::string(back.data()), in);

    // The size lies between 1 and units + 1, so both an empty result and the exact fit can occur.
    int size = 1 + int(rng() % (units + 1));
    u8str_to_wcs(in.c_str(), w.data(), size);
    ASSERT_EQ(vtest::U16(w.data()), u.substr(0, size_t(size) - 1));
    // Only illegal bytes in front of the stopping point are reported, one for each raw unit that
    // was kept. The report about the room comes last, and only when units were left over.
    std::vector<std::string> reports = repeat("illeg utf8", count_raw_units(u.substr(0, size_t(size) - 1)));
    if (size_t(size) - 1 < units) reports.push_back("wcs small");
    ASSERT_EQ(rec.take(), reports);
  }
}

// Any units but the raw-byte range (whose single bytes may join the bytes
// after them) come back from their per-unit bytes, lone surrogates included.
TEST(Properties, AnyUnitsSurviveThePerUnitRoundTrip) {
  std::mt19937 rng(99);
  ReportRecorder rec;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::u16string units;
    size_t n = rng() % 200;
    while (units.size() < n) {
      // Three draws in ten are surrogates, in random order, so pairs, lone halves and swapped
      // halves turn up often. Zero is never drawn, because it would end the text early.
      unsigned r = rng() % 10;
      char16_t u = r < 3   ? char16_t(1 + rng() % 0x7F)
                   : r < 5 ? char16_t(0x80 + rng() % 0x780)
                   : r < 8 ? char16_t(0xD800 + rng() % 0x800)
                           : char16_t(0x800 + rng() % 0xF800);
      if (u >= 0xEC80 && u <= 0xECFF) continue;
      units += u;
    }
    SCOPED_TRACE(vtest::WDump(units));
    std::vector<wchar_t> in = wide(units);
    uint64_t len = wcslen_u8len(in.data());
    ASSERT_EQ(u8len_source(len), units.size());
    std::vector<char> bytes(u8len_target(len) + 1);
    wcs_to_u8str(in.data(), bytes.data(), int(bytes.size()));
    ASSERT_EQ(strlen(bytes.data()), u8len_target(len));
    uint64_t back = strlen_wlen(bytes.data());
    ASSERT_EQ(u8len_target(back), units.size());
    std::vector<wchar_t> out(units.size() + 1);
    u8str_to_wcs_nocheck(bytes.data(), out.data());
    ASSERT_EQ(vtest::U16(out.data()), units);
    ASSERT_EQ(rec.take().size(), 0u);

    wcs_to_u8str_nocheck(in.data(), bytes.data());
    ASSERT_LE(strlen(bytes.data()), u8len_target(len));
    rec.clear();
  }
}

// Random valid text against ICU. Below U+10000 our units are ICU's; a four-
// byte sequence becomes its four raw-byte units, and ICU's surrogate pair
// encodes back to ICU's four bytes. U+EC80..U+ECFF is the raw-byte range,
// left out here.
TEST(Properties, ValidTextAgreesWithIcu) {
  std::mt19937 rng(7);
  ReportRecorder rec;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    // Two expected forms are kept for the same text: icu16 is ordinary UTF-16, used as input for
    // encoding, and ours16 is what the decoder must produce, with raw-byte units above U+FFFF.
    std::u16string icu16, ours16;
    std::string u8;
    bool control = false, wide_char = false;
    size_t n = rng() % 100;
    for (size_t i = 0; i < n; ++i) {
      unsigned r = rng() % 10;
      UChar32 cp;
      if (r < 3) {
        cp = 1 + rng() % 0x7F;
      } else if (r < 5) {
        cp = 0x80 + rng() % (0x800 - 0x80);
      } else if (r < 8) {
        do cp = 0x800 + rng() % (0x10000 - 0x800);
        while ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xEC80 && cp <= 0xECFF));
      } else {
        cp = 0x10000 + rng() % (0x110000 - 0x10000);
      }
      // These two flags predict the answer of isu8str at the end: a control character below 0x20
      // outside 0x08..0x0D rules the text out, and without a character from 0x80 up it is plain
      // ASCII, which also gives false.
      control |= cp < 0x20 && (cp < 0x08 || cp > 0x0D);
      wide_char |= cp >= 0x80;
      UChar unit[2];
      int32_t at = 0;
      U16_APPEND_UNSAFE(unit, at, cp);
      icu16.append(unit, size_t(at));
    }

    UErrorCode err = U_ZERO_ERROR;
    int32_t u8len = 0;
    // Three bytes for each unit are enough, since a surrogate pair needs 4 bytes for two units.
    // The extra byte leaves room for a terminator and keeps the buffer non-empty when no
    // characters were drawn.
    std::string buf(icu16.size() * 3 + 1, '\0');
    u_strToUTF8(&buf[0], int32_t(buf.size()), &u8len, icu16.data(), int32_t(icu16.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    u8.assign(buf.data(), size_t(u8len));

    // The decoder's view, per character: ICU's decoding below U+10000, the
    // four bytes as raw-byte units above.
    std::u16string decoded(icu16.size() + 1, u'\0');
    int32_t decoded_len = 0;
    u_strFromUTF8(&decoded[0], int32_t(decoded.size()), &decoded_len, u8.c_str(), int32_t(u8.size()), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    decoded.resize(size_t(decoded_len));
    for (size_t i = 0; i < decoded.size();) {
      UChar32 cp;
      U16_NEXT_UNSAFE(decoded.data(), i, cp);
      if (cp < 0x10000) {
        ours16 += char16_t(cp);
      } else {
        uint8_t four[4];
        int32_t at = 0;
        U8_APPEND_UNSAFE(four, at, cp);
        // U+1F600 is F0 9F 98 80 in UTF-8 and is expected as ECF0 EC9F EC98 EC80. These are the
        // only raw units in ours16, so their number is also the number of reports to expect.
        for (uint8_t b : four) ours16 += char16_t(0xEC00 + b);
      }
    }

    SCOPED_TRACE(testing::PrintToString(u8));
    uint64_t len = strlen_wlen(u8.c_str());
    ASSERT_EQ(u8len_source(len), u8.size());
    ASSERT_EQ(u8len_target(len), ours16.size());
    ASSERT_EQ(rec.take().size(), count_raw_units(ours16));
    std::vector<wchar_t> w(ours16.size() + 1);
    u8str_to_wcs_nocheck(u8.c_str(), w.data());
    ASSERT_EQ(vtest::U16(w.data()), ours16);
    ASSERT_EQ(rec.take().size(), count_raw_units(ours16));

    std::vector<wchar_t> in = wide(icu16);
    uint64_t wlen = wcslen_u8len(in.data());
    ASSERT_EQ(u8len_source(wlen), icu16.size());
    // Not an equality, because the measure counts 6 bytes for a surrogate pair that the unchecked
    // encoder writes in 4.
    ASSERT_GE(u8len_target(wlen), u8.size());
    std::vector<char> out(u8len_target(wlen) + 1);
    wcs_to_u8str_nocheck(in.data(), out.data());
    ASSERT_EQ(std::string(out.data()), u8);
    ASSERT_EQ(rec.take().size(), 0u);

    ASSERT_EQ(isu8str(u8.data(), int(u8.size())), wide_char && !control);
  }
}

}  // namespace
