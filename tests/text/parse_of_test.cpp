// Tests of the text parser: numbers against the C library, words, escapes, skips and failure lines.
#include <errno.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parse_log.h"
#include "support/wtext.h"
#include "vostrel/parse_of.h"

namespace {

// Parsers are built over literal or generated text, their readers are called, and the results are
// compared with the C library or with written-out expectations. A check can cover the value, the
// unread elements through rest(), the failure flag and the lines caught by a ParseLog. Reading the
// flag clears it and words(), texts() or take() empty the log, so each failure has to be checked
// before the next one is provoked. The byte and the 16-bit parser share cases through wide() and
// text_of().
typedef parse_of<char> P;
typedef parse_of<wchar_t> W;

// 16-bit copy of byte text, one unit per byte.
std::vector<wchar_t> wide(const std::string& s) {
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
  // extended to 0xFFE9.
  std::vector<wchar_t> w;
  for (unsigned char c : s) w.push_back(wchar_t(c));
  // The terminator counts in the vector's size, so a caller that wants only the text has to stop
  // one element earlier.
  w.push_back(0);
  return w;
}

// The stored size sets the length, so a NUL inside the text takes part in the comparison.
std::string text_of(const buff_of<char>& b) { return std::string(b.str(), b.size()); }
std::string text_of(const buff_of<wchar_t>& b) { return vtest::WDump(b.str(), b.size()); }

// Elements left after the position, as UTF-8.
template <class T>
std::string rest(parse_of<T> p) {
  // The parser arrives by value, so reading it to the end leaves the caller's position alone.
  // White skipping is switched off in the copy because otherwise a rest such as " 5" would compare
  // as "5".
  p.set_skip_white(false);
  std::string out;
  while (p.isnotend()) out += char(p.getChar());
  return out;
}

// --- numbers against the C library -------------------------------------------

// Random decimal texts: optional white, an optional sign, 0 to 25 digits and
// some tail. Every value and stop position strtoll and strtoull agree on is
// compared, clamping and the failure flag included.
TEST(ParseNumbers, DecimalIntegersMatchStrtoll) {
  // The fixed seed makes each run produce the same texts, so a failing one can be found again.
  std::mt19937_64 rng(7);
  const char* tails[] = {"", "x", " 5", "-", ".5", "9"};
  // The log installs itself as the module-3 logger for this scope and puts the previous one back
  // when it is destroyed.
  vtest::ParseLog log;
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 3, ' ');
    if (rng() % 4 == 0) s += "\t";
    int sign = int(rng() % 3);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';
    // Up to 25 digits go well beyond the 19 or 20 of a 64-bit value, so the clamping paths are
    // reached as well as the ordinary ones.
    int digits = int(rng() % 26);
    if (rng() % 8 == 0) s += std::string(size_t(rng() % 3), '0');
    for (int d = 0; d < digits; ++d) s += char('0' + rng() % 10);
    s += tails[rng() % 6];
    size_t first = s.find_first_not_of(" \t");
    if (first != std::string::npos && (s[first] == '+' || s[first] == '-')) ++first;
    // The digit is looked for in the finished text because the tail can supply it: a '-' with no
    // digits and the tail "9" is the number -9, while '-' with " 5" is none.
    const bool has_digit = first < s.size() && isdigit((unsigned char)s[first]);

    // strtoll sets errno on overflow but never clears it, so an old ERANGE would be taken for this
    // text's result.
    errno = 0;
    char* end;
    long long expected = strtoll(s.c_str(), &end, 10);
    bool range = errno == ERANGE;
    P p(s.c_str(), true);
    int64_t got = p.getInt64();
    ASSERT_EQ(got, has_digit ? expected : 0) << s;
    // A clamped value counts as a failure too, although getInt64 returns the limit and has passed
    // all the digits.
    ASSERT_EQ(p.failed(), !has_digit || range) << s;
    // Without a conversion strtoll's end is the start of the whole text, leading white included,
    // so the stop position is compared only when there is a number.
    if (has_digit) ASSERT_EQ(rest(p), std::string(end)) << s;

    std::vector<wchar_t> w = wide(s);
    W q(w.data(), true);
    ASSERT_EQ(q.getInt64(), got) << s;

    // 32 bits: from_chars where it has a value, the limits outside.
    P p32(s.c_str(), true);
    int got32 = p32.getInt();
    if (has_digit) {
      // from_chars takes neither leading white nor a '+', only a '-', so both are stepped over
      // here to give it the number the parser sees.
      const char* digits_at = s.c_str() + s.find_first_not_of(" \t");
      if (*digits_at == '+') ++digits_at;
      int expected32 = 0;
      std::from_chars_result r = std::from_chars(digits_at, s.c_str() + s.size(), expected32);
      if (r.ec == std::errc()) {
        ASSERT_EQ(got32, expected32) << s;
        ASSERT_FALSE(p32.failed()) << s;
      } else {
        // A digit is known to be there, so the only error left is a value out of range, and the
        // sign tells which limit to expect. "3000000000" gives INT32_MAX.
        ASSERT_EQ(got32, *digits_at == '-' ? INT32_MIN : INT32_MAX) << s;
        ASSERT_TRUE(p32.failed()) << s;
      }
    }

