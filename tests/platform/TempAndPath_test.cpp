// Tests of the folder services, including the attacks a shared /tmp invites.
// Each case runs in a fresh child: the home and temporary caches live for
// the process.
#include <errno.h>
#include <gtest/gtest.h>

#include "platform/folder_hooks.h"
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "platform/syscall_faults.h"
#include "support/recording_log.h"
#include "support/reports.h"
#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/folders.h"
#include "vostrel/qorerr.h"

namespace {

using vtest::in_child;
using vtest::TempFolder;

// In a child: returns the failing line.
#define CHECK(cond) \
  do {              \
    if (!(cond)) return __LINE__ % 250 + 1; \
  } while (0)

// Asking for the path also creates the folders on it, so the tests call this for its effect as
// much as for the text. It must run in the child, after the environment is set, since the answer
// is kept for the life of the process.
std::string temp_path() {
  char buffer[2048];
  nsW32_GetTempPathA(sizeof buffer, buffer);
  return buffer;
}

// Likewise creates the folder of the calling process, below the one temp_path returns.
std::string process_path() {
  char buffer[2048];
  RmGetProcessTemp(buffer, sizeof buffer);
  return buffer;
}

// Looks at the entry itself and doesn't follow a link, so a planted link reports its own type. A
// missing entry gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The mode must be exactly 0700 and the owner the effective user. Because lstat is used, a link to
// a private folder doesn't pass; callers strip a trailing slash first, as "link/" would be
// followed.
bool private_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

// Every path in these tests hangs below a new folder of its own, so nothing in the real temporary
// folder can affect the result.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base.ok()); }
  TempFolder base;
};

TEST_F(Folders, TemporaryTreeIsPrivate) {
  EXPECT_EQ(in_child([&] {
              // The added slash checks that the joined path still has a single one.
              setenv("TMPDIR", (base.path() + "/").c_str(), 1);
              setenv("LOGNAME", "bob", 1);
              umask(022);
              const std::string t = temp_path();
              CHECK(t == base.path() + "/Quillbox-bob/TVAX-22.1/");
              CHECK(private_dir(base / "Quillbox-bob"));
              CHECK(private_dir(base / "Quillbox-bob/TVAX-22.1"));
              char pid[16];
              // Padded to six digits: process 1234 gets the folder "001234".
              snprintf(pid, sizeof pid, "%06d", int(getpid()));
              const std::string p = process_path();
              CHECK(p == t + pid + "/");
              CHECK(private_dir(t + pid));
              wchar_t w[2048];
              CHECK(RmGetSysTempW(w, 2048) == QOR_OK && vtest::WDump(w) == t);
              // The count leaves out the terminator. For this ASCII path it equals the byte
              // length.
              CHECK(nsW32_GetTempPathW(2048, w) == t.size());
              // The wide call answers 0 when the buffer is too small, unlike the narrow call
              // below, which cuts the text and returns the length it wrote.
              CHECK(nsW32_GetTempPathW(5, w) == 0);
              // A short buffer gets the cut text; the folder is made whole.
              RmSetAppName("Other");
              char small[8];
              {
                vtest::ReportRecorder reports;
                // Eight bytes hold seven characters and the terminator.
                CHECK(nsW32_GetTempPathA(sizeof small, small) == 7);
                CHECK(std::string(small) == t.substr(0, 7));
                CHECK(reports.take() == std::vector<std::string>{"prf_r small"});
              }
              CHECK(private_dir(base / "Quillbox-bob/Other"));
              // umask returns the previous mask, so this shows that creating private folders left
              // the process mask at 022.
              CHECK(umask(022) == 022);
              return 0;
            }, true),
            0);
  // The process folder went with the child.
  EXPECT_EQ(access((base / "Quillbox-bob/TVAX-22.1").c_str(), F_OK), 0);
  struct stat st;
  EXPECT_EQ(stat((base / "Quillbox-bob/TVAX-22.1").c_str(), &st), 0);
  // On common Linux file systems a folder has two links of its own and one more per subfolder, so
  // 2 means no subfolder is left.
  EXPECT_EQ(st.st_nlink, 2u) << "the per-process folder should be gone";
}

