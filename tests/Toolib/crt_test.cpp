// Tests of the emulated C-runtime number, text, stream and environment functions.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "platform/syscall_faults.h"
#include "support/reports.h"
#include "support/wtext.h"
#include "vostrel/crt.h"

namespace {

TEST(CrtNumbers, ItoaAgainstSnprintf) {
  char buf[40], expect[40];
  for (int v : {0, 1, 7, -1, 255, -255, 1000000, INT_MAX, INT_MIN, -2147483647}) {
    snprintf(expect, sizeof expect, "%d", v);
    EXPECT_EQ(nsWCrt_itoa(v, buf, 10), buf);
    EXPECT_STREQ(buf, expect);
    // The value is widened before it is negated, because -INT_MIN does not fit an int. The
    // expected text is a minus sign and the magnitude in every radix, so -255 gives "-ff" and not
    // its two's complement digits.
    snprintf(expect, sizeof expect, "%s%llx", v < 0 ? "-" : "", v < 0 ? -(long long)v : (long long)v);
    EXPECT_STREQ(nsWCrt_itoa(v, buf, 16), expect);
    snprintf(expect, sizeof expect, "%s%llo", v < 0 ? "-" : "", v < 0 ? -(long long)v : (long long)v);
    EXPECT_STREQ(nsWCrt_itoa(v, buf, 8), expect);
  }
  EXPECT_STREQ(nsWCrt_itoa(-255, buf, 16), "-ff");
  EXPECT_STREQ(nsWCrt_itoa(0, buf, 2), "0");
  EXPECT_STREQ(nsWCrt_itoa(5, buf, 2), "101");
  // The longest result: a sign, 32 digits and the terminator take 34 of the 40 characters.
  EXPECT_STREQ(nsWCrt_itoa(INT_MIN, buf, 2), ("-1" + std::string(31, '0')).c_str());
  // 1022 in radix 3 is 27 + 0 + 6 + 2 = 35.
  EXPECT_STREQ(nsWCrt_itoa(35, buf, 3), "1022");
}

TEST(CrtNumbers, RadixOutsideTwoToSixteenGivesAnEmptyTextAndAReport) {
  vtest::ReportRecorder rec;
  for (int radix : {0, 1, -1, 17, 36, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(radix);
    char buf[40];
    // The filler shows that a refused radix writes the terminator and nothing after it.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(nsWCrt_itoa(-12345, buf, radix), buf);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');
    wchar_t wbuf[40];
    wbuf[1] = 0x5555;
    EXPECT_EQ(nsWCrt_itow(12345, wbuf, radix), wbuf);
    EXPECT_EQ(wbuf[0], 0);
    EXPECT_EQ(wbuf[1], 0x5555);
    // One report comes from each of the two calls; the wide form reports under the same "itoa
    // radix" text as the narrow one.
    EXPECT_REPORTS(rec, "itoa radix", "itoa radix");
  }
  char buf[40];
  EXPECT_STREQ(nsWCrt_itoa(255, buf, 16), "ff");
  EXPECT_REPORTS(rec);
}

TEST(CrtNumbers, ItowWidensInPlace) {
  wchar_t buf[40];
  for (wchar_t& u : buf) u = 0x5555;
  // INT_MIN is written as a subtraction because 2147483648 does not fit an int. Its text takes
  // units 0 to 10 and the terminator unit 11, so unit 12 is the first that must stay untouched.
  EXPECT_EQ(nsWCrt_itow(-2147483647 - 1, buf, 10), buf);
  EXPECT_WTEXT(buf, L"-2147483648");
  EXPECT_EQ(buf[12], 0x5555);  // nothing written after the terminator
  EXPECT_WTEXT(nsWCrt_itow(0xBEEF, buf, 16), L"beef");
  EXPECT_WTEXT(nsWCrt_itow(0, buf, 10), L"0");
}

TEST(CrtNumbers, WcstolMapsTheEndBackToUnits) {
  struct Case {
    const wchar_t* text;
    int base;
    long value;
    int end;  // unit index
  };
  // The end is counted in 16-bit units of the caller's text: "  -42xyz" stops at 5, after two
  // blanks, the sign and two digits. Base 0 takes the base from the prefix, so "077" is 7 * 8 + 7
  // = 63. Without a number the end is the start of the text.
  const Case cases[] = {
      {L"123", 10, 123, 3},
      {L"  -42xyz", 10, -42, 5},
      {L"0x1F\u20AC", 16, 31, 4},
      {L"0x1F", 0, 31, 4},
      {L"077", 0, 63, 3},
      {L"\u00A0" L"5", 10, 0, 0},            // only ASCII blanks are skipped
      {L"abc", 10, 0, 0},
      {L"", 10, 0, 0},
      {L"9223372036854775807", 10, 9223372036854775807L, 19},
      {L"12\U0001F600", 10, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.text));
    wchar_t* end = nullptr;
    EXPECT_EQ(nsWCrt_wcstol(c.text, &end, c.base), c.value);
    EXPECT_EQ(end - c.text, c.end);
  }
  wchar_t* end;
  EXPECT_EQ(nsWCrt_wcstoul(L"4294967295 ", &end, 10), 4294967295ul);
  EXPECT_EQ(*end, L' ');
  EXPECT_EQ(nsWCrt_wtoi(L" 17 apples"), 17);
  EXPECT_EQ(nsWCrt_wtoi(L"-0"), 0);
  // A text longer than the copy kept on the stack.
  std::u16string long_text = u"  123456" + std::u16string(300, u'z');
  // The cast works because wchar_t is 16 bits wide in this build, like char16_t.
  const wchar_t* lt = reinterpret_cast<const wchar_t*>(long_text.c_str());
  EXPECT_EQ(nsWCrt_wcstol(lt, &end, 10), 123456);
  // Two blanks and six digits make 8. The end must point into the caller's text even when that
  // text is too long for the stack copy.
  EXPECT_EQ(end - lt, 8);
}

TEST(CrtText, CaseMappingAndReversal) {
  char s[] = "MiXeD \xC3\x89t\xE9 123";
  EXPECT_EQ(nsWCrt_strlwr(s), s);
  EXPECT_STREQ(s, "mixed \xC3\x89t\xE9 123");  // bytes above 0x7F are left to the C locale
  EXPECT_STREQ(nsWCrt_strupr(s), "MIXED \xC3\x89T\xE9 123");

  char b[] = {'A', 0, 'B', '\xC9', 'C'};
  // The length decides where the work ends, not a NUL: 'B' after the NUL is lowered, while 'C' at
  // index 4 lies outside the four bytes and stays.
  EXPECT_EQ(nsW32_CharLowerBuff(b, 4), 4u);
  EXPECT_EQ(std::string(b, 5), std::string("a\0b\xC9" "C", 5));

  // Lengths 0, 1, 2 and 5 cover the texts with nothing to swap, an even length, and an odd one
  // whose middle character stays in place.
  char r1[] = "", r2[] = "a", r3[] = "ab", r4[] = "abcde";
  EXPECT_STREQ(nsWCrt_strrev(r1), "");
  EXPECT_STREQ(nsWCrt_strrev(r2), "a");
  EXPECT_STREQ(nsWCrt_strrev(r3), "ba");
  EXPECT_STREQ(nsWCrt_strrev(r4), "edcba");
}

TEST(CrtText, Memicmp) {
  EXPECT_LT(nsWCrt_memicmp("a", "B", 1), 0);
  EXPECT_EQ(nsWCrt_memicmp("ABC", "abc", 3), 0);
  EXPECT_EQ(nsWCrt_memicmp("abX", "ABY", 2), 0);
  EXPECT_EQ(nsWCrt_memicmp("x", "y", 0), 0);
  EXPECT_EQ(nsWCrt_memicmp("b", "A", 1), 1);
  EXPECT_EQ(nsWCrt_memicmp("a\0c", "a\0d", 3), -1);  // NULs do not end the comparison
  // The difference is reduced to a signed 8-bit value.
  EXPECT_EQ(nsWCrt_memicmp("\xFF", "\x01", 1), -2);
  // 0x01 - 0xC1 is -192, which becomes 64 (0x40) in eight bits, so the sign turns positive
  // although the first byte is the smaller one.
  EXPECT_EQ(nsWCrt_memicmp("\x01", "\xC1", 1), 0x40);
}

TEST(CrtText, GetenvS) {
  ASSERT_EQ(setenv("VOSTREL_CRT_VALUE", "hello", 1), 0);
  unsetenv("VOSTREL_CRT_UNSET");
  char buf[8] = "#######";
  size_t required = 99;
  EXPECT_EQ(getenv_s(&required, buf, sizeof buf, "VOSTREL_CRT_VALUE"), 0);
  // The required size includes the terminator: five letters and one NUL.
  EXPECT_EQ(required, 6u);
  EXPECT_STREQ(buf, "hello");

  char small[6] = "#####";
  // A buffer that is too small still gives a return value of 0. The caller can tell only from
  // `required` (6) being larger than the size it passed (5); the text itself is left empty.
  EXPECT_EQ(getenv_s(&required, small, 5, "VOSTREL_CRT_VALUE"), 0);
  EXPECT_EQ(required, 6u);
  EXPECT_EQ(std::string(small, 6), std::string("\0####", 6));  // nothing past the size

  EXPECT_EQ(getenv_s(&required, buf, sizeof buf, "VOSTREL_CRT_UNSET"), 0);
  EXPECT_EQ(required, 0u);
}

// A temporary stream holding the given bytes, rewound.
FILE* stream_of(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  // A stream open for both reading and writing must be repositioned between a write and a read.
  rewind(f);
  return f;
}

TEST(CrtStreams, UnitsAreLowByteFirst) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(nsWCrt_fputwc(0x20AC, f), 0x20AC);
  EXPECT_EQ(nsWCrt_fputwc(L'A', f), L'A');
  rewind(f);
  char raw[4];
  ASSERT_EQ(fread(raw, 1, 4, f), 4u);
  EXPECT_EQ(std::string(raw, 4), std::string("\xAC\x20" "A\0", 4));
  rewind(f);
  EXPECT_EQ(nsWCrt_fgetwc(f), 0x20AC);
  EXPECT_EQ(nsWCrt_fgetwc(f), L'A');
  EXPECT_EQ(nsWCrt_fgetwc(f), 0xFFFF);
  fclose(f);

