// Tests of the printf engine's own rules and of every destination kind.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/syscall_faults.h"
#include "support/reports.h"
#include "support/wtext.h"
#include "vostrel/buff_of.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"

namespace {

using vtest::ReportRecorder;

// Text (16-bit text as UTF-8 through WDump), result and messages of one call.
struct Out {
  std::string text;
  int result;
  std::vector<std::string> reports;
  // Messages take part in the comparison, so an expectation that lists none also demands that the
  // call reported none.
  bool operator==(const Out& o) const { return text == o.text && result == o.result && reports == o.reports; }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when a comparison fails;
// without it an Out would be shown as raw bytes.
void PrintTo(const Out& o, std::ostream* os) {
  *os << "{\"" << o.text << "\", " << o.result << ",";
  for (const std::string& r : o.reports) *os << " \"" << r << "\"";
  *os << "}";
}

// Expected: the text, its length as the result, and the messages.
template <class... M>
Out R(const std::string& text, M... messages) {
  // The result is the byte count of the text, so "\xe2\x82\xac" expects 3. An embedded NUL counts
  // too when the caller passes a std::string of explicit length.
  return {text, int(text.size()), {messages...}};
}
// For calls whose result is not the length of the text read back, such as a cut snprintf_r that
// still returns the full length.
template <class... M>
Out Rn(const std::string& text, int result, M... messages) {
  return {text, result, {messages...}};
}

// Expected 16-bit output given as UTF-8 (BMP characters only): the result
// counts units.
template <class... M>
Out Rw(const std::string& text, M... messages) {
  int units = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so é followed by € is five bytes but counts as two
  // units. A character beyond the BMP would count once here yet need two units.
  for (unsigned char c : text) units += (c & 0xC0) != 0x80;
  return {text, units, {messages...}};
}

// Elements, not bytes. The longest text sent through N is 4,302 characters, so these helpers never
// meet truncation.
constexpr int kRoom = 8192;

template <class... A>
Out N(const char* format, A... args) {
  // The recorder has to exist before the call to collect its messages. The text is taken by the
  // returned length, not up to the first NUL, so "%c" with 0 can be checked; a negative result
  // gives an empty text instead of a huge size.
  ReportRecorder rec;
  static char buf[kRoom];
  int r = sprintf_r(buf, kRoom, format, args...);
  return {std::string(buf, r > 0 ? size_t(r) : 0), r, rec.take()};
}

template <class... A>
Out Nsized(int64_t size, const char* format, A... args) {
  // The '#' fill shows what was stored. For a positive size the text is read up to its terminator;
  // for size 0 or below, the first byte must still be '#'. A positive size must not exceed the 64
  // bytes of buf.
  ReportRecorder rec;
  char buf[64];
  memset(buf, '#', sizeof buf);
  int r = sprintf_r(buf, size, format, args...);
  return {size > 0 ? std::string(buf, strlen(buf)) : std::string(buf, 1), r, rec.take()};
}

// Differs from Nsized in the result: ten characters into size 5 give 10 here, the length of the
// whole output, where sprintf_r gives the 4 it stored.
template <class... A>
Out Nsn(int64_t size, const char* format, A... args) {
  ReportRecorder rec;
  char buf[64];
  memset(buf, '#', sizeof buf);
  int r = snprintf_r(buf, size, format, args...);
  return {size > 0 ? std::string(buf, strlen(buf)) : std::string(buf, 1), r, rec.take()};
}

// Converting the units to UTF-8 lets 16-bit output be compared with Rw expectations. Here %s takes
// a narrow string and %S a wide one.
template <class... A>
Out W(const wchar_t* format, A... args) {
  ReportRecorder rec;
  static wchar_t buf[kRoom];
  int r = swprintf_r(buf, kRoom, format, args...);
  return {vtest::WDump(buf, r > 0 ? size_t(r) : 0), r, rec.take()};
}

// The same as W for the rt functions, where %s takes a wide string and %S a narrow one.
template <class... A>
Out Wrt(const wchar_t* format, A... args) {
  ReportRecorder rec;
  static wchar_t buf[kRoom];
  int r = swprintf_rt(buf, kRoom, format, args...);
  return {vtest::WDump(buf, r > 0 ? size_t(r) : 0), r, rec.take()};
}

std::string Spaces(int n) { return std::string(size_t(n), ' '); }

TEST(PrintfEngine, WindowsIntegerSizes) {
  // long has 64 bits here, but %ld prints its low 32: 0x100000005 becomes 5.
  EXPECT_EQ(N("%ld", long(0x100000005)), R("5"));
  EXPECT_EQ(N("%ld|%lu|%lx", -1L, -1L, 0x1ffffffffL), R("-1|4294967295|ffffffff"));
  // The 9 after the oversized long shows that dropping the upper half does not shift the next
  // argument.
  EXPECT_EQ(N("%ld %d", 0x7fffffff00000001L, 9), R("1 9"));
  EXPECT_EQ(N("%I64d|%I64x", 1LL << 40, -1LL), R("1099511627776|ffffffffffffffff"));
  EXPECT_EQ(N("%I32d|%I32u", -7, -7), R("-7|4294967289"));
  EXPECT_EQ(N("%Id|%Iu", LLONG_MIN, ~0ULL), R("-9223372036854775808|18446744073709551615"));
  EXPECT_EQ(N("%lld %zd %jd %td", 1LL << 33, -(1LL << 34), 1LL << 35, -(1LL << 36)),
            R("8589934592 -17179869184 34359738368 -68719476736"));
  // The argument is cut to the named size and then read with its sign: 255 as hhd is -1, while -1
  // as hhu is 255.
  EXPECT_EQ(N("%hhd|%hhu|%hd|%hu", 255, -1, 65535, -1), R("-1|255|-1|65535"));
  EXPECT_EQ(N("%5d|%05d|%+d|% d", -42, -42, 5, 5), R("  -42|-0042|+5| 5"));
  // Zero with precision 0 has no digits, yet the '+' sign and the width padding still appear.
  EXPECT_EQ(N("%.0d|%.0x|%+.0d|%5.0u|", 0, 0, 0, 0), R("||+|     |"));
  EXPECT_EQ(N("%d", INT_MIN), R("-2147483648"));
  EXPECT_EQ(N("%lld", LLONG_MIN), R("-9223372036854775808"));
}

// Literal text is found in blocks: a '%' or the end at every position of a
// run, from every alignment, in both engines, ends the run exactly there.
TEST(PrintfEngine, LiteralRunsEndAtEveryPositionAndAlignment) {
  // With 64-byte alignment, start is the exact offset of the narrow text within a block. The wide
  // text moves by two bytes per step, so start 63 lies at byte 126.
  alignas(64) static char narrow[320];
  alignas(64) static wchar_t wide[320];
  char want[400], got[400];
  wchar_t wgot[400];
  for (size_t start = 0; start < 64; ++start) {
    // Lengths go one by one up to 70 and then by 13, ending at 187. Start 63, that length and the
    // tail together stay within the 320 elements.
    for (size_t length = 0; length < 200; length += (length < 70 ? 1 : 13)) {
      // Ending 1 puts a conversion right after the run. Ending 0 puts a NUL there, with "%d" pairs
      // directly behind it that would show up in the output if the engine read on.
      for (int ending = 0; ending < 2; ++ending) {
        char* f = narrow + start;
        for (size_t i = 0; i < length; ++i) f[i] = char('a' + i % 26);
        // Past the end: text that must not be read as part of the run.
        if (ending)
          strcpy(f + length, "%d!zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
        else
          strcpy(f + length, "#%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d"), f[length] = 0;
        // glibc supplies the expected text; the 7 goes unused when the run ends in a NUL.
        snprintf(want, sizeof want, f, 7);
        ASSERT_EQ(snprintf_r(got, sizeof got, f, 7), int(strlen(want))) << start << " " << length;
        ASSERT_STREQ(got, want) << start << " " << length;
        wchar_t* w = wide + start;
        // Copies the terminator and one element more, so the wide text also has a '%' directly
        // behind its end when ending is 0.
        for (size_t i = 0; i <= strlen(f) + 1 && i < 300 - start; ++i) w[i] = wchar_t(static_cast<unsigned char>(f[i]));
        ASSERT_EQ(swprintf_r(wgot, 400, w, 7), int(strlen(want))) << start << " " << length;
        ASSERT_EQ(vtest::WDump(vtest::U16(wgot)), want) << start << " " << length;
      }
    }
  }
}

TEST(PrintfEngine, RadixTwoAndAlternateForms) {
  // '#' adds 0b except to zero, and the prefix counts toward the width: "%#010b" of 5 is two
  // prefix characters and eight digits.
  EXPECT_EQ(N("%b|%b|%#b|%#b|%08b|%#010b", 5, 0, 5, 0, 5, 5), R("101|0|0b101|0|00000101|0b00000101"));
  EXPECT_EQ(N("%hhb|%lb|%llb", 0x1ff, 3, 1LL << 40), R("11111111|11|1" + std::string(40, '0')));
  // For octal, '#' guarantees a leading zero, so zero prints "0" even with precision 0, whereas
  // hexadecimal zero gets no prefix.
  EXPECT_EQ(N("%#o|%#o|%#.0o|%#x|%#X|%#5o|%#05o", 8, 0, 0, 0, 255, 8, 8), R("010|0|0|0|0XFF|  010|00010"));
  // The octal zero is added only if the precision has not already produced one: 8 is "10", which
  // .2 leaves to become "010", while .4 gives "0010" and needs nothing more.
  EXPECT_EQ(N("%#.2o|%#.4o|%#.0x|%#.3x|%#-6x|", 8, 8, 0, 0, 255), R("010|0010||000|0xff  |"));
}

TEST(PrintfEngine, DigitGrouping) {
  EXPECT_EQ(N("%'d|%'d|%'d|%'u", 1234567, -1234, 999, 4294967295u), R("1,234,567|-1,234|999|4,294,967,295"));
  // Radices other than ten group by four digits with an apostrophe: 8 to the fifth power is octal
  // 100000, printed as 10'0000. The 0x prefix stays outside the groups.
  EXPECT_EQ(N("%'x|%#'x|%'X|%'b|%'o", 0x12345, 0x12345, 0xabcdef, 0xff, 8 * 8 * 8 * 8 * 8),
            R("1'2345|0x1'2345|AB'CDEF|1111'1111|10'0000"));
  // Separators count toward the width: "1,234,567" has nine characters, so width 12 adds three
  // spaces.
  EXPECT_EQ(N("%'lld|%'12d|%-'12d|", LLONG_MIN, 1234567, 1234567),
            R("-9,223,372,036,854,775,808|   1,234,567|1,234,567   |"));
}

TEST(PrintfEngine, Pointers) {
  // A non-null pointer is padded with zeros to sixteen upper-case digits after a lower-case 0x.
  EXPECT_EQ(N("%p", reinterpret_cast<void*>(0x12ab)), R("0x00000000000012AB"));
  // Null is the short "0x0". With '#' it is padded to 18 columns, the width of a full pointer, so
  // 15 spaces are added, on the right if '-' is given.
  EXPECT_EQ(N("%p|%#p|%-#p|", nullptr, nullptr, nullptr), R("0x0|" + Spaces(15) + "0x0|0x0" + Spaces(15) + "|"));
  EXPECT_EQ(N("%20p|%-20p|%020p", reinterpret_cast<void*>(1), reinterpret_cast<void*>(1),
              reinterpret_cast<void*>(1)),
            R("  0x0000000000000001|0x0000000000000001  |0x000000000000000001"));
  // An explicit precision replaces the sixteen-digit minimum; the eight digits of 0xDEADBEEF
  // already exceed 4.
  EXPECT_EQ(N("%.4p|%5p", reinterpret_cast<void*>(0xdeadbeef), nullptr), R("0xDEADBEEF|  0x0"));
  EXPECT_EQ(N("%lp|%+p", nullptr, nullptr), R("0x0|0x0", "extra Length", "extra Flag"));
}

TEST(PrintfEngine, PathSeparator) {
  // "%/" adds a separator only where the text so far is non-empty and does not already end in one.
  // After an empty text it adds nothing and reports, as the cases below show.
  EXPECT_EQ(N("a%/b"), R("a/b"));
  EXPECT_EQ(N("x/%/"), R("x/"));
  EXPECT_EQ(N("%/x"), R("x", "prf_r %/"));
  EXPECT_EQ(N("%s%/%s%/", "dir", "sub"), R("dir/sub/"));
  EXPECT_EQ(N("%s%/", ""), R("", "prf_r %/"));
  // After a fixed buffer overflowed, no separator follows.
  EXPECT_EQ(Nsized(3, "abcd%/"), Rn("ab", 2, "prf_r %/", "prf_r small"));
  EXPECT_EQ(W(L"C:%/x%/%/"), Rw("C:/x/"));
}

TEST(PrintfEngine, NullStrings) {
  // The substitute text is padded like any string, so the '0' flag fills with zeros.
  EXPECT_EQ(N("%s|%8s|%-8s|%08s|", nullptr, nullptr, nullptr, nullptr),
            R("(null)|  (null)|(null)  |00(null)|"));
  // "(null)" is printed whole or not at all: a precision below 6 leaves nothing, and the width is
  // dropped as well, so "%8.3s" adds no spaces.
  EXPECT_EQ(N("[%.3s][%8.3s][%.6s][%8.5s][%S]", nullptr, nullptr, nullptr, nullptr, nullptr),
            R("[][][(null)][][(null)]"));
  EXPECT_EQ(W(L"%s|%S|%7S|%.2S|", nullptr, nullptr, nullptr, nullptr), Rw("(null)|(null)| (null)||"));
}

TEST(PrintfEngine, NarrowStringsCountWholeCharacters) {
  const char* ex = "\xc3\xa9x";  // é then x, 3 bytes
  // Without '#' the precision counts bytes but never splits a character: é takes two, so .2 keeps
  // it and .1 keeps nothing. With '#' it counts characters, so .2 gives é and x.
  EXPECT_EQ(N("%.2s|%.1s|%#.2s|%#.1s", ex, ex, ex, ex), R("\xc3\xa9||\xc3\xa9x|\xc3\xa9"));
  // The width follows the same rule: é fills two of five columns without '#', leaving three
  // spaces, and one column with it, leaving four.
  EXPECT_EQ(N("%5s|%#5s|%-#5s|%05s|", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9"),
            R("   \xc3\xa9|    \xc3\xa9|\xc3\xa9    |000\xc3\xa9|"));
  // Explicit h: bytes, no decoding; with '#' characters.
  EXPECT_EQ(N("%.1hs|%#.2hs|%#5hs|%#5.3hs|", ex, ex, "\xc3\xa9", "\xc3\xa9"),
            R("\xc3|\xc3\xa9x|   \xc3\xa9|    \xc3\xa9|"));
  // Precision stops before a character that would pass it.
  EXPECT_EQ(N("%.3s|%.4s", "a\xe2\x82\xac", "a\xe2\x82\xac"), R("a|a\xe2\x82\xac"));
  // A stray 0x80 is kept as one byte, counts as one toward the precision, and is reported.
  EXPECT_EQ(N("%.2s", "a\x80z"), R("a\x80", "illeg utf8"));
}

TEST(PrintfEngine, WideStringsAndCharactersIntoNarrow) {
  EXPECT_EQ(N("%S", L"\u20ac"), R("\xe2\x82\xac"));
  EXPECT_EQ(N("%S|%ls|%ws|%lc", L"a\u00e9", L"b", L"c", L'\u00e9'), R("a\xc3\xa9|b|c|\xc3\xa9"));
  // Precision counts the UTF-8 bytes produced: after "a", € needs three more, so .3 stops at "a"
  // and .4 takes both. With '#' each character counts as one.
  EXPECT_EQ(N("%.3S|%.4S|%#.1S|%#.2S", L"a\u20ac", L"a\u20ac", L"a\u20ac", L"a\u20ac"),
            R("a|a\xe2\x82\xac|a|a\xe2\x82\xac"));
  EXPECT_EQ(N("%5S|%#5S|%-#5S|", L"\u20ac", L"\u20ac", L"\u20ac"),
            R("  \xe2\x82\xac|    \xe2\x82\xac|\xe2\x82\xac    |"));
  // A raw-byte unit goes back to its byte; a surrogate unit is three bytes.
  EXPECT_EQ(N("%S|%C", L"\xec80x", 0xecff), R("\x80x|\xff"));
  EXPECT_EQ(N("%S", L"\xd83d\xde00"), R("\xed\xa0\xbd\xed\xb8\x80"));
  EXPECT_EQ(N("%C|%3C|%#3C|%-3C|%03C", 0xe9, 0xe9, 0xe9, 0xe9, 0x41),
            R("\xc3\xa9| \xc3\xa9|  \xc3\xa9|\xc3\xa9 |00A"));
  // %c keeps the low byte, so 0x141 prints as 0x41, 'A'. %C takes a 16-bit unit and converts it to
  // UTF-8.
  EXPECT_EQ(N("%C|%hC|%c|%lc", 0x20ac, 0x41, 0x141, 0x41), R("\xe2\x82\xac|A|A|A"));
  // A zero character is stored and counted as a real byte, but '#' drops it and leaves just the
  // padding. The explicit length 15 is needed because the expected text holds NULs.
  EXPECT_EQ(N("<%c><%#c><%#3c><%C><%#C>", 0, 0, 0, 0, 0), R(std::string("<\0><><   ><\0><>", 15)));
}

TEST(PrintfEngine, SixteenBitEngine) {
  EXPECT_EQ(W(L"%d|%5.3x|%-4s|%S", -12, 10, "ab", L"cd"), Rw("-12|  00a|ab  |cd"));
  // Narrow text is decoded: width and precision count characters; '#' makes
  // the precision count bytes of the source.
  const char* ee = "\xc3\xa9\xe2\x82\xac";  // é€
  // The source is two characters in five bytes. With '#', precision 2 covers é, and 4 ends inside
  // €, so again only é is printed; the next check needs 5 for both.
  EXPECT_EQ(W(L"%s|%5s|%.1s|%#.2s|%#.4s|", ee, ee, ee, ee, ee), Rw("\u00e9\u20ac|   \u00e9\u20ac|\u00e9|\u00e9|\u00e9|"));
  EXPECT_EQ(W(L"%#.5s", ee), Rw("\u00e9\u20ac"));
  // The undecodable byte 0x80 becomes the unit 0xEC80, which %S into narrow text turns back into
  // the byte. The message comes twice here, against once in the narrow engine.
  EXPECT_EQ(W(L"%s", "a\x80z"), Rw("a\uec80z", "illeg utf8", "illeg utf8"));
  EXPECT_EQ(W(L"%.2S|%4S|%-4ls|", L"xyz", L"\u20ac", L"q"), Rw("xy|   \u20ac|q   |"));
  EXPECT_EQ(W(L"%c|%C|%hc|%lc|%3c", 0xe9, 0x20ac, 0x41, 0x42, 'z'), Rw("\u00e9|\u20ac|A|B|  z"));
  EXPECT_EQ(W(L"%f|%.2e|%p", 1.5, 12345.0, nullptr), Rw("1.500000|1.23e+04|0x0"));
  EXPECT_EQ(W(L"%hs|%hS|%ws", "n1", "n2", L"w"), Rw("n1|n2|w"));
}

TEST(PrintfEngine, RtConventionSwapsCharacterSizes) {
  // Unprefixed conversions swap their argument size under rt; the next check shows that the h, l
  // and w prefixes fix the size regardless of convention.
  EXPECT_EQ(Wrt(L"%s|%S|%c|%C", L"wide", "narrow", L'w', 'n'), Rw("wide|narrow|w|n"));
  EXPECT_EQ(Wrt(L"%hs|%ls|%ws|%hS|%lS", "h", L"l", L"w", "hS", L"lS"), Rw("h|l|w|hS|lS"));
  EXPECT_EQ(W(L"%s|%S", "narrow", L"wide"), Rw("narrow|wide"));
  wchar_t* text = nullptr;
  // vaswprintf_rt takes a va_list, which needs a C-style variadic function to build it.
  auto call = [&](const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vaswprintf_rt(&text, format, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(call(L"%s+%S", L"w", "n"), 3);
  EXPECT_WTEXT(text, L"w+n");
  D_RmFree(text);
}

TEST(PrintfEngine, MisusedWideArgumentIsReported) {
  // "abcd" as a 16-bit string: the units 0x6261 0x6463, then a NUL unit.
  alignas(wchar_t) static const char narrow[] = "abcd\0";
  const wchar_t* as_wide = reinterpret_cast<const wchar_t*>(narrow);
  // The suspicious text is reported when %S reads it, but an explicit l or w states the size and
  // silences the check.
  EXPECT_EQ(W(L"%S", as_wide).reports, std::vector<std::string>{"prf_r char?"});
  EXPECT_EQ(N("%S", as_wide).reports, std::vector<std::string>{"prf_r char?"});
  EXPECT_EQ(W(L"%lS|%wS", as_wide, as_wide).reports, std::vector<std::string>{});
  EXPECT_EQ(W(L"%S", L"\x2800\x2000"), Rw("\u2800\u2000"));
  // In memory these two units are the bytes "A(A ", all printable ASCII, so they look like narrow
  // text. Units with zero low bytes, or a single such unit, are not reported, and the output is
  // unchanged either way.
  EXPECT_EQ(W(L"%S", L"\x2841\x2041"), Rw("\u2841\u2041", "prf_r char?"));
  EXPECT_EQ(W(L"%S", L"\x2841"), Rw("\u2841"));
}

TEST(PrintfEngine, FloatingPoint) {
  EXPECT_EQ(N("%08.3f|%-8.2f|%+.1e|%G|% .0f", 3.14159, 2.5, 12345.678, 1e-10, 2.0),
            R("0003.142|2.50    |+1.2e+04|1E-10| 2"));
  // L takes a long double, so the arguments after it stay in place.
  EXPECT_EQ(N("%Lf|%d|%.3Lg|%d", 1.5L, 7, 2.0L / 3, 8), R("1.500000|7|0.667|8"));
  char expected[8192];
  int n = snprintf(expected, sizeof expected, "%.4000f", 1e300);
  EXPECT_EQ(N("%.4000f", 1e300), R(std::string(expected, size_t(n))));
  // 301 integer digits, the point and 4,000 decimals.
  EXPECT_EQ(n, 4302);
  // A width above 4,095 is lowered to 4,095 and reported.
  Out wide = N("%5000f", 1.0);
  EXPECT_EQ(wide.result, 4095);
  EXPECT_EQ(wide.reports, std::vector<std::string>{"large Width"});
  // The precision is lowered to 4,087: one digit, the point and 4,087 decimals make 4,089. The
  // last check shows that 4,087 itself passes without a message.
  Out precise = N("%.5000f", 1.0);
  EXPECT_EQ(precise.result, 4089);
  EXPECT_EQ(precise.text.substr(0, 4), "1.00");
  EXPECT_EQ(precise.reports, std::vector<std::string>{"large Precision"});
  EXPECT_EQ(N("%.4087f", 0.0).reports, std::vector<std::string>{});
}

// Float texts that outgrow the destination's room or the work area come out
// whole in every destination that can grow.
TEST(PrintfEngine, LongFloatTexts) {
  ReportRecorder rec;
  char expected[8192];
  int n = snprintf(expected, sizeof expected, "%.200f|%.4000f", 1.0 / 3, -1e300);
  // The first conversion makes 202 characters and the second 4,303, sign included, so the text
  // must grow in the middle of the format.
  buff_of<char> b(100);
  EXPECT_EQ(b.setf("%.200f|%.4000f", 1.0 / 3, -1e300), n);
  EXPECT_EQ(std::string(b.str()), std::string(expected));
  char* heap = nullptr;
  EXPECT_EQ(asprintf_r(&heap, "%.200f|%.4000f", 1.0 / 3, -1e300), n);
  EXPECT_EQ(std::string(heap), std::string(expected));
  D_RmFree(heap);
  wchar_t* wide = nullptr;
  EXPECT_EQ(aswprintf_r(&wide, L"%.200f|%.4000f", 1.0 / 3, -1e300), n);
  EXPECT_EQ(vtest::WDump(wide), std::string(expected));
  D_RmFree(wide);
  // Far beyond the range of double, so this checks that the value is carried as a long double all
  // the way.
  int m = snprintf(expected, sizeof expected, "%Lf", -1e4000L);
  EXPECT_EQ(b.setf("%Lf", -1e4000L), m);
  EXPECT_EQ(std::string(b.str()), std::string(expected));
  EXPECT_REPORTS(rec);
  // A fixed buffer keeps what fits.
  EXPECT_EQ(Nsn(64, "%.100f", 0.5), Rn("0.5" + std::string(60, '0'), 102, "prf_r small"));
}

TEST(PrintfEngine, FormatCheckMessages) {
  // In this test a flag or length that does not apply is reported, and the text comes out as if it
  // were absent.
  EXPECT_EQ(N("%+ d", 5), R("+5", "+ ignores <space>"));
  EXPECT_EQ(N("%-05d|", 5), R("5    |", "- ignores 0"));
  EXPECT_EQ(N("%05.2d", 5), R("   05", "Precision ignores 0"));
  EXPECT_EQ(N("%lf", 1.5), R("1.500000", "extra Length"));
  EXPECT_EQ(N("%'f", 1.5), R("1.500000", "extra Flag"));
  EXPECT_EQ(N("%5.2c", 'x'), R("    x", "extra Precision"));
  EXPECT_EQ(N("%#d|%+u", 5, 6), R("5|6", "extra Flag", "extra Flag"));
  EXPECT_EQ(N("%Ld|%hhs|%ws", 5, "n", L"w"), R("5|n|w", "extra Length", "extra Length"));
  // '#' on a string changes how width and precision count, so it is reported only for the first
  // conversion, which has neither.
  EXPECT_EQ(N("%#s|%#3s|%#.1s", "ab", "ab", "ab"), R("ab| ab|a", "extra #"));
  // A negative precision argument counts as none given and is reported; a negative width means
  // left alignment and is not.
  EXPECT_EQ(N("%.*d|%*d|", -3, 5, -3, 5), R("5|5  |", "Precision<0"));
  // An unknown conversion is copied to the output as written, flags and numbers included.
  EXPECT_EQ(N("%q|%5.2q|%I6d", 1), R("%q|%5.2q|%I6d", "wrong Format", "wrong Format", "wrong Format"));
  // The '*' still consumes its argument: 7 goes to the width of the rejected conversion, so %d
  // prints 9.
  EXPECT_EQ(N("%*q%d", 7, 9), R("%*q9", "wrong Format"));
  EXPECT_EQ(N("abc%"), R("abc%", "wrong Format"));
  EXPECT_EQ(N("%5%|%%|%n", 1), R("%5%|%|%n", "wrong Format", "wrong Format", "wrong Format"));
  EXPECT_EQ(N("%a", 1.0), R("%a", "wrong Format"));
  // Units are matched whole: 0x164 and 0x1064 have the low byte of 'd' but must not be taken for
  // it.
  EXPECT_EQ(W(L"%\x164\x64|%\x1064", 1), Rw("%\u0164d|%\u1064", "wrong Format", "wrong Format"));
}

TEST(PrintfEngine, FixedBufferTruncation) {
  EXPECT_EQ(Nsized(5, "0123456789"), Rn("0123", 4, "prf_r small"));
  EXPECT_EQ(Nsn(5, "0123456789"), Rn("0123", 10, "prf_r small"));
  EXPECT_EQ(Nsized(4, "%s", "0123456789"), Rn("012", 3, "prf_r small"));
  EXPECT_EQ(Nsn(4, "%s", "0123456789"), Rn("012", 10, "prf_r small"));
  // The size includes the terminator, so ten characters need 11.
  EXPECT_EQ(Nsized(11, "0123456789"), R("0123456789"));
  EXPECT_EQ(Nsized(1, "x"), Rn("", 0, "prf_r small"));
  // With a size of 0 or less nothing is written, not even a terminator.
  EXPECT_EQ(Nsized(0, "x"), Rn("#", 0, "prf_r maxlen"));
  EXPECT_EQ(Nsized(-1, "x"), Rn("#", 0, "prf_r maxlen"));
  // A character converted from 16-bit text is stored whole or not at all.
  EXPECT_EQ(Nsized(3, "%S", L"\u20ac"), Rn("", 0, "prf_r small"));
  EXPECT_EQ(Nsn(3, "%S", L"\u20ac"), Rn("", 3, "prf_r small"));
  EXPECT_EQ(Nsized(4, "%S", L"a\u20ac"), Rn("a", 1, "prf_r small"));
  EXPECT_EQ(Nsized(3, "%C%C", 'a', 0xe9), Rn("a", 1, "prf_r small"));
  // Narrow text stops at a whole character unless its size was explicit.
  EXPECT_EQ(Nsized(3, "%s", "a\xc3\xa9"), Rn("a", 1, "prf_r small"));
  EXPECT_EQ(Nsized(3, "%hs", "a\xc3\xa9"), Rn("a\xc3", 2, "prf_r small"));
  // Nothing is stored after a cut, even what would fit.
  EXPECT_EQ(Nsn(3, "%S%s", L"\u20ac", "x"), Rn("", 4, "prf_r small"));
  EXPECT_EQ(Nsized(8, "%10d", 1), Rn(Spaces(7), 7, "prf_r small"));
  // The whole-output count does not wrap past INT_MAX.
  EXPECT_EQ(Nsn(4, "%2147483647d%2147483647d", 1, 2), Rn("   ", INT_MAX, "prf_r small"));
  // The widths add up to exactly INT_MAX here, while the previous pair would exceed it; both give
  // INT_MAX.
  EXPECT_EQ(Nsn(4, "%2147483646d%d", 1, 2), Rn("   ", INT_MAX, "prf_r small"));

  wchar_t w[4];
  ReportRecorder rec;
  // A size beyond the address space means "the buffer is large enough".
  for (int64_t huge : {int64_t(INT64_MAX), int64_t(INT64_MAX / 2), int64_t(1) << 62}) {
    char n[8];
    // The claimed size is far larger than the real eight bytes, which is fine as the text and its
    // terminator take six.
    EXPECT_EQ(sprintf_r(n, huge, "%d-%s", 42, "ab"), 5);
    EXPECT_STREQ(n, "42-ab");
    EXPECT_EQ(swprintf_r(w, huge, L"%d", 123), 3);
    EXPECT_WTEXT(w, L"123");
  }
  EXPECT_REPORTS(rec);
  EXPECT_EQ(swprintf_r(w, 4, L"%s", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"), 3);
  EXPECT_WTEXT(w, L"\u00e9\u00e9\u00e9");
  EXPECT_REPORTS(rec, "prf_r small");
}

TEST(PrintfDestinations, NewHeapString) {
  ReportRecorder rec;
  char* text = reinterpret_cast<char*>(1);  // whatever *out held is replaced
  EXPECT_EQ(asprintf_r(&text, "%d-%s", 42, "x"), 4);
  EXPECT_STREQ(text, "42-x");
  D_RmFree(text);
  // 300 columns and the five characters of "|tail".
  EXPECT_EQ(asprintf_r(&text, "%300d|%s", 7, "tail"), 305);
  EXPECT_EQ(std::string(text), Spaces(299) + "7|tail");
  D_RmFree(text);
  wchar_t* wide = nullptr;
  EXPECT_EQ(aswprintf_r(&wide, L"%s=%100S", "k", L"v"), 102);
  EXPECT_EQ(vtest::U16(wide), u"k=" + std::u16string(99, u' ') + u"v");
  D_RmFree(wide);
  EXPECT_REPORTS(rec);
}

TEST(PrintfDestinations, HeapAppend) {
  ReportRecorder rec;
  char* text = nullptr;
  // Appending to a null pointer starts a new string. The result is the total length, not what was
  // added: the next call adds one character and returns 3.
  EXPECT_EQ(reasprintf_r(&text, "ab"), 2);
  EXPECT_EQ(reasprintf_r(&text, "c"), 3);
  EXPECT_STREQ(text, "abc");
  std::string expected = "abc";
  for (int i = 0; i < 200; ++i) {
    expected += std::to_string(i) + ",";
    ASSERT_EQ(reasprintf_r(&text, "%d,", i), int(expected.size()));
  }
  EXPECT_EQ(text, expected);
  // "%/" looks at the text already in the string, which ends in a comma, so a separator and the x
  // are added.
  EXPECT_EQ(reasprintf_r(&text, "%/x"), int(expected.size()) + 2);
  D_RmFree(text);

  wchar_t* wide = nullptr;
  EXPECT_EQ(reaswprintf_r(&wide, L"dir"), 3);
  EXPECT_EQ(reaswprintf_r(&wide, L"%/%s", "f\xc3\xa9"), 6);
  EXPECT_WTEXT(wide, L"dir/f\u00e9");
  D_RmFree(wide);
  EXPECT_REPORTS(rec);
}

TEST(PrintfDestinations, HeapGrowthRefused) {
  ReportRecorder rec;
  // A heap string stops short of INT_MAX elements: the text is cut.
  char* text = nullptr;
  // Despite the -1, *out holds a terminated string that the caller owns: 63 characters and the
  // terminator. It is used for the append below and must still be freed.
  EXPECT_EQ(asprintf_r(&text, "%2147483647d", 1), -1);
  EXPECT_EQ(std::string(text), Spaces(63));
  // EXPECT_REPORTS also clears the recorder, so each later check sees only the messages since the
  // previous one.
  EXPECT_REPORTS(rec, "prf_r small");
  // 63 characters held, plus 2, 2,147,483,600 and 2 more, exceed INT_MAX. The string ends at 127
  // characters plus a terminator.
  EXPECT_EQ(reasprintf_r(&text, "ab%2147483600dcd", 1), -1);
  EXPECT_EQ(strlen(text), 127u);
  EXPECT_REPORTS(rec, "prf_r small");
  D_RmFree(text);
  wchar_t* wide = nullptr;
  EXPECT_EQ(aswprintf_r(&wide, L"x%2147483647d", 1), -1);
  EXPECT_EQ(vtest::U16(wide), u"x" + std::u16string(62, u' '));
  EXPECT_REPORTS(rec, "prf_r small");
  D_RmFree(wide);
}

TEST(PrintfDestinations, BuffOf) {
  ReportRecorder rec;
  buff_of<char> b;
  EXPECT_EQ(reasprintf_r(b, "ab"), 2);
  EXPECT_EQ(reasprintf_r(b, "c"), 3);
  EXPECT_STREQ(b.str(), "abc");
  // asprintf_r replaces the contents, whereas reasprintf_r above extends them.
  EXPECT_EQ(asprintf_r(b, "c"), 1);
  EXPECT_STREQ(b.str(), "c");
  EXPECT_EQ(b.addf("%/%s", "d"), 3);
  EXPECT_EQ(b.setf("%040d", 5), 40);
  EXPECT_EQ(b.size(), 40u);
  EXPECT_EQ(std::string(b.str()), std::string(39, '0') + "5");
  EXPECT_EQ(b.capacity() % 64, 0u);
  std::string expected(b.str());
  for (int i = 0; i < 300; ++i) {
    expected += "<" + std::to_string(i * 7) + ">";
    ASSERT_EQ(b.addf("<%d>", i * 7), int(expected.size()));
  }
  EXPECT_EQ(std::string(b.str()), expected);
  EXPECT_EQ(b.size(), expected.size());
  // An empty result still replaces the old text and leaves a terminated empty string.
  EXPECT_EQ(b.setf(""), 0);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_STREQ(b.str(), "");

  buff_of<wchar_t> w;
  EXPECT_EQ(aswprintf_r(w, L"%s-%d", "\xc3\xa9", 1), 3);
  EXPECT_EQ(reaswprintf_r(w, L"%S", L"x"), 4);
  EXPECT_EQ(w.addf(L"%/%.2s", "abc"), 7);
  EXPECT_WTEXT(w.str(), L"\u00e9-1x/ab");
  EXPECT_EQ(w.setf(L"%#x", 255), 4);
  EXPECT_WTEXT(w.str(), L"0xff");
  EXPECT_EQ(w.size(), 4u);
  EXPECT_REPORTS(rec);

  buff_of<char> a;
  a.set("keep");
  // The list forms for buff_of share one signature, so a function pointer selects between append
  // and replace: "keep" plus "+1" gives 6.
  auto vcall = [&](int (*f)(buff_of<char>&, const char*, va_list), const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = f(a, format, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(vcall(vreasprintf_r, "+%d", 1), 6);
  EXPECT_EQ(vcall(vasprintf_r, "%d", 22), 2);
  EXPECT_STREQ(a.str(), "22");
}

TEST(PrintfDestinations, BuffOfGrowthRefused) {
  ReportRecorder rec;
  buff_of<char> inline_text;
  // Growth is refused at this size. The object still has the 32 elements it starts with, so 31
  // spaces and a terminator remain.
  EXPECT_EQ(inline_text.setf("%1073741824d", 1), -1);
  EXPECT_EQ(inline_text.size(), 31u);
  EXPECT_EQ(std::string(inline_text.str()), Spaces(31));
  EXPECT_REPORTS(rec, "buff_r alloc", "prf_r small");
  buff_of<char> heap_text;
  EXPECT_EQ(heap_text.setf("%100d", 1), 100);
  // When heap text cannot grow, the message names extending rather than allocating, and the
  // existing block is filled up to its last element, kept for the terminator.
  EXPECT_EQ(heap_text.addf("%1073741824d", 1), -1);
  EXPECT_EQ(heap_text.size(), heap_text.capacity() - 1);
  EXPECT_REPORTS(rec, "buff_r extend", "prf_r small");
}

TEST(PrintfDestinations, BuffOfF) {
  ReportRecorder rec;
  // A leading number asks for room in advance, giving capacity 128 for 64; without it the short
  // text below stays in the initial 32.
  buff_of_f<char> sized(64, "%d", 5);
  EXPECT_STREQ(sized.str(), "5");
  EXPECT_EQ(sized.capacity(), 128u);
  buff_of_f<char> plain("%s.%03d", "file", 7);
  EXPECT_STREQ(plain.str(), "file.007");
  EXPECT_EQ(plain.capacity(), 32u);
  buff_of_f<wchar_t> wide(L"%S=%s", L"k", "\xe2\x82\xac");
  EXPECT_WTEXT(wide.str(), L"k=\u20ac");
  EXPECT_EQ(wide.size(), 3u);
  EXPECT_REPORTS(rec);
}

// The contents of a stream written by `write`, read back from a temporary file.
template <class F>
std::string Written(F write) {
  FILE* f = tmpfile();
  write(f);
  fflush(f);
  std::string s;
  rewind(f);
  // An int keeps the byte 0xff distinct from EOF.
  int c;
  while ((c = fgetc(f)) != EOF) s += char(c);
  fclose(f);
  return s;
}

// What `write` sends to standard output.
template <class F>
std::string CapturedStdout(F write) {
  // Text already buffered must reach the real standard output before descriptor 1 is redirected,
  // or it would land in the capture.
  fflush(stdout);
  FILE* f = tmpfile();
  int saved = dup(1);
  dup2(fileno(f), 1);
  write();
  // The captured text has to leave the stdio buffer while descriptor 1 still points at the
  // temporary file.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string s;
  rewind(f);
  int c;
  while ((c = fgetc(f)) != EOF) s += char(c);
  fclose(f);
  return s;
}

TEST(PrintfDestinations, Streams) {
  ReportRecorder rec;
  int result = 0;
  EXPECT_EQ(Written([&](FILE* f) { result = fprintf_r(f, "%s=%d%S", "k", 5, L"\u00e9"); }), "k=5\xc3\xa9");
  EXPECT_EQ(result, 5);
  // A file receives raw 16-bit units, low byte first, and the result counts units: four bytes,
  // result 2.
  std::string units = Written([&](FILE* f) { result = fwprintf_r(f, L"A%s", "\xc3\xa9"); });
  EXPECT_EQ(units, std::string("A\0\xe9\0", 4));
  EXPECT_EQ(result, 2);
  units = Written([&](FILE* f) { result = fwprintf_rt(f, L"%s", L"z"); });
  EXPECT_EQ(units, std::string("z\0", 2));
  EXPECT_EQ(Written([&](FILE* f) { result = fwprintf_r(f, L""); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Written([&](FILE* f) { result = fputws_r(L"", f); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Written([&](FILE* f) { result = fputws_r(L"hi", f); }), std::string("h\0i\0", 4));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Written([&](FILE* f) { result = fputs_r("plain", f); }), "plain");
  EXPECT_GE(result, 0);
  EXPECT_REPORTS(rec);

  // Standard output receives UTF-8 instead of raw units, while the result of fwprintf_r still
  // counts units, 3 here.
  EXPECT_EQ(CapturedStdout([&] { result = fwprintf_r(stdout, L"%S|%s", L"\u20ac", "x"); }), "\xe2\x82\xac|x");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(CapturedStdout([&] { result = fputws_r(L"\u00e9", stdout); }), "\xc3\xa9");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(CapturedStdout([&] { result = fputws_r(L"", stdout); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_REPORTS(rec);
}

TEST(PrintfDestinations, StreamWriteFailure) {
  ReportRecorder rec;
  // The stream opens normally but is read-only, so every write to it fails.
  FILE* read_only = fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(fprintf_r(read_only, "%d", 5), -1);
  EXPECT_REPORTS(rec, "prf_r fputs");
  EXPECT_EQ(fwprintf_r(read_only, L"%d", 5), -1);
  EXPECT_REPORTS(rec, "prf_r fputws");
  EXPECT_EQ(fwprintf_rt(read_only, L"%s", L"x"), -1);
  EXPECT_REPORTS(rec, "prf_r fputws");
  // An empty text is not written, so it cannot fail.
  EXPECT_EQ(fwprintf_r(read_only, L""), 0);
  // fputws_r returns -1 like the printf functions but reports no message.
  EXPECT_EQ(fputws_r(L"x", read_only), -1);
  EXPECT_REPORTS(rec);
  fclose(read_only);
}

// The stream's own write failing or moving less than asked (a full disk, an
// I/O error): the front-ends report it and return -1.
TEST(PrintfDestinations, StreamFaultsThroughTheSeam) {
  using vostrel::sys::Call;
  ReportRecorder rec;
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  for (int error : {ENOSPC, EIO}) {
    // Each arming affects one write, so the fault is set again before the second call.
    vostrel::sys::SysFaultScope faults;
    faults.fail(Call::fwrite, 1, error);
    EXPECT_EQ(fprintf_r(stream, "%d", 5), -1);
    EXPECT_REPORTS(rec, "prf_r fputs");
    faults.fail(Call::fwrite, 1, error);
    EXPECT_EQ(fwprintf_r(stream, L"%d", 5), -1);
    EXPECT_REPORTS(rec, "prf_r fputws");
  }
  {
    vostrel::sys::SysFaultScope faults;
    // Lets three bytes through. "abcdef" leaves "abc"; the wide "ab" is four bytes, of which one
    // whole unit, "a\0", is written.
    faults.cut(Call::fwrite, 1, 3);
    EXPECT_EQ(fprintf_r(stream, "%s", "abcdef"), -1);
    EXPECT_REPORTS(rec, "prf_r fputs");
    faults.cut(Call::fwrite, 1, 3);
    EXPECT_EQ(fwprintf_r(stream, L"%s", "ab"), -1);  // one whole unit of two
    EXPECT_REPORTS(rec, "prf_r fputws");
    // The next write, unarmed, goes through whole.
    EXPECT_EQ(fprintf_r(stream, "%s", "xyz"), 3);
  }
  EXPECT_REPORTS(rec);
  fflush(stream);
  rewind(stream);
  // What the cut writes moved, then the whole last one.
  char back[64];
  // Three bytes, two and three: the failed writes above added nothing.
  const size_t n = fread(back, 1, sizeof back, stream);
  EXPECT_EQ(std::string(back, n), std::string("abca\0xyz", 8));
  fclose(stream);
}

TEST(PrintfDestinations, VariadicAndListFormsAgree) {
  // These lambdas turn plain arguments into the va_list that the list forms expect, and each ends
  // the list before returning.
  auto vs = [](char* buf, int64_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintf_r(buf, size, format, args);
    va_end(args);
    return n;
  };
  auto vsw = [](wchar_t* buf, int64_t size, unsigned rt, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = rt ? vswprintf_rt(buf, size, format, args) : vswprintf_r(buf, size, format, args);
    va_end(args);
    return n;
  };
  char buf[32];
  EXPECT_EQ(vs(buf, 32, "%d+%s", 1, "2"), 3);
  EXPECT_STREQ(buf, "1+2");
  wchar_t w[32];
  // The same "%s" takes a narrow string in the plain form and a wide one in the rt form.
  EXPECT_EQ(vsw(w, 32, 0, L"%s", "n"), 1);
  EXPECT_WTEXT(w, L"n");
  EXPECT_EQ(vsw(w, 32, 1, L"%s", L"w"), 1);
  EXPECT_WTEXT(w, L"w");
  auto vas = [](char** out, bool append, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = append ? vreasprintf_r(out, format, args) : vasprintf_r(out, format, args);
    va_end(args);
    return n;
  };
  char* text = nullptr;
  EXPECT_EQ(vas(&text, false, "%d", 12), 2);
  // Appends to the string from the previous call and returns the total length, 4.
  EXPECT_EQ(vas(&text, true, "%d", 34), 4);
  EXPECT_STREQ(text, "1234");
  D_RmFree(text);
  auto vasw = [](wchar_t** out, bool append, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = append ? vreaswprintf_r(out, format, args) : vaswprintf_r(out, format, args);
    va_end(args);
    return n;
  };
  wchar_t* wide = nullptr;
  EXPECT_EQ(vasw(&wide, false, L"%d", 12), 2);
  EXPECT_EQ(vasw(&wide, true, L"%S", L"ab"), 4);
  EXPECT_WTEXT(wide, L"12ab");
  D_RmFree(wide);
}

}  // namespace
