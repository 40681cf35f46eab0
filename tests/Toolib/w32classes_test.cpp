// Tests of the Windows-style string and file classes, the BSTR helpers and GUIDs.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/syscall_faults.h"
#include "support/wtext.h"
#include "vostrel/w32classes.h"

namespace {

using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;

// Exercises the string classes, the file classes, the BSTR helpers and the GUID functions against
// fixed tables and real files. Byte strings are compared through this helper, which copies
// GetLength bytes and so catches a wrong length as well as wrong text; wide strings go through
// EXPECT_WTEXT or WDump. The file tests work in a fresh folder under /tmp and remove it at the
// end, and SysFaultScope makes single system calls fail. The test of the GUID counter expects that
// no GUID was made earlier in the process.
std::string text_of(const nsW32_CStringA& s) { return std::string(static_cast<const char*>(s), size_t(s.GetLength())); }

// --- nsW32_CStringA ---------------------------------------------------------------

TEST(CStringA, Replace) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    int count;
    const char* result;
  };
  // The search goes on behind the inserted text: "aaaa" with "aa" to "a" gives two hits and "aa",
  // and "b" to "bb" ends after one. An empty search text matches nothing, and a null replacement
  // deletes.
  const Case cases[] = {
      {"ababab", "ab", "x", 3, "xxx"},   {"", "ab", "x", 0, ""},        {"aaaa", "aa", "a", 2, "aa"},
      {"abc", "", "x", 0, "abc"},        {"abc", "b", nullptr, 1, "ac"}, {"abc", "b", "bb", 1, "abbc"},
      {"abcabc", "c", "", 2, "abab"},    {"xyz", "q", "r", 0, "xyz"},   {"aaa", "a", "aa", 3, "aaaaaa"},
  };
  for (const Case& c : cases) {
    nsW32_CStringA s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text << " " << c.from;
    EXPECT_EQ(text_of(s), c.result) << c.text << " " << c.from;
  }
}

TEST(CStringA, FindLeftRightTrim) {
  nsW32_CStringA abc("abc");
  EXPECT_EQ(abc.Find("b", 0), 1);
  EXPECT_EQ(abc.Find("b", 2), -1);
  // A start from 0 up to and including the length is valid, and empty text is found right there,
  // even at 3 in "abc". A start of 4 or -1 gives -1.
  EXPECT_EQ(abc.Find("", 2), 2);
  EXPECT_EQ(abc.Find("", 3), 3);
  EXPECT_EQ(abc.Find("a", 4), -1);
  EXPECT_EQ(abc.Find("a", -1), -1);
  EXPECT_EQ(abc.Find("bc"), 1);
  EXPECT_EQ(abc.Find("cd"), -1);
  // Counts are clamped: more than the length gives the whole text, a negative count gives none.
  EXPECT_EQ(text_of(abc.Right(10)), "abc");
  EXPECT_EQ(text_of(abc.Right(2)), "bc");
  EXPECT_EQ(text_of(abc.Right(-1)), "");
  EXPECT_EQ(text_of(abc.Left(2)), "ab");
  EXPECT_EQ(text_of(abc.Left(10)), "abc");
  EXPECT_EQ(text_of(abc.Left(-5)), "");

  // set is a set of characters, not a prefix: with "yx", "xyaxy" loses both leading letters
  // although they stand in the other order.
  struct Trim {
    const char* text;
    const char* set;
    const char* left;
    const char* right;
  };
  // Only the trailing run goes on the right, inner characters stay.
  const Trim trims[] = {
      {"  a b  ", " ", "a b  ", "  a b"},
      {"xyaxy", "yx", "axy", "xya"},
      {"aaa", "a", "", ""},
      {"abc", "", "abc", "abc"},
      {"a.b.c..", ".", "a.b.c..", "a.b.c"},
  };
  for (const Trim& t : trims) {
    nsW32_CStringA l(t.text), r(t.text);
    l.TrimLeft(t.set);
    r.TrimRight(t.set);
    EXPECT_EQ(text_of(l), t.left) << t.text;
    EXPECT_EQ(text_of(r), t.right) << t.text;
  }
  nsW32_CStringA c("--x-y--");
  c.TrimLeft('-');
  c.TrimRight('-');
  EXPECT_EQ(text_of(c), "x-y");
}

