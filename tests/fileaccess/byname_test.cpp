// Tests of the file-system functions by name and the flat search.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/syscall_faults.h"
#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/fileaccess.h"
#include "vostrel/filefind.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"

namespace {

using vtest::read_file;
using vtest::TempFolder;
using vtest::write_file;

std::u16string U16(const std::string& s) {
  std::u16string out;
  // Going through unsigned char keeps a byte above 127 from being widened as a negative number.
  for (unsigned char c : s) out += char16_t(c);  // ASCII names only
  return out;
}
// The pointer leads into the given string. W(U16(...)) is fine as an argument, because the
// temporary lives until the full call ends, but the result must not be stored.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Returns true only if open, write and close all succeed. The close stands on the left of && so
// that it also runs after a failed write. The file stays reachable by name afterwards.
bool make_mem_file(const char* name, const std::string& content) {
  FileApiHandle h = 0;
  if (kQorOpenU8(name, 5, &h, nullptr) != QOR_OK) return false;
  unsigned int written = 0;
  bool ok = kQorWrite(h, content.data(), unsigned(content.size()), &written) == QOR_OK;
  return kQorClose(h) == QOR_OK && ok;
}

class ByName : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  TempFolder dir;
};

TEST_F(ByName, MemoryFilesAndViews) {
  ASSERT_TRUE(make_mem_file("*removable", "hello"));
  EXPECT_EQ(kQorIsFileOrDirW(L"*removable"), 1);
  EXPECT_EQ(kQorAccessU8("*removable", 0), QOR_OK);
  // Both outputs start at 7, so the checks show that the call really set them; this counts most
  // for the zeros expected of a view.
  uint64_t block = 7, size = 7;
  // Removal hands the data block to the caller as a number, and the caller must release it with
  // D_RmFree. The name is unknown from then on.
  EXPECT_EQ(kQorRemoveU8("*removable", &block, &size), QOR_OK);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 5), "hello");  // the caller's block now
  D_RmFree(reinterpret_cast<void*>(block));
  EXPECT_EQ(kQorAccessU8("*removable", 0), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kQorIsFileOrDirU8("*removable"), 0);
  FileApiHandle h = 0;
  EXPECT_NE(kQorOpenU8("*removable", 2, &h, nullptr), QOR_OK);

  // A view: the caller's own memory is never handed back to be freed.
  static char memory[] = "view bytes";
  buff_of<char> view = MemFileName(memory, 10);
  ASSERT_EQ(kQorOpenU8(view.str(), 2, &h, nullptr), QOR_OK);
  EXPECT_EQ(kQorAccessU8(view.str(), 0), QOR_OK);
  block = size = 7;
  EXPECT_EQ(kQorRemoveU8(view.str(), &block, &size), QOR_OK);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(memory, "view bytes");
  // Removing a memory name that does not exist counts as success, and both output pointers may be
  // null.
  EXPECT_EQ(kQorRemoveU8("*in-no-entry", nullptr, nullptr), QOR_OK);
}

// One failed removal does not stop the others, but the call as a whole reports FILE_REMOVE_ERR.
TEST_F(ByName, WildcardRemovalGoesOnAfterAFailure) {
  for (const char* n : {"a.tmp", "b.tmp", "c.tmp", "keep.txt"}) ASSERT_TRUE(write_file(dir / n, "x"));
  ASSERT_EQ(mkdir((dir / "d.tmp").c_str(), 0700), 0);  // folders are not reported
  {
    vostrel::sys::SysFaultScope faults;
    faults.fail(vostrel::sys::Call::unlink, 2, EACCES);
    EXPECT_EQ(kQorRemoveU8((dir / "*.tmp").c_str(), nullptr, nullptr), FILE_REMOVE_ERR);
  }
  int left = 0;
  for (const char* n : {"a.tmp", "b.tmp", "c.tmp"}) left += access((dir / n).c_str(), F_OK) == 0;
  // The second unlink fails, and which file that hits depends on the order of the search. So the
  // test counts the files left over and names none.
  EXPECT_EQ(left, 1);
  EXPECT_EQ(access((dir / "keep.txt").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir / "d.tmp").c_str(), F_OK), 0);
  // A pattern without a match is a success, not a missing file.
  EXPECT_EQ(kQorRemoveU8((dir / "*.none").c_str(), nullptr, nullptr), QOR_OK);
}

