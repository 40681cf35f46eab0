// Tests of settings files and the dump: a round trip over every setting
// class, the load grammar as a table of files, the dump's filters and
// formats, the error dump file and a save onto a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sts_support.h"
#include "support/wtext.h"
#include "vostrel/fileaccess.h"
#include "vostrel/settings.h"

using ststest::WithCollections;
using ststest::text_of;

namespace {

std::string read_mem(const char* name) {
  unsigned char* p = nullptr;
  unsigned long n = 0;
  if (kQorGetMemFilePtr(name, &p, &n) != QOR_OK || !p) return "<none>";
  return std::string(reinterpret_cast<char*>(p), n);
}

// An ASSERT in this void helper leaves the helper but not the calling test, which carries on after
// the recorded failure.
void write_mem(const char* name, const std::string& data) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8(name, 5, &h, nullptr), QOR_OK);
  unsigned int n = 0;
  ASSERT_EQ(kQorWrite(h, data.data(), unsigned(data.size()), &n), QOR_OK);
  ASSERT_EQ(kQorClose(h), QOR_OK);
}

// SearchChildNode returns the deepest node it reached even on a miss, so the flag decides, not the
// pointer. Callers that dereference the result directly need a path that exists.
CStsTreeNode* node_at(CStsTreeNode* root, const char* path) {
  bool found = false;
  CStsTreeNode* n = root->SearchChildNode(path, &found);
  return found ? n : nullptr;
}

// A subtree with every class, flags, a link, a clone and pending texts.
void build(CStsTreeNode* root) {
  // The values are separate bits so that texts can combine them: "A|C" stands for 1 + 4 = 5. The
  // null name ends the table.
  const SEnumTypeElement e[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};
  root->AddChildNode("RT.int", new CIntSettingData(0, 1));
  root->AddChildNode("RT.enum", new CIntSettingData(0, e, 0));
  root->AddChildNode("RT.bool", new CIntSettingData(0, nullptr, false, 0));
  root->AddChildNode("RT.double", new CDoubleSettingData(0, 0.5));
  root->AddChildNode("RT.text", new CStringSettingData(0, "", nullptr));
  root->AddChildNode("RT.utext", new CUStringSettingData(0, L""));
  root->AddChildNode("RT.ints", new CIntArraySettingData(0, 3, -1, 0, 0, 0));
  root->AddChildNode("RT.set", new CIntArraySettingData(0, 3, new int[3](), true, e));
  root->AddChildNode("RT.doubles", new CDoubleArraySettingData(0, 2, -1.0, 0.0, 0.0));
  root->AddChildNode("RT.hidden", new CIntSettingData(STSFLG_HIDDEN, 4));
  root->AddChildNode("RT.nosave", new CIntSettingData(STSFLG_DONTSAVE, 4));
  root->AddChildNode("RT.secret", new CStringSettingData(STSFLG_ENCRYPT, "", nullptr));
  root->AddChildNode("RT.Target.v", new CIntSettingData(0, 0));
  root->AddChildNode("RT.Link", new CStringSettingData(STSFLG_SLINK, "", root));
  root->AddChildNode("RT.Orig.a", new CIntSettingData(0, 0));
  root->AddChildNode("RT.Orig.b", new CIntSettingData(0, 0));
}

void fill(CStsTreeNode* root) {
  // A failed ASSERT ends this one call of the lambda; the settings after it are still filled.
  auto set = [root](const char* path, const char* text) {
    ASSERT_EQ(node_at(root, path)->GetSetting()->SetValueAsString(text), 0) << path;
  };
  set("RT.int", "-17");
  set("RT.enum", "A|C");
  set("RT.bool", "TRUE");
  set("RT.double", "0.1");
  set("RT.text", "tab\\there \\x01 caf\\xc3\\xa9");
  set("RT.utext", "\\u00e9t\\u00e9");
  set("RT.ints", "1,2,3");
  set("RT.set", "A,C");
  set("RT.doubles", "1.5,-2");
  set("RT.hidden", "5");
  set("RT.secret", "password");
  set("RT.Target.v", "8");
  set("RT.Link", "RT.Target");
  set("RT.Orig.a", "3");
  // Cloning has to follow the write to RT.Orig.a, so that RT.Copy.a starts with 3. RT.Copy.b is
  // set afterwards and differs from its origin, which gives the save a clone line with a value of
  // its own.
  ASSERT_NE(node_at(root, "RT.Orig")->Cloning("Copy"), nullptr);
  set("RT.Copy.b", "6");
}

