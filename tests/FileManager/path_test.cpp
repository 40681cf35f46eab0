// Path model: parsing, part chains, normal text, "..", conversions and wildcards.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileManager/CPath.h"
#include "support/wtext.h"
#include "vostrel/qorerr.h"
#include "vostrel/utf.h"

using vostrel::fm::CPath;
using vostrel::fm::CPathPart;
using vostrel::fm::WStr;

namespace {

// The buffer takes two units per input byte plus two. UTF-8 never yields more units than bytes, so
// there is room for the terminator even when the text is empty.
WStr W(const char* s) {
  std::vector<wchar_t> w(strlen(s) * 2 + 2);
  u8str_to_wcs(s, w.data(), int(w.size()));
  return WStr(w.data());
}
std::string N(const wchar_t* s) { return vtest::WDump(s); }

// The WStr stays in a named variable so that its buffer outlives the CPath built on it.
std::string normal(const char* text) {
  WStr w = W(text);
  CPath p(w.str());
  WStr out;
  p.GetNormalizedPathText(out);
  return N(out.str());
}

// Spells the part chain from the root down as "kind:name" items. The parts link only upwards here,
// from the last part to its parent, so each step puts its item in front of the text so far.
// BuildPathParts has to run first to create the chain.
std::string chain(const char* text) {
  WStr w = W(text);
  CPath p(w.str());
  p.BuildPathParts();
  std::string s;
  for (CPathPart* part = p.current_part(); part; part = part->parent_part())
    s = std::to_string(part->kind()) + ":" + N(part->name()) + (s.empty() ? "" : " ") + s;
  return s;
}

}  // namespace

