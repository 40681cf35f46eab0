// The operating-system back-end: modes, opening part by part, transfers,
// sizes, locks, enumeration, removal and copy of trees, and the attacks on
// them (climbing names, links out of the tree, self-copies, faults).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "fm_fixture.h"
#include "platform/syscall_faults.h"
#include "support/recording_log.h"
#include "support/wtext.h"

using namespace vostrel::fm;
using fmtest::code_of;
using fmtest::get;
using fmtest::put;
using fmtest::W;
using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;

namespace {

// The fixture hands the tests the process-wide back-end and two helpers. Open ties a handle to a
// scope, and enumerate turns a whole search into a list that can be compared in one check.
class Backend : public fmtest::TempDirTest {
 protected:
  CNormalFile& fs = GlobalBackEnd();
  // Opens by path and owns the handle; closes and destroys it at the end.
  struct Open {
    CNormalFile& fs;
    CFileHandle* h = nullptr;
    // When OpenByPath throws, the object was never complete, so the destructor does not run and
    // nothing here closes h. Tests that expect a refusal therefore depend on OpenByPath leaving no
    // handle behind, which CreatePathFailureLeavesNoHandle checks.
    Open(CNormalFile& f, const std::string& path, unsigned flags) : fs(f) {
      fs.OpenByPath(&h, W(path).str(), flags, nullptr);
    }
    ~Open() {
      // Close reports failures by throwing, and an exception leaving a destructor ends the
      // process. Swallowing it also lets the delete below run in both cases. A test that wants the
      // error of Close must call it itself.
      try {
        fs.Close(h);
      } catch (...) {
      }
      delete h;
    }
  };
  // Each entry is the name, a colon and the type number, such as "a.txt:16" for a stream or
  // "sub:32" for a folder. EnumNextElement gets no pattern, so it has to follow an
  // EnumFirstElement on the same storage handle.
  std::vector<std::string> enumerate(CFileHandle* storage, const wchar_t* pattern) {
    std::vector<std::string> out;
    wchar_t name[256];
    uint16_t type = 0;
    bool found = false;
    fs.EnumFirstElement(storage, pattern, name, 256, &type, &found);
    while (found) {
      out.push_back(vtest::WDump(name) + ":" + std::to_string(type));
      fs.EnumNextElement(storage, name, 256, &type, &found);
    }
    return out;
  }
};

}  // namespace

// The rows also fix which flag wins. Append beats create ("a+b", not "w+b"), create counts for
// nothing without write access ("rb" or "b"), and FM_SHARE_DENY_NONE beats FM_SHARE_EXCLUSIVE,
// giving 0x40 and not 0x10.
TEST(BackendModes, FlagsToModeMatrix) {
  struct Case {
    unsigned flags;
    const char* mode;
    int share;
  } cases[] = {
      {FM_READ, "rb", 0x40},
      {FM_WRITE, "r+b", 0x40},
      {FM_WRITE | FM_CREATE, "w+b", 0x40},
      {FM_RDWR | FM_APPEND | FM_CREATE, "a+b", 0x40},
      {FM_RDWR | FM_CREATE_PATH, "w+b", 0x40},
      {FM_READ | FM_WRITE | FM_APPEND, "a+b", 0x40},
      {FM_READ | FM_CREATE, "rb", 0x40},
      {0, "b", 0x40},
      {FM_CREATE, "b", 0x40},
      {FM_READ | FM_SHARE_DENY_READ, "rb", 0x30},
      {FM_READ | FM_SHARE_DENY_WRITE, "rb", 0x20},
      {FM_READ | FM_SHARE_EXCLUSIVE, "rb", 0x10},
      {FM_READ | FM_SHARE_DENY_NONE | FM_SHARE_EXCLUSIVE, "rb", 0x40},
  };
  for (const Case& c : cases) {
    char mode[8];
    // No row expects -1, so a call that leaves the share value unset fails the comparison.
    int share = -1;
    FlagsToOpenMode(c.flags, mode, &share);
    EXPECT_STREQ(mode, c.mode) << std::hex << c.flags;
    EXPECT_EQ(share, c.share) << std::hex << c.flags;
  }
}

TEST(BackendModes, ErrnoMap) {
  struct Case {
    int error;
    QORERR code;
  } cases[] = {
      {ENOENT, FILE_NOTFOUND_ERR},  {EBADF, FILE_INVALIDHANDLE_ERR}, {EDEADLK, FILE_LOCKVIOLATION_ERR},
      {EACCES, FILE_ACCESS_ERR},    {EEXIST, FILE_ALREADYEXIST_ERR}, {EINVAL, FILE_INVALIDPARAMETER_ERR},
      {EMFILE, FILE_IO_ERR},        {ENOSPC, FILE_DISKFULL_ERR},     {ENOTEMPTY, FILE_DIRNOTEMPTY_ERR},
      {EIO, FILE_IO_ERR},           {EISDIR, FILE_IO_ERR},
  };
  for (const Case& c : cases) {
    // With this start value the EMFILE, EIO and EISDIR rows hold whether the map writes
    // FILE_IO_ERR or leaves the code alone. The other rows pass only if the map writes.
    QORERR code = FILE_IO_ERR;
    ErrnoToFileError(c.error, &code);
    EXPECT_EQ(code, c.code) << c.error;
  }
}