TEST(CStringA, Format) {
  nsW32_CStringA s;
  s.Format("%d-%s", 42, "x");
  EXPECT_EQ(text_of(s), "42-x");
  // 253 bytes fit the first buffer, 254 and 300 the next ones.
  for (int n : {253, 254, 300, 5000, 65534}) {
    std::string expected(size_t(n), 'q');
    s.Format("%s", expected.c_str());
    EXPECT_EQ(text_of(s), expected) << n;
  }
  // Text beyond the largest buffer leaves the string empty.
  std::string huge(65535, 'q');
  // Given a text first, so that the empty result shows that Format cleared the string and did not
  // just leave it alone.
  s = "old";
  s.Format("%s", huge.c_str());
  EXPECT_EQ(text_of(s), "");
  s.Format("%5.2f|%-3c|", 3.14159, 'z');
  EXPECT_EQ(text_of(s), " 3.14|z  |");
}

TEST(CStringA, MembersAsTable) {
  nsW32_CStringA s("ab");
  s += "cd";
  s += nullptr;
  EXPECT_EQ(text_of(s), "abcd");
  EXPECT_EQ(s.GetLength(), 4);
  nsW32_CStringA copy(s);
  copy = "xy";
  EXPECT_EQ(text_of(s), "abcd");
  // operator+ returns a new object by pointer, which the caller must delete.
  std::unique_ptr<nsW32_CStringA> sum(s + copy);
  EXPECT_EQ(text_of(*sum), "abcdxy");
  nsW32_CStringA high("\xE9");
  // 0xE9 is 233, and as a signed char 233 - 256 = -23.
  EXPECT_EQ(high[0], -23);  // a signed char widened
  EXPECT_EQ(high.GetAt(0), -23);
  EXPECT_EQ(s[3], 'd');
  // The index equal to the length, negative ones and those far beyond all read as 0.
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(s[-1], 0);
  EXPECT_EQ(s.GetAt(100), 0);
  EXPECT_LT(s.Compare("abce"), 0);
  EXPECT_EQ(s.Compare("abcd"), 0);
  EXPECT_GT(s.Compare(nullptr), 0);
  EXPECT_EQ(s.LoadString(7), TRUE);
  EXPECT_EQ(text_of(s), "FAKE");
  nsW32_CStringA null_text(static_cast<const char*>(nullptr));
  EXPECT_EQ(null_text.GetLength(), 0);
  s = s;  // self-assignment keeps the text
  EXPECT_EQ(text_of(s), "FAKE");
  // The source points into the string's own buffer, so the assignment must copy the text before it
  // gives up or overwrites that buffer.
  s = static_cast<const char*>(s) + 1;  // from its own text
  EXPECT_EQ(text_of(s), "AKE");
}

TEST(CStringA, Buffer) {
  nsW32_CStringA s("keep");
  char* p = s.GetBuffer(16);
  // GetBuffer keeps the present text, so a caller may edit it in place.
  EXPECT_EQ(memcmp(p, "keep", 4), 0);
  strcpy(p, "written by hand");
  // Without an argument the new length is found from the terminator, so the text written must have
  // one.
  s.ReleaseBuffer();
  EXPECT_EQ(text_of(s), "written by hand");
  p = s.GetBuffer(4);
  // Cuts "written by hand" after two characters; -1 below measures up to this terminator, just as
  // the default does.
  p[2] = 0;
  s.ReleaseBuffer(-1);
  EXPECT_EQ(text_of(s), "wr");
  p = s.GetBuffer(8);
  memcpy(p, "12345678", 8);
  // The eight bytes were copied without a terminator; the length given here sets the end of the
  // text.
  s.ReleaseBuffer(5);
  EXPECT_EQ(text_of(s), "12345");
  // A length past the room is cut to it.
  s.GetBuffer(2);
  // Asking for room for 2 did not shorten the five characters held, so 100 is cut to 5.
  s.ReleaseBuffer(100);
  EXPECT_EQ(s.GetLength(), 5);
}