// In the expected kinds the low digit follows the form of the path: 1 for a plain path, 2 for a
// file with an inner part after "|", 4 for a "*" path. The high digit is 1 when a last name is
// present and 2 when the text is empty or ends in a separator, so "/data/x.zip|sub|" gives 0x22. A
// "?" path has kind 0. The extension starts at the last dot of the last name: "a.b.c" splits into
// "a.b" and ".c", while the dot in "/a.d/file" belongs to the folder.
TEST(PathParse, FieldsAndKinds) {
  struct Case {
    const char* text;
    unsigned kind;
    const char *prefix, *drive, *dir, *fname, *ext, *inner, *stream, *streamExt;
  } cases[] = {
      {"/data/in/a.txt", 0x11, "", "/", "data/in/", "a", ".txt", "", "", ""},
      {"/data/x.zip|sub|s.txt", 0x12, "", "/", "data/", "x", ".zip", "|sub|", "s", ".txt"},
      {"/data/x.zip|sub|", 0x22, "", "/", "data/", "x", ".zip", "|sub|", "", ""},
      {"*sub|s.txt", 0x14, "*", "", "", "", "", "sub|", "s", ".txt"},
      {"*sub|", 0x24, "*", "", "", "", "", "sub|", "", ""},
      {"?12", 0, "?", "", "", "", "", "", "", ""},
      {"|rel/a.b.c", 0x11, "|", "", "rel/", "a.b", ".c", "", "", ""},
      {"", 0x21, "", "", "", "", "", "", "", ""},
      {"/d/", 0x21, "", "/", "d/", "", "", "", "", ""},
      {"~/d/f", 0x11, "", "~", "/d/", "f", "", "", "", ""},
      {"/a.d/file", 0x11, "", "/", "a.d/", "file", "", "", "", ""},
      // A name made of an extension alone still names a file.
      {"/home/.profile", 0x11, "", "/", "home/", "", ".profile", "", "", ""},
      {"plain", 0x11, "", "", "", "plain", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WStr w = W(c.text);
    CPath p(w.str());
    EXPECT_EQ(p.kind(), c.kind);
    EXPECT_EQ(N(p.prefix()), c.prefix);
    EXPECT_EQ(N(p.drive()), c.drive);
    EXPECT_EQ(N(p.dir()), c.dir);
    EXPECT_EQ(N(p.fname()), c.fname);
    EXPECT_EQ(N(p.ext()), c.ext);
    EXPECT_EQ(N(p.inner_storage()), c.inner);
    EXPECT_EQ(N(p.stream_name()), c.stream);
    EXPECT_EQ(N(p.stream_ext()), c.streamExt);
  }
  // The text after "?" is read as a signed number. Without digits, as in "?x", there is no handle
  // value.
  CPath h(L"?12");
  EXPECT_TRUE(h.HasHandleValue());
  EXPECT_EQ(h.handle_value(), 12);
  CPath neg(L"?-3");
  EXPECT_EQ(neg.handle_value(), -3);
  EXPECT_FALSE(CPath(L"?x").HasHandleValue());
}

TEST(PathParse, CopyAndReassign) {
  CPath a(L"/data/x.zip|sub|s.txt");
  a.BuildPathParts();
  CPath b(a);
  EXPECT_EQ(b.kind(), 0x12u);
  EXPECT_EQ(N(b.inner_storage()), "|sub|");
  // A copy takes the parsed fields but not the part chain, although the source had built its own.
  // Call BuildPathParts on the copy before walking its parts.
  EXPECT_EQ(b.root_part(), nullptr);
  // Reassignment parses from scratch. The folder "data/" of the former path must be gone, because
  // a "*" path has no folder to overwrite it with.
  b = L"*q|r";
  EXPECT_EQ(b.kind(), 0x14u);
  EXPECT_EQ(N(b.dir()), "");
  EXPECT_EQ(N(b.inner_storage()), "q|");
}

// Kinds 0 to 5 are root, drive, dir, filename, storage and stream, the words that DumpNodeTree
// prints in PartDump. A relative path has no part of kind 1, so its chain goes from 0 straight to
// 2.
TEST(PathChain, PartsAndNormalText) {
  EXPECT_EQ(chain("/data/in/a.txt"), "0:/ 1:/ 2:data 2:in 3:a.txt");
  EXPECT_EQ(chain("/data/x.zip|sub|s.txt"), "0:/ 1:/ 2:data 3:x.zip 4:sub 5:s.txt");
  EXPECT_EQ(chain("../x.txt"), "0:/ 2:.. 3:x.txt");
  struct Case {
    const char *text, *normal;
  } cases[] = {
      {"/data/in/a.txt", "//data/in/a.txt"},
      {"/data/x.zip|sub|s.txt", "//data/x.zip|sub|s.txt"},
      {"*sub|s.txt", "*sub|s.txt"},
      {"a/./b/../c.txt", "a/c.txt"},
      {"../x.txt", "../x.txt"},
      {"../../x", "../../x"},
      {"a/../../x", "../x"},
      {"a//b///c", "a/b/c"},
      {"/../x", "//x"},  // ".." at the drive stays there
      {"/a/b/..", "//a/b/.."},  // a last name is a file name, never resolved
      {"/a/b/../", "//a/"},
      {"~/a/./b.txt", "~/a/b.txt"},
      {"/x.zip|a|..|s", "//x.zip|s"},
  };
  // A ".." removes the nearest earlier folder and is kept when none is left. In "a/../../x" the
  // first ".." cancels "a" and the second stays, which gives "../x".
  for (const Case& c : cases) EXPECT_EQ(normal(c.text), c.normal) << c.text;
}

// The parent text drops the last element and keeps the separator before it. For a file that
// element is its name, for a folder path the last folder, and inside a storage the stream. Where
// nothing precedes the name the result is empty.
TEST(PathChain, ParentText) {
  struct Case {
    const char *text, *parent;
  } cases[] = {
      {"/data/in/a.txt", "//data/in/"},
      {"/data/in/", "//data/"},
      {"/data/x.zip|sub|s.txt", "//data/x.zip|sub|"},
      {"a.txt", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    WStr w = W(c.text);
    CPath p(w.str());
    WStr out;
    p.GetParentPathText(out);
    EXPECT_EQ(N(out.str()), c.parent) << c.text;
  }
}

// The relative text replaces the last name of the base and is then normalized against its folders:
// "/d/e/" with "../f.txt" loses "e" and gives "//d/f.txt". After a "|" the inner part is replaced
// and the storage file stays. A "*" base comes back unchanged. kindAfter equals the kind of the
// base itself, which shows that the call leaves the base object as it was.
TEST(PathChain, AppendRelative) {
  struct Case {
    const char *base, *rel, *out;
    unsigned kindAfter;
  } cases[] = {
      {"/d/a.txt", "sub/f.txt", "//d/sub/f.txt", 0x11},
      {"/d/", "f.txt", "//d/f.txt", 0x21},
      {"/d/e/", "../f.txt", "//d/f.txt", 0x21},
      {"/d/e/", "./x/./y/", "//d/e/x/y/", 0x21},
      {"/d/x.zip|s.txt", "a|b", "//d/x.zip|a|b", 0x12},
      {"*in|s", "x", "*in|s", 0x14},
      {"/d/x.zip|s.txt", "q.txt", "//d/x.zip|q.txt", 0x12},
  };
  for (const Case& c : cases) {
    WStr b = W(c.base), r = W(c.rel);
    CPath p(b.str());
    WStr out;
    p.AppendRelativePath(r.str(), out);
    EXPECT_EQ(N(out.str()), c.out) << c.base << " + " << c.rel;
    EXPECT_EQ(p.kind(), c.kindAfter) << c.base << " + " << c.rel;
  }
  CPath p(L"/d/a");
  WStr out;
  // A null relative path gives an empty result, not the text of the base.
  p.AppendRelativePath(nullptr, out);
  EXPECT_EQ(out.size(), 0u);
}

TEST(PathFull, MakeFullPath) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    const char *text, *full;
  } cases[] = {
      {"/abs/a.txt", "/abs/a.txt"}, {"*in|s", "*in|s"}, {"?7", "?7"},
      {"a.txt", ""},                {"|b/c", ""},
  };
  for (const Case& c : cases) {
    WStr w = W(c.text);
    CPath p(w.str());
    WStr out;
    ASSERT_EQ(p.MakeFullPath(out), QOR_OK) << c.text;
    // An empty expected text stands for the current folder, "/" and the input. The leading "|" is
    // a prefix and not part of the name, so "|b/c" is joined as "b/c".
    std::string want = *c.full ? c.full : std::string(cwd) + "/" + (c.text[0] == '|' ? c.text + 1 : c.text);
    EXPECT_EQ(N(out.str()), want);
    // A successful call also replaces the text of the path object itself.
    EXPECT_EQ(N(p.text()), want);
  }
  CPath empty(L"");
  WStr out;
  EXPECT_EQ(empty.MakeFullPath(out), FILE_INVALIDPARAMETER_ERR);
  // A relative path that cannot fit the 1,024-unit work buffer is refused
  // whole, never cut.
  std::string longRel(1100, 'x');
  WStr lw = W(longRel.c_str());
  CPath big(lw.str());
  WStr bigOut;
  EXPECT_EQ(big.MakeFullPath(bigOut), FILE_TOOLARGE_ERR);
  // After a refusal the object still holds its relative text.
  EXPECT_EQ(N(big.text()), longRel);
}

