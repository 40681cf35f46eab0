// Tests of the directory search, with Python's fnmatch as the oracle.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/findfile.h"
#include "vostrel/folders.h"

namespace {

using vtest::TempFolder;
using vtest::write_file;

// Runs the Windows-style directory search on real files in a temporary folder and compares the
// names found, and some record fields, with what was put there. The search helper takes a pattern
// through the whole cycle of find-first, find-next and close, and returns the names in the order
// they were handed out, so comparing its result checks the order too. Tests that need attributes,
// sizes or the handle make the calls themselves. The last test takes its expected names from a
// Python script instead of from literals.
std::vector<std::string> search(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = nsW32_FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  // Find-first has already filled the record with the first match, so the name is stored before
  // the next one is asked for.
  do names.push_back(data.cFileName);
  while (nsW32_FindNextFileA(h, &data));
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function that returns a
  // vector cannot do.
  EXPECT_TRUE(nsW32_FindClose(h));
  return names;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder. A
// fatal failure in SetUp keeps the test body from running.
class DirSearch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  TempFolder dir;
};

TEST_F(DirSearch, CaseFoldedMatchInByteOrder) {
  // Each file holds two bytes, which the size check below relies on.
  for (const char* n : {"b.TXT", "a.txt", "c.doc", "A", "a", ".hidden.txt"}) ASSERT_TRUE(write_file(dir / n, "12"));
  ASSERT_EQ(mkdir((dir / "sub.txt").c_str(), 0700), 0);
  // Byte order puts '.' (0x2E) before the letters. The folder sub.txt is found like a file.
  EXPECT_EQ(search(dir / "*.txt"), (std::vector<std::string>{".hidden.txt", "a.txt", "b.TXT", "sub.txt"}));
  // "A" and "a" both exist: the name as given finds the one file; a pattern finds both.
  EXPECT_EQ(search(dir / "a"), (std::vector<std::string>{"a"}));
  // 'A' is 0x41 and 'a' is 0x61, so the capital comes first.
  EXPECT_EQ(search(dir / "[a]"), (std::vector<std::string>{"A", "a"}));
  EXPECT_EQ(search(dir / "missing/*"), std::vector<std::string>{});
  EXPECT_EQ(search(dir / "*.none"), std::vector<std::string>{});

  WIN32_FIND_DATAA data;
  HANDLE h = nsW32_FindFirstFileA((dir / "*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::set<std::string> seen;
  do {
    seen.insert(data.cFileName);
    std::string n = data.cFileName;
    if (n == ".hidden.txt") EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_HIDDEN));
    if (n == "sub.txt") EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    if (n == "a.txt") {
      EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
      EXPECT_EQ(data.nFileSizeLow, 2u);
    }
  } while (nsW32_FindNextFileA(h, &data));
  EXPECT_EQ(seen.count("."), 0u);
  EXPECT_EQ(seen.count(".."), 0u);
  // Six files and one folder make 7.
  EXPECT_EQ(seen.size(), 7u);
  // After the end: FALSE and the record as it was.
  WIN32_FIND_DATAA before = data;
  EXPECT_FALSE(nsW32_FindNextFileA(h, &data));
  // The ANSI form leaves the whole record alone at the end; the wide form, tested further down,
  // clears it.
  EXPECT_EQ(memcmp(&before, &data, sizeof data), 0);
  EXPECT_TRUE(nsW32_FindClose(h));
  EXPECT_FALSE(nsW32_FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(nsW32_FindClose(nullptr));
  EXPECT_FALSE(nsW32_FindNextFileA(nullptr, &data));
}

TEST_F(DirSearch, ReadOnlyAndRemovedEntries) {
  ASSERT_TRUE(write_file(dir / "ro", "x"));
  ASSERT_TRUE(write_file(dir / "rw", "x"));
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0444), 0);
  WIN32_FIND_DATAA data;
  // The pattern finds both files, and 'o' sorts before 'w', so "ro" comes with the first call and
  // "rw" is still to come when it is removed.
  HANDLE h = nsW32_FindFirstFileA((dir / "r?").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "ro");
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_READONLY));
  // A snapshot: an entry removed after the start is still handed out, by name.
  ASSERT_EQ(unlink((dir / "rw").c_str()), 0);
  ASSERT_TRUE(nsW32_FindNextFileA(h, &data));
  EXPECT_STREQ(data.cFileName, "rw");
  // The file held one byte, so 0 shows that the size was not taken along with the name at the
  // start.
  EXPECT_EQ(data.nFileSizeLow, 0u);
  EXPECT_TRUE(nsW32_FindClose(h));
}