    // strtoull accepts a '-' and negates the value modulo 2^64, so only texts without a sign are
    // compared.
    if (sign == 0) {
      errno = 0;
      unsigned long long uexpected = strtoull(s.c_str(), &end, 10);
      range = errno == ERANGE;
      P u(s.c_str(), true);
      ASSERT_EQ(u.getUInt64(), has_digit ? uexpected : 0) << s;
      ASSERT_EQ(u.failed(), !has_digit || range) << s;
      if (has_digit) ASSERT_EQ(rest(u), std::string(end)) << s;
    }
  }
  log.take();
}

// Radix texts against strtoul where its grammar and ours agree: no sign, no
// white, no count, and values that fit 32 bits.
TEST(ParseNumbers, RadixIntegersMatchStrtoul) {
  std::mt19937 rng(11);
  // Letters of both cases are mixed in whatever the radix, so many texts contain a character that
  // is no digit there and test where the reading stops.
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFXYZ";
  vtest::ParseLog log;
  for (int i = 0; i < 20000; ++i) {
    int radix = 2 + int(rng() % 35);
    std::string s;
    // Six digits keep the value within 32 bits even in radix 36: 36^6 - 1 is 2176782335, below
    // 2^32.
    int n = 1 + int(rng() % 6);
    for (int d = 0; d < n; ++d) s += digits[rng() % (sizeof digits - 1)];
    s += rng() % 2 ? "!" : "";
    char* end;
    unsigned long expected = strtoul(s.c_str(), &end, radix);
    // A text whose first character is no digit in this radix, such as "z" in radix 10, converts to
    // nothing; that failure is covered by the one-line cases.
    if (end == s.c_str() || expected > 0xFFFFFFFFul) continue;
    // strtoul takes a "0x" prefix in radix 16; we read the 'x' as no digit.
    if (radix == 16 && s.size() > 1 && s[0] == '0' && (s[1] | 0x20) == 'x') continue;
    P p(s.c_str());
    // A count of 0 sets no limit on the digits.
    ASSERT_EQ(p.advanced_getuint(0, unsigned(radix)), expected) << s << " radix " << radix;
    ASSERT_EQ(rest(p), std::string(end)) << s << " radix " << radix;
    ASSERT_FALSE(p.failed());
  }
  // Automatic radix: strtoul's base 0 reads "0x" as we do, but also octal.
  for (const char* s : {"0x1F", "0X1f", "1234", "0", "0x", "19z"}) {
    char* end;
    unsigned long expected = strtoul(s, &end, 0);
    P p(s);
    unsigned got = p.advanced_getuint(0, 0);
    if (strcmp(s, "0x") == 0) {
      // No digit after the prefix: the prefix alone reads as 0 for strtoul.
      EXPECT_EQ(got, 0u);
      continue;
    }
    EXPECT_EQ(got, expected) << s;
    EXPECT_EQ(rest(p), std::string(end)) << s;
  }
  log.take();
}