  f = stream_of(std::string("a\0b", 3));  // a unit and one byte left over
  EXPECT_EQ(nsWCrt_fgetwc(f), L'a');
  // The single byte left over does not make a unit, so it is reported like the end of the stream.
  EXPECT_EQ(nsWCrt_fgetwc(f), 0xFFFF);
  fclose(f);

  FILE* ro = fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(nsWCrt_fputwc(L'x', ro), 0xFFFF);  // the stream is not writable
  fclose(ro);
}

// Read and write errors of the stream, made through the system-call seam: a
// line read stops at the failed unit, a failed write is not reported as done.
TEST(CrtStreams, StreamFaultsThroughTheSeam) {
  using vostrel::sys::Call;
  FILE* f = stream_of(std::string("a\0b\0c\0\n\0", 8));
  wchar_t line[16];
  {
    vostrel::sys::SysFaultScope faults;
    // Each unit is one fread, so failing the third call lets "a" and "b" through. The units
    // already stored are still returned as a line.
    faults.fail(Call::fread, 3, EIO);
    EXPECT_EQ(nsWCrt_fgetws(line, 16, f), line);
    EXPECT_WTEXT(line, L"ab");
    // The number counts from the moment the fault is set, so this hits the very next read. With no
    // unit stored the result is null, not an empty line.
    faults.fail(Call::fread, 1, EIO);
    EXPECT_EQ(nsWCrt_fgetws(line, 16, f), nullptr);
    faults.cut(Call::fread, 1, 1);  // one byte of the unit: no whole unit
    EXPECT_EQ(nsWCrt_fgetwc(f), 0xFFFF);
  }
  fclose(f);

  f = tmpfile();
  ASSERT_NE(f, nullptr);
  {
    vostrel::sys::SysFaultScope faults;
    faults.fail(Call::fwrite, 1, ENOSPC);
    EXPECT_EQ(nsWCrt_fputwc(L'x', f), 0xFFFF);
    // Only one of the unit's two bytes is written, which must count as a failure. Each fault is
    // used up by one call, so the third write succeeds.
    faults.cut(Call::fwrite, 1, 1);
    EXPECT_EQ(nsWCrt_fputwc(L'y', f), 0xFFFF);
    EXPECT_EQ(nsWCrt_fputwc(L'z', f), L'z');
  }
  fclose(f);
}

