// Tests of the recursive wildcard walker, with Python's glob as the oracle.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "vostrel/filefind.h"
#include "vostrel/qorerr.h"

namespace {

using vtest::TempFolder;
using vtest::write_file;

// Every result of the walk, with a '/' after each folder reported.
std::vector<std::string> walk(const std::string& pattern, bool folders) {
  std::vector<std::string> out;
  WildcardContext* h = nullptr;
  const char* path = nullptr;
  unsigned int dir = 7;
  QORERR rc = kQorFindFirstEx(pattern.c_str(), &h, &path, folders ? &dir : nullptr);
  // A handle is expected even when nothing matches, since it is closed below in that case too.
  EXPECT_NE(h, nullptr);
  while (rc == QOR_OK) {
    out.push_back(std::string(path) + (folders && dir == 1 ? "/" : ""));
    rc = kQorFindNextEx(h, &path, folders ? &dir : nullptr);
  }
  EXPECT_EQ(rc, FILE_NOMORE_WARN);
  EXPECT_EQ(kQorFindCloseEx(h), QOR_OK);
  return out;
}

std::vector<std::string> relative(const std::vector<std::string>& found, const std::string& root) {
  std::vector<std::string> out;
  for (std::string f : found) {
    // Strips the root and a folder's slash: with root "/t", "/t/x/s1/" becomes "x/s1". A path
    // outside the root stays whole and so fails the comparison with the expected list.
    if (f.compare(0, root.size() + 1, root + "/") == 0) f = f.substr(root.size() + 1);
    if (!f.empty() && f.back() == '/') f.pop_back();
    out.push_back(f);
  }
  return out;
}

bool mkdirs(const std::string& path) {
  // For "/a/b" this makes "/", "/a" and, after the loop, "/a/b". EEXIST counts as success because
  // the trees share parents; it also comes back for a plain file, so true says only that the name
  // exists.
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
    if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

class Walker : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  TempFolder dir;
};

TEST_F(Walker, PartsOfThePattern) {
  ASSERT_TRUE(mkdirs(dir / "x/s1/deep"));
  ASSERT_TRUE(mkdirs(dir / "x/s2"));
  ASSERT_TRUE(mkdirs(dir / "abc"));
  ASSERT_TRUE(mkdirs(dir / "axe"));
  for (const char* f : {"x/a.txt", "x/b.doc", "x/s1/c.txt", "x/s1/deep/d.TXT", "x/s2/e.txt", "abc/b1.c",
                        "abc/b22.c", "axe/bz.c", "abx.c", "b1.c"})
    ASSERT_TRUE(write_file(dir / f, ""));
  const std::string r = dir.path();
  // The matches below a folder come before its own files, and d.TXT is found by *.txt, so letter
  // case is ignored.
  EXPECT_EQ(relative(walk(r + "/x/**/*.txt", false), r),
            (std::vector<std::string>{"x/s1/deep/d.TXT", "x/s1/c.txt", "x/s2/e.txt", "x/a.txt"}));
  // Each folder before what lies in it.
  EXPECT_EQ(walk(r + "/x/**", true),
            (std::vector<std::string>{r + "/x/a.txt", r + "/x/b.doc", r + "/x/s1/", r + "/x/s1/c.txt",
                                      r + "/x/s1/deep/", r + "/x/s1/deep/d.TXT", r + "/x/s2/", r + "/x/s2/e.txt"}));
  // a* has to match a folder here, so the file abx.c gives nothing. The ? takes exactly one
  // character, which leaves out b22.c, and the b1.c beside the folders is not below one.
  EXPECT_EQ(relative(walk(r + "/a*/b?.c", false), r), (std::vector<std::string>{"abc/b1.c", "axe/bz.c"}));
  // Without wildcards: a file once, a folder only with the flag.
  EXPECT_EQ(relative(walk(r + "/x/a.txt", false), r), (std::vector<std::string>{"x/a.txt"}));
  EXPECT_EQ(walk(r + "/x/s1", false), std::vector<std::string>{});
  EXPECT_EQ(relative(walk(r + "/x/s1", true), r), (std::vector<std::string>{"x/s1"}));
  // '\\' separates as '/' does.
  EXPECT_EQ(relative(walk(r + "\\x\\**\\*.txt", false), r).size(), 4u);
  EXPECT_EQ(walk(r + "/nowhere/**/*", false), std::vector<std::string>{});
}

TEST_F(Walker, LinkLoopIsWalkedOnce) {
  ASSERT_TRUE(mkdirs(dir / "a/b0"));
  ASSERT_TRUE(write_file(dir / "a/f.txt", ""));
  ASSERT_TRUE(write_file(dir / "a/b0/g.txt", ""));
  // A link target is resolved from the link's own folder, so ".." in a/b0 is a. The expected lists
  // hold the links but nothing below them; a walk that followed them would find f.txt again as
  // a/b0/up/f.txt.
  ASSERT_EQ(symlink("..", (dir / "a/b0/up").c_str()), 0);  // back to a
  ASSERT_EQ(symlink(".", (dir / "a/self").c_str()), 0);
  const std::string r = dir.path();
  EXPECT_EQ(relative(walk(r + "/a/**/*.txt", false), r), (std::vector<std::string>{"a/b0/g.txt", "a/f.txt"}));
  std::vector<std::string> all = relative(walk(r + "/a/**", true), r);
  EXPECT_EQ(all, (std::vector<std::string>{"a/b0", "a/b0/g.txt", "a/b0/up", "a/f.txt", "a/self"}));
}

TEST_F(Walker, LongNames) {
  // Paths past 4,096 bytes: folders of 200-byte names, 25 deep.
  std::string path = dir.path();
  const std::string component(200, 'n');
  // Folders are made one by one from inside the last, because the system refuses a single path of
  // this length: 25 levels of 201 bytes give 5,025 bytes past the root. The working folder belongs
  // to the whole process, so it is restored before the walk.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (int i = 0; i < 25; ++i) {
    path += "/" + component;
    ASSERT_EQ(mkdir(component.c_str(), 0700), 0) << i;
    ASSERT_EQ(chdir(component.c_str()), 0);
  }
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_GT(path.size(), 4096u);
  std::vector<std::string> found = walk(dir.path() + "/**", true);
  // Whole paths, never cut: the walk stops where a search pattern no longer
  // fits the layer's buffer.
  ASSERT_GE(found.size(), 4u);
  EXPECT_LE(found.size(), 25u);
  std::string expected = dir.path();
  // Each level holds one folder, so a result must be exactly one component longer than the one
  // before; a cut name or a skipped level breaks the chain.
  for (const std::string& f : found) {
    expected += "/" + component;
    EXPECT_EQ(f, expected + "/");
  }
  EXPECT_EQ(kQorRemoveU8((dir.path() + "/" + component).c_str(), nullptr, nullptr), QOR_OK);
  EXPECT_EQ(access((dir.path() + "/" + component).c_str(), F_OK), -1);
}