TEST_F(DirSearch, WideAndCRuntimeForms) {
  ASSERT_TRUE(write_file(dir / "caf\xc3\xa9.txt", "abc"));
  ASSERT_TRUE(write_file(dir / "z.txt", "x"));
  std::u16string pattern;
  // Going through unsigned char keeps a byte from being sign-extended. One unit per byte is right
  // only for an ASCII path.
  for (unsigned char c : dir.path() + "/*.TXT") pattern += char16_t(c);
  WIN32_FIND_DATAW wide;
  HANDLE h = nsW32_FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.c_str()), 0, &wide, 0, nullptr, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The two UTF-8 bytes c3 a9 become the single unit 00e9.
  EXPECT_WTEXT(wide.cFileName, L"caf\u00e9.txt");
  EXPECT_EQ(wide.nFileSizeLow, 3u);
  ASSERT_TRUE(nsW32_FindNextFileW(h, &wide));
  EXPECT_WTEXT(wide.cFileName, L"z.txt");
  EXPECT_FALSE(nsW32_FindNextFileW(h, &wide));
  // At the end the wide form empties the record.
  EXPECT_WTEXT(wide.cFileName, L"");
  EXPECT_EQ(wide.dwFileAttributes, 0u);
  EXPECT_TRUE(nsW32_FindClose(h));
  // A planted value, so that the 0 below proves a write.
  wide.dwFileAttributes = 5;
  EXPECT_EQ(nsW32_FindFirstFileW(L"/no/such/folder/*", &wide), INVALID_HANDLE_VALUE);
  EXPECT_EQ(wide.dwFileAttributes, 0u);  // written even when nothing matches

  struct _finddata_t c;
  intptr_t s = nsWCrt_findfirst((dir / "*.txt").c_str(), &c);
  ASSERT_NE(s, -1);
  EXPECT_STREQ(c.name, "caf\xc3\xa9.txt");
  EXPECT_EQ(c.size, 3);
  EXPECT_EQ(c.attrib, 0u);  // no NORMAL in the C runtime's record
  EXPECT_GT(c.time_write, 0);
  // Here 0 means another entry and -1 the end, while findclose below answers 1 for success and 0
  // for a bad handle.
  EXPECT_EQ(nsWCrt_findnext(s, &c), 0);
  EXPECT_EQ(nsWCrt_findnext(s, &c), -1);
  EXPECT_EQ(nsWCrt_findclose(s), 1);
  EXPECT_EQ(nsWCrt_findclose(-1), 0);
  EXPECT_EQ(nsWCrt_findfirst((dir / "*.none").c_str(), &c), -1);

  struct _wfinddata_t wc;
  std::u16string wpattern;
  for (unsigned char ch : dir.path() + "/*.txt") wpattern += char16_t(ch);
  s = wfindfirst(reinterpret_cast<const wchar_t*>(wpattern.c_str()), &wc);
  ASSERT_NE(s, -1);
  EXPECT_WTEXT(wc.name, L"caf\u00e9.txt");
  EXPECT_EQ(wc.size, 3);
  EXPECT_EQ(wfindnext(s, &wc), 0);
  EXPECT_WTEXT(wc.name, L"z.txt");
  EXPECT_EQ(wfindnext(s, &wc), -1);
  EXPECT_EQ(nsWCrt_findclose(s), 1);
}