// The tree holds a read-only folder with a file in it and two links to a folder outside. Removal
// has to make its own folders writable and must treat the links as entries, without going through
// them.
TEST_F(ByName, FolderRemovalStaysInsideAndForcesReadOnlyFolders) {
  TempFolder outside;
  ASSERT_TRUE(write_file(outside / "precious", "keep"));
  const std::string victim = dir / "victim";
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((victim + "/ro").c_str(), 0700), 0);
  ASSERT_TRUE(write_file(victim + "/ro/inner", "x"));
  // With 0555 an ordinary user cannot remove "inner" until the folder has been given write
  // permission again.
  ASSERT_EQ(chmod((victim + "/ro").c_str(), 0555), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (victim + "/out").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (victim + "/ro2").c_str()), 0);
  ASSERT_EQ(chmod(victim.c_str(), 0555), 0);  // the folder itself read-only too
  struct stat before;
  // The mode is noted beforehand because changing permissions through a link would change the
  // target, which the comparison below would reveal.
  ASSERT_EQ(stat(outside.path().c_str(), &before), 0);
  EXPECT_EQ(kQorRemoveU8(victim.c_str(), nullptr, nullptr), QOR_OK);
  EXPECT_EQ(access(victim.c_str(), F_OK), -1);
  EXPECT_EQ(read_file(outside / "precious"), "keep");
  struct stat after;
  ASSERT_EQ(stat(outside.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);  // a link's target keeps its mode

  // A link to a folder, given by name, is removed itself.
  ASSERT_EQ(symlink(outside.path().c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(kQorRemoveU8((dir / "link").c_str(), nullptr, nullptr), QOR_OK);
  EXPECT_EQ(read_file(outside / "precious"), "keep");
  EXPECT_EQ(access((dir / "link").c_str(), F_OK), -1);
}

TEST_F(ByName, NamesThatCannotBeConvertedAreRefused) {
  // A name that is not UTF-8 would name another file once converted.
  const std::string raw = dir / "bad\xff";
  ASSERT_TRUE(write_file(raw, "x"));
  EXPECT_EQ(kQorRemoveU8(raw.c_str(), nullptr, nullptr), FILE_REMOVE_ERR);
  EXPECT_EQ(kQorDeleteU8(raw.c_str()), FILE_REMOVE_ERR);
  EXPECT_EQ(read_file(raw), "x");
  // 1100 characters in one name is too long to be accepted, so the call is refused instead of
  // working on a shortened name.
  const std::string longName = dir.path() + "/" + std::string(1100, 'l');
  EXPECT_EQ(kQorRemoveU8(longName.c_str(), nullptr, nullptr), FILE_REMOVE_ERR);
  EXPECT_EQ(kQorDeleteU8(longName.c_str()), FILE_REMOVE_ERR);
  EXPECT_EQ(kQorRemoveU8(nullptr, nullptr, nullptr), FILE_REMOVE_ERR);
}

TEST_F(ByName, DeleteRmdirMkdirReadOnly) {
  ASSERT_TRUE(write_file(dir / "f", "x"));
  EXPECT_EQ(kQorSetReadOnlyU8((dir / "f").c_str()), QOR_OK);
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  // Only the owner's read bit remains; read rights of the group and of others are taken away as
  // well.
  EXPECT_EQ(st.st_mode & 0777, 0400u);
  EXPECT_EQ(kQorSetReadOnlyU8((dir / "missing").c_str()), FILE_NOTFOUND_ERR);
  // Works on the read-only file because unlinking needs write permission on the folder, not on the
  // file.
  EXPECT_EQ(kQorDeleteU8((dir / "f").c_str()), QOR_OK);
  EXPECT_EQ(kQorDeleteU8((dir / "f").c_str()), FILE_REMOVE_ERR);
  EXPECT_EQ(kQorMkdirU8((dir / "d").c_str()), QOR_OK);
  // The answers are 2 for a folder, 1 for a file and 0 for nothing, a null name included.
  EXPECT_EQ(kQorIsFileOrDirU8((dir / "d").c_str()), 2);
  EXPECT_EQ(kQorMkdirU8((dir / "d").c_str()), FILE_CREATE_ERR);
  // Only the last part of a path is created; a missing parent makes the call fail.
  EXPECT_EQ(kQorMkdirU8((dir / "no/parents").c_str()), FILE_CREATE_ERR);
  ASSERT_TRUE(write_file(dir / "d/inside", "x"));
  EXPECT_EQ(kQorRmdirU8((dir / "d").c_str()), FILE_REMOVE_ERR);  // not empty
  // The inner file has to go first, since kQorRmdir takes empty folders only, as the line above
  // shows.
  EXPECT_EQ(kQorDeleteW(W(U16(dir / "d/inside"))), QOR_OK);
  EXPECT_EQ(kQorRmdirW(W(U16(dir / "d"))), QOR_OK);
  EXPECT_EQ(kQorIsFileOrDirU8((dir / "d").c_str()), 0);
  EXPECT_EQ(kQorIsFileOrDirU8(nullptr), 0);
}

// What the access callback returns: 1 grants, -1 denies, and 0 leaves the decision to the file
// system.
int g_answer = 0;
int answer_access(char const*, int) { return g_answer; }

TEST_F(ByName, Access) {
  ASSERT_TRUE(write_file(dir / "f", "x"));
  EXPECT_EQ(kQorAccessU8((dir / "f").c_str(), 4), QOR_OK);
  EXPECT_EQ(kQorAccessW(W(U16(dir / "f")), 0), QOR_OK);
  EXPECT_EQ(kQorAccessU8((dir / "missing").c_str(), 0), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kQorAccessU8(nullptr, 0), QOR_OK);
  // Archive members are readable by name alone.
  const std::string member = "zip:0:" + (dir / "none.zip") + "/:/m.txt";
  EXPECT_EQ(kQorAccessU8(member.c_str(), 0), QOR_OK);
  EXPECT_EQ(kQorAccessU8(member.c_str(), 2), FILE_ACCESS_ERR);
  // The application's callback answers first.
  void* table[10] = {};
  // The access callback sits in slot 6 of the table; the other slots stay null.
  table[6] = reinterpret_cast<void*>(answer_access);
  ASSERT_EQ(RmSetStreamCB(table), 0);
  g_answer = 1;
  EXPECT_EQ(kQorAccessU8((dir / "missing").c_str(), 0), QOR_OK);
  g_answer = 0;
  EXPECT_EQ(kQorAccessU8((dir / "missing").c_str(), 0), FILE_NOTFOUND_ERR);
  EXPECT_EQ(kQorAccessU8((dir / "f").c_str(), 0), QOR_OK);
  // A denial wins even though the file exists, and it is reported as not found.
  g_answer = -1;
  EXPECT_EQ(kQorAccessU8((dir / "f").c_str(), 0), FILE_NOTFOUND_ERR);
  // The callback is not tied to this fixture, so it has to be taken out again, or it would answer
  // for later tests too.
  RmSetStreamCB(nullptr);
}

// The last argument decides whether folders are reported. With null they are skipped; with a
// pointer they appear, marked 16, and files are marked 0.
TEST_F(ByName, FlatSearch) {
  for (const char* n : {"a.txt", "b.txt"}) ASSERT_TRUE(write_file(dir / n, "x"));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  std::u16string pattern = U16(dir / "*");
  FileFindHandle* h = nullptr;
  wchar_t const* path = nullptr;
  std::vector<std::string> found;
  for (QORERR rc = kQorFindFirstW(W(pattern), &h, &path, nullptr); rc == QOR_OK; rc = kQorFindNextW(h, &path, nullptr))
    found.push_back(vtest::WDump(path));
  EXPECT_EQ(found, (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
  // Reaching the end does not release the search; the handle must still be closed.
  EXPECT_EQ(kQorFindClose(h), QOR_OK);

  unsigned int isDir = 99;
  std::vector<std::string> withFolders;
  for (QORERR rc = kQorFindFirstW(W(pattern), &h, &path, &isDir); rc == QOR_OK; rc = kQorFindNextW(h, &path, &isDir))
    withFolders.push_back(vtest::WDump(kQorFindFoundW(h)) + ":" + std::to_string(isDir));
  EXPECT_EQ(withFolders, (std::vector<std::string>{"a.txt:0", "b.txt:0", "sub:16"}));
  EXPECT_EQ(kQorFindClose(h), QOR_OK);

  // Nothing at all, and only a folder to skip: no handle either way.
  h = reinterpret_cast<FileFindHandle*>(1);
  EXPECT_EQ(kQorFindFirstW(W(U16(dir / "*.none")), &h, &path, nullptr), FILE_NOMORE_WARN);
  EXPECT_EQ(h, nullptr);
  // The pattern matches only "sub", which is skipped, so the search ends the same way as one with
  // no match.
  EXPECT_EQ(kQorFindFirstW(W(U16(dir / "s*")), &h, &path, nullptr), FILE_NOMORE_WARN);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(kQorFindClose(nullptr), FILE_NOMORE_WARN);

  const char* u8 = nullptr;
  // The narrow functions use the same kind of handle, and kQorFindClose ends both kinds of search.
  ASSERT_EQ(kQorFindFirst((dir / "*.txt").c_str(), &h, &u8, nullptr), QOR_OK);
  EXPECT_EQ(std::string(u8), dir / "a.txt");
  ASSERT_EQ(kQorFindNext(h, &u8, nullptr), QOR_OK);
  EXPECT_EQ(std::string(u8), dir / "b.txt");
  EXPECT_EQ(kQorFindNext(h, &u8, nullptr), FILE_NOMORE_WARN);
  EXPECT_EQ(kQorFindClose(h), QOR_OK);
}

}  // namespace