// Doubles over decimal, exponent, hexadecimal and special forms, each read
// whole and cut by the end mark at every length: value (bit for bit) and the
// elements read agree with strtod on a terminated copy of the visible part.
TEST(ParseNumbers, DoublesMatchStrtodAtEveryCut) {
  // The cuts turn these into incomplete forms. "1e+" must read as 1 and leave "e+", "nan(123)" cut
  // after five characters is nan with "(1" left, and "-Infinity" cut after five is -inf with "i"
  // left.
  std::vector<std::string> texts = {
      "0",        "-0",         "+1.5",     "1e10",        "1E-5x",   ".5",      "5.",         "-.e1",
      "1e",       "1e+",        "0x1p3",    "0x1.8P-1",    "0x",      "inf",     "-Infinity",  "nan",
      "nan(123)", "NAN(abc_1)", "1e400",    "-1e400",      "1e-400",  "4.9e-324", "2.2250738585072011e-308",
      "123456789012345678901234567890", "0.1000000000000000055511151231257827", "1.7976931348623157e308",
      "1,5",      "+-1",        "--1",      "e5",          ".",       "12abc",   "9007199254740993",
  };
  std::mt19937_64 rng(3);
  for (int i = 0; i < 3000; ++i) {
    char buf[64];
    double v;
    // Random bits spread the values over the whole range of exponents, which a uniform choice of
    // values would not do. Infinities and NaNs are dropped because the list above already has
    // their texts.
    uint64_t bits = rng();
    memcpy(&v, &bits, sizeof v);
    if (!isfinite(v)) continue;
    // Seventeen significant digits identify a double exactly, six decimals make the reader round,
    // and %a produces hexadecimal forms.
    snprintf(buf, sizeof buf, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.6e" : "%a", v);
    texts.push_back(buf);
  }
  vtest::ParseLog log;
  for (const std::string& s : texts) {
    for (size_t cut = 0; cut <= s.size(); ++cut) {
      std::string visible = s.substr(0, cut);
      char* end;
      double expected = strtod(visible.c_str(), &end);
      size_t used = size_t(end - visible.c_str());
      // The parser gets the full text with an end mark at the cut, so the elements behind the mark
      // are real and tempting: "1e10" cut at 3 must not see the final 0.
      P p(s.c_str(), int(cut));
      double got = p.getDouble();
      bool failed = p.failed();
      // Only a text without a number fails. Overflow to infinity, as in "1e400", leaves the flag
      // clear, unlike the integer readers, which report it.
      ASSERT_EQ(failed, used == 0) << s << " cut " << cut;
      if (isnan(expected)) {
        ASSERT_TRUE(isnan(got)) << s << " cut " << cut;
      } else {
        // Comparing the bytes tells -0 from 0, which == would treat as equal. NaNs are handled
        // apart because their sign and payload are not compared.
        ASSERT_EQ(memcmp(&got, &expected, sizeof got), 0) << s << " cut " << cut << ": " << got << " vs " << expected;
      }
      ASSERT_EQ(rest(p), visible.substr(used)) << s << " cut " << cut;
    }
  }
  log.take();
}

// Rounding follows the thread's rounding mode as strtod does.
TEST(ParseNumbers, DoublesFollowTheRoundingMode) {
  // 0.1 has no exact binary form, so rounding up and rounding down give different doubles.
  const char* s = "0.1";
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    fesetround(mode);
    double expected = strtod(s, nullptr);
    double got = P(s).getDouble();
    // The mode goes back to nearest before the check, so that neither a failed expectation nor a
    // later test runs under another rounding.
    fesetround(FE_TONEAREST);
    EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0) << mode;
  }
}

// Sets LC_NUMERIC to a locale with a decimal comma: an installed one, else
// one compiled from the system's locale sources into a private folder.
bool use_decimal_comma() {
  // On success LC_NUMERIC stays changed for the whole process, and a failed attempt can leave it
  // changed too, so the caller sets "C" again in both cases.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (setlocale(LC_NUMERIC, name) && localeconv()->decimal_point[0] == ',') return true;
  }
  // mkdtemp writes the final name into this array, which therefore has to be writable.
  char dir[] = "/tmp/vostrel-locale-XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string command =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 > /dev/null 2>&1";
  bool ok = system(command.c_str()) == 0;
  if (ok) {
    // glibc looks for compiled locales in LOCPATH. It is set just for this one setlocale call, so
    // that later lookups do not go to a folder that is about to be removed.
    setenv("LOCPATH", dir, 1);
    ok = setlocale(LC_NUMERIC, "de_DE.UTF-8") && localeconv()->decimal_point[0] == ',';
    unsetenv("LOCPATH");
  }
  const std::string cleanup = std::string("rm -rf ") + dir;
  if (system(cleanup.c_str()) != 0) ok = false;
  return ok;
}

