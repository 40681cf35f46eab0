// Tests of the Windows and C-runtime file functions on a real file system.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/syscall_faults.h"
#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/files.h"

namespace {

using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;
using vtest::read_file;
using vtest::TempFolder;
using vtest::write_file;

// Calls the Windows-style file functions and their C-runtime counterparts on real files in a
// temporary folder, then checks the result with plain POSIX calls and small helpers. Names for the
// 16-bit forms are built by U16 and passed through W. Error paths that a healthy disk does not
// give are forced with a SysFaultScope, which makes a chosen system call fail while the scope
// lives. The current folder, the umask and the stdio limit belong to the whole process, so the
// tests that change them put them back at their end.
std::u16string U16(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += char16_t(c);  // ASCII names only
  return out;
}
// The pointer belongs to the string passed in and is good only while that string lives unchanged.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Gives 0 when the file cannot be examined, so a missing file fails a comparison with real
// permission bits. The result also holds the file type, which is why callers mask it with 0777.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class FileFunctions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  TempFolder dir;
};

TEST_F(FileFunctions, CreateFileDispositions) {
  const std::string f = dir / "f";
  ASSERT_TRUE(write_file(f, std::string(100, 'x')));
  // One row: the disposition, whether a 100-byte file is there beforehand, whether the open must
  // succeed, and the size after ten bytes are written. That size is 10 for a new or emptied file,
  // and 100 when the old content stays and only its first ten bytes are overwritten.
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    size_t sizeAfterTenBytes;
  } cases[] = {
      {CREATE_ALWAYS, true, true, 10},    {CREATE_NEW, true, false, 0},    {CREATE_NEW, false, true, 10},
      {OPEN_EXISTING, false, false, 0},   {OPEN_EXISTING, true, true, 100}, {OPEN_ALWAYS, true, true, 100},
      {OPEN_ALWAYS, false, true, 10},     {TRUNCATE_EXISTING, true, true, 10}, {TRUNCATE_EXISTING, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    // Each row starts from no file, whatever the row before left behind.
    unlink(f.c_str());
    if (c.exists) ASSERT_TRUE(write_file(f, std::string(100, 'x')));
    HANDLE h = nsW32_CreateFileA(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    ASSERT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // A refused open leaves no handle to write to or close, so the size column is not used.
    if (!c.opens) continue;
    DWORD done = 0;
    ASSERT_TRUE(nsW32_WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_TRUE(nsW32_CloseHandle(h));
    EXPECT_EQ(read_file(f).size(), c.sizeAfterTenBytes);
  }
  // The 16-bit form opens the same file.
  ASSERT_TRUE(write_file(f, "w"));
  std::u16string wf = U16(f);
  HANDLE h = nsW32_CreateFileW(W(wf), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(nsW32_CloseHandle(h));
}

TEST_F(FileFunctions, ReadSeekAndSizeByHandle) {
  const std::string f = dir / "f";
  ASSERT_TRUE(write_file(f, "hello"));
  HANDLE h = nsW32_CreateFileA(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16];
  // A planted value, so that the count below proves a write.
  DWORD done = 99;
  ASSERT_TRUE(nsW32_ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 5u);
  ASSERT_TRUE(nsW32_ReadFile(h, buffer, sizeof buffer, &done, nullptr));  // at the end: TRUE, 0 bytes
  EXPECT_EQ(done, 0u);
  // With a high word the low word is unsigned: 0xFFFFFFFF is 4,294,967,295, not -1.
  LONG high = 0;
  // The low word returned here equals INVALID_SET_FILE_POINTER, so the return value alone cannot
  // tell success from failure; the lseek below settles it.
  EXPECT_EQ(nsW32_SetFilePointer(h, LONG(0xFFFFFFFF), &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(lseek(nsWCrt__open_osfhandle(h, 0), 0, SEEK_CUR), 4294967295LL);
  // Two bytes back from the end of five gives 3. The later query for the current position expects
  // this value again.
  EXPECT_EQ(nsW32_SetFilePointer(h, -2, nullptr, FILE_END), 3u);
  // 7 is none of the three move methods.
  EXPECT_EQ(nsW32_SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  DWORD sizeHigh = 7;
  EXPECT_EQ(nsW32_GetFileSize(h, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 0u);
  EXPECT_EQ(nsW32_SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);  // the size test kept the position
  EXPECT_TRUE(nsW32_FlushFileBuffers(h));
  EXPECT_TRUE(nsW32_CloseHandle(h));

  // Handles that are no file handle.
  for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    // A failed read also sets the count, so a caller does not see the old 5.
    done = 5;
    EXPECT_FALSE(nsW32_ReadFile(bad, buffer, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(nsW32_WriteFile(bad, buffer, 1, &done, nullptr));
    EXPECT_EQ(nsW32_GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(nsWCrt__open_osfhandle(bad, 0), -1);
    EXPECT_FALSE(nsW32_FlushFileBuffers(bad));
  }
}

TEST_F(FileFunctions, PipeCarriesBytes) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(nsW32_CreatePipe(&r, &w, nullptr, 0));
  DWORD done = 0;
  ASSERT_TRUE(nsW32_WriteFile(w, "abc", 3, &done, nullptr));
  char buffer[4] = {};
  ASSERT_TRUE(nsW32_ReadFile(r, buffer, 3, &done, nullptr));
  // The string is built from the reported count, so a wrong count fails as well as wrong bytes.
  EXPECT_EQ(std::string(buffer, done), "abc");
  EXPECT_TRUE(nsW32_CloseHandle(r));
  EXPECT_TRUE(nsW32_CloseHandle(w));
  SysFaultScope faults;
  // The first pipe call inside the scope fails, and its errno must reach the caller.
  faults.fail(Call::pipe, 1, EMFILE);
  EXPECT_FALSE(nsW32_CreatePipe(&r, &w, nullptr, 0));
  EXPECT_EQ(errno, EMFILE);
}

TEST_F(FileFunctions, CopyFileContentsAndRefusals) {
  const std::string src = dir / "src", dst = dir / "dst";
  std::string exact(1048576, '\0');
  // The i * 7 part repeats every 256 bytes, so it alone would make all 4096-byte blocks alike.
  // Adding i / 4096 shifts each block by one: byte 0 is 0 and byte 4096 is 1. A block copied twice
  // or to the wrong place then shows.
  for (size_t i = 0; i < exact.size(); ++i) exact[i] = char(i * 7 + i / 4096);
  // Empty, small, exactly 1 MiB and four bytes more, to cover the edges of a copy made in large
  // pieces.
  for (const std::string& content : {std::string(), std::string("small"), exact, exact + "tail"}) {
    ASSERT_TRUE(write_file(src, content));
    ASSERT_TRUE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(read_file(dst), content);
  }
  // Fail-if-exists leaves the target as it was.
  ASSERT_TRUE(write_file(dst, "keep"));
  EXPECT_FALSE(nsW32_CopyFileA(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(dst), "keep");
  // A missing source fails and creates nothing.
  EXPECT_FALSE(nsW32_CopyFileA((dir / "none").c_str(), (dir / "new").c_str(), FALSE));
  EXPECT_EQ(access((dir / "new").c_str(), F_OK), -1);
  // The 16-bit form.
  std::u16string ws = U16(src), wd = U16(dir / "wide");
  // Fail-if-exists is set, yet the copy succeeds because "wide" is not there yet.
  ASSERT_TRUE(nsW32_CopyFileW(W(ws), W(wd), TRUE));
  EXPECT_EQ(read_file(dir / "wide"), read_file(src));
}

TEST_F(FileFunctions, CopyFileOntoItselfLeavesTheFile) {
  // The folder must exist, since the system resolves "sub/../f" by going through it.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::string f = dir / "f";
  ASSERT_TRUE(write_file(f, "original content"));
  // A hard link is the same file under an equally real name, so comparing paths, even resolved
  // ones, would not notice it. Opening such a target with truncation would empty the source before
  // a byte is read.
  ASSERT_EQ(link(f.c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(symlink(f.c_str(), (dir / "soft").c_str()), 0);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The spellings below are relative, so the test moves into the folder and goes back at the end.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const char* spelling : {"./f", "sub/../f", "hard", "soft", "./sub/../soft"}) {
    SCOPED_TRACE(spelling);
    EXPECT_FALSE(nsW32_CopyFileA("f", spelling, FALSE));
    // The other direction matters too: here the link or the longer spelling is the source.
    EXPECT_FALSE(nsW32_CopyFileA(spelling, "f", FALSE));
    EXPECT_EQ(read_file(f), "original content");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FileFunctions, CopyFileTargetGetsNoMoreBitsThanTheSource) {
  const std::string src = dir / "secret", dst = dir / "copy";
  ASSERT_TRUE(write_file(src, "s", 0600));
  // The umask can take bits away when a file is created; chmod sets them exactly.
  ASSERT_EQ(chmod(src.c_str(), 0600), 0);
  ASSERT_TRUE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(mode_of(dst) & 0777, 0600u);
}

TEST_F(FileFunctions, CopyFileErrorsAreFailures) {
  const std::string src = dir / "src", dst = dir / "dst";
  ASSERT_TRUE(write_file(src, std::string(5000, 'a')));
  {
    SysFaultScope faults;
    // EIO is a real failure and must not lead to a second try through the buffer, which would
    // succeed here and return TRUE.
    faults.fail(Call::copy_file_range, 1, EIO);
    EXPECT_FALSE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
  }
  {
    // Through the buffer: a read error is no end of file.
    SysFaultScope faults;
    // ENOSYS means the system has no such call, so the copy goes over to read and write, where the
    // second fault waits.
    faults.fail(Call::copy_file_range, 1, ENOSYS).fail(Call::read, 1, EIO);
    EXPECT_FALSE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
  }
  {
    SysFaultScope faults;
    // EXDEV leads to the buffer as ENOSYS does. The comparison after this block shows that all
    // 5000 bytes arrived.
    faults.fail(Call::copy_file_range, 1, EXDEV).cut(Call::read, 1, 100, 0);
    EXPECT_TRUE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));  // short reads are no end
  }
  EXPECT_EQ(read_file(dst), read_file(src));
  {
    SysFaultScope faults;
    // A full disk, met while writing from the buffer.
    faults.fail(Call::copy_file_range, 1, ENOSYS).fail(Call::write, 1, ENOSPC);
    EXPECT_FALSE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
  }
  {
    // The target's close is the second close.
    SysFaultScope faults;
    // Some file systems report a failed write only at close, so a copy counts as done only when
    // that close succeeds.
    faults.fail(Call::close, 2, EIO);
    EXPECT_FALSE(nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE));
  }
}

TEST_F(FileFunctions, MoveFileAcrossFoldersAndFileSystems) {
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "b").c_str(), 0700), 0);
  ASSERT_TRUE(write_file(dir / "a/f", "moved"));
  ASSERT_TRUE(nsW32_MoveFileA((dir / "a/f").c_str(), (dir / "b/g").c_str()));
  EXPECT_EQ(read_file(dir / "b/g"), "moved");
  EXPECT_EQ(access((dir / "a/f").c_str(), F_OK), -1);
  // The file has just been moved away, so the source is missing.
  EXPECT_FALSE(nsW32_MoveFileA((dir / "a/f").c_str(), (dir / "b/h").c_str()));

  struct stat here, shm;
  // A rename cannot cross file systems, so the move has to copy and then delete. That path is
  // reached only if the two folders are on different devices.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  TempFolder other("/dev/shm");
  ASSERT_TRUE(other.ok());
  {
    // The copy fails: FALSE, and the source stays.
    SysFaultScope faults;
    faults.fail(Call::copy_file_range, 1, EIO);
    EXPECT_FALSE(nsW32_MoveFileA((dir / "b/g").c_str(), (other / "g").c_str()));
    EXPECT_EQ(read_file(dir / "b/g"), "moved");
  }
  std::u16string from = U16(dir / "b/g"), to = U16(other / "g");
  ASSERT_TRUE(nsW32_MoveFileW(W(from), W(to)));
  EXPECT_EQ(read_file(other / "g"), "moved");
  // The source goes only after a copy that succeeded; the failed one above left it in place.
  EXPECT_EQ(access((dir / "b/g").c_str(), F_OK), -1);
}

TEST_F(FileFunctions, AttributesAndReadOnly) {
  const std::string f = dir / "f", d = dir / "d";
  ASSERT_TRUE(write_file(f, "12345"));
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  EXPECT_EQ(nsW32_GetFileAttributesA(d.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(nsW32_GetFileAttributesA(f.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(nsW32_SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute becomes permission bits: read-only gives 0444, and going back to normal below
  // gives 0644.
  EXPECT_EQ(mode_of(f) & 0777, 0444u);
  EXPECT_EQ(nsW32_GetFileAttributesA(f.c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
  std::u16string wf = U16(f);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Fills the record with a nonzero pattern, so that the fields expected to be 0 prove they were
  // written.
  memset(&data, 0x55, sizeof data);
  ASSERT_TRUE(GetFileAttributesExW(W(wf), 0, &data));
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0u);
  ASSERT_TRUE(nsW32_SetFileAttributesW(W(wf), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(mode_of(f) & 0777, 0644u);

  const std::string missing = dir / "missing";
  std::u16string wm = U16(missing);
  EXPECT_EQ(nsW32_GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(nsW32_GetFileAttributesW(W(wm)), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(nsW32_SetFileAttributesA(missing.c_str(), 0));
  // Cleared first, so that the invalid value below must come from the failing call.
  data.dwFileAttributes = 0;
  EXPECT_FALSE(GetFileAttributesExW(W(wm), 0, &data));
  EXPECT_EQ(data.dwFileAttributes, INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileFunctions, NamesThatDoNotFitAreRefusedNotCut) {
  // 1,030 units: the cut name would be a different, shorter one.
  std::u16string longName = U16(dir.path() + "/" + std::string(1030, 'n'));
  const wchar_t* n = W(longName);
  // Keeps an errno left by an earlier call from passing the check.
  errno = 0;
  EXPECT_EQ(nsW32_CreateFileW(n, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(nsWCrt_wopen(n, O_CREAT | O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(nsWCrt_wfopen(n, L"w"), nullptr);
  EXPECT_FALSE(CreateDirectoryW(n, nullptr));
  EXPECT_EQ(nsWCrt_wmkdir(n), -1);
  EXPECT_EQ(nsW32_GetFileAttributesW(n), INVALID_FILE_ATTRIBUTES);
  // This source was not created either, but the expected error is the one for the long target
  // name.
  std::u16string ws = U16(dir / "x");
  EXPECT_FALSE(nsW32_CopyFileW(W(ws), n, FALSE));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(FileFunctions, CrtFormsWithWideNames) {
  const std::string f = dir / "f";
  std::u16string wf = U16(f), wg = U16(dir / "g"), wd = U16(dir / "d");
  FILE* s = nsWCrt_wfopen(W(wf), L"w+b");
  ASSERT_NE(s, nullptr);
  fputs("abc", s);
  EXPECT_EQ(nsWCrt_clearerr_s(s), 0);
  fclose(s);
  EXPECT_EQ(nsWCrt_waccess(W(wf), R_OK), 0);
  EXPECT_EQ(nsWCrt_wchmod(W(wf), 0600), 0);
  EXPECT_EQ(mode_of(f) & 0777, 0600u);
  // The content goes with the name: "abc" is read back from "g", and the old name is free for the
  // open further down.
  EXPECT_EQ(_wrename(W(wf), W(wg)), 0);
  EXPECT_EQ(read_file(dir / "g"), "abc");
  EXPECT_EQ(nsWCrt_wmkdir(W(wd)), 0);
  EXPECT_EQ(_wremove(W(wd)), 0);  // remove takes folders too
  EXPECT_EQ(_wremove(W(wg)), 0);
  // The file was removed just above, so a second removal finds nothing.
  EXPECT_EQ(nsWCrt_wunlink(W(wg)), -1);
  EXPECT_EQ(errno, ENOENT);

  int fd = nsWCrt_wopen(W(wf), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  // 5 GiB, sparse: the 32-bit length keeps the low 32 bits.
  ASSERT_EQ(nsWCrt_chsize_s(fd, 5LL << 30), 0);
  EXPECT_EQ(_filelengthi64(fd), 5LL << 30);
  // 5 GiB is 0x140000000; its low 32 bits are 0x40000000, which is 1 GiB.
  EXPECT_EQ(nsWCrt_filelength(fd), long(1) << 30);
  EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 0);  // the length test kept the position
  EXPECT_EQ(nsWCrt_chsize(fd, 10), 0);
  EXPECT_EQ(_filelengthi64(fd), 10);
  close(fd);

  // The call returns the limit that was in force before, so the last call both checks 2048 and
  // restores 512.
  EXPECT_EQ(_setmaxstdio(2048), 512);
  EXPECT_EQ(_getmaxstdio(), 2048);
  EXPECT_EQ(_setmaxstdio(512), 2048);
}

TEST_F(FileFunctions, CurrentFolder) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_TRUE(nsW32_SetCurrentDirectoryA(dir.path().c_str()));
  char real[4096];
  // The system reports the current folder with symbolic links resolved, so the expected text must
  // be resolved too.
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  const DWORD length = DWORD(strlen(real));
  // With no buffer the answer is the size needed, terminator included; on success it is the length
  // without it.
  EXPECT_EQ(nsW32_GetCurrentDirectoryA(0, nullptr), length + 1);
  char buffer[4096];
  EXPECT_EQ(nsW32_GetCurrentDirectoryA(length, buffer), length + 1);  // no room for the terminator
  EXPECT_EQ(nsW32_GetCurrentDirectoryA(sizeof buffer, buffer), length);
  EXPECT_STREQ(buffer, real);
  wchar_t wide[4096];
  EXPECT_EQ(nsW32_GetCurrentDirectoryW(4096, wide), length);
  EXPECT_EQ(vtest::WDump(wide), real);
  wchar_t small[4];
  ASSERT_EQ(nsWCrt_wgetcwd(small, 4), small);
  // Unlike the Windows call, this one cuts the path to fit: four units hold three characters and
  // the terminator.
  EXPECT_EQ(vtest::WDump(small), std::string(real, 3));
  std::u16string back = U16(cwd);
  ASSERT_TRUE(nsW32_SetCurrentDirectoryW(W(back)));
}

TEST_F(FileFunctions, TempFileNames) {
  char name[1025];
  const std::string folder = dir.path() + "/";
  ASSERT_EQ(nsW32_GetTempFileNameA(folder.c_str(), "ab", 0, name), 1u);
  std::string made = name;
  // The folder, the two letters of the prefix and six generated characters.
  EXPECT_EQ(made.size(), folder.size() + 2 + 6);
  EXPECT_EQ(made.compare(0, folder.size() + 2, folder + "ab"), 0);
  EXPECT_EQ(read_file(made), "");
  // This also proves that the file was created, as mode_of gives 0 for a missing one.
  EXPECT_EQ(mode_of(made) & 0777, 0600u);
  // Without a trailing '/', one is added.
  ASSERT_EQ(nsW32_GetTempFileNameA(dir.path().c_str(), "cd", 0, name), 1u);
  EXPECT_EQ(std::string(name).compare(0, folder.size() + 2, folder + "cd"), 0);
  std::u16string wfolder = U16(dir.path()), wprefix = u"w";
  wchar_t wide[1025];
  ASSERT_EQ(nsW32_GetTempFileNameW(W(wfolder), W(wprefix), 0, wide), 1u);
  EXPECT_EQ(access(vtest::WDump(wide).c_str(), F_OK), 0);
  EXPECT_EQ(nsW32_GetTempFileNameA((dir / "missing").c_str(), "ab", 0, name), 0u);
  // 1020 characters, a '/', the prefix and six more make 1029, which the 1025-byte buffer cannot
  // hold.
  EXPECT_EQ(nsW32_GetTempFileNameA(std::string(1020, 'x').c_str(), "ab", 0, name), 0u);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(FileFunctions, LockingContendsBetweenProcesses) {
  const std::string f = dir / "locked";
  ASSERT_TRUE(write_file(f, std::string(100, 'l')));
  int fd = open(f.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The lock starts at the file position, which is 0 after the open, so it covers bytes 0 to 9.
  ASSERT_EQ(_locking(fd, _LK_NBLCK, 10), 0);
  // Another process, with its own open of the file.
  auto other = [&](long offset, int mode) {
    // The child's result tells the cases apart: 0 for a lock obtained, 1 for one refused with
    // EACCES, 90 for a failed setup and 91 for some other error. A lock the child obtains goes
    // away when it ends, so it does not disturb the next check.
    return vtest::in_child([&] {
      int mine = open(f.c_str(), O_RDWR);
      if (mine < 0 || lseek(mine, offset, SEEK_SET) != offset) return 90;
      if (_locking(mine, mode, 10) == 0) return 0;
      return errno == EACCES ? 1 : 91;
    });
  };
  EXPECT_EQ(other(0, _LK_NBLCK), 1);
  // Bytes 5 to 14 overlap the locked range in 5 to 9, and a request for a read lock is refused as
  // well.
  EXPECT_EQ(other(5, _LK_NBRLCK), 1);
  EXPECT_EQ(other(10, _LK_NBLCK), 0);  // the next ten bytes are free
  // Unlocking also works from the file position, so this frees bytes 0 to 9 only because locking
  // did not move it.
  ASSERT_EQ(_locking(fd, _LK_UNLCK, 10), 0);
  EXPECT_EQ(other(0, _LK_NBLCK), 0);
  // A read-only descriptor can lock too.
  int readOnly = open(f.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(_locking(readOnly, _LK_NBLCK, 10), 0);
  EXPECT_EQ(other(0, _LK_NBLCK), 1);
  EXPECT_EQ(_locking(readOnly, _LK_UNLCK, 10), 0);
  close(readOnly);
  // 5 is not one of the lock modes.
  EXPECT_EQ(_locking(fd, 5, 10), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_locking(-1, _LK_NBLCK, 10), -1);
  close(fd);
}

TEST_F(FileFunctions, NothingChangesTheUmask) {
  // The umask is shared by all threads, so a function that changed it even for a moment would
  // affect files made elsewhere at that time. The watcher thread looks for this: with 022, a file
  // created with 0666 must come out as 0644.
  const mode_t previous = umask(022);
  std::atomic<bool> stop{false};
  std::atomic<int> wrongModes{0};
  std::thread watcher([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Fifty names are used in turn, each removed first because O_EXCL refuses an existing file.
      // They start with "w" to stay clear of the files made by the main thread.
      std::string p = dir / ("w" + std::to_string(i % 50));
      unlink(p.c_str());
      int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0666);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0644) ++wrongModes;
      close(fd);
    }
  });
  const std::string src = dir / "src";
  ASSERT_TRUE(write_file(src, "x"));
  char name[1025];
  // Many rounds, since a brief change would be seen only if the watcher creates a file at that
  // very moment.
  for (int i = 0; i < 200; ++i) {
    nsW32_CopyFileA(src.c_str(), (dir / "copy").c_str(), FALSE);
    nsW32_GetTempFileNameA(dir.path().c_str(), "t", 0, name);
    unlink(name);
    HANDLE h = nsW32_CreateFileA((dir / "c").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    nsW32_CloseHandle(h);
    int fd = _openU8((dir / "o").c_str(), O_CREAT | O_WRONLY, 0);
    close(fd);
    unlink((dir / "o").c_str());
  }
  stop = true;
  // The thread uses local variables of this test, so it must have ended before they go away.
  watcher.join();
  EXPECT_EQ(wrongModes.load(), 0);
  // umask returns the mask it replaces, so this one call checks that 022 is still set and puts the
  // old mask back.
  EXPECT_EQ(umask(previous), mode_t(022));
}

}  // namespace