TEST_F(Backend, OpenStorageRules) {
  mkdir((root + "d").c_str(), 0700);
  put(root + "f", "x");
  auto open = [&](const std::string& name, unsigned flags) {
    return code_of([&] {
      CFileHandle* h = nullptr;
      fs.OpenStorage(nullptr, W(root + name).str(), flags, &h, nullptr);
      delete h;
    });
  };
  EXPECT_EQ(open("d", FM_CREATE), FILE_ALREADYEXIST_ERR);
  // OpenStorage accepts a folder that is already there under FM_CREATE_PATH, but not a file of
  // that name. OpenByPath is stricter about the last folder of its path, as CreatePathChain shows.
  EXPECT_EQ(open("d", FM_CREATE_PATH), 0u);
  EXPECT_EQ(open("f", FM_CREATE_PATH), FILE_ALREADYEXIST_ERR);
  EXPECT_EQ(open("missing", 0), FILE_NOTFOUND_ERR);
  EXPECT_EQ(open("d", 0), 0u);
  EXPECT_EQ(open("new", FM_CREATE), 0u);
  EXPECT_TRUE(fmtest::exists(root + "new"));
}

TEST_F(Backend, CreatePathChain) {
  std::string path = root + "a/b/c.txt";
  Open o(fs, path, FM_CREATE_PATH | FM_WRITE);
  ASSERT_NE(o.h, nullptr);
  EXPECT_EQ(o.h->m_kind, unsigned(KIND_STREAM));
  EXPECT_EQ(get(path), "");
  // One handle per folder part and one for the drive part.
  std::vector<std::string> chain;
  // The walk goes from the file up through its parents, and inserting at the front turns it into
  // root-to-leaf order.
  for (CFileHandle* h = o.h; h; h = h->parent_handle()) chain.insert(chain.begin(), vtest::WDump(h->m_path.str()));
  std::string tmp = root.substr(1);  // "tmp/vostrel-fm-XXXXXX/"
  std::vector<std::string> want = {"//"};
  std::string acc = "//";
  // Each pass adds one folder with its slash to acc and stores a copy. For a root of "/tmp/dir/"
  // the list grows from "//" to "//tmp/" and then "//tmp/dir/".
  for (size_t pos = 0, next; (next = tmp.find('/', pos)) != std::string::npos; pos = next + 1)
    want.push_back(acc += tmp.substr(pos, next - pos + 1));
  want.push_back(acc + "a/");
  want.push_back(acc + "a/b/");
  want.push_back(acc + "a/b/c.txt");
  EXPECT_EQ(chain, want);
  // Writing through the chain's stream reaches the file.
  EXPECT_EQ(fs.Write(o.h, "hello", 5), 5u);
  // The five bytes may still sit in the C stream's buffer. Without the commit, get, which reads
  // the file by its path, could miss them.
  fs.Commit(o.h);
  EXPECT_EQ(get(path), "hello");
  // A storage at the end of FM_CREATE_PATH must not exist yet.
  EXPECT_EQ(code_of([&] { Open again(fs, root + "a/b/", FM_CREATE_PATH); }), FILE_ALREADYEXIST_ERR);
  // The root and a/ exist already and are accepted on the way; only the last folder has to be new.
  EXPECT_EQ(code_of([&] { Open fresh(fs, root + "a/z/", FM_CREATE_PATH); }), 0u);
  EXPECT_TRUE(fmtest::exists(root + "a/z"));
}

// A file stands where the path needs a folder, so creation stops in the middle of the chain. The
// caller's pointer must still be null then, because the caller has no sign other than the
// exception that part of the chain was opened.
TEST_F(Backend, CreatePathFailureLeavesNoHandle) {
  put(root + "file", "x");
  CFileHandle* h = nullptr;
  EXPECT_EQ(code_of([&] { fs.OpenByPath(&h, W(root + "file/sub/x.txt").str(), FM_CREATE_PATH | FM_WRITE, nullptr); }),
            FILE_ALREADYEXIST_ERR);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Backend, EmptyAndFolderPaths) {
  CFileHandle* h = nullptr;
  EXPECT_EQ(code_of([&] { fs.OpenByPath(&h, L"", FM_READ, nullptr); }), FILE_INVALIDPARAMETER_ERR);
  mkdir((root + "d").c_str(), 0700);
  // A folder opened as a stream is refused (EISDIR), not read as a file.
  EXPECT_EQ(code_of([&] { Open o(fs, root + "d", FM_READ); }), FILE_IO_ERR);
  // The trailing slash decides the kind: "d" is opened as a stream and refused, "d/" is opened as
  // a storage.
  Open s(fs, root + "d/", FM_READ);
  EXPECT_EQ(s.h->m_kind, unsigned(KIND_STORAGE));
  // Opened without FM_CREATE_PATH, the handle keeps the path as given, with one leading slash. The
  // handles of a created chain start with "//" instead.
  EXPECT_EQ(vtest::WDump(s.h->m_path.str()), root + "d/");
}

