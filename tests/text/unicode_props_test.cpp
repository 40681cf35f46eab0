// Character properties: one-line cases, then every BMP unit against ICU.
#include "vostrel/unicode_props.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

wchar_t W(unsigned c) { return wchar_t(c); }
// Going through uint16_t drops any sign extension, so results compare as plain values from 0 to
// 0xFFFF.
unsigned U(wchar_t c) { return uint16_t(c); }

TEST(UnicodeProps, Cases) {
  // The second argument selects the mapping of 'I': 1 gives the dotless U+0131, 0 the ordinary
  // 'i'.
  EXPECT_EQ(U(tolower_uni(W('I'), 1)), 0x0131u);
  EXPECT_EQ(U(tolower_uni(W('I'), 0)), unsigned('i'));
  EXPECT_EQ(U(tolower_uni(W('Z'), 0)), unsigned('z'));
  EXPECT_EQ(U(tolower_uni(W('@'), 0)), unsigned('@'));
  EXPECT_EQ(U(tolower_uni(W(0xC0), 0)), 0xE0u);
  // U+00D7 is the multiplication sign in the middle of the Latin-1 capitals, so adding 0x20 to the
  // whole range would be wrong.
  EXPECT_EQ(U(tolower_uni(W(0xD7), 0)), 0xD7u);
  EXPECT_EQ(U(tolower_uni(W(0xDF), 0)), 0xDFu);
  EXPECT_EQ(U(tolower_uni(W(0x1F08), 0)), 0x1F00u);
  EXPECT_EQ(U(tolower_uni(W(0x1F00), 0)), 0x1F00u);
  EXPECT_EQ(U(tolower_uni(W(0x1E9E), 0)), 0xDFu);
  EXPECT_EQ(U(tolower_uni(W(0x13A0), 0)), 0xAB70u);  // a delta that wraps in 16 bits
  EXPECT_EQ(U(tolower_uni(W(0x1C90), 0)), 0x10D0u);  // Georgian Mtavruli, new in 11.0
  EXPECT_EQ(U(tolower_uni(W(0xA7B8), 0)), 0xA7B9u);
  EXPECT_EQ(U(tolower_uni(W(0xA7BA), 0)), 0xA7BAu);  // 12.0: not in these tables
  EXPECT_EQ(U(tolower_uni(W(0xFF21), 0)), 0xFF41u);
  EXPECT_EQ(U(tolower_uni(W(0xFFFF), 0)), 0xFFFFu);
}

TEST(UnicodeProps, ClassesDigitsSpaces) {
  EXPECT_TRUE(isupper_uni(W('A')));
  EXPECT_TRUE(islower_uni(W('a')));
  // U+01C5 is a titlecase letter, which counts as neither upper nor lower.
  EXPECT_FALSE(isupper_uni(W(0x01C5)));
  EXPECT_FALSE(islower_uni(W(0x01C5)));
  EXPECT_TRUE(isdigit_uni(W(0x4E00)));
  EXPECT_EQ(tovalue_uni(W(0x4E00)), 1);
  // Zero has three ideographic forms here, U+96F6, U+3007 and U+F9B2, and all must give 0.
  EXPECT_EQ(tovalue_uni(W(0x96F6)), 0);
  EXPECT_EQ(tovalue_uni(W(0x3007)), 0);
  EXPECT_EQ(tovalue_uni(W(0xF9B2)), 0);
  EXPECT_EQ(tovalue_uni(W(0x096B)), 5);
  EXPECT_EQ(tovalue_uni(W(0xFF15)), 5);
  EXPECT_EQ(tovalue_uni(W('7')), 7);
  EXPECT_EQ(tovalue_uni(W(0x1946 + 9)), 9);
  EXPECT_TRUE(isclass_uni(W('5'), UNI_CLASS_DIGIT));
  // Class and space are separate questions: U+3000 has no class and is still a space.
  EXPECT_TRUE(isclass_uni(W(0x3000), UNI_CLASS_NONE));
  EXPECT_TRUE(isspace_uni(W(0x3000)));
  EXPECT_TRUE(isspace_uni(W(' ')));
  EXPECT_TRUE(isspace_uni(W(0xA0)));
  EXPECT_TRUE(isspace_uni(W(0x202F)));
  // Spaces follow the category Zs, so control characters such as tab and the zero-width U+200B are
  // excluded.
  EXPECT_FALSE(isspace_uni(W('\t')));
  EXPECT_FALSE(isspace_uni(W('\n')));
  EXPECT_FALSE(isspace_uni(W(0x200B)));

  // The ideographic numerals are the only digits outside Nd.
  int numerals = 0;
  for (unsigned c = 0; c <= 0xFFFF; ++c)
    if (isdigit_uni(W(c)) && u_charType(UChar32(c)) != U_DECIMAL_DIGIT_NUMBER) ++numerals;
  EXPECT_EQ(numerals, 12);
}