// --- nsW32_CStringW -----------------------------------------------------------------

TEST(CStringW, Members) {
  nsW32_CStringW empty;
  // An empty or null-built object gives a pointer to empty text, not null, so callers may read it
  // without a check.
  EXPECT_WTEXT(static_cast<const wchar_t*>(empty), L"");
  nsW32_CStringW s(L"\u00e9t\u00e9 \u4e2d");
  EXPECT_WTEXT(static_cast<const wchar_t*>(s), L"\u00e9t\u00e9 \u4e2d");
  s = L"x";
  EXPECT_WTEXT(static_cast<const wchar_t*>(s), L"x");
  s = static_cast<const wchar_t*>(nullptr);
  EXPECT_WTEXT(static_cast<const wchar_t*>(s), L"");
  nsW32_CStringW null_text(static_cast<const wchar_t*>(nullptr));
  EXPECT_WTEXT(static_cast<const wchar_t*>(null_text), L"");
}

// --- file classes ---------------------------------------------------------------

std::string temp_dir() {
  char dir[] = "/tmp/vostrel-cfile-XXXXXX";
  // mkdtemp replaces the X characters in the array itself. The return makes a string copy, as the
  // array ends with this function.
  EXPECT_TRUE(mkdtemp(dir));
  return dir;
}