TEST(CrtStreams, Fgetws) {
  FILE* f = stream_of(std::string("a\0b\0c\0", 6));
  wchar_t buf[8];
  // A size of 3 leaves room for two units and the terminator.
  EXPECT_EQ(nsWCrt_fgetws(buf, 3, f), buf);
  EXPECT_WTEXT(buf, L"ab");
  EXPECT_EQ(nsWCrt_fgetwc(f), L'c');  // the unit after n - 1 was not read
  EXPECT_EQ(nsWCrt_fgetws(buf, 8, f), nullptr);
  fclose(f);

  f = stream_of(std::string("x\0\n\0y\0\xFF\xFFz\0", 10));
  EXPECT_EQ(nsWCrt_fgetws(buf, 8, f), buf);
  EXPECT_WTEXT(buf, L"x\n");                 // the line feed is stored and ends the line
  EXPECT_EQ(nsWCrt_fgetws(buf, 8, f), buf);
  EXPECT_WTEXT(buf, L"y");                   // 0xFFFF ends it and is not stored
  EXPECT_EQ(nsWCrt_fgetws(buf, 8, f), buf);
  // The 0xFFFF unit was consumed by the previous call, so this line starts at "z". The end of the
  // stream then closes it, and because one unit was stored the buffer is returned.
  EXPECT_WTEXT(buf, L"z");
  EXPECT_EQ(nsWCrt_fgetws(buf, 1, f), nullptr);
  fclose(f);
}