TEST(UnicodeProps, BidiMirrorsBrackets) {
  EXPECT_EQ(bidiclass_uni(W(0)), BIDI_BN);
  EXPECT_EQ(bidiclass_uni(W(' ')), BIDI_WS);
  EXPECT_EQ(bidiclass_uni(W('~')), BIDI_ON);
  EXPECT_EQ(bidiclass_uni(W(0x05D0)), BIDI_R);
  EXPECT_EQ(bidiclass_uni(W(0x05EF)), BIDI_R);  // new in 11.0
  EXPECT_EQ(bidiclass_uni(W(0x066D)), BIDI_AL);
  EXPECT_EQ(bidiclass_uni(W(0x0660)), BIDI_AN);
  EXPECT_EQ(bidiclass_uni(W(0x0301)), BIDI_NSM);
  // Embeddings and the U+202C that ends them share one class, as do the isolates and their end,
  // U+2069, below.
  EXPECT_EQ(bidiclass_uni(W(0x202A)), BIDI_EMBEDDING);
  EXPECT_EQ(bidiclass_uni(W(0x202C)), BIDI_EMBEDDING);
  EXPECT_EQ(bidiclass_uni(W(0x2066)), BIDI_ISOLATE);
  EXPECT_EQ(bidiclass_uni(W(0x2069)), BIDI_ISOLATE);
  EXPECT_EQ(bidiclass_uni(W(0x2029)), BIDI_B);

  // The result is the signed distance to the mirror image: '(' is 0x28 and ')' is 0x29, hence 1
  // and, going back, -1.
  EXPECT_EQ(ismirror_uni(W('(')), 1);
  EXPECT_EQ(ismirror_uni(W(')')), -1);
  EXPECT_EQ(ismirror_uni(W(0xAB)), 16);
  EXPECT_EQ(ismirror_uni(W(0x3008)), 0);  // outside the mirror pages
  EXPECT_EQ(ismirror_uni(W('a')), 0);
  // The distance is 0x9DF, or 2527, too large for a table entry of one signed byte.
  EXPECT_EQ(ismirror_uni(W(0x221F)), 0x2BFE - 0x221F);
  EXPECT_EQ(isbracket_uni(W('[')), 2);
  EXPECT_EQ(isbracket_uni(W(']')), -2);
  // A closing bracket must have the top bit of a 32-bit int set, so the negative distance has to
  // arrive sign-extended.
  EXPECT_NE(unsigned(isbracket_uni(W(']'))) & 0x80000000u, 0u);
  EXPECT_EQ(isbracket_uni(W(0xAB)), 0);  // mirrored, not a bracket
  EXPECT_EQ(isbracket_uni(W(0x3008)), 0);
  EXPECT_EQ(isbracket_uni(W(0xFF08)), 1);
}

