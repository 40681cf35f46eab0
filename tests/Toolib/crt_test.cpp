// Tests of the emulated C-runtime number, text, stream and environment functions.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "support/wtext.h"
#include "vostrel/crt.h"

namespace {

TEST(CrtNumbers, ItoaAgainstSnprintf) {
  char buf[40], expect[40];
  for (int v : {0, 1, 7, -1, 255, -255, 1000000, INT_MAX, INT_MIN, -2147483647}) {
    snprintf(expect, sizeof expect, "%d", v);
    EXPECT_EQ(nsWCrt_itoa(v, buf, 10), buf);
    EXPECT_STREQ(buf, expect);
    snprintf(expect, sizeof expect, "%s%llx", v < 0 ? "-" : "", v < 0 ? -(long long)v : (long long)v);
    EXPECT_STREQ(nsWCrt_itoa(v, buf, 16), expect);
    snprintf(expect, sizeof expect, "%s%llo", v < 0 ? "-" : "", v < 0 ? -(long long)v : (long long)v);
    EXPECT_STREQ(nsWCrt_itoa(v, buf, 8), expect);
  }
  EXPECT_STREQ(nsWCrt_itoa(-255, buf, 16), "-ff");
  EXPECT_STREQ(nsWCrt_itoa(0, buf, 2), "0");
  EXPECT_STREQ(nsWCrt_itoa(5, buf, 2), "101");
  EXPECT_STREQ(nsWCrt_itoa(INT_MIN, buf, 2), ("-1" + std::string(31, '0')).c_str());
  EXPECT_STREQ(nsWCrt_itoa(35, buf, 3), "1022");
}

TEST(CrtNumbers, ItowWidensInPlace) {
  wchar_t buf[40];
  for (wchar_t& u : buf) u = 0x5555;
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
  const wchar_t* lt = reinterpret_cast<const wchar_t*>(long_text.c_str());
  EXPECT_EQ(nsWCrt_wcstol(lt, &end, 10), 123456);
  EXPECT_EQ(end - lt, 8);
}

TEST(CrtText, CaseMappingAndReversal) {
  char s[] = "MiXeD \xC3\x89t\xE9 123";
  EXPECT_EQ(nsWCrt_strlwr(s), s);
  EXPECT_STREQ(s, "mixed \xC3\x89t\xE9 123");  // bytes above 0x7F are left to the C locale
  EXPECT_STREQ(nsWCrt_strupr(s), "MIXED \xC3\x89T\xE9 123");

  char b[] = {'A', 0, 'B', '\xC9', 'C'};
  EXPECT_EQ(nsW32_CharLowerBuff(b, 4), 4u);
  EXPECT_EQ(std::string(b, 5), std::string("a\0b\xC9" "C", 5));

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
  EXPECT_EQ(nsWCrt_memicmp("\x01", "\xC1", 1), 0x40);
}

TEST(CrtText, GetenvS) {
  ASSERT_EQ(setenv("VOSTREL_CRT_VALUE", "hello", 1), 0);
  unsetenv("VOSTREL_CRT_UNSET");
  char buf[8] = "#######";
  size_t required = 99;
  EXPECT_EQ(getenv_s(&required, buf, sizeof buf, "VOSTREL_CRT_VALUE"), 0);
  EXPECT_EQ(required, 6u);
  EXPECT_STREQ(buf, "hello");

  char small[6] = "#####";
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
  EXPECT_EQ(nsWCrt_fgetwc(f), 0xFFFF);
  fclose(f);

  FILE* ro = fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(nsWCrt_fputwc(L'x', ro), 0xFFFF);  // the stream is not writable
  fclose(ro);
}

TEST(CrtStreams, Fgetws) {
  FILE* f = stream_of(std::string("a\0b\0c\0", 6));
  wchar_t buf[8];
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
  EXPECT_WTEXT(buf, L"z");
  EXPECT_EQ(nsWCrt_fgetws(buf, 1, f), nullptr);
  fclose(f);
}

TEST(CrtWide, WcstombsS) {
  char buf[8];
  size_t converted = 99;
  EXPECT_EQ(wcstombs_s(&converted, buf, sizeof buf, L"ab\u00E9", 0), 0);
  EXPECT_EQ(converted, 5u);
  EXPECT_STREQ(buf, "ab\xC3\xA9");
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
  EXPECT_EQ(nsWCrt_wgetenv(L"VOSTREL_CRT_LONG"), nullptr);

  std::u16string long_name(1100, u'N');
  EXPECT_EQ(nsWCrt_wgetenv(reinterpret_cast<const wchar_t*>(long_name.c_str())), nullptr);
}

}  // namespace
