// Tests of the 16-bit string and memory functions.
#include "vostrel/wcs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/wtext.h"

namespace {

TEST(Wcs, LengthCopyAppend) {
  EXPECT_EQ(nsWCrt_wcslen(L""), 0u);
  // Lengths count 16-bit units, not characters: 1 + 1 + 2 for the surrogate pair.
  EXPECT_EQ(nsWCrt_wcslen(L"a\u4e2d\U0001F600"), 4u);
  EXPECT_EQ(nsWCrt_wcsnlen(L"abcdef", 3), 3u);
  EXPECT_EQ(nsWCrt_wcsnlen(L"ab", 30), 2u);

  wchar_t buf[16];
  EXPECT_EQ(nsWCrt_wcscpy(buf, L"abc"), buf);
  EXPECT_WTEXT(buf, L"abc");
  nsWCrt_wcscat(buf, L"de");
  EXPECT_WTEXT(buf, L"abcde");
  // The count limits the appended units and leaves out the terminator, so five units become seven
  // plus a zero.
  nsWCrt_wcsncat(buf, L"fghij", 2);
  EXPECT_WTEXT(buf, L"abcdefg");

  // Overlapping copy: shift a text right by one inside the same array.
  wchar_t ov[8] = L"abcd";
  // A plain forward copy would overwrite the terminator before reading it and never stop. Five
  // units, the zero included, land in ov[1] to ov[5].
  nsWCrt_wcscpy(ov + 1, ov);
  EXPECT_WTEXT(ov, L"aabcd");
}

TEST(Wcs, NcpyPadsWithZerosAndMayLeaveUnterminated) {
  wchar_t d[6];
  nsWCrt_wmemset(d, L'#', 6);
  // Two letters and three zeros make up the count of 5, and the # at index 5 shows that padding
  // stops there.
  nsWCrt_wcsncpy(d, L"ab", 5);
  EXPECT_EQ(vtest::U16(d, 6), std::u16string(u"ab\0\0\0#", 6));
  // Three units fill the count, so no terminator is written. The zero seen at d[3] is left from
  // the padding of the call before.
  nsWCrt_wcsncpy(d, L"uvwxyz", 3);
  EXPECT_EQ(vtest::U16(d, 4), std::u16string(u"uvw\0", 4));
}

TEST(Wcs, Comparisons) {
  EXPECT_EQ(nsWCrt_wcscmp(L"abc", L"abc"), 0);
  EXPECT_LT(nsWCrt_wcscmp(L"ab", L"abc"), 0);
  EXPECT_EQ(nsWCrt_wcscmp(L"\uFFFF", L"a"), 0xFFFF - 'a');  // unsigned units
  EXPECT_EQ(nsWCrt_wcsncmp(L"abX", L"abY", 2), 0);
  EXPECT_EQ(nsWCrt_wcscasecmp(L"HeLLo", L"hello"), 0);
  // Both sides are folded to lower case before subtracting, giving 97 - 98 = -1. Without folding,
  // 97 - 66 would be positive.
  EXPECT_EQ(nsWCrt_wcscasecmp(L"a", L"B"), 'a' - 'b');
  EXPECT_EQ(nsWCrt_wcsncasecmp(L"abcX", L"ABCY", 3), 0);
  EXPECT_LT(nsWCrt_wcscasecmp(L"ab", L"abc"), 0);
  EXPECT_EQ(nsWCrt_wcscasecmp(L"\u0100", L"\u0100"), 0);
  // The zero at index 2 does not end the comparison, which goes on to the fourth unit.
  EXPECT_EQ(nsWCrt_wmemcmp(L"ab\0x", L"ab\0y", 4), 'x' - 'y');
  EXPECT_EQ(nsWCrt_wmemcmp(L"a", L"b", 0), 0);
}

TEST(Wcs, CaseAndReverse) {
  wchar_t s[] = L"aBc\u4e2d";
  nsWCrt_wcsupr(s);
  EXPECT_WTEXT(s, L"ABC\u4e2d");
  nsWCrt_wcslwr(s);
  EXPECT_WTEXT(s, L"abc\u4e2d");
  EXPECT_WTEXT(wcsrev(s), L"\u4e2dcba");
  wchar_t e[] = L"";
  EXPECT_WTEXT(wcsrev(e), L"");
}

TEST(Wcs, Searches) {
  const wchar_t* t = L"abcabc";
  EXPECT_EQ(nsWCrt_wcschr(t, L'b'), t + 1);
  EXPECT_EQ(nsWCrt_wcschr(t, 0), t + 6);
  EXPECT_EQ(nsWCrt_wcschr(t, L'z'), nullptr);
  EXPECT_EQ(nsWCrt_wcsrchr(t, L'b'), t + 4);
  // Unlike the standard wcsrchr, a search for zero does not find the terminator, while
  // nsWCrt_wcschr above does.
  EXPECT_EQ(nsWCrt_wcsrchr(t, 0), nullptr);
  EXPECT_EQ(nsWCrt_wcsrchr(L"", L'a'), nullptr);
  EXPECT_EQ(nsWCrt_wcsstr(t, L"ca"), t + 2);
  EXPECT_EQ(nsWCrt_wcsstr(t, L""), t);
  EXPECT_EQ(nsWCrt_wcsstr(t, L"abcabcx"), nullptr);
  const wchar_t* abc = L"abc";
  EXPECT_EQ(nsWCrt_wcspbrk(abc, L"cb"), abc + 2);  // first set unit that occurs, not first text position
  EXPECT_EQ(nsWCrt_wcspbrk(abc, L""), nullptr);
  EXPECT_EQ(nsWCrt_wcspbrk(abc, L"xyz"), nullptr);
}

TEST(Wcs, MemoryFunctionsAndSpan) {
  const wchar_t m[] = {L'a', 0, L'c', L'd'};
  EXPECT_EQ(nsWCrt_wmemchr(m, L'c', 4), m + 2);
  EXPECT_EQ(nsWCrt_wmemchr(m, L'c', 2), nullptr);
  wchar_t d[8] = L"abcdef";
  // Source and target overlap. Only units 1 to 5 are written, so the old terminator at index 6
  // still ends the text.
  nsWCrt_wmemmove(d + 1, d, 5);
  EXPECT_WTEXT(d, L"aabcde");
  nsWCrt_wmemcpy(d, L"xy", 2);
  EXPECT_WTEXT(d, L"xybcde");
  EXPECT_EQ(nsWCrt_wcsspn(L"aabx", L"ab"), 3u);
  EXPECT_EQ(nsWCrt_wcsspn(L"xab", L"ab"), 0u);
}

TEST(Wcs, Dup) {
  wchar_t* p = nsWCrt_wcsdup(L"h\u00e9");
  ASSERT_NE(p, nullptr);
  EXPECT_WTEXT(p, L"h\u00e9");
  // The copy belongs to the caller and is released with free.
  free(p);
}

}  // namespace