// A decimal comma is read where the C library reads one, a point not.
TEST(ParseNumbers, DoublesUnderADecimalComma) {
  if (!use_decimal_comma()) {
    setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  vtest::ParseLog log;
  // Under the comma "2.5" stops at the point and gives 2 with ".5" left, while "-0,25e2x" gives
  // -25 with "x" left.
  for (const char* s : {"1,5", "2.5", "-0,25e2x", "1,", ",5", "7"}) {
    char* end;
    const double expected = strtod(s, &end);
    P p(s);
    const double got = p.getDouble();
    // The loop uses EXPECT and not ASSERT: an early return would skip the reset of the locale
    // below and leave the comma to the tests that follow.
    EXPECT_EQ(got, expected) << s;
    EXPECT_EQ(rest(p), std::string(end)) << s;
    std::vector<wchar_t> w = wide(s);
    W q(w.data());
    EXPECT_EQ(q.getDouble(), expected) << s;
    EXPECT_EQ(rest(q), std::string(end)) << s;
  }
  setlocale(LC_NUMERIC, "C");
  log.take();
}

// White at the position is no number unless the parser skips white.
TEST(ParseNumbers, DoubleWhiteAndFailures) {
  vtest::ParseLog log;
  P p(" 2.5");
  EXPECT_EQ(p.getDouble(), 0.0);
  EXPECT_TRUE(p.failed());
  EXPECT_EQ(log.words(), std::vector<std::string>{"no double"});
  P q(" 2.5", true);
  EXPECT_EQ(q.getDouble(), 2.5);
  EXPECT_FALSE(q.failed());
  // A 16-bit element outside ASCII ends the number.
  std::vector<wchar_t> w = {'1', '.', '5', 0x0661, 0};
  W r(w.data());
  EXPECT_EQ(r.getDouble(), 1.5);
  EXPECT_EQ(r.lookahead(0), wchar_t(0x0661));
  // A number longer than the inline copy.
  std::string long_number(300, '1');
  long_number += "e-290";
  EXPECT_EQ(P(long_number.c_str()).getDouble(), strtod(long_number.c_str(), nullptr));
}

// One-line cases of the decimal and radix readers.
TEST(ParseNumbers, Cases) {
  vtest::ParseLog log;
  // The words are the failure lines expected in order; an empty list also means that the flag
  // stays clear.
  struct Case {
    const char* text;
    bool skip_white;
    int which;  // 0 getInt, 1 getUInt64, 2 getInt64, 3 getUInt
    int64_t value;
    const char* rest;
    std::vector<std::string> words;
  };
  // The limits themselves are no failure, one step beyond them is. A number too big even for 64
  // unsigned bits read by getInt64 reports twice, first "uint64 overflow" and then "int64
  // overflow". A lone "+" is left unread.
  const Case cases[] = {
      {"  -12x", true, 0, -12, "x", {}},
      {"  -12x", false, 0, 0, "  -12x", {"no int64"}},
      {"3000000000", false, 0, INT32_MAX, "", {"int overflow"}},
      {"-3000000000", false, 0, INT32_MIN, "", {"int underflow"}},
      {"-2147483648", false, 0, INT32_MIN, "", {}},
      {"18446744073709551616", false, 1, int64_t(UINT64_MAX), "", {"uint64 overflow"}},
      {"30000000000000000000", false, 1, int64_t(UINT64_MAX), "", {"uint64 overflow"}},
      {"18446744073709551615", false, 1, int64_t(UINT64_MAX), "", {}},
      {"99999999999999999999999", false, 2, INT64_MAX, "", {"uint64 overflow", "int64 overflow"}},
      {"-9223372036854775808", false, 2, INT64_MIN, "", {}},
      {"-9223372036854775809", false, 2, INT64_MIN, "", {"int64 underflow"}},
      {"+", false, 2, 0, "+", {"no int64"}},
      {"", false, 1, 0, "", {"no uint64"}},
      {"4294967296", false, 3, 0xFFFFFFFF, "", {"uint overflow"}},
      {"4294967295 ", false, 3, 0xFFFFFFFF, " ", {}},
  };
  for (const Case& c : cases) {
    P p(c.text, c.skip_white);
    // The common type of the branches is int64_t, so getUInt's 0xFFFFFFFF stays 4294967295, while
    // UINT64_MAX becomes -1 on both sides of the comparison.
    int64_t got = c.which == 0 ? p.getInt() : c.which == 1 ? int64_t(p.getUInt64()) : c.which == 2 ? p.getInt64() : p.getUInt();
    EXPECT_EQ(got, c.value) << c.text;
    EXPECT_EQ(rest(p), c.rest) << c.text;
    EXPECT_EQ(log.words(), c.words) << c.text;
    EXPECT_EQ(p.failed(), !c.words.empty()) << c.text;
  }

  struct Radix {
    const char* text;
    // A positive count asks for that many elements and reports "short uint" if fewer fit, a
    // negative one is only an upper limit, and 0 means no limit. With "12", 3 gives 12 and a
    // failure.
    int n;
    int radix;
    bool is_signed;
    int64_t value;
    const char* rest;
    std::vector<std::string> words;
  };
  // The prefix and the sign use up the count. "0x1F" with 3 reads "0x1" and leaves "F"; with 2 no
  // digit would fit after the prefix, so only the "0" is read. "-123" with 3 gives -12, and "-5"
  // with 1 has room for the sign alone and does not move.
  const Radix radix_cases[] = {
      {"0x1F", 0, 0, false, 31, "", {}},
      {"0x1F", 2, 0, false, 0, "x1F", {"short uint"}},
      {"0x1F", 3, 0, false, 1, "F", {}},
      {"0x1F", -4, 0, false, 31, "", {}},
      {"1G", 0, 16, false, 1, "G", {}},
      {"zz", 0, 36, false, 35 * 36 + 35, "", {}},
      {"123456", 3, 10, false, 123, "456", {}},
      {"12", 3, 10, false, 12, "", {"short uint"}},
      {"123456", -2, 10, false, 12, "3456", {}},
      {"g", 0, 16, false, 0, "g", {"no uint"}},
      {"FFFFFFFFF", 0, 16, false, 0xFFFFFFF0u + 0xF, "", {}},  // wraps in 32 bits
      {"-5", 1, 10, true, 0, "-5", {"sign only"}},
      {"-5", -1, 10, true, 0, "-5", {"sign only"}},
      {"-5", 0, 10, true, -5, "", {}},
      {"-123", 3, 10, true, -12, "3", {}},
      {"-123", -3, 10, true, -12, "3", {}},
      {"+ff", 0, 16, true, 255, "", {}},
      {"-x", 0, 10, true, 0, "-x", {"no uint"}},
  };
  for (const Radix& c : radix_cases) {
    P p(c.text);
    int64_t got = c.is_signed ? p.getInt(c.n, c.radix) : int64_t(p.advanced_getuint(c.n, unsigned(c.radix)));
    EXPECT_EQ(got, c.value) << c.text << " n " << c.n;
    EXPECT_EQ(rest(p), c.rest) << c.text << " n " << c.n;
    EXPECT_EQ(log.words(), c.words) << c.text << " n " << c.n;
  }
}

// --- failure lines ------------------------------------------------------------

TEST(ParseFailures, LineFormatAndContext) {
  vtest::ParseLog log;
  P p("abcdefghijklmnopqrstuvwxyz");
  p.getInt();
  std::vector<vtest::ParseLog::Line> lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LOG_TRACE);
  EXPECT_EQ(lines[0].src, "RmParse");
  EXPECT_EQ(lines[0].line, 22);
  EXPECT_EQ(lines[0].text, "parse_r: no int64  [abcdefghijklmnopqrst...]");

  // Twenty elements away is still shown cut; nineteen whole.
  P twenty("abcdefghijklmnopqrst");
  twenty.getSkip("x");
  P nineteen("abcdefghijklmnopqrs");
  nineteen.getSkip("x");
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"parse_r: can't skip x [abcdefghijklmnopqrst...]",
                                                   "parse_r: can't skip x [abcdefghijklmnopqrs]"}));

  std::vector<wchar_t> w = wide("  etude et plus encore, toujours plus");
  W q(w.data());
  q.getUInt64();
  // From here on getSkip passes the leading white before it compares, so the second line's context
  // starts at "etude" while the first still shows the two spaces.
  q.set_skip_white(true);
  std::vector<wchar_t> detail = wide("<\xe9");
  q.getSkip(detail.data());
  lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].line, 39);
  EXPECT_EQ(lines[0].src, "RmParse");
  EXPECT_EQ(lines[0].text, "wparse_r: no uint64  [  etude et plus enco...]");
  EXPECT_EQ(lines[1].text, "wparse_r: can't skip <\xc3\xa9 [etude et plus encore...]");

  // A text without a terminator is shown up to its end mark and read no
  // further (a sanitizer build checks the heap blocks' bounds).
  std::unique_ptr<char[]> bytes(new char[3]{'a', 'b', 'c'});
  std::unique_ptr<wchar_t[]> units(new wchar_t[3]{'a', 'b', 'c'});
  P(bytes.get(), 3).getInt();
  W(units.get(), 3).getInt();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"parse_r: no int64  [abc]", "wparse_r: no int64  [abc]"}));

  // getChar at the end shows no context; the flag is read once.
  P empty("");
  EXPECT_EQ(empty.getChar(), 0);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"parse_r: no char  []"});
  EXPECT_TRUE(empty.failed());
  EXPECT_FALSE(empty.failed());

  // log_failed with a null detail, and set_failed without a line.
  P r("xy");
  r.log_failed("custom");
  r.set_failed();
  EXPECT_EQ(log.texts(), std::vector<std::string>{"parse_r: custom  [xy]"});
  EXPECT_TRUE(r.failed());
}