TEST(CFile, OpenReadWriteSeek) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/report.txt";
  {
    nsW32_CFileA f;
    EXPECT_EQ(f.Open(path.c_str(), 2), FALSE);
    EXPECT_EQ(f.Open(path.c_str(), 0x1002), FALSE);
    EXPECT_EQ(f.Open(path.c_str(), 0), FALSE);  // not there yet
    // Writing needs the create bit together with mode 1 here, and a further bit such as 0x20 does
    // no harm. Mode 2 was refused above with and without 0x1000.
    EXPECT_EQ(f.Open(path.c_str(), 0x1001 | 0x20), TRUE);
    EXPECT_EQ(f.Write("hello world", 11), 11u);
    EXPECT_EQ(f.GetLength(), 0);  // still in the stream's buffer
    // Moving the position also writes out the buffered bytes. Offset 6 is the "w" of "world",
    // which the next write replaces.
    EXPECT_EQ(f.Seek(6, 0), 6);
    EXPECT_EQ(f.Write("W", 1), 1u);
    // Still 11, since the one byte overwrote another and added none.
    EXPECT_EQ(f.SeekToEnd(), 11);
    EXPECT_EQ(f.Close(), TRUE);
    EXPECT_EQ(f.Close(), TRUE);  // nothing left to close
  }
  {
    nsW32_CFileA f;
    ASSERT_EQ(f.Open(path.c_str(), 0), TRUE);
    EXPECT_EQ(f.GetLength(), 11);
    char buffer[32] = {};
    // Asks for 32 bytes and gets the 11 there are. The zero-filled array supplies the terminator
    // that the comparison needs.
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, "hello World");
    // Origin 2 counts from the end: 11 - 5 = 6. An unknown origin such as 7 gives -1.
    EXPECT_EQ(f.Seek(-5, 2), 6);
    EXPECT_EQ(f.Seek(0, 7), -1);
    EXPECT_EQ(text_of(f.GetFileTitle()), "report");
    // Write mode empties the file.
    EXPECT_EQ(f.Open(path.c_str(), 1), TRUE);
    EXPECT_EQ(f.GetLength(), 0);
  }
  // Without a stream every member fails softly.
  nsW32_CFileA closed;
  char byte;
  EXPECT_EQ(closed.Read(&byte, 1), 0u);
  EXPECT_EQ(closed.Write(&byte, 1), 0u);
  EXPECT_EQ(closed.GetLength(), -1);
  EXPECT_EQ(closed.Seek(0, 0), -1);
  // The file must go first, because rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(CFile, Titles) {
  const std::string dir = temp_dir();
  // The folder name has a dot of its own. A title search that did not stop at the last slash would
  // cut "plain" at that dot.
  const std::string folder = dir + "/b.c";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    const char* name;
    const char* title;
  };
  // Only the last dot counts, so "archive.tar.gz" keeps ".tar", and ".profile" with its dot in
  // front has an empty title.
  for (const Case& c : {Case{"report.txt", "report"}, Case{"archive.tar.gz", "archive.tar"}, Case{"plain", "plain"},
                        Case{".profile", ""}}) {
    const std::string path = folder + "/" + c.name;
    nsW32_CFileA a;
    ASSERT_EQ(a.Open(path.c_str(), 1), TRUE);
    EXPECT_EQ(text_of(a.GetFileTitle()), c.title) << c.name;
    a.Close();
    // The 16-bit class, on a name that is not ASCII.
    std::u16string wide_path;
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended.
    for (char ch : path) wide_path += char16_t(static_cast<unsigned char>(ch));
    wide_path += u"\u00e9";
    std::vector<wchar_t> w(wide_path.begin(), wide_path.end());
    w.push_back(0);
    nsW32_CFileW f;
    ASSERT_EQ(f.Open(w.data(), 0x1001), TRUE) << c.name;
    std::string title = vtest::WDump(static_cast<const wchar_t*>(f.GetFileTitle()));
    const std::string name(c.name);
    const size_t dot = name.rfind('.');
    // The accented letter was added at the very end, so it drops off with the extension; only
    // "plain" keeps it, as the two UTF-8 bytes C3 A9.
    std::string expected = dot == std::string::npos ? name + "\xC3\xA9" : name.substr(0, dot);
    EXPECT_EQ(title, expected) << c.name;
    EXPECT_EQ(f.Write("x", 1), 1u);
    EXPECT_EQ(f.Close(), TRUE);
    // The UTF-8 name is the one on disk.
    const std::string on_disk = path + "\xC3\xA9";
    EXPECT_EQ(access(on_disk.c_str(), F_OK), 0) << on_disk;
    unlink(on_disk.c_str());
    unlink(path.c_str());
  }
  // A 16-bit name longer than the work buffer is not opened.
  std::vector<wchar_t> long_name(1100, wchar_t('a'));
  // Makes the name an absolute path; the terminator is added after the 1100 characters.
  long_name[0] = '/';
  long_name.push_back(0);
  nsW32_CFileW f;
  EXPECT_EQ(f.Open(long_name.data(), 1), FALSE);
  rmdir(folder.c_str());
  rmdir(dir.c_str());
}

TEST(CFile, FailuresThroughTheSeam) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/f";
  nsW32_CFileA f;
  {
    // The fault lasts only as long as this scope, so the same Open succeeds right after the block.
    SysFaultScope faults;
    faults.fail(Call::fopen, 1, EACCES);
    EXPECT_EQ(f.Open(path.c_str(), 1), FALSE);
  }
  ASSERT_EQ(f.Open(path.c_str(), 1), TRUE);
  {
    SysFaultScope faults;
    faults.fail(Call::lseek, 2, EIO);
    // A failing seek must come out as -1 and not as a length.
    EXPECT_EQ(f.GetLength(), -1);
  }
  {
    SysFaultScope faults;
    faults.fail(Call::fwrite, 1, ENOSPC);
    EXPECT_EQ(f.Write("abc", 3), 0u);
  }
  // The failed write leaves the stream open, and closing it still works.
  EXPECT_EQ(f.Close(), TRUE);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// --- COM strings and GUIDs ------------------------------------------------------------