TEST_F(Folders, NamesFromTheEnvironmentFormOneFolderOnly) {
  // These would climb out of the folder, add a level or leave the name blank if they were pasted
  // into the path unchanged.
  for (const char* bad : {"../x", "", ".", "..", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(in_child([&] {
                setenv("TMPDIR", base.path().c_str(), 1);
                setenv("LOGNAME", bad, 1);
                const std::string t = temp_path();
                CHECK(t.find("..") == std::string::npos);
                // The 10 is the length of "/Quillbox-".
                CHECK(t.compare(0, base.path().size() + 10, base.path() + "/Quillbox-") == 0);
                // Cuts out the part after the prefix up to the next slash. With a base of "/tmp/x"
                // the name starts at 16; for "bob" the slash is at 19, which gives three
                // characters.
                const std::string user = t.substr(base.path().size() + 10, t.find('/', base.path().size() + 1) -
                                                                                (base.path().size() + 10));
                CHECK(!user.empty() && user.find('/') == std::string::npos && user != "." && user != "..");
                return 0;
              }),
              0);
  }
}

// Pre-created by someone else, or writable by others: not used.
TEST_F(Folders, ForeignOrOpenFoldersAreReplaced) {
  struct Attack {
    const char* what;
    // Returns 0 when planted, 1 on failure and 2 when it would need root. These are plain function
    // pointers, so the lambdas can't capture and get the path as an argument. The open folder is
    // set with chmod because the umask would trim the mode given to mkdir.
    int (*plant)(const std::string& path);
  } attacks[] = {
      {"mode 0777", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0 ? 0 : 1; }},
      {"owned by nobody",
       [](const std::string& p) {
         if (geteuid() != 0) return 2;
         return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0 ? 0 : 1;
       }},
      {"a symlink", [](const std::string& p) { return symlink("/", p.c_str()) == 0 ? 0 : 1; }},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.what);
    // A new folder per case, since each one plants the same name.
    TempFolder shared;
    const std::string planted = shared / "Quillbox-eve";
    const int planting = a.plant(planted);
    if (planting == 2) continue;  // needs root
    ASSERT_EQ(planting, 0);
    // Compared again at the end: the library must leave the planted entry alone and not repair its
    // mode.
    const mode_t before = mode_of(planted);
    EXPECT_EQ(in_child([&] {
                setenv("TMPDIR", shared.path().c_str(), 1);
                setenv("LOGNAME", "eve", 1);
                // Collects the messages from here on, so it has to exist before the first call
                // that looks for the folder.
                vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
                const std::string t = temp_path();
                CHECK(t.compare(0, planted.size() + 1, planted + "-") == 0);  // the stand-in
                // Drops the final slash so that private_dir examines the entry itself.
                std::string folder = t.substr(0, t.size() - 1);
                CHECK(private_dir(folder));
                CHECK(!errors->texts().empty());
                CHECK(temp_path() == t);  // the same stand-in on every call
                return 0;
              }),
              0);
    EXPECT_EQ(mode_of(planted), before);
  }
}

// The name of the process folder contains the pid, so the link can be planted only from inside the
// child, after temp_path has made the parent folder and before process_path asks for its own.
TEST_F(Folders, PlantedProcessFolderLinkIsNotFollowed) {
  TempFolder outside;
  ASSERT_TRUE(vtest::write_file(outside / "precious", "keep"));
  EXPECT_EQ(in_child([&] {
              setenv("TMPDIR", base.path().c_str(), 1);
              setenv("LOGNAME", "bob", 1);
              const std::string t = temp_path();
              char pid[16];
              snprintf(pid, sizeof pid, "%06d", int(getpid()));
              CHECK(symlink(outside.path().c_str(), (t + pid).c_str()) == 0);
              const std::string p = process_path();
              CHECK(p != t + pid + "/");
              CHECK(private_dir(p.substr(0, p.size() - 1)));
              CHECK(vtest::write_file(p + "scratch", "x"));
              return 0;  // unload removes the process folder
            }, true),
            0);
  EXPECT_EQ(vtest::read_file(outside / "precious"), "keep");
  // The link stays (it was never the folder), the stand-in is gone.
  std::string tree = base / "Quillbox-bob/TVAX-22.1";
  int left = 0;
  // If the folder can't be opened, left stays 0 and the final check fails.
  if (DIR* d = opendir(tree.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") {
        ++left;
        EXPECT_EQ(mode_of(tree + "/" + n) & S_IFMT, unsigned(S_IFLNK)) << n;
      }
    }
    closedir(d);
  }
  EXPECT_EQ(left, 1);
}

