// RmFile_test.cpp - locked whole-file I/O, between two processes and under
// faults of the system-call seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/syscall_faults.h"
#include "support/recording_log.h"
#include "vostrel/lockedfile.h"
#include "zip_fixture.h"

using ztest::ScratchDir;

namespace {

// Looks for a part of a line, so a test need not repeat the whole text that was logged.
bool has_line(vtest::RecordingLog& log, const std::string& part) {
  for (auto& t : log.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

std::string read_locked(LockedFileHandle h) {
  buff_of<char> b;
  EXPECT_TRUE(RmReadFullLockedFile(h, b));
  // Takes the length from the buffer, so a zero byte in the content would not cut the result
  // short.
  return std::string(b.str(), b.size());
}

TEST(RmFile, FlagsOpenFailuresAndCreation) {
  ScratchDir dir;
  vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
  // Flag values that are not accepted are refused before any attempt on the file, and without a
  // log line. The next check relies on the log still being empty.
  EXPECT_EQ(RmOpenLockedFile((dir / "x").c_str(), 7), nullptr);
  EXPECT_EQ(RmOpenLockedFile((dir / "x").c_str(), 0), nullptr);
  EXPECT_TRUE(errors->texts().empty());
  EXPECT_EQ(RmOpenLockedFile((dir / "missing").c_str(), kLockedRead), nullptr);
  // The / binds tighter than the +, so the folder and the name are joined first and the message
  // gets the full path.
  EXPECT_TRUE(has_line(errors.log(), "File cannot be opened: " + dir / "missing"));
  EXPECT_EQ(errors->lines()[0].levelWord, 0x35402);
  EXPECT_EQ(errors->lines()[0].srcFile, "RmFile");
  // With this flag a failed open returns a handle with all bits set instead of null. A caller who
  // passes it must compare with that value, since a null test would take the failure for success.
  EXPECT_EQ(RmOpenLockedFile((dir / "missing").c_str(), kLockedRead | kLockedAllBitsOnOpenFail),
            reinterpret_cast<LockedFileHandle>(~uintptr_t(0)));

  // Created empty, 0666, whatever the file-creation mask.
  mode_t old = umask(022);
  LockedFileHandle h = RmOpenLockedFile((dir / "new").c_str(), kLockedReadWrite);
  umask(old);
  ASSERT_NE(h, nullptr);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(read_locked(h), "");
  buff_of<char> text("first line\n");
  EXPECT_TRUE(RmWriteFullLockedFile(h, text));
  EXPECT_TRUE(RmAppendLockedFile(h, buff_of<char>("second\n")));
  EXPECT_EQ(read_locked(h), "first line\nsecond\n");
  // Writing replaces the whole content, so an empty text empties the file, while an append adds
  // behind what is there.
  EXPECT_TRUE(RmWriteFullLockedFile(h, buff_of<char>("")));
  EXPECT_EQ(read_locked(h), "");
  EXPECT_TRUE(RmCloseLockedFile(h));

  buff_of<char> b;
  EXPECT_FALSE(RmReadFullLockedFile(nullptr, b));
  EXPECT_FALSE(RmWriteFullLockedFile(nullptr, b));
  EXPECT_FALSE(RmAppendLockedFile(nullptr, b));
  EXPECT_TRUE(has_line(errors.log(), "Wrong lockhandle to append"));
}

// The lock is tested between two processes, with a pipe in each direction to fix the order. The
// child locks and reports 'L', the parent fails without waiting, then sends 'G'; the child writes
// and closes, and the parent's waiting open gets through.
TEST(RmFile, ExclusiveHolderMakesOthersWaitOrGiveUp) {
  ScratchDir dir;
  std::string path = dir / "shared";
  ztest::write_file(path, "old contents");
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it never returns into the test framework or
  // destroys the parent's scratch folder. Exit codes 2, 3 and 4 tell which step failed.
  if (child == 0) {
    LockedFileHandle h = RmOpenLockedFile(path.c_str(), kLockedReadWrite);
    char c = h ? 'L' : 'F';
    if (write(toParent[1], &c, 1) != 1) _exit(2);
    if (read(toChild[0], &c, 1) != 1) _exit(3);
    bool ok = RmWriteFullLockedFile(h, buff_of<char>("new contents from the holder"));
    _exit(ok && RmCloseLockedFile(h) ? 0 : 4);
  }
  char c = 0;
  // Blocks until the child has reported, so the attempt below surely meets a held lock.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  {
    vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
    EXPECT_EQ(RmOpenLockedFile(path.c_str(), kLockedReadWrite | kLockedNoWait), nullptr);
    EXPECT_TRUE(has_line(errors.log(), "File cannot be '2' locked: " + path));
    EXPECT_TRUE(has_line(errors.log(), "File cannot be locked after 1 trials, 0 secs: " + path));
  }
  // The reader waits for the holder, which writes once the reader is trying.
  c = 'G';
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  // Right whether the child is still writing or has already closed: in both cases the lock is
  // granted only after the new contents are complete.
  LockedFileHandle h = RmOpenLockedFile(path.c_str(), kLockedRead);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_locked(h), "new contents from the holder");
  // A shared lock does not keep another shared lock out.
  LockedFileHandle second = RmOpenLockedFile(path.c_str(), kLockedRead | kLockedNoWait);
  EXPECT_NE(second, nullptr);
  if (second) RmCloseLockedFile(second);
  EXPECT_TRUE(RmCloseLockedFile(h));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST(RmFile, ShortTransfersAndInterruptionsAreRetried) {
  using vostrel::sys::Call;
  ScratchDir dir;
  std::string path = dir / "f";
  // The text is passed on as a C string below, so the bytes must contain no zero, or less than the
  // 100000 would be written.
  std::string data = ztest::make_bytes(100000, 31, true);
  LockedFileHandle h = RmOpenLockedFile(path.c_str(), kLockedReadWrite);
  ASSERT_NE(h, nullptr);
  {
    vostrel::sys::SysFaultScope faults;
    // Shortens transfers from the first write on and interrupts the second. The file must still
    // hold all bytes once and in order.
    faults.cut(Call::write, 1, 777, 0).fail(Call::write, 2, EINTR);
    EXPECT_TRUE(RmWriteFullLockedFile(h, buff_of<char>(data.c_str())));
  }
  EXPECT_EQ(ztest::read_file(path), data);
  {
    vostrel::sys::SysFaultScope faults;
    faults.cut(Call::read, 1, 1000, 0).fail(Call::read, 3, EINTR);
    EXPECT_EQ(read_locked(h), data);
  }
  {
    vostrel::sys::SysFaultScope faults;
    faults.fail(Call::read, 1, EIO);
    // Filled beforehand to show that a failed read leaves the caller's buffer as it was.
    buff_of<char> b("kept");
    EXPECT_FALSE(RmReadFullLockedFile(h, b));
    EXPECT_STREQ(b.str(), "kept");
  }
  EXPECT_TRUE(RmCloseLockedFile(h));
}

}  // namespace