TEST_F(Backend, ReadWriteSeekSize) {
  std::string path = root + "f.bin";
  Open o(fs, path, FM_RDWR | FM_CREATE);
  EXPECT_EQ(fs.Write(o.h, "0123456789", 10), 10u);
  EXPECT_EQ(fs.GetSize(o.h), 10u);  // counts what the C stream still held
  // Origin 2 counts from the end, so -4 in a file of 10 bytes lands on 6 and leaves 4 bytes for
  // the read below, which asks for 16.
  EXPECT_EQ(fs.Seek(o.h, -4, 2), 6u);
  char buf[16] = {};
  EXPECT_EQ(fs.Read(o.h, buf, 16), 4u);  // the end of the file is no error
  EXPECT_STREQ(buf, "6789");
  EXPECT_EQ(fs.Tell(o.h), 10u);
  EXPECT_EQ(fs.Seek(o.h, 0, 0), 0u);
  // SetSize leaves the position at the end unless it already is the new size.
  EXPECT_EQ(fs.SetSize(o.h, 100), 100u);
  EXPECT_EQ(fs.GetSize(o.h), 100u);
  EXPECT_EQ(fs.Seek(o.h, 0, 0), 0u);
  EXPECT_EQ(fs.SetSize(o.h, 0), 0u);
  // Sizes are 64-bit all the way.
  uint64_t big = (uint64_t(1) << 32) + 7;
  // Cut to 32 bits this size would be 7, so a narrow type anywhere between the call and the result
  // shows up in the comparison.
  EXPECT_EQ(fs.SetSize(o.h, big), big);
  EXPECT_EQ(fs.GetSize(o.h), big);
  fs.SetSize(o.h, 0);
}

// The handle object exists but has no open stream behind it. Each transfer, seek or size call must
// refuse it with the invalid-handle code before it touches a stream.
TEST_F(Backend, HandleLessOperationsRefused) {
  CNormalFileHandle none(7);
  char b[4];
  EXPECT_EQ(code_of([&] { fs.Read(&none, b, 4); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { fs.Write(&none, b, 4); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { fs.Seek(&none, 0, 0); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { fs.GetSize(&none); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { fs.SetSize(&none, 1); }), FILE_INVALIDHANDLE_ERR);
  EXPECT_EQ(code_of([&] { fs.Read(nullptr, b, 4); }), FILE_INVALIDHANDLE_ERR);
  // Close takes null quietly where Read refuses it. The destructor of Open relies on that, since
  // it passes h without a check.
  EXPECT_EQ(code_of([&] { fs.Close(nullptr); }), 0u);
}

TEST_F(Backend, CloneKeepsPositionAndNeverTruncates) {
  std::string path = root + "c.txt";
  put(path, "abcdef");
  // The clone must not repeat the truncation of this mode: reopening the path with "w+" would
  // empty the file while the first handle is still using it.
  Open o(fs, path, FM_RDWR | FM_CREATE_PATH);  // "w+": truncates once
  fs.Write(o.h, "uvwxyz", 6);
  fs.Seek(o.h, 2, 0);
  CFileHandle* c = nullptr;
  fs.CloneHandle(o.h, &c);
  ASSERT_NE(c, nullptr);
  // LockRegion records m_id as the owner of a lock, so two handles on one file must not share an
  // id.
  EXPECT_NE(c->m_id, o.h->m_id);
  EXPECT_EQ(fs.Tell(c), 2u);
  char b[4] = {};
  // The clone starts at the original's offset 2, so three bytes of "uvwxyz" give "wxy". This also
  // needs the bytes written through the first handle to have reached the file, not just its
  // buffer.
  EXPECT_EQ(fs.Read(c, b, 3), 3u);
  EXPECT_STREQ(b, "wxy");
  fs.Close(c);
  delete c;
  EXPECT_EQ(get(path), "uvwxyz");
}

TEST_F(Backend, CheckAccessAndPredicates) {
  put(root + "f", "x");
  mkdir((root + "d").c_str(), 0700);
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "f").str()), 0), 0u);
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "f").str()), FM_READ), 0u);
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "f").str()), FM_READ | FM_WRITE), 0u);
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "f").str()), FM_CREATE), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "nope").str()), FM_READ), FILE_NOTFOUND_ERR);
  // CheckAccess returns its code where most calls here throw, so no code_of is needed. It answers
  // for streams, which is why an existing folder counts as not found.
  EXPECT_EQ(fs.CheckAccess(CPath(W(root + "d").str()), FM_READ), FILE_NOTFOUND_ERR);
  EXPECT_TRUE(fs.IsExistingStream(CPath(W(root + "f").str())));
  EXPECT_FALSE(fs.IsExistingStream(CPath(W(root + "d").str())));
  EXPECT_TRUE(fs.IsExistingStorage(CPath(W(root + "d").str())));
  EXPECT_FALSE(fs.IsExistingStorage(CPath(L"")));
}

namespace {
std::mutex g_sleepMutex;
std::vector<unsigned> g_slept;
// Replaces the real sleep during the lock test: it notes the requested wait and returns at once,
// so the whole series of retries runs without delay and can be compared afterwards.
void record_sleep(unsigned s) {
  std::lock_guard<std::mutex> l(g_sleepMutex);
  g_slept.push_back(s);
}
}  // namespace