TEST(ComStrings, BstrCopies) {
  BSTR b = SysAllocString(L"\u00e9l\u00e8ve");
  ASSERT_TRUE(b);
  EXPECT_WTEXT(b, L"\u00e9l\u00e8ve");
  // Each character becomes one byte, so U+00E9 turns into the single byte E9 and not into UTF-8.
  // The caller frees the result with delete[].
  char* bytes = ConvertBSTRToString(b);
  ASSERT_TRUE(bytes);
  EXPECT_STREQ(bytes, "\xE9l\xE8ve");
  delete[] bytes;
  SysFreeString(b);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(ConvertBSTRToString(nullptr), nullptr);
  // U+00FF is refused although it would fit a byte; U+00FE below is the highest character tested
  // that passes. One character out of range makes the whole result null.
  EXPECT_EQ(ConvertBSTRToString(const_cast<wchar_t*>(L"a\u00ff")), nullptr);
  EXPECT_EQ(ConvertBSTRToString(const_cast<wchar_t*>(L"\u4e2d")), nullptr);
  bytes = ConvertBSTRToString(const_cast<wchar_t*>(L"\u00fe"));
  ASSERT_TRUE(bytes);
  EXPECT_STREQ(bytes, "\xFE");
  delete[] bytes;
}

// One process for the first GUID: the counter is seeded by the first call.
TEST(ComStrings, GuidCounterAndText) {
  GUID first, second;
  ASSERT_EQ(CoCreateGuid(&first), 0);
  ASSERT_EQ(CoCreateGuid(&second), 0);
  EXPECT_EQ(CoCreateGuid(nullptr), 1);
  // The counter's lowest byte is the last one of Data4.
  EXPECT_EQ(second.Data4[7], first.Data4[7] + 1);
  wchar_t* text = nullptr;
  ASSERT_EQ(StringFromCLSID(&first, &text), 0);
  char data1[16];
  snprintf(data1, sizeof data1, "%08llx", (unsigned long long)first.Data1);
  // The first GUID carries counter value 1; apart from Data1 all other digits are 0. Data1 is
  // padded to eight digits.
  EXPECT_EQ(vtest::WDump(text), "{" + std::string(data1) + "-0000-0000-0000-000000000001}");
  CoTaskMemFree(text);
  EXPECT_EQ(StringFromCLSID(&first, nullptr), HRESULT(0x80000002u));
  EXPECT_EQ(StringFromCLSID(nullptr, &text), HRESULT(0x80000002u));

  // A Data1 wider than 32 bits is written whole.
  GUID g = {0x12345678ABull, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}};
  ASSERT_EQ(StringFromCLSID(&g, &text), 0);
  EXPECT_EQ(vtest::WDump(text), "{12345678ab-ffff-ffff-ffff-fffffffffffe}");
  CoTaskMemFree(text);
}

TEST(ComStrings, GuidsAreDistinctAcrossThreads) {
  // Sized before the threads start and not resized later, so each thread's reference to its own
  // list stays valid and no lock is needed.
  std::vector<std::vector<GUID>> made(4);
  std::vector<std::thread> threads;
  for (auto& list : made) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) {
        GUID g;
        CoCreateGuid(&g);
        list.push_back(g);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> seen;
  for (const auto& list : made) {
    for (const GUID& g : list) {
      char key[64];
      snprintf(key, sizeof key, "%llx-%x-%x-%02x%02x%02x%02x%02x%02x%02x%02x", (unsigned long long)g.Data1, g.Data2,
               g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      seen.insert(key);
    }
  }
  // 4 threads times 2000 GUIDs. The set merges equal keys, so a single duplicate gives a smaller
  // size. The last byte alone has 256 values, so other bytes must differ too.
  EXPECT_EQ(seen.size(), 8000u);
}

}  // namespace