// Without a module-3 logger only the flag is set.
TEST(ParseFailures, WithoutALogger) {
  // The logger table is global. The old entry is put back at the end, and the checks between are
  // EXPECTs so that this is always reached.
  ILogModule* previous = g_QorLogModules[QORMOD_KERNEL];
  g_QorLogModules[QORMOD_KERNEL] = nullptr;
  P p("x");
  EXPECT_EQ(p.getInt(), 0);
  EXPECT_TRUE(p.failed());
  g_QorLogModules[QORMOD_KERNEL] = previous;
}

// --- state, skips and counts ---------------------------------------------------------

TEST(ParseSkips, Cases) {
  vtest::ParseLog log;
  // The length 3 hides the last two spaces: after 12 one space is visible, so skip_white returns 1
  // and the parser is at its end.
  P p("12   ", 3);
  p.set_skip_white(true);
  EXPECT_EQ(p.getInt(), 12);
  EXPECT_EQ(p.skip_white(), 1);
  EXPECT_TRUE(p.isend());

  // skip2 allows spaces and tabs between its two texts but no line feed, and a mismatch in the
  // second text also gives back the first.
  P s("a \tb");
  EXPECT_TRUE(s.skip2("a", "b"));
  EXPECT_TRUE(s.isend());
  P lf("a\nb");
  EXPECT_FALSE(lf.skip2("a", "b"));
  EXPECT_EQ(rest(lf), "a\nb");

  P t("key=value");
  EXPECT_TRUE(t.skip(""));
  EXPECT_FALSE(t.skip("keys"));
  EXPECT_TRUE(t.skip("key"));
  EXPECT_FALSE(t.skip('x'));
  EXPECT_TRUE(t.skip('='));
  // An explicit length decides how much is compared: "valxx" with 3 matches on "val" alone. A
  // length beyond the text, a negative one or a null pointer matches nothing and does not move.
  EXPECT_FALSE(t.skip("valuex", 6));
  EXPECT_FALSE(t.skip("value", -1));
  EXPECT_FALSE(t.skip(static_cast<const char*>(nullptr), 2));
  EXPECT_TRUE(t.skip("valxx", 3));
  EXPECT_EQ(rest(t), "ue");

  P sep(";,;,x");
  EXPECT_EQ(sep.skip_separ(",;"), 4);
  EXPECT_EQ(sep.skip_separ(""), 0);
  EXPECT_EQ(sep.lookahead(0), 'x');
  EXPECT_EQ(sep.lookahead(1), 0);
  EXPECT_EQ(sep.lookahead(-1), 0);
  EXPECT_TRUE(sep.isnotend(1));
  EXPECT_TRUE(sep.isend(2));
  EXPECT_FALSE(sep.isend(-3));

  // Negative counts never move or read.
  P neg("abc", -4);
  EXPECT_TRUE(neg.isend());
  P b("abcdefgh");
  EXPECT_EQ(b.getBinary(0), 0u);
  EXPECT_EQ(b.getBinary(-2), 0u);
  // The marks show that a negative length writes nothing, though it is reported as "short mem".
  char out[4] = {'#', '#', '#', '#'};
  b.getMemoryTo(out, -1);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(log.words(), (std::vector<std::string>{"wrong len", "wrong len", "short mem"}));
  EXPECT_EQ(rest(b), "abcdefgh");

  P g("  <tag>", true);
  g.getSkip("<");
  g.getSkip(">");
  EXPECT_EQ(log.texts(), std::vector<std::string>{"parse_r: can't skip > [tag>]"});
  EXPECT_EQ(rest(g), "tag>");

  // A buffer's text, and a non-terminated text.
  buff_of<char> buffer("7 8");
  P from_buffer(buffer, true);
  // Both calls move the same parser, and either order of evaluation gives 15.
  EXPECT_EQ(from_buffer.getInt() + from_buffer.getInt(), 15);
  EXPECT_FALSE(from_buffer.failed());
  P null_text(static_cast<const char*>(nullptr));
  EXPECT_TRUE(null_text.isend());
}