// Our normal text against Python's os.path.normpath and abspath: the drive
// part doubles the leading '/', a folder keeps its final '/'.
TEST(PathOracle, AgainstPythonOsPath) {
  // No input may end in "..", because our normal text keeps a last name as it stands while
  // normpath resolves it. None may hold a single quote either, since each is quoted that way for
  // the shell.
  std::vector<std::string> inputs = {
      "/data/in/a.txt", "a/./b/../c.txt", "../x.txt", "a/../../x", "/../x", "a//b///c",
      "/a/b/../c/./d", "x/y/z/../../w", "./a", "/a/./b/./", "../../q/r", "/d/e/../../f",
  };
  // The line break inside the script is needed: Python does not accept a for statement after
  // "import" and a semicolon. Each argument yields one line with normpath, a tab and abspath, in
  // argument order, so the loop below can read the lines in step with the inputs.
  std::string cmd = "python3 -c 'import os,sys\nfor a in sys.argv[1:]: print(os.path.normpath(a)+\"\\t\"+os.path.abspath(a))'";
  for (const std::string& s : inputs) cmd += " '" + s + "'";
  FILE* py = popen(cmd.c_str(), "r");
  ASSERT_NE(py, nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const std::string& s : inputs) {
    char line[8192];
    ASSERT_NE(fgets(line, sizeof line, py), nullptr) << "python3 missing";
    std::string l(line);
    l.pop_back();
    std::string wantNorm = l.substr(0, l.find('\t')), wantAbs = l.substr(l.find('\t') + 1);
    // Removes the differences of notation described above: "//a/b/" becomes "/a/b", and an empty
    // text becomes ".", which is how normpath writes the current folder.
    auto tidy = [](std::string t) {
      if (t.rfind("//", 0) == 0) t.erase(0, 1);
      while (t.size() > 1 && t.back() == '/') t.pop_back();
      return t.empty() ? std::string(".") : t;
    };
    EXPECT_EQ(tidy(normal(s.c_str())), wantNorm) << s;
    WStr w = W(s.c_str());
    CPath p(w.str());
    WStr full;
    ASSERT_EQ(p.MakeFullPath(full), QOR_OK);
    // abspath normalizes as well, so the full path goes through normal() before the two are
    // compared.
    EXPECT_EQ(tidy(normal(vtest::WDump(full.str()).c_str())), wantAbs) << s;
  }
  pclose(py);
}