// Saves one tree, loads the file into a second tree with the same declarations, saves that and
// compares the bytes. Any setting class whose text does not survive the trip shows up as a
// difference.
TEST_F(WithCollections, SaveLoadSaveIsByteIdentical) {
  CStsTreeNode first("");
  build(&first);
  fill(&first);
  EXPECT_EQ(node_at(&first, "RT")->SaveSubtree("*rt-first", false, false), -1);  // the secret is left out
  const std::string saved = read_mem("*rt-first");
  EXPECT_EQ(saved.substr(0, 6), ";PART\n");
  EXPECT_EQ(saved.find("password"), std::string::npos);
  EXPECT_EQ(saved.find("RT.nosave"), std::string::npos);
  EXPECT_NE(saved.find("RT.Copy : RT.Orig * \n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("RT.Copy.b : RT.Orig.b = 6\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("RT.text = tab\\there \\x01 caf\\xc3\\xa9\n"), std::string::npos) << saved;

  CStsTreeNode second("");
  build(&second);
  // build() declares no RT.Copy, so the load itself has to make the clone from the "RT.Copy :
  // RT.Orig * " line before the paths below can be compared.
  EXPECT_EQ(second.LoadSubtree("*rt-first", nullptr), 1);
  EXPECT_EQ(node_at(&second, "RT")->SaveSubtree("*rt-second", false, false), 1);  // no secret was loaded
  EXPECT_EQ(read_mem("*rt-second"), saved);
  for (const char* path : {"RT.int", "RT.enum", "RT.double", "RT.text", "RT.utext", "RT.set", "RT.doubles",
                           "RT.Copy.a", "RT.Copy.b", "RT.Link"})
    EXPECT_EQ(text_of(node_at(&second, path)->GetSetting()), text_of(node_at(&first, path)->GetSetting())) << path;
  // No RT.Link.v is declared: the search goes through the link's text "RT.Target" and ends at
  // RT.Target.v, which holds 8.
  EXPECT_EQ(text_of(node_at(&second, "RT.Link.v")->GetSetting()), "8");
  // Appending writes a second header and the lines again.
  EXPECT_EQ(node_at(&first, "RT.int")->SaveSubtree("*rt-first", true, true), 1);
  // This save starts at RT.int, so one setting line follows the new header, and the earlier
  // content stays in front unchanged.
  EXPECT_EQ(read_mem("*rt-first"), saved + ";FULL\nRT.int = -17\n");
}

// Records the load callback's calls as "kind:key:value". A null value becomes "(null)", because a
// std::string must not be built from null. The list is static and has to be cleared before use.
struct Callback {
  static std::vector<std::string> calls;
  static void record(int kind, char const* key, char const* value) {
    calls.push_back(std::to_string(kind) + ":" + key + ":" + (value ? value : "(null)"));
  }
};
std::vector<std::string> Callback::calls;

struct LoadCase {
  const char* file;
  int result;
  const char* key;    // checked after the load (null: nothing)
  const char* value;  // its text
};

TEST_F(WithCollections, LoadGrammar) {
  // Every row has its own G number because all rows load into the same tree. The blank after "="
  // belongs to the separator when one stands before it: "G5.a =  two" gives " two", while "G4.a=
  // lead" keeps its single blank. Lines may end in CR, LF, both or the end of the file. A bad line
  // does not undo earlier ones: G10.a stays 1 although the load returns 0.
  const LoadCase cases[] = {
      {"G1.a = 5\n", 1, "G1.a", "5"},
      {";FULL\nG2.a = 5\n", 0, "G2.a", "5"},
      {"  ; comment\n\tG3.a=x y\r\nG3.b = 2", 1, "G3.a", "x y"},
      {"G4.a= lead\n", 1, "G4.a", " lead"},
      {"G5.a =  two\n", 1, "G5.a", " two"},
      {":str: G6.s = abc\n", 1, "G6.s", "abc"},
      {":def: :int: G7.i = 12\n", 1, "G7.i", "12"},
      {":glb: G8.g = shared\n", 1, "G8.g", "shared"},
      {"G9.caf\xc3\xa9 = 1\r", 1, "G9.CAF\xc3\xa9", "1"},
      {"G10.a = 1\n:bad: G10.b = 2\n", 0, "G10.a", "1"},
      {"G11.a = 1\nG11.tail", 0, "G11.a", "1"},
      {"G12.o = 7\nG12.c : G12.o = 8\n", 1, "G12.c", "8"},
      {"G13.n *\n", 1, nullptr, nullptr},
      {":glb:G14.x = 1\n", 1, "G14.x", "1"},
      {":glb G14.y = 1\n", 0, nullptr, nullptr},
      {"G15.a : G15.b\n", 0, nullptr, nullptr},
      {"\x80\xff G16.a = 1\n", 1, "G16.a", "1"},
  };
  int i = 0;
  for (const LoadCase& c : cases) {
    const std::string name = "*grammar" + std::to_string(i++);
    write_mem(name.c_str(), c.file);
    // Clears the error left by the previous row, so that the code checked below comes from this
    // load.
    kQorResetErrorsAndLevels();
    EXPECT_EQ(StsManRoot->LoadSubtree(name.c_str(), nullptr), c.result) << c.file;
    // The ";FULL" row also returns 0 but stores its value, so it is exempt from the invalid-file
    // check.
    if (c.result == 0 && strncmp(c.file, ";FULL", 5) != 0)
      EXPECT_EQ(ststest::last_error(), STSMN_INVALIDFILE_ERR) << c.file;
    if (!c.key) continue;
    CStsTreeNode* n = node_at(StsManRoot, c.key);
    EXPECT_NE(n, nullptr) << c.file;
    // The EXPECT above merely records a missing node; this guard prevents the null access and lets
    // the remaining rows run.
    if (!n || !n->GetSetting()) continue;
    EXPECT_EQ(text_of(n->GetSetting()), c.value) << c.file;
  }
  EXPECT_EQ(node_at(StsManRoot, "G6.s")->GetSetting()->GetType(), STSTYPE_STRING);
  EXPECT_TRUE(node_at(StsManRoot, "G6.s")->GetSetting()->IsSetFlg(STSFLG_DONTSAVE));
  // The ":def:" prefix makes 12 the setting's default, beyond its current value.
  EXPECT_EQ(static_cast<CIntSettingData*>(node_at(StsManRoot, "G7.i")->GetSetting())->GetDefault(), 12);
  EXPECT_NE(node_at(StsManRoot, "G13.n"), nullptr);
  // The name after the colon is the clone's origin. G12.c still takes its own 8 while G12.o was
  // given 7.
  EXPECT_EQ(node_at(StsManRoot, "G12.c")->GetCloneOrigin(), node_at(StsManRoot, "G12.o"));
  // A file value waits in the tree for the module that declares the setting.
  CStringSetting later("G3.a", 0, "default");
  EXPECT_STREQ(static_cast<char const*>(later), "x y");
  // Missing files.
  kQorResetErrorsAndLevels();
  // A missing file and a grammar error both return 0; the error code tells them apart.
  EXPECT_EQ(StsManRoot->LoadSubtree("/no/such/settings.sts", nullptr), 0);
  EXPECT_EQ(ststest::last_error(), FILE_NOTFOUND_ERR);
}

QORERR g_formatSid = 0;
std::string g_format;
// A plain function has no context to write to, so the results go into globals. Copying the text
// frees the later comparison from the lifetime of the pointer.
QORERR take_format(int sid, char const* value) {
  g_formatSid = QORERR(sid);
  g_format = value;
  return 0;
}

TEST_F(WithCollections, ThresholdsNamesAndTheOutputFormat) {
  Callback::calls.clear();
  write_mem("*thr", ":thr_T: L = 3\n:mod_M: Thr.m = 1\n:thr extra text: X = y\n");
  EXPECT_EQ(StsManRoot->LoadSubtree("*thr", Callback::record), 1);
  // The name in ":thr_T:" is reported first as kind 0, then its line as kind 1. ":mod_M:" reports
  // the name alone and its setting goes into the tree; ":thr extra text:" has no name and reports
  // just the line.
  EXPECT_EQ(Callback::calls, (std::vector<std::string>{"0:T:(null)", "1:L:3", "0:M:(null)", "1:X:y"}));
  EXPECT_EQ(node_at(StsManRoot, "L"), nullptr);
  EXPECT_NE(node_at(StsManRoot, "Thr.m"), nullptr);
  AddChildNodeSPtr("Zentrix.Output.TextFormat", new CStringSettingData(0, "", nullptr));
  SetZntxOutputFormatFunc(take_format);
  write_mem("*fmt", "zentrix.OUTPUT.textformat = rtf\n");
  EXPECT_EQ(StsManRoot->LoadSubtree("*fmt", nullptr), 1);
  EXPECT_EQ(g_format, "rtf");
  // Unregisters the function so that later loads in this process do not call it.
  SetZntxOutputFormatFunc(nullptr);
}

// Filters, format and counter are static members and persist from one dump to the next, so each
// step changes what it needs and resets the filters it no longer wants.
TEST_F(WithCollections, DumpFiltersAndFormats) {
  auto* p = new CIntSettingData(STSFLG_GLOBAL, 0);
  AddChildNodeSPtr("DumpT.P", p);
  p->SetValue(3);
  const SEnumTypeElement e[] = {{"A", 1}, {"B", 2}, {nullptr, 0}};
  AddChildNodeSPtr("DumpT.E", new CIntSettingData(STSFLG_HIDDEN, e, 2));
  AddChildNodeSPtr("DumpT.S", new CStringSettingData(STSFLG_ENCRYPT, "x", nullptr));
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("*dump", 5, &h, nullptr), QOR_OK);
  CStsTreeNode::dump_filedesc = h;
  CStsTreeNode::dump_format = 7;
  CStsTreeNode::dump_numofwritten = 0;
  CStsTreeNode* d = node_at(StsManRoot, "DumpT");
  // The result is false although all three lines are written, since a fixed text replaces the
  // value of DumpT.S.
  EXPECT_FALSE(d->DumpSubtree());  // the enciphered value
  CStsTreeNode::dump_format = 15;
  CStsTreeNode::dump_type = STSTYPE_ENUM;
  EXPECT_TRUE(d->DumpSubtree());
  CStsTreeNode::dump_type = -1;
  // Zero selects settings that differ from their default: DumpT.P holds 3 against 0, while the
  // other two are untouched.
  CStsTreeNode::dump_isdefault = 0;
  CStsTreeNode::dump_format = 0;
  EXPECT_TRUE(d->DumpSubtree());
  CStsTreeNode::dump_isdefault = -1;
  CStsTreeNode::dump_flgs = STSFLG_HIDDEN;
  CStsTreeNode::dump_negflgs = true;
  // The negated flag filter passes the two settings without HIDDEN. Format 0 prints bare keys, so
  // the enciphered setting does not make this dump fail.
  EXPECT_TRUE(d->DumpSubtree());
  CStsTreeNode::dump_flgs = -1;
  CStsTreeNode::dump_negflgs = false;
  kQorClose(h);
  EXPECT_EQ(read_mem("*dump"),
            "DumpT.E, ENUM, HIDDEN, B\r\n"
            "DumpT.P, INT, |GLOBAL, 3\r\n"
            "DumpT.S, STRING, |ENCRYPT, !!! Encrypted value !!!\r\n"
            "DumpT.E, ENUM, HIDDEN, B, {A(1), B(2)}\r\n"
            "DumpT.P\r\n"
            "DumpT.P\r\n"
            "DumpT.S\r\n");
  // The counter was zeroed once, before the first dump, so it sums all four: 3 + 1 + 1 + 2 = 7.
  EXPECT_EQ(CStsTreeNode::dump_numofwritten, 7);
}