TEST(ParseBinary, ValuesAndFailures) {
  vtest::ParseLog log;
  const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFF, 0xEE};
  P p(reinterpret_cast<const char*>(bytes), int(sizeof bytes));
  // The first byte becomes the lowest, whatever the size.
  EXPECT_EQ(p.getBinary(8), 0x0807060504030201ull);
  EXPECT_EQ(p.getBinary(1), 0x09u);
  // A short read does not move, so the two bytes left are still there for the next call.
  EXPECT_EQ(p.getBinary(4), 0u);  // two left
  EXPECT_EQ(p.getBinary(2), 0xEEFFu);
  P odd(reinterpret_cast<const char*>(bytes), int(sizeof bytes));
  EXPECT_EQ(odd.getBinary(3), 0u);  // passes three, then "wrong len"
  EXPECT_EQ(odd.getBinary(1), 0x04u);
  char out[3];
  // This copies 5, 6 and 7 and leaves four bytes. The next request, for five, has to fail before
  // it copies anything, since out has room for three.
  odd.getMemoryTo(out, 3);
  EXPECT_EQ(memcmp(out, bytes + 4, 3), 0);
  odd.getMemoryTo(out, 5);
  EXPECT_EQ(log.words(), (std::vector<std::string>{"short binary", "wrong len", "short mem"}));

  // The 16-bit parser counts units and reads bytes from them.
  const wchar_t units[] = {0x0201, 0x0403, 0x0605, 0x0807};
  W w(units, 4);
  // The position moves by two units, but the value is made of two bytes, which is the first unit
  // alone; two units are left.
  EXPECT_EQ(w.getBinary(2), 0x0201u);
  EXPECT_TRUE(w.isnotend(2));
  EXPECT_TRUE(w.isend(3));
}

// --- text ---------------------------------------------------------------------