TEST(CrtWide, WcstombsS) {
  char buf[8];
  size_t converted = 99;
  EXPECT_EQ(wcstombs_s(&converted, buf, sizeof buf, L"ab\u00E9", 0), 0);
  // The count is in bytes and includes the terminator: 'a', 'b', two bytes for U+00E9 and the NUL
  // make 5.
  EXPECT_EQ(converted, 5u);
  EXPECT_STREQ(buf, "ab\xC3\xA9");
  // Size 4 leaves three bytes for text. After "ab" only one is free and U+00E9 needs two, so it is
  // dropped whole; the count of 0, not the return value, shows that the text did not fit.
  EXPECT_EQ(wcstombs_s(&converted, buf, 4, L"ab\u00E9", 100), 0);
  EXPECT_EQ(converted, 0u);
  EXPECT_STREQ(buf, "ab");  // the terminated beginning; no sequence is cut
  EXPECT_EQ(wcstombs_s(nullptr, buf, sizeof buf, L"\U0001F600", 0), 0);
  EXPECT_STREQ(buf, "\xF0\x9F\x98\x80");
}

TEST(CrtWide, Wgetenv) {
  ASSERT_EQ(setenv("VOSTREL_CRT_W", "caf\xC3\xA9 \xF0\x9F\x98\x80", 1), 0);
  const wchar_t* v = nsWCrt_wgetenv(L"VOSTREL_CRT_W");
  ASSERT_NE(v, nullptr);
  EXPECT_WTEXT(v, L"caf\u00E9 \U0001F600");
  unsetenv("VOSTREL_CRT_W");
  EXPECT_EQ(nsWCrt_wgetenv(L"VOSTREL_CRT_W"), nullptr);

  // A value of 1,023 units fits with its terminator; 1,024 do not.
  ASSERT_EQ(setenv("VOSTREL_CRT_LONG", std::string(1023, 'v').c_str(), 1), 0);
  v = nsWCrt_wgetenv(L"VOSTREL_CRT_LONG");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vtest::U16(v).size(), 1023u);
  ASSERT_EQ(setenv("VOSTREL_CRT_LONG", std::string(1024, 'v').c_str(), 1), 0);
  // A value that does not fit gives null, the same as an unset variable; it is not cut short.
  EXPECT_EQ(nsWCrt_wgetenv(L"VOSTREL_CRT_LONG"), nullptr);

  std::u16string long_name(1100, u'N');
  EXPECT_EQ(nsWCrt_wgetenv(reinterpret_cast<const wchar_t*>(long_name.c_str())), nullptr);
}