// mkdtemp writes the unique name into the buffer, which therefore has to be a writable array. Each
// call makes a new directory, and the caller removes it through the path's parent.
std::string temp_path(const char* leaf) {
  char dir[] = "/tmp/sts-test-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  return std::string(dir) + "/" + leaf;
}

// A file that cannot be opened reads as an empty string, so an expected "" covers both an absent
// and an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ErrorDumpFile, LinesWhileTheSettingIsOn) {
  // Handles on the library's own keys share its settings.
  CBoolSetting sts_dumpError("Kernel.DumpError", 0x20D, false);
  CUStringSetting sts_dumpErrorFileW("Kernel.DumpErrorFile", 0xD, L"QorErr.log");
  ASSERT_NE(sts_dumpError.GetIntSettingData(), nullptr);
  ASSERT_NE(sts_dumpErrorFileW.GetUStringSettingData(), nullptr);
  const std::string path = temp_path("errors.log");
  // Widening byte by byte is right for an ASCII path. The cast below needs a build where wchar_t
  // is two bytes wide.
  std::u16string wide(path.begin(), path.end());
  sts_dumpErrorFileW = reinterpret_cast<const wchar_t*>(wide.c_str());
  sts_dumpError = false;
  _kQorSetError(STSMN_FULLSAVEDTREE_WARN, 0, "off", 0, "DumpTest", 1);
  EXPECT_EQ(slurp(path), "");
  sts_dumpError = true;
  _kQorSetError(STSMN_FULLSAVEDTREE_WARN, 0, "a warning", 0, "DumpTest", 2);
  _kQorSetError(STSMN_NOTFOUND_ERR, 0, "an error", 0, "DumpTest", 3);
  const std::string text = slurp(path);
  // The number in parentheses is the last argument of the call, which ties each line to its error.
  EXPECT_NE(text.find("DumpTest(2):error code = 0X4D908 (STSMN_FULLSAVEDTREE_WARN)"), std::string::npos) << text;
  EXPECT_NE(text.find("DumpTest(3):error code = 0X8004D907 (STSMN_NOTFOUND_ERR)"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A symbolic link in the file's place is not followed.
  const std::string target = path + ".target";
  // symlink fails on an existing name, so the log has to go first.
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  _kQorSetError(STSMN_NOTFOUND_ERR, 0, "through a link", 0, "DumpTest", 4);
  // The target never existed, so finding it now would mean that the write went through the link.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  // Switched off before the name is restored, so that nothing is logged to the default file in
  // between. Both values are shared with the library and outlive this test.
  sts_dumpError = false;
  sts_dumpErrorFileW = L"QorErr.log";
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST_F(WithCollections, ASaveOntoAFullDiskFailsAndKeepsTheEarlierFile) {
  AddChildNodeSPtr("Full.v", new CStringSettingData(0, "", nullptr));
  // Far larger than the 4,096 bytes the child may write, so the save cannot fit.
  std::string big(200000, 'x');
  static_cast<CStringSettingData*>(node_at(StsManRoot, "Full.v")->GetSetting())->SetValue(big.c_str());
  const std::string earlier = temp_path("earlier.sts");
  ASSERT_EQ(node_at(StsManRoot, "Full")->SaveSubtree(earlier.c_str(), false, false), 1);
  const std::string before = slurp(earlier);
  const std::string fresh = earlier + ".new";
  // The limit is set in a child because an unprivileged process cannot raise a lowered hard limit
  // again; the test process keeps its own.
  const pid_t child = fork();
  if (child == 0) {
    // By default this signal kills the process. Ignored, it lets the write fail with an error that
    // SaveSubtree can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int rc = node_at(StsManRoot, "Full")->SaveSubtree(fresh.c_str(), false, false);
    // _exit skips exit handlers and stdio buffers inherited from the parent. Unexpected results
    // stay distinct from success: 1 becomes 11 and -1 becomes 9.
    _exit(rc == 0 ? 0 : 10 + rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells a normal exit from death by a signal, where the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(earlier), before);
  std::filesystem::remove_all(std::filesystem::path(earlier).parent_path());
}

}  // namespace