TEST(ParseText, GetStringTo) {
  vtest::ParseLog log;
  char out[8];
  P p("abcdef  xy");
  // The size includes the terminator, so 4 leaves room for "abc". The rest of the long word is
  // passed over, not kept: the next call starts at the space and finds an empty string.
  EXPECT_EQ(p.getStringTo(out, 4), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(log.words(), std::vector<std::string>{"long string"});
  EXPECT_EQ(p.getStringTo(out, 8), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(log.words(), std::vector<std::string>{"empty string"});
  p.set_skip_white(true);
  EXPECT_EQ(p.getStringTo(out, 3), 2);
  EXPECT_STREQ(out, "xy");
  out[0] = '#';
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(P("a").getStringTo(out, 0), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(log.words(), std::vector<std::string>{"oops string"});
}

TEST(ParseText, Escapes) {
  vtest::ParseLog log;
  struct Case {
    const char* text;
    bool is_escape;
    unsigned unit;
    const char* rest;
    std::vector<std::string> words;
  };
  // The text starts after the backslash. Octal takes at most three digits, so "7777" leaves a "7";
  // "x" takes all hex digits and keeps the low 16 bits, 0x1F600 becoming 0xF600. Escapes with
  // missing digits still count as escapes but report a failure, while an unknown letter is left
  // unread without a line.
  const Case cases[] = {
      {"n", true, 0x0A, "", {}},       {"a", true, 0x07, "", {}},     {"v", true, 0x0B, "", {}},
      {"\\", true, '\\', "", {}},      {" ", true, ' ', "", {}},      {"?x", true, '?', "x", {}},
      {"101", true, 0101, "", {}},     {"0129", true, 012, "9", {}},  {"7777", true, 0777, "7", {}},
      {"8", true, 0, "8", {"no uint"}}, {"u00e9z", true, 0xE9, "z", {}}, {"u12", true, 0x12, "", {"short uint"}},
      {"x41,", true, 0x41, ",", {}},   {"x1F600", true, 0xF600, "", {}}, {"xg", true, 0, "g", {"no uint"}},
      {"q", false, 0, "q", {}},        {"", false, 0, "", {}},
  };
  for (const Case& c : cases) {
    P p(c.text);
    wchar_t unit = 0xFFFF;
    EXPECT_EQ(p.convert_escaped(unit), c.is_escape) << c.text;
    if (c.is_escape) EXPECT_EQ(unsigned(uint16_t(unit)), c.unit) << c.text;
    EXPECT_EQ(rest(p), c.rest) << c.text;
    EXPECT_EQ(log.words(), c.words) << c.text;
  }
}

// Words: the grammar's cases on both element types. `rest` is what is left
// after the word, `term` the terminator found.
struct WordCase {
  const char* text;
  char term;
  // As the cases show: 0x001 and 0x002 let double and single quotes protect a terminator and drop
  // out of the word, 0x004 turns on escapes, 0x008 expects a quoted word and 0x010 admits single
  // quotes for it, 0x020 leaves the terminator unread, and 0x100 accepts white or the end of the
  // text as an end.
  int flags;
  bool skip_white;
  const char* word;
  // Zero means that the text ended first; a quote means that the closing quote was the last thing
  // found.
  char found;
  const char* rest;
  std::vector<std::string> words;
};

// In the first case the quotes protect the inner space and vanish, so the word is "ab cd" and the
// space after d ends it. With white skipping, "a  b  ,c" loses the white before the comma but not
// that inside the word, and quoted white is kept even at the edge.
const WordCase kWordCases[] = {
    {"a\"b c\"d e", ' ', 0x101, false, "ab cd", ' ', " e", {}},
    {"  key  = v", '=', 0, true, "key", '=', " v", {}},
    {"a\\x41,b", ',', 0x004, false, "aA", ',', "b", {}},
    {"\\", ',', 0x004, false, "\\", 0, "", {"lonely bs"}},
    {"a\\q,b", ',', 0x004, false, "a\\q", ',', "b", {"invalid esc"}},
    {"\"x\" ,y", ',', 0x008, false, "x", ',', "y", {}},
    {"x,y", ',', 0x008, false, "x", ',', "y", {"not quoted"}},
    {"'x' ,y", ',', 0x018, false, "x", ',', "y", {}},
    {"'x' ,y", ',', 0x008, false, "'x' ", ',', "y", {"not quoted"}},
    {"\"x\" ;y", ',', 0x008, false, "x", '"', ";y", {"wrong term"}},
    {"\"x\"  ", ',', 0x008, false, "x", '"', "", {"no term"}},
    {"\"x\"", ',', 0x108, false, "x", '"', "", {}},
    {"\"x\" ,y", ',', 0x028, false, "x", ',', ",y", {}},
    {"\"x y\" z", ' ', 0x008, false, "x y", '"', " z", {}},
    {"\"a,b", ',', 0x001, false, "a,b", 0, "", {"no end quote"}},
    {"\"a\\\"b\",c", ',', 0x005, false, "a\"b", ',', "c", {}},
    {"'a\"b',c", ',', 0x003, false, "a\"b", ',', "c", {}},
    {"a\"b\"c,d", ',', 0x000, false, "a\"b\"c", ',', "d", {}},
    {"abc", ',', 0, false, "abc", 0, "", {"no term"}},
    {"abc", ',', 0x100, false, "abc", 0, "", {}},
    {"ab c,d", ',', 0x100, false, "ab", ' ', "c,d", {}},
    {"ab,c", ',', 0x020, false, "ab", ',', ",c", {}},
    {"", ' ', 0, false, "", 0, "", {"no word"}},
    {"   ", ' ', 0x100, true, "", 0, "", {"empty word"}},
    {"ab cd", ' ', 0, false, "ab", ' ', "cd", {}},
    {"ab cd", ' ', 0x020, false, "ab", ' ', " cd", {}},
    {" ab", ' ', 0, false, "", ' ', "ab", {}},
    {"a  b  ,c", ',', 0, true, "a  b", ',', "c", {}},
    {"a  b  ,c", ',', 0, false, "a  b  ", ',', "c", {}},
    {"\"  \" ,c", ',', 0x001, true, "  ", ',', "c", {}},
};

template <class T>
void check_words() {
  vtest::ParseLog log;
  for (const WordCase& c : kWordCases) {
    std::vector<wchar_t> w = wide(c.text);
    std::vector<T> text;
    for (size_t i = 0; i + 1 < w.size(); ++i) text.push_back(T(w[i]));
    text.push_back(0);
    parse_of<T> p(text.data(), c.skip_white);
    buff_of<T> word = p.getWord_until(T(c.term), c.flags);
    EXPECT_EQ(text_of(word), c.word) << c.text << " flags " << c.flags;
    EXPECT_EQ(p.found_terminator(), T(c.found)) << c.text << " flags " << c.flags;
    EXPECT_EQ(rest(p), c.rest) << c.text << " flags " << c.flags;
    EXPECT_EQ(log.words(), c.words) << c.text << " flags " << c.flags;
    EXPECT_EQ(p.failed(), !c.words.empty());

    // skip_until walks the same grammar: it ends where the word ends.
    parse_of<T> s(text.data(), c.skip_white);
    // The white before the word is passed by hand here, so that skip_until starts where the word
    // does.
    if (c.skip_white) s.skip_white();
    bool reached = s.skip_until(T(c.term), c.flags);
    // skip_until reports through its return value and writes no failure line, even on texts for
    // which getWord_until does.
    EXPECT_TRUE(log.take().empty());
    if (c.words.empty() && !(c.term == ' ' && (c.flags & 0x100) == 0 && c.found == 0)) {
      // getWord leaves a space that ends the word in place; skip_until
      // passes every terminator unless told to keep it.
      std::string expected_rest = c.rest;
      // For the first case getWord_until leaves " e" and skip_until leaves "e". With 0x020 both
      // keep the terminator, so nothing is taken off.
      if (c.term == ' ' && (c.flags & 0x120) == 0x100 && c.found == ' ') expected_rest.erase(0, 1);
      EXPECT_TRUE(reached) << c.text << " flags " << c.flags;
      EXPECT_EQ(rest(s), expected_rest) << c.text << " flags " << c.flags;
      EXPECT_EQ(s.found_terminator(), T(c.found)) << c.text << " flags " << c.flags;
    }
  }
}

TEST(ParseText, WordsNarrow) { check_words<char>(); }
TEST(ParseText, WordsWide) { check_words<wchar_t>(); }

TEST(ParseText, WordEscapesBecomeUtf8InNarrowWords) {
  P p("\\u00e9\\x263a\\101");
  // The literal is split before the A because A is a hex digit and would be read as part of the
  // \xba escape.
  EXPECT_EQ(text_of(p.getWord(0x004)), "\xc3\xa9\xe2\x98\xba" "A");
  const wchar_t units[] = {'\\', 'u', '0', '0', 'e', '9', 0};
  W w(units);
  EXPECT_EQ(vtest::U16(w.getWord(0x004).str()), u"\u00e9");
}

TEST(ParseText, SkipUntilFailures) {
  // The end of the text inside an open quote is no terminator, so the search fails.
  P inside("\"abc", 4);
  EXPECT_FALSE(inside.skip_until(',', 0x001));
  P lonely("ab\\", 3);
  EXPECT_FALSE(lonely.skip_until(',', 0x004));
  EXPECT_TRUE(lonely.isend());
  // The escaped comma belongs to the word; the search goes on to the second one and passes it.
  P escaped("a\\,b,c");
  EXPECT_TRUE(escaped.skip_until(',', 0x004));
  EXPECT_EQ(rest(escaped), "c");
  P none("abc");
  EXPECT_FALSE(none.skip_until(',', 0));
  P wrong("\"x\" ;", 5);
  EXPECT_FALSE(wrong.skip_until(',', 0x008));
  // With 0x100 the end of the text after the closing quote is accepted; with 0x008 alone it would
  // lack its terminator.
  P lead_end("\"x\"  ");
  EXPECT_TRUE(lead_end.skip_until(',', 0x108));
}

}  // namespace