// "*" stops at a dot, so "*" alone does not match "a.txt" but "*.*" does, and "abc.*" needs a dot
// that "abc" lacks. It may match nothing, as "ab*" does with "ab", while "?" needs exactly one
// character. Case is ignored for ASCII letters but not for the accented pair in the last row.
TEST(PathWildcard, DosMatch) {
  struct Case {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      {"readme.txt", "*.TXT", true}, {"ab.txt", "a?.t*", true}, {"abc", "abc.*", false},
      {"a.txt", "*", false},         {"a.txt", "*.*", true},    {"abc", "abc", true},
      {"abc", "ABC", true},          {"abc", "ab", false},      {"ab", "abc", false},
      {"ab", "ab*", true},           {"a.b.c", "a.b.c", true},  {"a.b", "a.b?", false},
      {"a.bc", "a.b", false},        {"x", "?", true},          {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const Case& c : cases) {
    WStr n = W(c.name), p = W(c.pattern);
    EXPECT_EQ(vostrel::fm::MatchDosWildcard(n.str(), p.str()), c.match) << c.name << " ~ " << c.pattern;
  }
}

// A name is accepted when it never climbs above its starting folder on the way and something is
// left at the end. "sub/../f" goes down, back and down again, so it passes. "a/../../f" leaves the
// start at its second "..", and "sub/.." ends with no name.
TEST(PathNames, ContainedElementNames) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"f.txt", true}, {"sub/f.txt", true}, {"sub/../f", true}, {"a|b", true},
      {"", false},     {".", false},        {"sub/..", false},  {"../victim", false},
      {"a/../../f", false}, {"./../x", false}, {"..", false},
  };
  for (const Case& c : cases) {
    WStr n = W(c.name);
    EXPECT_EQ(vostrel::fm::IsContainedElementName(n.str()), c.ok) << c.name;
  }
  EXPECT_FALSE(vostrel::fm::IsContainedElementName(nullptr));
}

TEST(PathNodes, TreeOwnershipAndIteration) {
  using vostrel::fm::CFMNode;
  using vostrel::fm::CKey;
  // The counter is static because a local class cannot use automatic variables of the function
  // around it.
  static int deleted = 0;
  struct Counted : CFMNode {
    ~Counted() override { ++deleted; }
  };
  // Starts from zero again when the test is repeated within one process.
  deleted = 0;
  CFMNode* root = new Counted;
  CFMNode* b = new Counted;
  root->AddChild(CKey(L"b"), b);
  root->AddChild(CKey(L"a"), new Counted);
  root->AddChild(CKey(L"ab"), new Counted);
  b->AddChild(CKey(L"x"), new Counted);
  EXPECT_EQ(b->parent(), root);
  EXPECT_EQ(root->FindChildNode(CKey(L"b")), b);
  EXPECT_EQ(root->FindChildNode(CKey(L"c")), nullptr);
  root->AddChild(CKey(L"ab"), new Counted);  // replaces and deletes the earlier child
  EXPECT_EQ(deleted, 1);
  root->ResetChildIterator();
  EXPECT_EQ(root->NextChildNode(), root->FindChildNode(CKey(L"a")));  // "a" < "ab" < "b"
  EXPECT_EQ(root->NextChildNode(), root->FindChildNode(CKey(L"ab")));
  EXPECT_EQ(root->NextChildNode(), b);
  EXPECT_EQ(root->NextChildNode(), nullptr);
  // The variable starts with a real pointer, so the null found after the removal must have been
  // written by RemoveChildNode.
  CFMNode* gone = root->FindChildNode(CKey(L"a"));
  root->RemoveChildNode(CKey(L"a"), &gone);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(deleted, 2);
  // One node was deleted by replacement and one by removal, so the four that remain bring the
  // count to 6. The call deletes the root too, and neither root nor b may be used after it.
  root->DeleteNodeTree();  // root, b, x, ab: each once
  EXPECT_EQ(deleted, 6);
}

TEST(PathNodes, PartDump) {
  testing::internal::CaptureStdout();
  CPath p(L"/d/x.zip|s|t.txt");
  p.BuildPathParts();
  p.root_part()->DumpNodeTree();
  // The dump goes to standard output, one line per part from the root down.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "root\ndrive\ndir\nfilename\nstorage\nstream\n");
}