// Links are placed at the top, one level down and straight at a file, all leading to the outside
// folder. Deletion must remove the links themselves and never what they point to.
TEST_F(Folders, DeletionStaysInsideTheFolder) {
  TempFolder outside;
  ASSERT_TRUE(vtest::write_file(outside / "precious", "keep"));
  const std::string victim = base / "victim";
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((victim + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(vtest::write_file(victim + "/sub/f", "x"));
  ASSERT_TRUE(vtest::write_file(victim + "/g", "x"));
  ASSERT_EQ(symlink(outside.path().c_str(), (victim + "/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (victim + "/sub/deeper").c_str()), 0);
  ASSERT_EQ(symlink((outside / "precious").c_str(), (victim + "/file-link").c_str()), 0);
  EXPECT_EQ(RmDelFolderContentsU8(victim.c_str()), QOR_OK);
  EXPECT_EQ(vtest::read_file(outside / "precious"), "keep");
  EXPECT_EQ(access(victim.c_str(), F_OK), 0);  // the folder itself stays
  // rmdir succeeds only on an empty folder, so it doubles as the check that everything inside
  // went.
  EXPECT_EQ(rmdir(victim.c_str()), 0);         // and is empty
  // A null or an empty path counts as nothing to do and reports success.
  EXPECT_EQ(RmDelFolderContentsU8(nullptr), QOR_OK);
  EXPECT_EQ(RmDelFolderContentsW(L""), QOR_OK);
}

TEST_F(Folders, DeletionFailureIsReportedAndTheRestGoes) {
  const std::string victim = base / "victim";
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(vtest::write_file(victim + "/" + n, "x"));
  ASSERT_EQ(mkdir((victim + "/d").c_str(), 0700), 0);
  vtest::ScopedLogModule trace(QORMOD_KERNEL);
  // Widens the path byte by byte to the 16-bit units the wide call reads, which is right for ASCII
  // paths. Going through unsigned char keeps a high byte from being sign-extended.
  std::u16string wide;
  for (unsigned char c : victim) wide += char16_t(c);
  {
    vostrel::sys::SysFaultScope faults;
    // Which entry the second removal meets depends on the order the folder is listed in, so the
    // test counts what remains and doesn't name it.
    faults.fail(vostrel::sys::Call::unlinkat, 2, EACCES);
    EXPECT_EQ(RmDelFolderContentsW(reinterpret_cast<const wchar_t*>(wide.c_str())), FILE_REMOVE_ERR);
  }
  int left = 0;
  // Each comparison adds 1 for an entry that still exists. One failure must not stop the others
  // from being removed.
  for (const char* n : {"a", "b", "c", "d"}) left += access((victim + "/" + n).c_str(), F_OK) == 0;
  EXPECT_EQ(left, 1);
  bool logged = false;
  for (const std::string& t : trace->texts()) logged = logged || t.find("could not") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(Folders, HomeFolders) {
  EXPECT_EQ(in_child([&] {
              const std::string home = base / "Users/x";
              CHECK(mkdir((base / "Users").c_str(), 0755) == 0 && mkdir(home.c_str(), 0755) == 0);
              // The doubled slash must be reduced to one in every path built from it.
              setenv("HOME", (home + "//").c_str(), 1);
    // Drops folders found earlier, so that the HOME just set is used.
    vostrel_forget_folders();
              umask(022);
              RmSetCompanyName("C");
              RmSetAppName("A");
              char buffer[2048];
              CHECK(RmGetUserAppPath(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == home + "/.C-A/");
              // The user's own folder is private, while the one for all users, checked below, is
              // readable by others. That one also keeps the built-in names although both were
              // changed above.
              CHECK((mode_of(home + "/.C-A") & 0777) == 0700);
              CHECK(RmGetHalvorAllUserAppPath(buffer, sizeof buffer) == QOR_OK &&
                    std::string(buffer) == home + "/.Quillbox-TVAX-22.1/");
              CHECK((mode_of(home + "/.Quillbox-TVAX-22.1") & 0777) == 0755);
              CHECK(RmGetProfilePath(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == home + "/");
              CHECK(RmGetMyDocumentsPath(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == home + "/");
              // Made before the question is asked, so the expected answer is this folder.
              CHECK(mkdir((home + "/Pictures").c_str(), 0700) == 0);
              CHECK(RmGetMyPicturesPath(buffer, sizeof buffer) == QOR_OK &&
                    std::string(buffer) == home + "/Pictures/");
              wchar_t w[2048];
              CHECK(RmGetMyPicturesPathW(w, 2048) == QOR_OK && vtest::WDump(w) == home + "/Pictures/");
              // A sandbox home set later replaces the cache; an empty one keeps it.
              const std::string box = base.path();
              RmSetSandboxHomePath(box.c_str());
              CHECK(RmGetProfilePath(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == box + "/");
              RmSetSandboxHomePath("");
              CHECK(RmGetProfilePath(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == box + "/");
              return 0;
            }),
            0);
}

// The names are shared by the whole process, so they are changed in a child and can't leak into
// other tests. Null and the empty text both bring the built-in name back.
TEST(FolderNames, SetRestoreAndCut) {
  EXPECT_EQ(in_child([] {
              char buffer[128];
              CHECK(RmGetCompanyName(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == "Quillbox");
              CHECK(RmSetCompanyName("Acme") == 0);
              CHECK(RmGetCompanyName(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == "Acme");
              CHECK(RmSetCompanyName(nullptr) == 0);
              CHECK(RmGetCompanyName(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == "Quillbox");
              vtest::ReportRecorder reports;
              // Of 80 characters 63 are kept, room for a 64-byte field with its terminator. The
              // cut is signalled twice, by a result of 1 and by a report.
              CHECK(RmSetAppName(std::string(80, 'n').c_str()) == 1);
              CHECK(reports.take() == std::vector<std::string>{"cpy_r small"});
              CHECK(RmGetAppName(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == std::string(63, 'n'));
              CHECK(RmSetAppName("") == 0);
              CHECK(RmGetAppName(buffer, sizeof buffer) == QOR_OK && std::string(buffer) == "TVAX-22.1");
              return 0;
            }),
            0);
}

}  // namespace