// --- formatting: %s and %c take 16-bit text, %S and %C UTF-8 -------------------

int vsnw(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = nsWCrt_vsnwprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

TEST(CrtPrintf, WideFormsSwapNarrowAndWideArguments) {
  vtest::ReportRecorder rec;
  wchar_t buf[32];
  // The result counts units without the terminator: 2 + 2 + 1 + 1 + 2 for the five values and 4
  // for the bars make 12.
  EXPECT_EQ(nsWCrt_swprintf(buf, 32, L"%s|%S|%c|%C|%d", L"w\u00E9", "n\xC3\xA9", L'\u20AC', 'x', 42), 12);
  EXPECT_WTEXT(buf, L"w\u00E9|n\u00E9|\u20AC|x|42");
  EXPECT_EQ(nsWCrt_swprintf(buf, L"%s-%S", L"no", "size"), 7);
  EXPECT_WTEXT(buf, L"no-size");
  // The l and h prefixes fix the width of the argument whatever the function's default is. 2.25 is
  // exact in binary, so one decimal is a tie and rounds to the even digit, 2.2.
  EXPECT_EQ(vsnw(buf, 32, L"%ls %hs %5.1f", L"l", "h", 2.25), 9);
  EXPECT_WTEXT(buf, L"l h   2.2");
  EXPECT_REPORTS(rec);

  // The fixed-size forms truncate, terminate and report.
  EXPECT_EQ(nsWCrt_swprintf_s(buf, 4, L"%s", L"abcdef"), 3);
  EXPECT_WTEXT(buf, L"abc");
  EXPECT_REPORTS(rec, "prf_r small");
  EXPECT_EQ(vsnw(buf, 3, L"%d", 12345), 2);
  EXPECT_WTEXT(buf, L"12");
  EXPECT_REPORTS(rec, "prf_r small");
}

std::string read_all(FILE* f) {
  std::string out;
  rewind(f);
  char chunk[256];
  // Appending by length keeps the zero bytes that 16-bit units contain.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
  return out;
}

// What `fn` writes to standard output.
std::string capture_stdout(const std::function<void()>& fn) {
  // Text still buffered from earlier would otherwise end up in the temporary file.
  fflush(stdout);
  FILE* tmp = tmpfile();
  const int saved = dup(1);
  dup2(fileno(tmp), 1);
  fn();
  // The output of `fn` must leave the buffer while descriptor 1 still points to the temporary
  // file; after the next dup2 it would go to the real output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out = read_all(tmp);
  fclose(tmp);
  return out;
}

int vprintf_of(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = nsWCrt_vprintf(format, args);
  va_end(args);
  return n;
}

TEST(CrtPrintf, StreamsGetUnitsAndStandardOutputGetsUtf8) {
  FILE* f = tmpfile();
  EXPECT_EQ(nsWCrt_fwprintf(f, L"%s=%d", L"\u20AC", 7), 3);
  EXPECT_EQ(nsWCrt_fputws(L"!", f), 0);
  // Three units from the format and one from fputws make eight bytes, with no terminator or byte
  // order mark written.
  EXPECT_EQ(read_all(f), std::string("\xAC\x20=\0" "7\0!\0", 8));  // raw 16-bit units
  fclose(f);

  EXPECT_EQ(capture_stdout([] { nsWCrt_wprintf(L"%s %S\n", L"caf\u00E9", "ok"); }), "caf\xC3\xA9 ok\n");
  EXPECT_EQ(capture_stdout([] { nsWCrt_fputws(L"\u4E2D", stdout); }), "\xE4\xB8\xAD");
  // In this narrow form the letters keep their usual meaning: %s takes narrow text and %S wide
  // text, the reverse of the wide forms above.
  EXPECT_EQ(capture_stdout([] { vprintf_of("%s %S %d", "narrow", L"wide", -3); }), "narrow wide -3");
}

}  // namespace