TEST_F(DirSearch, ModuleNamesAreLookedForInTheLibraryFolder) {
  ASSERT_TRUE(write_file(dir / "libthing.so", ""));
  ASSERT_TRUE(write_file(dir / "tool", ""));
  // The library path is set in a child process, so it does not reach the other tests. The child
  // reports by its return value: 2 or 3 names the check that failed.
  EXPECT_EQ(vtest::in_child([&] {
              RmSetLibraryPath(dir.path().c_str());
              // The folder in the pattern is ignored for a ".dll" name; the file comes from the
              // library path.
              if (search("/anywhere/thing.dll") != std::vector<std::string>{"libthing.so"}) return 2;
              if (search(dir / "tool.exe") != std::vector<std::string>{"tool"}) return 3;
              return 0;
            }),
            0);
}

// A folder of a few thousand generated names and a table of patterns: the
// search finds what Python's fnmatch finds with ASCII case folding.
TEST_F(DirSearch, AgreesWithFnmatchOracle) {
  // A fixed seed gives the same names on every run.
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {"a", "B", "c", "x", "Y", "1", "2", ".", " ", "-", "_", "dll",
                                           "DLL", "txt", "TXT", "\xc3\xa9", "\xc3\x89", "\xe2\x82\xac", "z"};
  std::set<std::string> names;
  // Counts distinct names, not attempts, since the set drops duplicates.
  while (names.size() < 3000) {
    std::string n;
    const int parts = 1 + int(rng() % 6);
    for (int i = 0; i < parts; ++i) n += pieces[rng() % pieces.size()];
    if (n == "." || n == ".." || n.find('/') != std::string::npos) continue;
    names.insert(n);
  }
  // Names the generator cannot be relied on to make, among them one with a literal '*' in it.
  for (const char* n : {"look.dll", "LOOK.DLL", "x.dll.txt", ".dll", "*.dll", "a b.c"}) names.insert(n);
  for (const std::string& n : names) ASSERT_TRUE(write_file(dir / n, "")) << n;
  // The accented letters c3 a9 and c3 89 are a case pair, but ASCII folding keeps them apart.
  const std::vector<std::string> patterns = {
      "*",     "*.txt",  "*.TXT", "*.dll*", "a*",      "?",     "??",      "*.*",   "* *",     "*\xc3\xa9*",
      "*\xc3\x89", "b?c*", "*-*_*", "[ab]*", "[!a]*", "*x*y*", ".*",      "*.",    "*1?2*",
      "a",     "*DLL",  "*\xe2\x82\xac*", "z*z", "???*.*",
  };
  // A second folder, so that the pattern and result files do not turn up in the searched one.
  TempFolder work;
  ASSERT_TRUE(work.ok());
  std::string patternText;
  // A pattern that ends in '.' loses it, as every Windows name does here.
  for (const std::string& p : patterns) patternText += (p.back() == '.' ? p.substr(0, p.size() - 1) : p) + "\n";
  ASSERT_TRUE(write_file(work / "patterns", patternText));
  const std::string command = "python3 '" VT_ORACLE "' '" + dir.path() + "' '" + (work / "patterns") + "' '" +
                              (work / "expected") + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string expected = vtest::read_file(work / "expected");
  // This position runs on from pattern to pattern, so the script's blocks must come in the order
  // of the table. An empty line ends a block, which no file name can imitate.
  size_t at = 0;
  for (const std::string& p : patterns) {
    std::vector<std::string> want;
    for (;;) {
      size_t nl = expected.find('\n', at);
      // Stops on cut-off output. Without it, npos + 1 would wrap to 0 and the loop would read from
      // the start again.
      ASSERT_NE(nl, std::string::npos);
      std::string line = expected.substr(at, nl - at);
      at = nl + 1;
      if (line.empty()) break;
      want.push_back(line);
    }
    // A pattern that is itself an existing name finds just that name.
    if (names.count(p)) want = {p};
    EXPECT_EQ(search(dir / p), want) << "pattern '" << p << "'";
  }
}

}  // namespace