TEST(UnicodeProps, CharacterLength) {
  struct Case {
    std::u16string text;
    // Start index and expected length, both in UTF-16 units. A start at the end of the text gives
    // 0, a surrogate pair counts as 2, and the unassigned U+0378 does not join the base before it.
    int i, want;
  } cases[] = {
      {u"e\u0301\u0301x", 0, 3}, {u"e\u0301\u0301", 0, 3}, {u"ex", 0, 1},
      {u"e", 0, 1},              {u"e", 1, 0},             {u"", 0, 0},
      {u"\U00020547a", 0, 2},    {u"\xD840\u0301", 0, 2},  {u"a\u0300b", 0, 2},
      {u"\u05D0\u05B0\u05B1", 0, 3}, {u"x\u0378", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(onechar_length_uni(reinterpret_cast<const wchar_t*>(c.text.data()), 2,
                                 int(c.text.size()), c.i),
              c.want)
        << "case of " << c.text.size() << " units at " << c.i;
  // Units 4 bytes apart, as in an array of records.
  uint16_t strided[] = {'e', 0xFFFF, 0x301, 0xFFFF, 0x301, 0xFFFF, 'x', 0xFFFF};
  // The second argument is the step in bytes and the third the number of units. The answer 3
  // covers e and two marks; a step of 2 would run into the 0xFFFF fillers.
  EXPECT_EQ(onechar_length_uni(reinterpret_cast<const wchar_t*>(strided), 4, 4, 0), 3);
}

TEST(UnicodeProps, Hkscs) {
  // Filled with 7 so that the checks below prove that a false result still writes both elements:
  // 0, then the input unit.
  wchar_t pair[2] = {W(7), W(7)};
  EXPECT_FALSE(hkscs_PUAconvert_uni(W(0xE001), pair));  // a Unicode 1.1 character's cell
  EXPECT_EQ(U(pair[0]), 0u);
  EXPECT_EQ(U(pair[1]), 0xE001u);
  EXPECT_FALSE(hkscs_PUAconvert_uni(W('A'), pair));
  EXPECT_EQ(U(pair[1]), unsigned('A'));
  EXPECT_FALSE(hkscs_PUAconvert_uni(W(0xF83C), nullptr));
  ASSERT_TRUE(hkscs_PUAconvert_uni(W(0xE000), pair));  // FA40: U+20547
  // 0x20547 - 0x10000 is 0x10547; its upper bits 0x41 give 0xD841 and its low ten bits 0x147 give
  // 0xDD47.
  EXPECT_EQ(U(pair[0]), 0xD841u);
  EXPECT_EQ(U(pair[1]), 0xDD47u);
  EXPECT_TRUE(hkscs_PUAconvert_uni(W(0xE000), nullptr));
  // These units become a base letter and a combining mark, so a nonzero first element is not
  // necessarily a high surrogate.
  struct Seq {
    unsigned pua, a, b;
  } seqs[] = {{0xF325, 0xCA, 0x304}, {0xF327, 0xCA, 0x30C}, {0xF344, 0xEA, 0x304},
              {0xF346, 0xEA, 0x30C}};
  for (const Seq& s : seqs) {
    ASSERT_TRUE(hkscs_PUAconvert_uni(W(s.pua), pair));
    EXPECT_EQ(U(pair[0]), s.a);
    EXPECT_EQ(U(pair[1]), s.b);
  }
  ASSERT_TRUE(hkscs_PUAconvert_uni(W(0xF83B), pair));  // C8F1: U+2EE3
  EXPECT_EQ(U(pair[0]), 0u);
  EXPECT_EQ(U(pair[1]), 0x2EE3u);

  wchar_t out = 0;
  EXPECT_FALSE(hkscs_HKpreferred_uni(W(0x4E00), &out));
  // A false result leaves the input character in the output.
  EXPECT_EQ(U(out), 0x4E00u);
  EXPECT_FALSE(hkscs_HKpreferred_uni(W(0x514C), nullptr));
}

// Big5 cell of each private-use unit from U+E000, in the layout of the
// user-defined areas.
std::vector<unsigned> PuaCells() {
  // The index is the unit minus 0xE000, so cells must be added in exactly the order in which the
  // units are numbered.
  std::vector<unsigned> cells;
  // The row order matters, not the lead byte order. The five leads FA to FE hold 5 * 157 = 785
  // cells, so 8E40 belongs to 0xE000 + 785 = U+E311.
  struct Area {
    unsigned lead_first, lead_last, trail_first;
  } areas[] = {{0xFA, 0xFE, 0x40}, {0x8E, 0xA0, 0x40}, {0x81, 0x8D, 0x40}, {0xC6, 0xC8, 0x40}};
  // A full lead has 63 trails from 0x40 to 0x7E and 94 from 0xA1 to 0xFE. Lead C6 contributes just
  // the upper 94.
  for (const Area& a : areas)
    for (unsigned lead = a.lead_first; lead <= a.lead_last; ++lead)
      for (unsigned t = 0x40; t <= 0xFE; ++t)
        if ((t <= 0x7E || t >= 0xA1) && !(lead == 0xC6 && t < 0xA1)) cells.push_back(lead << 8 | t);
  return cells;
}

// Every mapped unit gives what glibc's BIG5-HKSCS decoder gives for its cell;
// every unmapped one has a cell that decodes to nothing or to a character that
// was already in Unicode 1.1.
TEST(UnicodeProps, HkscsAgainstIconv) {
  iconv_t cd = iconv_open("UTF-16LE", "BIG5-HKSCS");
  if (cd == iconv_t(-1)) GTEST_SKIP() << "no BIG5-HKSCS converter";
  std::vector<unsigned> cells = PuaCells();
  int plane2 = 0, bmp = 0, sequences = 0;
  std::set<unsigned> bmp_chars;
  for (unsigned u = 0xE000; u <= 0xF83B; ++u) {
    unsigned cell = cells[u - 0xE000];
    char in[2] = {char(cell >> 8), char(cell & 0xFF)};
    uint16_t outbuf[4] = {0, 0, 0, 0};
    char* ip = in;
    char* op = reinterpret_cast<char*>(outbuf);
    size_t il = 2, ol = sizeof outbuf;
    // Resets the converter, so that nothing held or failed for the previous cell affects this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    // The converter may keep a base back in case a mark follows; a call without input makes it
    // write that base before the units are counted.
    if (rc != size_t(-1)) iconv(cd, nullptr, nullptr, &op, &ol);  // a held base + mark
    // Counts units from the room used: a surrogate pair leaves 4 of the 8 bytes, so (8 - 4) / 2 is
    // 2.
    int got = int((sizeof outbuf - ol) / 2);
    wchar_t pair[2];
    bool mapped = hkscs_PUAconvert_uni(W(u), pair);
    if (!mapped) {
      if (got == 1) {
        UVersionInfo age;
        u_charAge(UChar32(outbuf[0]), age);
        EXPECT_TRUE(age[0] == 1 && age[1] <= 1) << std::hex << u << " decodes to " << outbuf[0];
      }
      continue;
    }
    ASSERT_GE(got, 1) << std::hex << u;
    if (pair[0] == 0) {
      ++bmp;
      bmp_chars.insert(U(pair[1]));
      EXPECT_EQ(got, 1) << std::hex << u;
      EXPECT_EQ(outbuf[0], U(pair[1])) << std::hex << u;
    } else {
      if (U(pair[0]) >= 0xD800 && U(pair[0]) <= 0xDBFF)
        ++plane2;
      else
        ++sequences;
      EXPECT_EQ(got, 2) << std::hex << u;
      EXPECT_EQ(outbuf[0], U(pair[0])) << std::hex << u;
      EXPECT_EQ(outbuf[1], U(pair[1])) << std::hex << u;
    }
  }
  iconv_close(cd);
  // The totals catch mappings that vanish: an unmapped unit whose cell decodes to two units passes
  // the loop without a failure.
  EXPECT_EQ(plane2, 1713);
  EXPECT_EQ(bmp, 640);
  // As many distinct characters as mapped units means that no two units share a BMP character.
  EXPECT_EQ(int(bmp_chars.size()), 640);
  EXPECT_EQ(sequences, 4);
}

// --- every BMP unit against ICU ------------------------------------------

// Noncharacters have an age but no properties of their own: not compared.
bool AssignedBy11(unsigned c) {
  // Must come before the age test, because noncharacters are unassigned yet have an age.
  if (u_charType(UChar32(c)) == U_UNASSIGNED) return false;
  UVersionInfo age;
  u_charAge(UChar32(c), age);
  // Age 0 means none was recorded. U+1C90 from 11.0 passes, while U+A7BA from 12.0 does not.
  return age[0] != 0 && (age[0] < 11 || (age[0] == 11 && age[1] == 0));
}

int IcuBidi(unsigned c) {
  switch (u_charDirection(UChar32(c))) {
    case U_LEFT_TO_RIGHT: return BIDI_L;
    case U_RIGHT_TO_LEFT: return BIDI_R;
    case U_RIGHT_TO_LEFT_ARABIC: return BIDI_AL;
    case U_EUROPEAN_NUMBER: return BIDI_EN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return BIDI_ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return BIDI_ET;
    case U_ARABIC_NUMBER: return BIDI_AN;
    case U_COMMON_NUMBER_SEPARATOR: return BIDI_CS;
    case U_DIR_NON_SPACING_MARK: return BIDI_NSM;
    case U_BOUNDARY_NEUTRAL: return BIDI_BN;
    case U_BLOCK_SEPARATOR: return BIDI_B;
    case U_SEGMENT_SEPARATOR: return BIDI_S;
    case U_WHITE_SPACE_NEUTRAL: return BIDI_WS;
    case U_OTHER_NEUTRAL: return BIDI_ON;
    case U_LEFT_TO_RIGHT_EMBEDDING: case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT: return BIDI_EMBEDDING;
    // What remains are the three isolate initiators and the pop that closes them.
    default: return BIDI_ISOLATE;
  }
}

int IcuClass(unsigned c) {
  switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER: return UNI_CLASS_UPPER;
    case U_LOWERCASE_LETTER: return UNI_CLASS_LOWER;
    case U_DECIMAL_DIGIT_NUMBER: return UNI_CLASS_DIGIT;
    default: return UNI_CLASS_NONE;
  }
}

int OurClass(unsigned c) {
  // Tries the class values 0 to 3 and returns the first accepted, or -1 if the unit belongs to
  // none.
  for (unsigned char k = 0; k < 4; ++k)
    if (isclass_uni(W(c), k)) return k;
  return -1;
}

bool InMirrorPages(unsigned c) { return c <= 0x2FFF || c >= 0xFE00; }

// Code points of age 11.0 or older whose property changed in a later version
// (ICU 72 has Unicode 15.0): the only differences allowed.
struct Changed {
  // Must equal one of the names passed to check below, such as "lower" or "bidi", since the lookup
  // compares the text.
  const char* property;
  unsigned c;
};
const Changed kChangedAfter11[] = {
#include "unicode_props_changed.inc"
};

bool IsChanged(const char* property, unsigned c) {
  for (const Changed& x : kChangedAfter11)
    if (x.c == c && std::strcmp(x.property, property) == 0) return true;
  return false;
}

TEST(UnicodeProps, EveryUnitAgainstIcu) {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  // An older ICU would not know the characters of 11.0 and could not serve as the reference.
  ASSERT_GE(v[0], 11);
  std::vector<std::string> unexpected;
  std::set<std::string> seen_changes;
  auto check = [&](const char* property, unsigned c, long ours, long icu) {
    bool changed = IsChanged(property, c);
    // Fails in both directions: on a difference that is not listed, and on a listed one where the
    // two sides agree. Stale entries therefore show up too.
    if ((ours != icu) != changed) {
      char line[128];
      // Printed in the form of a table row, ready to be compared with the entries of the list.
      std::snprintf(line, sizeof line, "    {\"%s\", 0x%04X},  // ours %ld, ICU %ld", property, c,
                    ours, icu);
      unexpected.push_back(line);
    }
  };
  int compared = 0;
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    if (!AssignedBy11(c)) continue;
    ++compared;
    // ICU files ideographic numerals under letters, so the expected class is switched to digit for
    // them.
    bool numeral = isdigit_uni(W(c)) && u_charType(UChar32(c)) != U_DECIMAL_DIGIT_NUMBER;
    check("class", c, OurClass(c), numeral ? UNI_CLASS_DIGIT : IcuClass(c));
    check("lower", c, U(tolower_uni(W(c), 0)), long(u_tolower(UChar32(c))));
    if (isdigit_uni(W(c)))
      check("value", c, tovalue_uni(W(c)), long(u_getNumericValue(UChar32(c))));
    check("space", c, isspace_uni(W(c)), u_charType(UChar32(c)) == U_SPACE_SEPARATOR);
    check("bidi", c, bidiclass_uni(W(c)), IcuBidi(c));
    if (InMirrorPages(c)) {
      // ICU returns the character itself when it has no mirror, which makes the expected distance
      // 0.
      check("mirror", c, ismirror_uni(W(c)), long(u_charMirror(UChar32(c))) - long(c));
      long icu_bracket = 0;
      int type = u_getIntPropertyValue(UChar32(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
      if (type != U_BPT_NONE) icu_bracket = long(u_getBidiPairedBracket(UChar32(c))) - long(c);
      check("bracket", c, isbracket_uni(W(c)), icu_bracket);
    } else {
      // Outside those pages both functions must give 0 even where ICU knows a partner, as for
      // U+3008.
      EXPECT_EQ(ismirror_uni(W(c)), 0);
      EXPECT_EQ(isbracket_uni(W(c)), 0);
    }
  }
  // Guards against a filter that skips nearly everything and lets the test pass without comparing.
  EXPECT_GT(compared, 55000);
  // Joins all mismatches into one failure message instead of reporting each unit separately.
  std::string all;
  for (const std::string& s : unexpected) all += s + "\n";
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected results:\n" << all;
}

}  // namespace
