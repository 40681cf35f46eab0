// Tests of the invalid-parameter callback and the bounded string functions.
#include "vostrel/strings_r.h"

#include <gtest/gtest.h>
#include <string.h>

#include "support/reports.h"
#include "support/wtext.h"

namespace {

using vtest::ReportRecorder;

// Checks the bounded copy, append, length, token, number and case-folding functions against fixed
// inputs, narrow and wide. Each test stands alone and builds its own buffers. The two callback
// tests swap the installed invalid-parameter callback, so they put the previous one back at the
// end. The copy and append tests check three things together: the return value, the text left in
// the buffer and the reports that the recorder saw. This function does nothing because the tests
// compare only its address.
void other_cb(const char*) {}

// The setter returns the callback that was installed before the call. Null is a real setting that
// removes the callback, so reading without changing needs the separate query value.
TEST(InvalidParameterCallback, QueryInstallAndRemove) {
  invalid_parameter_CB before = set_invalid_parameter_CB(INVALID_PARAMETER_CB_QUERY);
  EXPECT_EQ(set_invalid_parameter_CB(&other_cb), before);
  EXPECT_EQ(set_invalid_parameter_CB(INVALID_PARAMETER_CB_QUERY), &other_cb);
  EXPECT_EQ(set_invalid_parameter_CB(nullptr), &other_cb);
  EXPECT_EQ(set_invalid_parameter_CB(INVALID_PARAMETER_CB_QUERY), nullptr);
  set_invalid_parameter_CB(before);
}

TEST(InvalidParameterCallback, NoCallbackIsSilentWithSameResults) {
  invalid_parameter_CB before = set_invalid_parameter_CB(nullptr);
  char d[2] = {'q', 'q'};
  EXPECT_EQ(strcpy_r(d, 2, "xy"), 1);
  EXPECT_STREQ(d, "x");
  set_invalid_parameter_CB(before);
}

TEST(BoundedCopy, Cases) {
  ReportRecorder rec;
  char d[8];
  memset(d, '#', sizeof d);
  // Size counts the terminator, so size 1 holds only an empty string: "x" is cut to "" and returns
  // 1, while "" fits and returns 0.
  EXPECT_EQ(strcpy_r(d, 1, "x"), 1);
  EXPECT_STREQ(d, "");
  EXPECT_REPORTS(rec, "cpy_r small");
  EXPECT_EQ(strcpy_r(d, 1, ""), 0);
  // With no names listed, this expects no report since the previous check.
  EXPECT_REPORTS(rec);
  EXPECT_EQ(strcpy_r(d, 8, "abcdefg"), 0);
  EXPECT_STREQ(d, "abcdefg");
  EXPECT_EQ(strcpy_r(d, 4, "abcdefg"), 1);
  EXPECT_STREQ(d, "abc");
  EXPECT_REPORTS(rec, "cpy_r small");

  // A size of zero or below leaves the buffer untouched, without even a terminator, and is
  // reported as a parameter error rather than as truncation.
  for (int64_t size : {int64_t(0), int64_t(-1), INT64_MIN}) {
    memset(d, '#', sizeof d);
    EXPECT_EQ(strcpy_r(d, size, "x"), 1);
    EXPECT_EQ(d[0], '#');
    EXPECT_REPORTS(rec, "cpy_r params");
  }

  wchar_t w[4];
  // With 16-bit units the source takes four plus a terminator. Only three fit, so the cut splits
  // the surrogate pair and keeps its lone high half.
  EXPECT_EQ(wcscpy_r(w, 4, L"\u00e9\u4e2d\U0001F600"), 1);
  EXPECT_WTEXT(w, L"\u00e9\u4e2d\xD83D");
  EXPECT_REPORTS(rec, "cpy_r small");
}

TEST(BoundedAppend, Cases) {
  ReportRecorder rec;
  char d[4] = {'a', 'b', 'c', 0};
  EXPECT_EQ(strcat_r(d, 4, "d"), 1);
  EXPECT_STREQ(d, "abc");
  EXPECT_REPORTS(rec, "cat_r small");
  EXPECT_EQ(strcat_r(d, 4, ""), 0);
  EXPECT_REPORTS(rec);

  // No terminator lies within the four units, so even an empty append overwrites 'd' with one, yet
  // it returns 0 and reports nothing.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(strcat_r(full, 4, ""), 0);
  EXPECT_STREQ(full, "abc");
  EXPECT_REPORTS(rec);

  char e[8] = "ab";
  EXPECT_EQ(strcat_r(e, 8, "cd"), 0);
  EXPECT_STREQ(e, "abcd");
  EXPECT_EQ(strcat_r(e, 0, "x"), 1);
  EXPECT_STREQ(e, "abcd");
  EXPECT_REPORTS(rec, "cat_r params");

  wchar_t w[5] = L"ab";
  EXPECT_EQ(wcscat_r(w, 5, L"cde"), 1);
  EXPECT_WTEXT(w, L"abcd");
  EXPECT_REPORTS(rec, "cat_r small");
}

TEST(BoundedLength, Cases) {
  EXPECT_EQ(strnlen_r("abc", 10), 3);
  EXPECT_EQ(strnlen_r("abc", 2), 2);
  EXPECT_EQ(strnlen_r(nullptr, 0), 0);  // not read
  EXPECT_EQ(strnlen_r(nullptr, -5), 0);
  EXPECT_EQ(wcsnlen_r(L"abc", 10), 3);
  EXPECT_EQ(wcsnlen_r(L"abc", 1), 1);
}

TEST(WcstokR, SkipsDelimiterRunsAndKeepsContinuation) {
  wchar_t text[] = L",,a,,b,";
  wchar_t* ctx = nullptr;
  wchar_t* t = wcstok_r(text, L",", &ctx);
  ASSERT_NE(t, nullptr);
  EXPECT_WTEXT(t, L"a");
  t = wcstok_r(nullptr, L",", &ctx);
  ASSERT_NE(t, nullptr);
  EXPECT_WTEXT(t, L"b");
  EXPECT_EQ(wcstok_r(nullptr, L",", &ctx), nullptr);
  // Index 7 is the terminator of the seven-character text.
  EXPECT_EQ(ctx, text + 7);
  EXPECT_EQ(*ctx, 0);

  wchar_t empty[] = L"";
  ctx = nullptr;
  EXPECT_EQ(wcstok_r(empty, L",", &ctx), nullptr);
  EXPECT_EQ(ctx, empty);

  wchar_t one[] = L"word";
  ctx = nullptr;
  EXPECT_WTEXT(wcstok_r(one, L" ", &ctx), L"word");
  // A token that ends at the terminator leaves the context on it, not past it, so the next call
  // finds no token and stays inside the array.
  EXPECT_EQ(ctx, one + 4);
  wchar_t* keep = ctx;
  EXPECT_EQ(wcstok_r(nullptr, L" ", &ctx), nullptr);
  EXPECT_EQ(ctx, keep);
}

TEST(StrntouiR, Cases) {
  struct Case {
    const char* text;
    // Digits wrap modulo 2^32, so 4294967296 gives 0 with all 10 characters used. Radix 8, signs
    // and blanks consume nothing, and "0x1F" stops after its leading 0.
    int radix, length;
    unsigned value, used;
  } cases[] = {
      {"12x", 10, 3, 12, 2},        {"ff", 16, 2, 255, 2},       {"777", 8, 3, 0, 0},
      {"4294967296", 10, 10, 0, 10}, {"123", 10, 0, 0, 0},        {"123", 10, -1, 0, 0},
      {"AbC9", 16, 4, 0xABC9, 4},   {"1234", 10, 2, 12, 2},      {"+1", 10, 2, 0, 0},
      {" 1", 10, 2, 0, 0},           {"0x1F", 16, 4, 0, 1},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a count that was never written shows up.
    unsigned used = 99;
    EXPECT_EQ(strntoui_r(c.text, c.radix, c.length, &used), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  EXPECT_EQ(strntoui_r("42", 10, 2, nullptr), 42u);
}

TEST(StrtodR, IsTheCLibrarys) {
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(strtod_r("  -2.5e1x", &end), -25.0);
  EXPECT_EQ(*end, 'x');
}

TEST(WcstodR, ReadsTheNarrowRunAfterBlanks) {
  struct Case {
    const wchar_t* text;
    double value;
    // Skipped blanks count when a number follows: two blanks plus "1.5e3" end at 7. Without a
    // number the end is the start, even after blanks.
    size_t end;  // units from the start
  } cases[] = {
      {L"  1.5e3|", 1500.0, 7}, {L"1.5{", 1.5, 3},     {L"abc", 0.0, 0},  {L"\t\n-2", -2.0, 4},
      {L"", 0.0, 0},            {L"   ", 0.0, 0},      {L"7\u00e9", 7.0, 1}, {L"0x1p4z", 16.0, 5},
  };
  for (const Case& c : cases) {
    wchar_t* end = nullptr;
    EXPECT_DOUBLE_EQ(wcstod_r(c.text, &end), c.value) << vtest::WDump(c.text);
    EXPECT_EQ(size_t(end - c.text), c.end) << vtest::WDump(c.text);
  }
  EXPECT_DOUBLE_EQ(wcstod_r(L"42", nullptr), 42.0);
}

TEST(CaseFolding, LowerAndCompare) {
  // '[' directly follows 'Z' and '@' precedes 'A', so they catch a range that is off by one.
  // Letters outside ASCII stay as they are.
  char s[] = "AbC\xC3\x89Z[";
  EXPECT_EQ(strlwr_r(s), s);
  EXPECT_STREQ(s, "abc\xC3\x89z[");
  wchar_t w[] = L"AZ\u00C9@[";
  wcslwr_r(w);
  EXPECT_WTEXT(w, L"az\u00C9@[");

  EXPECT_EQ(stricmp_r("abc", "ABD"), 'c' - 'd');
  // The result is not symmetric: a first string that ends early gives -1, but a longer first
  // string gives its next character.
  EXPECT_EQ(stricmp_r("ab", "abc"), -1);
  EXPECT_EQ(stricmp_r("abc", "ab"), 'c');
  EXPECT_EQ(stricmp_r("ABC", "abc"), 0);
  // The second bytes differ by 0xA9 - 0x89 = 32.
  EXPECT_EQ(stricmp_r("\xC3\xA9", "\xC3\x89"), 32);  // bytes compare unsigned
  EXPECT_EQ(strnicmp_r("abcX", "ABCY", 3), 0);
  EXPECT_EQ(strnicmp_r("x", "y", 0), 0);
  EXPECT_EQ(strnicmp_r("x", "y", -3), 0);
  EXPECT_EQ(wcsicmp_r(L"Hello", L"hELLO"), 0);
  EXPECT_EQ(wcsicmp_r(L"\uFFFF", L"a"), 0xFFFF - 'a');
  EXPECT_EQ(wcsnicmp_r(L"ab", L"AC", 1), 0);
}

}  // namespace
