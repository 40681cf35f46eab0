// bidi_page: the cases of its rules, then generated lines against ICU.
#include "vostrel/bidi_page.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/wtext.h"

namespace {

// Owns the three arrays as the owner of a bidi_page must.
struct Page : bidi_page {
  explicit Page(bool ltr = true) { left_to_right = ltr ? 1 : 0; }
  ~Page() {
    delete[] text;
    delete[] records;
    delete[] display;
  }
  int Set(const std::u16string& s) {
    return set_line(reinterpret_cast<const wchar_t*>(s.c_str()), int(s.size()), 2);
  }
  // The displayed units, left to right, without the records that show nothing.
  std::u16string Shown() const {
    std::u16string out;
    for (int i = 0; i < record_count; ++i)
      if (display[i]->shape) out += char16_t(display[i]->shape);
    return out;
  }
  std::vector<int> Starts() const {
    std::vector<int> out;
    for (int i = 0; i < record_count; ++i) out.push_back(display[i]->start);
    return out;
  }
};

std::string Dump(const std::u16string& s) { return vtest::WDump(s); }

TEST(BidiPage, RecordsAndLeadingMarks) {
  Page p;
  EXPECT_EQ(p.Set(u"\u0301\u0302ab\u0300c"), 4);
  EXPECT_EQ(p.unit_count, 6);
  EXPECT_EQ(p.records[0].has_base, 0);
  EXPECT_EQ(p.records[0].mark_count, 2);
  EXPECT_EQ(p.records[0].cls, BIDI_L);
  EXPECT_EQ(p.records[1].start, 2);
  EXPECT_EQ(p.records[1].mark_count, 0);
  EXPECT_EQ(p.records[2].start, 3);
  EXPECT_EQ(p.records[2].mark_count, 1);
  EXPECT_EQ(p.records[3].start, 5);
  p.convert_shapes(true);
  EXPECT_EQ(p.records[0].shape, 0x20);

  Page r(false);
  EXPECT_EQ(r.Set(u"\u0301x"), 2);
  EXPECT_EQ(r.records[0].cls, BIDI_R);

  // -1 takes the line up to its terminator; the stride picks every other unit.
  Page q;
  EXPECT_EQ(q.set_line(reinterpret_cast<const wchar_t*>(u"abc"), -1, 2), 3);
  const char16_t strided[] = {'a', 'x', 'b', 'x', 0, 0};
  EXPECT_EQ(q.set_line(reinterpret_cast<const wchar_t*>(strided), -1, 4), 2);
  EXPECT_EQ(Dump(std::u16string(reinterpret_cast<const char16_t*>(q.text))), "ab");
  EXPECT_EQ(q.Set(u""), 0);
  EXPECT_EQ(q.convert_ordering(true), 0);
}

TEST(BidiPage, Shaping) {
  struct Case {
    std::u16string in;
    bool contextual, tatweel;
    std::u16string shapes;  // in logical order, 0 for an empty record
  } cases[] = {
      // BEH alone, then BEH BEH BEH: initial, medial, final.
      {u"\u0628", true, false, u"\uFE8F"},
      {u"\u0628\u0628\u0628", true, false, u"\uFE91\uFE92\uFE90"},
      // ALEF does not join to the left: the BEH after it starts again.
      {u"\u0628\u0627\u0628", true, false, u"\uFE91\uFE8E\uFE8F"},
      // LAM ALEF: the ligature in the Alef's record, the Lam's empty or a
      // tatweel; the letter after it starts a new word shape.
      {u"\u0644\u0627", true, false, std::u16string(u"\0\uFEFB", 2)},
      {u"\u0644\u0627", true, true, u"\u0640\uFEFB"},
      {u"\u0644\u0627\u0628", true, false, std::u16string(u"\0\uFEFB\uFE8F", 3)},
      {u"\u0644\u0627\u0628\u0628", true, false, std::u16string(u"\0\uFEFB\uFE91\uFE90", 4)},
      {u"\u0628\u0644\u0623", true, false, std::u16string(u"\uFE91\0\uFEF8", 3)},
      // Not contextual: every unit as it is.
      {u"\u0644\u0627\u0628", false, false, u"\u0644\u0627\u0628"},
      // HAMZA is non-joining: isolated form when contextual.
      {u"\u0621", true, false, u"\uFE80"},
      {u"\u0621", false, false, u"\u0621"},
      // A space breaks the run; a mark stays inside its record.
      {u"\u0628 \u0628", true, false, u"\uFE8F \uFE8F"},
      {u"\u0628\u064E\u0628", true, false, u"\uFE91\uFE90"},
      // Controls display nothing; BN below U+0100 shows itself, above not.
      {u"\u202Aa\u2066\u200B\u0001", true, false, std::u16string(u"\0a\0\0\u0001", 5)},
      // ZWJ joins and shows nothing; ZWNJ breaks the run.
      {u"\u0628\u200D", true, false, std::u16string(u"\uFE91\0", 2)},
      {u"\u0628\u200C\u0628", true, false, std::u16string(u"\uFE8F\0\uFE8F", 3)},
  };
  for (const Case& c : cases) {
    Page p;
    p.keep_tatweel = c.tatweel;
    p.Set(c.in);
    p.convert_shapes(c.contextual);
    std::u16string got;
    for (int i = 0; i < p.record_count; ++i) got += char16_t(p.records[i].shape);
    EXPECT_EQ(Dump(got), Dump(c.shapes)) << Dump(c.in);
  }
}

TEST(BidiPage, OneWayAndMixedWay) {
  Page p;
  p.Set(u"abc\u2029\u05D0\u05D1");
  p.convert_oneway_to_display_ordering(false);
  EXPECT_EQ(Dump(p.Shown()), Dump(u"cba\u2029\u05D1\u05D0"));
  p.convert_mixedway_to_display_ordering(false);
  EXPECT_EQ(Dump(p.Shown()), Dump(u"abc\u2029\u05D1\u05D0"));

  // Latin words in Hebrew: each run reads left to right again; spaces between
  // words extend the scan only.
  p.Set(u"\u05D0 ab cd \u05D1");
  p.convert_mixedway_to_display_ordering(false);
  EXPECT_EQ(Dump(p.Shown()), Dump(u"\u05D1 ab cd \u05D0"));
}

TEST(BidiPage, Ordering) {
  struct Case {
    bool ltr;
    std::u16string in, shown;
  } cases[] = {
      {false, u"\u05D0\u05D1 123", u"123 \u05D1\u05D0"},
      {false, u"(\u05D0)", u"(\u05D0)"},  // brackets resolved to R display mirrored
      {false, u"\u05D0(\u05D1", u"\u05D1)\u05D0"},
      {true, u"ab \u05D0\u05D1 cd", u"ab \u05D1\u05D0 cd"},
      {true, u"\u05D0 12 \u05D1", u"\u05D1 12 \u05D0"},
      {true, u"a\u202A\u2066b", u"ab"},
      {true, u"1%%", u"1%%"},
      {false, u"abc \u05D0", u"\u05D0 abc"},
      // Arabic-Indic digits after AL stay in their order.
      {false, u"\u0627 \u0661\u0662", u"\u0661\u0662 \uFE8D"},
      // European digits after AL become Arabic numbers.
      {true, u"\u0627 12", u"12 \uFE8D"},
  };
  for (const Case& c : cases) {
    Page p(c.ltr);
    p.Set(c.in);
    EXPECT_EQ(p.convert_ordering(true), p.record_count);
    EXPECT_EQ(Dump(p.Shown()), Dump(c.shown)) << Dump(c.in);
  }
}

TEST(BidiPage, Classes) {
  Page p;
  p.Set(u"1%%");
  p.convert_ordering(false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.records[i].cls, BIDI_L) << i;  // EN, then W7 with e = L
  Page r(false);
  r.Set(u"1%%");
  r.convert_ordering(false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.records[i].cls, BIDI_EN) << i;

  // W4 and W5 in one pass: the '%' is EN by the time the '+' is looked at.
  Page one(false);
  one.Set(u"1%+2");
  one.convert_ordering(false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(one.records[i].cls, BIDI_EN) << i;

  // W2 sees the Alef after the digit when the pass runs backwards.
  for (uint8_t reverse : {0, 1}) {
    Page w;
    w.reverse_w_pass = reverse;
    w.Set(u"\u0627 1");
    w.convert_ordering(false);
    EXPECT_EQ(w.records[2].cls, reverse ? BIDI_EN : BIDI_AN);
  }

  // Removed controls take the class of the record before them.
  Page q(false);
  q.Set(u"\u05D0\u202A\u2066a\u2069");
  q.convert_ordering(false);
  EXPECT_EQ(q.records[1].cls, BIDI_R);
  EXPECT_EQ(q.records[2].cls, BIDI_R);
  EXPECT_EQ(q.records[3].cls, BIDI_L);
  EXPECT_EQ(q.records[4].cls, BIDI_L);
  EXPECT_EQ(q.records[1].shape, 0);
  EXPECT_EQ(q.records[2].shape, 0);

  // A paragraph separator resolves to e, or to L with the separator flag.
  Page s(false);
  s.Set(u"\u05D0\u2029\u05D1");
  s.convert_ordering(false);
  EXPECT_EQ(s.records[1].cls, BIDI_R);
  EXPECT_EQ(Dump(s.Shown()), Dump(u"\u2029\u05D0\u05D1"));
  s.separator_flag = 1;
  s.convert_ordering(false);
  EXPECT_EQ(s.records[1].cls, BIDI_L);
  EXPECT_EQ(Dump(s.Shown()), Dump(u"\u05D0\u2029\u05D1"));
}

TEST(BidiPage, BracketStackLimit) {
  // 64 openings with a Hebrew letter inside, all closed: the first 63 are
  // tracked, the 64th stops the search, so no pair is resolved and every
  // bracket takes e by N1 as a neutral between L and R.
  std::u16string line = u"a";
  for (int i = 0; i < 64; ++i) line += u'(';
  line += u'\u05D0';
  for (int i = 0; i < 64; ++i) line += u')';
  Page p;
  p.Set(line);
  p.convert_ordering(false);
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(p.records[i].cls, BIDI_L) << i;

  // With 63 the pairs resolve: the innermost pair holds R only, so it takes
  // the strong class before it (L).
  std::u16string ok = u"\u05D0";
  for (int i = 0; i < 63; ++i) ok += u'(';
  ok += u"a";
  for (int i = 0; i < 63; ++i) ok += u')';
  Page r(false);
  r.Set(ok);
  r.convert_ordering(false);
  EXPECT_EQ(r.records[1].cls, BIDI_R);  // opposite inside, R before: R
  EXPECT_EQ(r.records[1 + 63 + 1].cls, BIDI_R);

  // Without the bracket rule, brackets are neutrals.
  Page n(false);
  n.no_brackets = 1;
  n.Set(u"a(b)");
  n.convert_ordering(false);
  EXPECT_EQ(n.records[1].cls, BIDI_L);
}

TEST(BidiPage, ReleasesAndReplacesArrays) {
  Page p;
  p.Set(u"abc");
  p.convert_ordering(true);
  p.convert_ordering(true);  // display replaced; the leak checker sees the old one
  p.convert_oneway_to_display_ordering(true);
  p.Set(u"\u05D0");
  EXPECT_EQ(p.record_count, 1);
  p.convert_mixedway_to_display_ordering(true);
  EXPECT_EQ(p.display[0], &p.records[0]);
}

// --- generated lines against ICU ------------------------------------------

// Lines of Arabic, Hebrew, Latin, digits, spaces and brackets. Lam is never
// followed by an Alef: ICU places a Lam-Alef ligature differently. No HAMZA:
// ICU leaves it unshaped where it takes its isolated form here. No separator
// right after '%': W4 and W5 run in one pass here, so "1%+2" joins up where
// ICU, running W5 after W4, leaves the '+' neutral.
std::u16string Generate(std::mt19937& rng, int length) {
  static const char16_t arabic[] = u"\u0628\u062A\u062C\u062F\u0631\u0633\u0639\u0641\u0642"
                                   u"\u0643\u0644\u0645\u0646\u0647\u0648\u064A\u0627\u0629\u0623";
  static const char16_t hebrew[] = u"\u05D0\u05D1\u05D2\u05D3\u05E9";
  static const char16_t latin[] = u"abcxyz";
  static const char16_t other[] = u" 0123456789()[]{}.,:%+-\u0660\u0661\u0662";
  std::u16string s;
  std::uniform_int_distribution<int> kind(0, 9);
  while (int(s.size()) < length) {
    const char16_t* set;
    size_t n;
    switch (kind(rng)) {
      case 0: case 1: case 2: set = arabic; n = sizeof arabic / 2 - 1; break;
      case 3: case 4: set = hebrew; n = sizeof hebrew / 2 - 1; break;
      case 5: case 6: set = latin; n = sizeof latin / 2 - 1; break;
      default: set = other; n = sizeof other / 2 - 1; break;
    }
    char16_t c = set[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    if (!s.empty() && s.back() == u'\u0644' && c == u'\u0627') c = u'\u0628';
    if (!s.empty() && s.back() == u'%' && std::u16string(u"+-.,:").find(c) != std::u16string::npos)
      c = u' ';
    s += c;
  }
  return s;
}

std::u16string Icu(const std::u16string& line, bool ltr) {
  UErrorCode err = U_ZERO_ERROR;
  std::vector<UChar> shaped(line.size() + 1);
  int32_t n = u_shapeArabic(reinterpret_cast<const UChar*>(line.data()), int32_t(line.size()),
                            shaped.data(), int32_t(shaped.size()),
                            U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, shaped.data(), n, ltr ? 0 : 1, nullptr, &err);
  std::vector<UChar> out(size_t(n) + 1);
  int32_t m = ubidi_writeReordered(bidi, out.data(), int32_t(out.size()),
                                   UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(err));
  return std::u16string(reinterpret_cast<const char16_t*>(out.data()), size_t(m));
}

TEST(BidiPage, AgainstIcu) {
  std::mt19937 rng(20261227);
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 10; ++round) {
    std::u16string line = Generate(rng, 1 + int(rng() % 100));
    bool ltr = rng() & 1;
    Page p(ltr);
    p.Set(line);
    p.convert_ordering(true);
    std::u16string ours = p.Shown(), icu = Icu(line, ltr);
    if (ours != icu) {
      ++failures;
      ADD_FAILURE() << (ltr ? "LTR " : "RTL ") << Dump(line) << "\n ours " << Dump(ours)
                    << "\n  ICU " << Dump(icu);
    }
  }
}

}  // namespace