// Generated trees and a table of patterns against Python's glob.
TEST_F(Walker, AgreesWithGlobOracle) {
  std::mt19937 rng(5);
  const std::vector<std::string> stems = {"a", "B", "sub", "Sub", "x", "\xc3\xa9t\xc3\xa9", ".hid", "d1", "D2", "q q"};
  const std::vector<std::string> exts = {".txt", ".TXT", ".md", "", ".c", ".tar.gz"};
  std::vector<std::string> folders = {""};
  int files = 0;
  for (int n = 0; n < 3000; ++n) {
    // parent refers into folders, and push_back may move the elements, so it must not be used
    // after the push.
    const std::string& parent = folders[rng() % folders.size()];
    int depth = int(std::count(parent.begin(), parent.end(), '/'));
    std::string name = stems[rng() % stems.size()] + std::to_string(rng() % 5);
    if (rng() % 3 == 0 && depth < 8) {
      std::string f = parent + name + "/";
      if (mkdirs(dir.path() + "/" + f)) folders.push_back(f);
    } else {
      name += exts[rng() % exts.size()];
      struct stat st;
      std::string p = dir.path() + "/" + parent + name;
      if (stat(p.c_str(), &st) != 0 && write_file(p, "")) ++files;
    }
  }
  ASSERT_GT(files, 1000);
  struct Pattern {
    bool folders;
    std::string text;
  };
  const std::vector<Pattern> patterns = {
      {false, "*"},        {false, "**/*.txt"},      {false, "**/*"},         {true, "**"},
      {false, "sub*/*.md"}, {false, "**/sub*/*.txt"}, {false, "*/**/*.TXT"},   {false, "**/.hid*"},
      {false, "?1/*"},      {false, "a*/**/b*"},     {true, "sub0/**"},       {false, "**/*\xc3\xa9*"},
      {false, "**/q q?.c"}, {false, "d?/*/*"},       {false, "*.tar.gz"},     {false, "**/*.tar.*"},
  };
  // A separate folder, as files put in dir would turn up in the walks.
  TempFolder work;
  std::string table;
  for (const Pattern& p : patterns) table += std::string(p.folders ? "d " : "f ") + p.text + "\n";
  ASSERT_TRUE(write_file(work / "patterns", table));
  const std::string command = "python3 '" VT_GLOB_ORACLE "' '" + dir.path() + "' '" + (work / "patterns") +
                              "' '" + (work / "expected") + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  const std::string expected = vtest::read_file(work / "expected");
  // at runs on through all patterns: expected holds one block for each, in the order of the table,
  // with one match a line and an empty line at the end. No matches give just the empty line.
  size_t at = 0;
  for (const Pattern& p : patterns) {
    std::vector<std::string> want;
    for (;;) {
      size_t nl = expected.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      std::string line = expected.substr(at, nl - at);
      at = nl + 1;
      if (line.empty()) break;
      want.push_back(line);
    }
    std::vector<std::string> got = relative(walk(dir.path() + "/" + p.text, p.folders), dir.path());
    // The set would hide a path reported twice, so the sizes are compared first. It also sorts by
    // byte value, and want is used as it was read, so the oracle has to write its lines in that
    // order.
    std::set<std::string> unique(got.begin(), got.end());
    EXPECT_EQ(unique.size(), got.size()) << "duplicates for '" << p.text << "'";
    std::vector<std::string> sorted(unique.begin(), unique.end());
    EXPECT_EQ(sorted, want) << "pattern '" << p.text << "'";
  }
}

}  // namespace
