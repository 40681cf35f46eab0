// Tests of the wide start-up arrays, wsystem and the wide time and date texts.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <string>

#include "support/wtext.h"
#include "vostrel/w32sys.h"

namespace {

TEST(W32Wide, StartUpArraysCopyArgumentsAndEnvironment) {
  // The bytes are UTF-8: c3 a9 is U+00E9, and the four bytes of a2 are U+1F600, which needs two
  // 16-bit units.
  char a0[] = "prog", a1[] = "caf\xc3\xa9", a2[] = "\xf0\x9f\x98\x80", a3[] = "";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  char e0[] = "HOME=/root", e1[] = "LANG=C.UTF-8";
  char* envp[] = {e0, e1, nullptr};
  wchar_t** wargv = nullptr;
  wchar_t** wenvp = nullptr;
  ASSERT_EQ(beginwmain(4, argv, envp, &wargv, &wenvp), 0);
  ASSERT_NE(wargv, nullptr);
  ASSERT_NE(wenvp, nullptr);
  EXPECT_WTEXT(wargv[0], L"prog");
  EXPECT_WTEXT(wargv[1], L"caf\u00e9");
  EXPECT_EQ(vtest::U16(wargv[2]), u"\U0001F600");  // a surrogate pair
  EXPECT_WTEXT(wargv[3], L"");
  EXPECT_EQ(wargv[4], nullptr);
  EXPECT_WTEXT(wenvp[0], L"HOME=/root");
  EXPECT_WTEXT(wenvp[1], L"LANG=C.UTF-8");
  EXPECT_EQ(wenvp[2], nullptr);
  endwmain(wargv, wenvp);

  // No arguments and an empty environment give arrays holding only the end.
  char* none[] = {nullptr};
  // One empty array serves as both argv and envp. The output pointers are overwritten here, so the
  // first pair had to be released before.
  ASSERT_EQ(beginwmain(0, none, none, &wargv, &wenvp), 0);
  EXPECT_EQ(wargv[0], nullptr);
  EXPECT_EQ(wenvp[0], nullptr);
  endwmain(wargv, wenvp);
  endwmain(nullptr, nullptr);
}

TEST(W32Wide, SystemRunsTheConvertedCommand) {
  // The result is a wait status with the exit code in its high byte, so exit 3 gives 768.
  EXPECT_EQ(nsWCrt_wsystem(L"exit 3"), 3 << 8);
  // The shell's printf builds bytes c3 a9 from octal, so the texts match only if the wide
  // character arrived as UTF-8.
  EXPECT_EQ(nsWCrt_wsystem(L"test \"caf\u00e9\" = \"$(printf 'caf\\303\\251')\""), 0);
  EXPECT_NE(nsWCrt_wsystem(nullptr), 0);  // a shell is there
  std::u16string tooLong(1100, u'x');
  EXPECT_EQ(nsWCrt_wsystem(reinterpret_cast<const wchar_t*>(tooLong.c_str())), -1);
}

TEST(W32Wide, TimeAndDateTexts) {
  // The second may change between reading the clock and making the texts, so such a round is
  // thrown away, up to three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t now = time(nullptr);
    wchar_t t[9], d[9];
    // Filling with # makes the later check of index 8 prove that the terminator was written: eight
    // characters plus a zero fill all nine units.
    for (wchar_t& w : t) w = L'#';
    for (wchar_t& w : d) w = L'#';
    EXPECT_EQ(nsWCrt_wstrtime(t), t);
    EXPECT_EQ(nsWCrt_wstrdate(d), d);
    if (time(nullptr) != now) continue;
    tm l;
    localtime_r(&now, &l);
    char et[16], ed[16];
    strftime(et, sizeof et, "%H:%M:%S", &l);
    strftime(ed, sizeof ed, "%m/%d/%y", &l);
    EXPECT_EQ(vtest::WDump(t), et);
    EXPECT_EQ(vtest::WDump(d), ed);
    EXPECT_EQ(t[8], 0);
    EXPECT_EQ(d[8], 0);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

}  // namespace