TEST_F(Backend, LockRegionWaitsAndGivesUp) {
  std::string path = root + "lock.bin";
  put(path, std::string(100, 'x'));
  // A child process holds a lock on the whole file until told to go.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // Record locks taken with fcntl belong to a process and do not conflict with locks of that same
  // process. The holder therefore has to be another process.
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    // A length of 0 reaches to the end of the file however far it grows, so with the start at 0
    // the whole file is locked.
    l.l_len = 0;
    char c = fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    // Leaves at once, so the child neither runs on into the parent's half of the test nor executes
    // exit handlers copied from the parent. Its end also releases the lock.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for its lock. Without this wait the parent could lock first,
  // and no conflict would arise.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The replacement stays in force until the old function is put back at the end. Use only EXPECT
  // checks in between, because a failed ASSERT returns from the test and would leave the recorder
  // installed for later tests.
  FMSleepFn old = SetLockSleepForTests(&record_sleep);
  g_slept.clear();
  {
    Open o(fs, path, FM_RDWR);
    EXPECT_EQ(code_of([&] { fs.LockRegion(o.h, 4000); }), FILE_ACCESS_ERR);
    // The refused lock is retried after waits of 0, 1, 1, 2 and 4, eight in total, before
    // LockRegion gives up with FILE_ACCESS_ERR. Changing the number or length of the retries
    // changes this list.
    EXPECT_EQ(g_slept, (std::vector<unsigned>{0, 1, 1, 2, 4}));
    (void)!write(go[1], "g", 1);
    // Waiting for the child's end, not just sending the byte, guarantees that its lock is gone.
    // The next LockRegion can then succeed on its first try and record no wait.
    waitpid(child, nullptr, 0);
    g_slept.clear();
    fs.LockRegion(o.h, 4000);
    EXPECT_TRUE(g_slept.empty());
    // The lock covers the file's size at that moment, the 100 bytes put there above.
    EXPECT_EQ(o.h->m_lock.length, 100u);
    EXPECT_EQ(o.h->m_lock.owner, o.h->m_id);
    fs.UnlockRegion(o.h);
  }
  SetLockSleepForTests(old);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(Backend, EnumerationSkipsDotsAndReportsTypes) {
  mkdir((root + "s").c_str(), 0700);
  put(root + "s/b.TXT", "");
  put(root + "s/a.txt", "");
  put(root + "s/c.doc", "");
  put(root + "s/.hidden", "");
  mkdir((root + "s/sub").c_str(), 0700);
  put(root + "s/sub/inner.txt", "");
  Open s(fs, root + "s/", FM_READ);
  // The names come back sorted although b.TXT was created before a.txt. Dot files are listed, "."
  // and ".." are not, and the search does not descend into sub.
  EXPECT_EQ(enumerate(s.h, L"*"),
            (std::vector<std::string>{".hidden:16", "a.txt:16", "b.TXT:16", "c.doc:16", "sub:32"}));
  // Matching ignores case, so b.TXT fits, yet the name is returned in its own spelling.
  EXPECT_EQ(enumerate(s.h, L"*.txt"), (std::vector<std::string>{"a.txt:16", "b.TXT:16"}));
  EXPECT_EQ(enumerate(s.h, L"nothing*"), std::vector<std::string>{});
  // A pattern may lead through a sub-folder; the result then carries just the last part of the
  // name.
  EXPECT_EQ(enumerate(s.h, L"sub/inner.txt"), std::vector<std::string>{"inner.txt:16"});
  EXPECT_TRUE(fs.IsExistingElement(s.h, L"sub"));
  EXPECT_FALSE(fs.IsExistingElement(s.h, L"zzz"));
  EXPECT_EQ(code_of([&] { enumerate(s.h, L"../*"); }), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(code_of([&] { enumerate(s.h, L""); }), FILE_INVALIDPARAMETER_ERR);
  // A name is cut to the caller's buffer.
  wchar_t small[4];
  uint16_t type;
  bool found;
  // Four characters hold three letters and the terminator, so "c.doc" comes back as "c.d". The cut
  // is no error, and found is still set.
  fs.EnumFirstElement(s.h, L"c.doc", small, 4, &type, &found);
  EXPECT_TRUE(found);
  EXPECT_WTEXT(small, L"c.d");
}

TEST_F(Backend, RemoveByPathAndElements) {
  mkdir((root + "s").c_str(), 0700);
  put(root + "s/f", "x");
  mkdir((root + "s/t").c_str(), 0700);
  put(root + "s/t/g", "y");
  // Removing a missing stream by path counts as done, while a missing folder in the next line is
  // an error.
  EXPECT_EQ(code_of([&] { fs.RemoveByPath(W(root + "s/missing").str(), nullptr, false); }), 0u);
  EXPECT_EQ(code_of([&] { fs.RemoveByPath(W(root + "s/nodir/").str(), nullptr, false); }), FILE_NOTFOUND_ERR);
  Open s(fs, root + "s/", FM_READ);
  // Unlike RemoveByPath, RemoveElement reports a missing stream, and does so as FILE_IO_ERR.
  EXPECT_EQ(code_of([&] { fs.RemoveElement(s.h, L"zzz", false); }), FILE_IO_ERR);
  // The folder t still holds g. A folder that is not empty goes with its contents even when the
  // last argument is false; that argument matters for read-only entries.
  fs.RemoveElement(s.h, L"t", false);
  EXPECT_FALSE(fmtest::exists(root + "s/t"));
  fs.RemoveElement(s.h, L"f", false);
  EXPECT_FALSE(fmtest::exists(root + "s/f"));
  // Nested relative names keep working.
  mkdir((root + "s/n").c_str(), 0700);
  put(root + "s/n/f.txt", "z");
  fs.RemoveElement(s.h, L"n/f.txt", false);
  EXPECT_FALSE(fmtest::exists(root + "s/n/f.txt"));
  EXPECT_TRUE(fmtest::exists(root + "s/n"));
}

TEST_F(Backend, ForceRemovesReadOnlyTree) {
  mkdir((root + "ro").c_str(), 0700);
  mkdir((root + "ro/inner").c_str(), 0700);
  put(root + "ro/inner/f", "x");
  chmod((root + "ro/inner/f").c_str(), 0400);
  chmod((root + "ro/inner").c_str(), 0500);
  // Deleting f needs write permission on inner, which mode 0500 denies. The superuser is not bound
  // by these bits, so the refusal can be expected from other users only.
  if (geteuid() != 0) {
    EXPECT_NE(code_of([&] { fs.RemoveByPath(W(root + "ro/").str(), nullptr, false); }), 0u);
    EXPECT_TRUE(fmtest::exists(root + "ro/inner/f"));
  }
  fs.RemoveByPath(W(root + "ro/").str(), nullptr, true);
  EXPECT_FALSE(fmtest::exists(root + "ro"));
}

// --- attacks -----------------------------------------------------------------

TEST_F(Backend, ClimbingAndEmptyNamesRefused) {
  mkdir((root + "s").c_str(), 0700);
  put(root + "victim", "keep");
  Open s(fs, root + "s/", FM_READ);
  // These names are empty, mean the storage itself or climb above it: "a/../../victim" goes down
  // one level and up two, ending beside s. Neither a nor sub exists, so FILE_INVALIDPARAMETER_ERR
  // shows that the name is judged before the file system is asked.
  const wchar_t* bad[] = {L"../victim", L"", L"a/../../victim", L"..", L".", L"sub/.."};
  for (const wchar_t* name : bad) {
    EXPECT_EQ(code_of([&] { fs.RemoveElement(s.h, name, true); }), FILE_INVALIDPARAMETER_ERR) << vtest::WDump(name);
    EXPECT_EQ(code_of([&] { fs.RenameElement(s.h, name, L"x"); }), FILE_INVALIDPARAMETER_ERR);
    // The source x does not exist either. Expecting the parameter error means the new name is
    // checked before the old one is looked up.
    EXPECT_EQ(code_of([&] { fs.RenameElement(s.h, L"x", name); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] { fs.MoveElementTo(s.h, name, s.h, L"y"); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] { fs.CopyElementTo(s.h, name, s.h, L"y"); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] { fs.IsExistingElement(s.h, name); }), FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] {
                CFileHandle* h = nullptr;
                fs.OpenStream(s.h, name, FM_RDWR | FM_CREATE, &h, nullptr);
                delete h;
              }),
              FILE_INVALIDPARAMETER_ERR);
    EXPECT_EQ(code_of([&] {
                CFileHandle* h = nullptr;
                fs.OpenStorage(s.h, name, FM_CREATE, &h, nullptr);
                delete h;
              }),
              FILE_INVALIDPARAMETER_ERR);
  }
  // "../victim" resolves to exactly this file from s, so its text shows whether one of the calls
  // got through in spite of its error code.
  EXPECT_EQ(get(root + "victim"), "keep");
  EXPECT_TRUE(fmtest::exists(root + "s"));
}

TEST_F(Backend, EmptyPathToEveryRemoval) {
  // An empty name joined to this storage would mean the storage itself, here the whole test
  // folder. That is why the removals below run with force and the folder is looked for at the end.
  Open s(fs, root, FM_READ);
  EXPECT_EQ(code_of([&] { fs.RemoveByPath(L"", nullptr, true); }), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(code_of([&] { fs.RemoveByPath(nullptr, nullptr, true); }), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(code_of([&] { fs.RemoveTree(L"", nullptr, true); }), FILE_INVALIDPARAMETER_ERR);
  EXPECT_EQ(code_of([&] { fs.RemoveElement(s.h, L"", true); }), FILE_INVALIDPARAMETER_ERR);
  // MoveFile and CopyFile take the target first and the source second, so it is the target that is
  // empty here.
  EXPECT_EQ(code_of([&] { fs.MoveFile(L"", W(root + "x").str()); }), FILE_INVALIDPARAMETER_ERR);
  EXPECT_TRUE(fmtest::exists(root));
}

namespace {
// An outside folder and file, and a tree holding links to both.
struct LinkedTree {
  // The outside entries get read-only modes on purpose. A forced removal that followed a link
  // would have to loosen them first, so a changed mode gives it away even if the data survived.
  std::string tree, outDir, outFile;
  explicit LinkedTree(const std::string& root) {
    tree = root + "tree";
    outDir = root + "outside";
    outFile = root + "outside.txt";
    mkdir(outDir.c_str(), 0755);
    put(outDir + "/precious", "data");
    put(outFile, "file data");
    chmod(outFile.c_str(), 0444);
    // Must come after precious is written, since a folder of mode 0555 takes no new files from an
    // ordinary user. chmod sets the exact bits, which mkdir would have cut by the umask.
    chmod(outDir.c_str(), 0555);
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/sub").c_str(), 0700);
    put(tree + "/sub/a", "A");
    put(tree + "/b", "B");
    symlink(outDir.c_str(), (tree + "/dirlink").c_str());
    symlink(outFile.c_str(), (tree + "/filelink").c_str());
    // This link lies one level down, so the recursive step meets a link as well as the top level.
    symlink(outDir.c_str(), (tree + "/sub/deeplink").c_str());
  }
  void expect_outside_intact() {
    EXPECT_EQ(get(outDir + "/precious"), "data");
    EXPECT_EQ(get(outFile), "file data");
    EXPECT_EQ(fmtest::mode_of(outFile), 0444u);
    EXPECT_EQ(fmtest::mode_of(outDir), 0555u);
  }
};
}  // namespace

TEST_F(Backend, RemoveTreeWithLinksOut) {
  LinkedTree t(root);
  fs.RemoveByPath(W(t.tree + "/").str(), nullptr, true);
  EXPECT_FALSE(fmtest::exists(t.tree));
  t.expect_outside_intact();
}

TEST_F(Backend, RemoveElementLinkToFolder) {
  LinkedTree t(root);
  Open s(fs, t.tree + "/", FM_READ);
  // dirlink leads to a folder but must be removed as an entry of its own; treating it as a folder
  // would empty the outside one.
  fs.RemoveElement(s.h, L"dirlink", true);
  fs.RemoveElement(s.h, L"filelink", true);
  EXPECT_FALSE(fmtest::exists(t.tree + "/dirlink"));
  EXPECT_FALSE(fmtest::exists(t.tree + "/filelink"));
  t.expect_outside_intact();
  // A link named as a folder goes itself; its target stays.
  fs.RemoveByPath(W(t.tree + "/sub/deeplink/").str(), nullptr, true);
  EXPECT_FALSE(fmtest::exists(t.tree + "/sub/deeplink"));
  t.expect_outside_intact();
}

TEST_F(Backend, CopyTreeWithLinksOut) {
  LinkedTree t(root);
  // The copy may lose bits to the umask but gain none. A result of 0600 leaves 0 under the mask
  // ~0640 below, while 0644 would leave 4 and fail.
  chmod((t.tree + "/b").c_str(), 0640);
  std::string copy = root + "copy";
  mkdir(copy.c_str(), 0700);
  fs.CopyTree(W(t.tree + "/").str(), W(copy + "/").str(), nullptr);
  EXPECT_EQ(get(copy + "/sub/a"), "A");  // a missing sub-folder is created
  EXPECT_EQ(get(copy + "/b"), "B");
  EXPECT_EQ(fmtest::mode_of(copy + "/b") & ~0640u, 0u);  // no more bits than the source
  // Links are recreated as links; nothing is copied from behind them.
  char text[512];
  // readlink writes no terminator, so the text is built from the returned length.
  ssize_t n = readlink((copy + "/dirlink").c_str(), text, sizeof text);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(text, size_t(n)), t.outDir);
  EXPECT_TRUE(fmtest::exists(copy + "/filelink"));
  EXPECT_FALSE(fmtest::exists(copy + "/dirlink/precious") && !fmtest::exists(t.outDir + "/precious"));
  t.expect_outside_intact();
  // A target whose file is a link out of the tree is not written through.
  std::string copy2 = root + "copy2";
  mkdir(copy2.c_str(), 0700);
  symlink(t.outFile.c_str(), (copy2 + "/b").c_str());
  EXPECT_EQ(code_of([&] { fs.CopyTree(W(t.tree + "/").str(), W(copy2 + "/").str(), nullptr); }), FILE_IO_ERR);
  t.expect_outside_intact();
}

TEST_F(Backend, CopyFolderIntoItselfRefused) {
  mkdir((root + "a").c_str(), 0700);
  mkdir((root + "a/in").c_str(), 0700);
  put(root + "a/f", "x");
  EXPECT_EQ(code_of([&] { fs.CopyTree(W(root + "a/").str(), W(root + "a/").str(), nullptr); }), FILE_ACCESS_ERR);
  EXPECT_EQ(code_of([&] { fs.CopyTree(W(root + "a/").str(), W(root + "a/in/").str(), nullptr); }), FILE_ACCESS_ERR);
  // "a//./in/../in/" resolves to a/in/. Comparing the two path texts would not notice it, and the
  // walk could then run into its own output.
  EXPECT_EQ(code_of([&] { fs.CopyTree(W(root + "a/").str(), W(root + "a//./in/../in/").str(), nullptr); }),
            FILE_ACCESS_ERR);
  // The refusal has to come before the first file is copied, not when the walk reaches the inner
  // folder.
  EXPECT_FALSE(fmtest::exists(root + "a/in/f"));
}

TEST_F(Backend, SelfCopyAndMoveRefused) {
  mkdir((root + "d").c_str(), 0700);
  std::string f = root + "d/f.txt";
  put(f, "original");
  link(f.c_str(), (root + "d/hard").c_str());
  symlink(f.c_str(), (root + "d/soft").c_str());
  // The first three differ from f in spelling only, "hard" is a second name of the same file and
  // "soft" a link to it. Comparing texts finds none of these, and opening such a target for
  // writing with truncation would empty the source.
  std::string spellings[] = {
      root + "d//f.txt", root + "d/./f.txt", root + "d/../d/f.txt", root + "d/hard", root + "d/soft", f,
  };
  for (const std::string& target : spellings) {
    EXPECT_EQ(code_of([&] { fs.CopyFile(W(target).str(), W(f).str()); }), FILE_ACCESS_ERR) << target;
    EXPECT_EQ(code_of([&] { fs.CopyFile(W(f).str(), W(target).str()); }), FILE_ACCESS_ERR) << target;
    EXPECT_EQ(code_of([&] { fs.MoveFile(W(target).str(), W(f).str()); }), FILE_ACCESS_ERR) << target;
    EXPECT_EQ(get(f), "original") << target;
  }
  Open s(fs, root + "d/", FM_READ);
  // A leading "./" is a permitted name, unlike "." alone, so the answer is the same-file error and
  // not the parameter error.
  EXPECT_EQ(code_of([&] { fs.CopyElementTo(s.h, L"f.txt", s.h, L"./f.txt"); }), FILE_ACCESS_ERR);
  // The system's rename reports success and does nothing when both names belong to one file, so
  // this refusal needs a check of its own.
  EXPECT_EQ(code_of([&] { fs.RenameElement(s.h, L"f.txt", L"hard"); }), FILE_ACCESS_ERR);
  EXPECT_EQ(get(f), "original");
  // An ordinary copy and move still work.
  fs.CopyFile(W(root + "d/g.txt").str(), W(f).str());
  EXPECT_EQ(get(root + "d/g.txt"), "original");
  fs.MoveFile(W(root + "d/h.txt").str(), W(root + "d/g.txt").str());
  EXPECT_EQ(get(root + "d/h.txt"), "original");
  EXPECT_FALSE(fmtest::exists(root + "d/g.txt"));
}

TEST_F(Backend, FaultsInCopyAreReportedWithoutPartialTarget) {
  std::string src = root + "src.bin", dst = root + "dst.bin";
  put(src, std::string(300000, 'q'));
  struct Fault {
    Call call;
    int error;
  } faults[] = {
      {Call::read, EIO}, {Call::copy_file_range, EIO}, {Call::write, ENOSPC}, {Call::close, EIO},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(int(f.call));
    {
      SysFaultScope scope;
      // Both transfer paths: without copy_file_range the copy reads and writes.
      if (f.call != Call::copy_file_range) scope.fail(Call::copy_file_range, 1, ENOSYS, 0);
      scope.fail(f.call, 1, f.error, 0);
      // CopyFile reports FILE_IO_ERR for all four faults, even for ENOSPC, which Write on a handle
      // turns into FILE_DISKFULL_ERR.
      EXPECT_EQ(code_of([&] { fs.CopyFile(W(dst).str(), W(src).str()); }), FILE_IO_ERR);
    }
    // The target did not exist before, so a failed copy must take away what it had begun. Checking
    // after the scope has ended keeps the simulated faults out of the check.
    EXPECT_FALSE(fmtest::exists(dst));
  }
  // An existing target that a failure hit is reported, never left as success.
  put(dst, "old");
  {
    SysFaultScope scope;
    scope.fail(Call::copy_file_range, 1, EIO, 0);
    EXPECT_EQ(code_of([&] { fs.CopyFile(W(dst).str(), W(src).str()); }), FILE_IO_ERR);
  }
  // With the faults gone the same copy must succeed over whatever the failed attempt left in the
  // target.
  fs.CopyFile(W(dst).str(), W(src).str());
  EXPECT_EQ(get(dst), get(src));
}

TEST_F(Backend, FaultsInRemoveAndTreeCopyAreReported) {
  mkdir((root + "t").c_str(), 0700);
  put(root + "t/a", "1");
  put(root + "t/b", "2");
  {
    SysFaultScope scope;
    scope.fail(Call::unlinkat, 2, EIO);
    EXPECT_EQ(code_of([&] { fs.RemoveByPath(W(root + "t/").str(), nullptr, false); }), FILE_IO_ERR);
  }
  // The folder outlives the failed removal and serves as the source of the tree copy below.
  EXPECT_TRUE(fmtest::exists(root + "t"));
  mkdir((root + "c").c_str(), 0700);
  {
    SysFaultScope scope;
    // ENOSYS from copy_file_range sends the copy to its read and write path, and only there can
    // the write fault strike.
    scope.fail(Call::write, 1, ENOSPC, 0).fail(Call::copy_file_range, 1, ENOSYS, 0);
    EXPECT_EQ(code_of([&] { fs.CopyTree(W(root + "t/").str(), W(root + "c/").str(), nullptr); }), FILE_IO_ERR);
  }
  // Fails only when c/a is present with a text other than "1"; a missing file is accepted just
  // like a complete one.
  EXPECT_FALSE(fmtest::exists(root + "c/a") && fmtest::get(root + "c/a") != "1");
  fs.RemoveByPath(W(root + "t/").str(), nullptr, false);
  EXPECT_FALSE(fmtest::exists(root + "t"));
  {
    SysFaultScope scope;
    scope.fail(Call::fclose, 1, EIO);
    // A bare handle is used because Open would swallow the error of Close. The object still has to
    // be deleted after Close has thrown.
    CFileHandle* h = nullptr;
    fs.OpenByPath(&h, W(root + "x").str(), FM_RDWR | FM_CREATE, nullptr);
    EXPECT_EQ(code_of([&] { fs.Close(h); }), FILE_IO_ERR);
    delete h;
  }
}

TEST_F(Backend, ReadAndWriteFaultsThrowMappedCodes) {
  std::string path = root + "rw.bin";
  put(path, "content");
  Open o(fs, path, FM_RDWR);
  char b[8];
  {
    SysFaultScope scope;
    scope.fail(Call::fread, 1, EIO);
    EXPECT_EQ(code_of([&] { fs.Read(o.h, b, 7); }), FILE_IO_ERR);
  }
  {
    SysFaultScope scope;
    scope.fail(Call::fwrite, 1, ENOSPC);
    // The error of the failed fwrite goes through the same mapping as in ErrnoMap, so the caller
    // can tell a full disk from other failures.
    EXPECT_EQ(code_of([&] { fs.Write(o.h, "x", 1); }), FILE_DISKFULL_ERR);
  }
}

// The write counter is process-wide and never reset: the simulated failure
// runs in a child process of its own.
TEST_F(Backend, SimulatedWriteFailureInChild) {
  std::string path = root + "sim.bin";
  pid_t child = fork();
  if (child == 0) {
    CNormalFile& b = GlobalBackEnd();
    CFileHandle* h = nullptr;
    b.OpenByPath(&h, W(path).str(), FM_RDWR | FM_CREATE, nullptr);
    // Read after the open, so the limit is relative to whatever was counted before. With base 0
    // the limit is 3: "a" and "b" are writes 1 and 2 and succeed, "c" is write 3 and fails, and
    // "d" fails too, as the failure lasts from the limit on.
    unsigned base = WriteCount();
    SetSimulateWriteError(int(base) + 3);
    // Each check owns one bit, so the exit status tells which ones failed: 12 means both "c" and
    // "d" gave a wrong code. The five bits fit into the eight that an exit status keeps.
    int result = 0;
    if (code_of([&] { b.Write(h, "a", 1); }) != 0) result |= 1;
    if (code_of([&] { b.Write(h, "b", 1); }) != 0) result |= 2;
    // errno is cleared before each write, so the simulated failure is FILE_IO_ERR.
    errno = ENOSPC;
    if (code_of([&] { b.Write(h, "c", 1); }) != FILE_IO_ERR) result |= 4;
    if (code_of([&] { b.Write(h, "d", 1); }) != FILE_IO_ERR) result |= 8;
    b.Commit(h);
    if (fmtest::get(path) != "abcd") result |= 16;  // the data was written all the same
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, so this must hold before the bits are
  // looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Backend, SearchesMapNoModuleNames) {
  mkdir((root + "m").c_str(), 0700);
  put(root + "m/a.exe", "");
  put(root + "m/a", "");
  put(root + "m/libx.so", "");
  Open s(fs, root + "m/", FM_READ);
  EXPECT_EQ(enumerate(s.h, L"a.exe"), std::vector<std::string>{"a.exe:16"});
  EXPECT_FALSE(fs.IsExistingElement(s.h, L"x.dll"));
  EXPECT_EQ(enumerate(s.h, L"*.dll"), std::vector<std::string>{});
  // If x.dll were mapped to libx.so, this removal would delete a file the caller never named.
  EXPECT_EQ(code_of([&] { fs.RemoveElement(s.h, L"x.dll", false); }), FILE_IO_ERR);
  EXPECT_TRUE(fmtest::exists(root + "m/libx.so"));
}

TEST_F(Backend, InterfaceDefaultsCopyThroughHandles) {
  put(root + "s.bin", "0123456789");
  // At 15 bytes this is longer than the 10-byte source. A copy that did not shorten the target
  // would leave "0123456789d old".
  put(root + "t.bin", "old old old old");
  // The interface's own CopyFile: the target must exist and is replaced.
  fs.CFMFile::CopyFile(W(root + "t.bin").str(), W(root + "s.bin").str());
  EXPECT_EQ(get(root + "t.bin"), "0123456789");
  EXPECT_NE(code_of([&] { fs.CFMFile::CopyFile(W(root + "none.bin").str(), W(root + "s.bin").str()); }), 0u);
  Open s(fs, root + "s.bin", FM_RDWR), t(fs, root + "t.bin", FM_RDWR);
  // A count of 0 copies nothing; it does not stand for the whole file.
  EXPECT_EQ(fs.CopyData(t.h, s.h, 0), 0u);
  fs.Seek(s.h, 4, 0);
  // Copies the whole source although it stands at 4, then puts the source back at 4 and moves the
  // target there too, as the next lines check.
  fs.CopyContents(t.h, s.h);
  EXPECT_EQ(fs.Tell(s.h), 4u);
  EXPECT_EQ(fs.Tell(t.h), 4u);
  fs.Commit(t.h);
  EXPECT_EQ(get(root + "t.bin"), "0123456789");
  fs.Seek(s.h, 7, 0);
  fs.Seek(t.h, 0, 0);
  // From position 7 of 10 bytes only 3 remain, so the returned count, not the requested 1000,
  // tells what was copied.
  EXPECT_EQ(fs.CopyData(t.h, s.h, 1000), 3u);  // a shorter source copies what it has
  fs.CFMFile::MoveFile(W(root + "t.bin").str(), W(root + "s.bin").str());
  EXPECT_FALSE(fmtest::exists(root + "s.bin"));
}

TEST_F(Backend, TempFileNamedAfterThePath) {
  wchar_t name[1024];
  unsigned n = MakeTempFileName(L"/x/y/report.txt", name, 1024, nullptr);
  std::string made = vtest::WDump(name);
  EXPECT_EQ(n, made.size());
  EXPECT_NE(made.find("/report"), std::string::npos);
  EXPECT_TRUE(fmtest::exists(made));
  // The call creates the file and does not just make up a name, so the test has to delete it.
  unlink(made.c_str());
}

TEST_F(Backend, OpenLinesGoToTheLoggers) {
  // Two recorders are needed because the trace lines go to the file manager's logger while the
  // error line goes to the one of QORMOD_KERNELAPI.
  vtest::ScopedLogModule fm(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
  std::string missing = root + "missing.txt";
  EXPECT_EQ(code_of([&] { Open o(fs, missing, FM_READ); }), FILE_NOTFOUND_ERR);
  std::vector<std::string> lines = fm->texts();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CNormalFile::OpenStream()");
  // FM_READ gives the mode "rb" and the share value 0x40, which the line prints in decimal as 64.
  EXPECT_EQ(lines[1], "_wfsopen(" + missing + ", rb, 64)");
  EXPECT_EQ(lines.back(), " THROW (?)");
  auto errors = api->lines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "_wfsopen error");
  EXPECT_EQ(errors[0].levelWord, 0x30602);
  EXPECT_EQ(errors[0].srcFile, "CNormalFile");
}
