// Tests of opening files and of I/O by handle: plain files, memory files and
// views, with their errors, trace lines and recorded failures.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "file_support.h"
#include "platform/syscall_faults.h"
#include "support/recording_log.h"
#include "vostrel/fileaccess.h"

using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;
using namespace vtest;

namespace {

// Builds the text that a trace line is expected to show for a pointer argument. Both real
// addresses and null go through the same "%p" form here, so no test has to spell out how the C
// library prints them.
std::string pointer_text(const void* p) {
  char buf[64];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Gives each test its own temporary folder, a cleared error record and a list of the handles it
// opened. A handle goes into the list through open() or by hand with push_back. close() zeroes its
// slot, and TearDown closes what remains, so a test that stops at a failed ASSERT does not keep
// entries of the shared handle table.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { reset_errors(); }
  // Slots zeroed by close() are passed on as they are, because closing handle 0 returns QOR_OK and
  // does nothing. BadHandles holds that rule in place.
  void TearDown() override {
    for (FileApiHandle h : m_open) kQorClose(h);
  }
  // The handle starts at 77 so that a failing open must itself write 0 to pass the check. The
  // checks are EXPECTs: after an unexpected failure the caller goes on with handle 0.
  FileApiHandle open(const std::string& name, unsigned mode, QORERR expect = QOR_OK) {
    FileApiHandle h = 77;
    EXPECT_EQ(kQorOpenU8(name.c_str(), mode, &h, nullptr), expect) << name << " mode " << mode;
    if (expect != QOR_OK) EXPECT_EQ(h, 0u);
    if (h) m_open.push_back(h);
    return h;
  }
  void close(FileApiHandle h) {
    EXPECT_EQ(kQorClose(h), QOR_OK);
    // Zeroing the slot keeps TearDown from closing the number again, by which time it could belong
    // to a newer handle. A handle that is not in the list is closed all the same.
    for (auto& x : m_open)
      if (x == h) x = 0;
  }
  TempDir m_dir;
  std::vector<FileApiHandle> m_open;
  // Has 600 bytes because ManyHandlesAtOnce builds a view at m_block + i for i up to 599.
  char m_block[600] = {};
};

// The odd start value -99 shows up in a failed comparison if the call leaves the position
// unwritten. size_of uses 99 in the same way.
int64_t tell(FileApiHandle h) {
  int64_t pos = -99;
  EXPECT_EQ(kQorTell(h, &pos), QOR_OK);
  return pos;
}

uint64_t size_of(FileApiHandle h) {
  uint64_t size = 99;
  EXPECT_EQ(kQorGetFileSize(h, &size), QOR_OK);
  return size;
}

// Tries 600 opens, more than the table can hold. The passes i = 0 to 510 succeed and i = 511 is
// refused, which ends the loop with 511 handles. The exact count needs an empty table, and closed
// memory files stay in it, so a test that leaves one behind must not run before this one.
TEST_F(Files, ManyHandlesAtOnce) {
  std::vector<FileApiHandle> handles;
  // First in the program: no other test has left an entry in the table yet.
  for (int i = 0; i < 600; ++i) {
    FileApiHandle h = 0;
    // Each view is one byte long and starts one byte further on, so each pass opens a name of its
    // own.
    std::string name = MemFileName(m_block + i, 1).str();
    QORERR rc = kQorOpenU8(name.c_str(), 2, &h, nullptr);
    if (rc != QOR_OK) {
      // A full table is reported as a general open failure, and the handle is 0 like after other
      // failed opens.
      EXPECT_EQ(rc, FILE_OPEN_ERR);
      EXPECT_EQ(h, 0u);
      break;
    }
    // Valid handles run from 1 to 511; 0 stands for no handle. That range is why 511 is also the
    // highest possible count.
    EXPECT_GE(h, 1u);
    EXPECT_LE(h, 511u);
    handles.push_back(h);
  }
  EXPECT_EQ(handles.size(), 511u);
  for (FileApiHandle h : handles) EXPECT_EQ(kQorClose(h), QOR_OK);
  // Closed views leave the table: as many opens succeed again.
  FileApiHandle again = open(MemFileName(m_block, 1).str(), 2);
  EXPECT_NE(again, 0u);
}

// ---------------------------------------------------------------------------
// Plain files

struct PlainModeCase {
  // The number that picks the stdio mode. The recorded errors in other tests show 2 as "rb" and 5
  // as "wb".
  unsigned mode;
  bool exists;        // the file exists before the open with "old"
  QORERR result;
  bool canRead;
  bool canWrite;
  const char* after;  // the file after writing "new" at the start position (null: not written)
};

// Runs each row on a file of its own, p0, p1 and so on, so that what one mode writes cannot reach
// the next row. A row is opened, read, written and closed, and only then compared with the file on
// disk.
TEST_F(Files, PlainModes) {
  // "old" and "new" have the same length, so writing at position 0 leaves exactly "new" whether or
  // not the mode empties the file first. Only mode 8 differs: it writes after the three old bytes
  // and gives "oldnew".
  const PlainModeCase cases[] = {
      {2, true, QOR_OK, true, false, nullptr},
      {2, false, FILE_NOTFOUND_ERR, false, false, nullptr},
      {3, true, FILE_SYNTAX_ERR, false, false, nullptr},
      {4, true, QOR_OK, true, true, "new"},
      {4, false, FILE_NOTFOUND_ERR, false, false, nullptr},
      {5, true, QOR_OK, false, true, "new"},
      {5, false, QOR_OK, false, true, "new"},
      {6, true, QOR_OK, true, true, "new"},
      {7, true, QOR_OK, true, true, "new"},
      {8, true, QOR_OK, true, true, "oldnew"},
      {8, false, QOR_OK, true, true, "new"},
      {9, true, FILE_SYNTAX_ERR, false, false, nullptr},
      {0, true, FILE_SYNTAX_ERR, false, false, nullptr},
  };
  int n = 0;
  for (const PlainModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " exists " << c.exists);
    std::string path = m_dir.file("p" + std::to_string(n++));
    if (c.exists) write_whole(path, "old");
    FileApiHandle h = open(path, c.mode, c.result);
    // Nothing is left to do or close for a refused row, since open() has already checked the error
    // code and the zero handle.
    if (c.result != QOR_OK) continue;
    if (c.mode == 8) EXPECT_EQ(tell(h), c.exists ? 3 : 0);  // "a+" starts at the end
    unsigned char buf[8];
    // Starts above zero so that a read in a write-only mode cannot pass by returning QOR_OK and
    // leaving the count alone.
    unsigned got = 5;
    QORERR rc = kQorRead(h, buf, 3, &got);
    // Modes 7 and 8 can read but are not asked for "old" here. Mode 8, for one, stands at the end,
    // at position 3, where no byte follows.
    if (c.canRead && c.mode != 8 && c.mode != 7) {
      EXPECT_EQ(rc, QOR_OK);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "old");
      // The read moved the position to 3. Without going back, the write would land behind "old"
      // and the row's expected "new" would not match.
      kQorSeek(h, 0, 0);
    } else if (!c.canRead) {
      EXPECT_TRUE(rc != QOR_OK || got == 0);
    }
    reset_errors();
    if (c.canWrite) {
      EXPECT_EQ(write_text(h, "new"), QOR_OK);
    } else {
      EXPECT_NE(write_text(h, "new"), QOR_OK);
    }
    // Closing comes before the comparison because written bytes may still wait in the stream's
    // buffer, where read_whole, which goes by path, would not see them.
    close(h);
    if (c.after) EXPECT_EQ(read_whole(path), c.after);
    if (!c.canWrite && c.exists) EXPECT_EQ(read_whole(path), "old");
  }
}

// Follows one failed open through its three traces: the recorded error, the entry line in the file
// manager's log and the exit line in the kernel API's log.
TEST_F(Files, MissingFileIsRecordedWithModeAndSystemText) {
  vtest::ScopedLogModule files(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
  std::string path = m_dir.file("none");
  FileApiHandle h = 5;
  EXPECT_EQ(kQorOpenU8(path.c_str(), 2, &h, nullptr), FILE_NOTFOUND_ERR);
  EXPECT_EQ(h, 0u);
  // The text is the path, then the stdio mode and the system's message for the error in brackets.
  // The message is the platform's own wording, so this comparison depends on it.
  EXPECT_EQ(error_text(), path + " (rb, No such file or directory)");
  EXPECT_EQ(primary_error(), FILE_NOTFOUND_ERR);
  std::vector<LoggedLine> lines = files->lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "[0]>kQorOpen(szFilename=" + path + ", dwMode=2, phLog=[ptr " + pointer_text(&h) +
                               "], pWd=[ptr " + pointer_text(nullptr) + "]);");
  EXPECT_EQ(lines[0].srcFile, "Qorfile");
  // The exit line is searched for instead of taken by index, so other lines in the same log do not
  // disturb the test. Its number is the returned FILE_NOTFOUND_ERR in hexadecimal.
  bool exitSeen = false;
  for (const LoggedLine& l : api->lines())
    if (l.text == "[0] kQorOpen Return 0x8004c104") {
      exitSeen = true;
      EXPECT_EQ(l.levelWord, 0x30601);
    }
  EXPECT_TRUE(exitSeen);
}

// On success the entry and the exit line both go to the file manager's log, whereas a failed open
// sends its exit line to the kernel API's log.
TEST_F(Files, SuccessTracesEntryAndExitThroughModuleSix) {
  std::string path = m_dir.file("t");
  write_whole(path, "x");
  vtest::ScopedLogModule files(QORMOD_FILEMANAGER);
  // Only the address of the password may appear in the trace. The loop below searches every line
  // for the text itself.
  const char password[] = "sEcReT";
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8(path.c_str(), 2, &h, password), QOR_OK);
  // Opened without the open() helper, which passes no password, so the handle has to be listed by
  // hand for TearDown.
  m_open.push_back(h);
  std::vector<std::string> texts = files->texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "[0]>kQorOpen(szFilename=" + path + ", dwMode=2, phLog=[ptr " + pointer_text(&h) +
                          "], pWd=[ptr " + pointer_text(password) + "]);");
  EXPECT_EQ(texts[1], "[0] kQorOpen Return 0x0");
  for (const std::string& t : texts) EXPECT_EQ(t.find("sEcReT"), std::string::npos);
  unsigned char c;
  unsigned got;
  // Drops the two lines of the open, so that the final check for an empty log covers just the read
  // and the seek.
  files->clear();
  EXPECT_EQ(kQorRead(h, &c, 1, &got), QOR_OK);  // reads write no line
  EXPECT_EQ(kQorSeek(h, 0, 0), QOR_OK);
  EXPECT_TRUE(files->texts().empty());
}

TEST_F(Files, OpenErrors) {
  EXPECT_EQ(kQorOpenU8("x", 2, nullptr, nullptr), API_PARAMETER_ERR);
  FileApiHandle h = 3;
  // A null name is refused, yet the handle is still set to 0. Callers may therefore test the
  // handle as well as the result.
  EXPECT_EQ(kQorOpenU8(nullptr, 2, &h, nullptr), API_PARAMETER_ERR);
  EXPECT_EQ(h, 0u);
  // A folder cannot be opened for writing.
  reset_errors();
  // "Is a directory" has no error code of its own and ends as FILE_OPEN_ERR, with the cause kept
  // only in the recorded text.
  open(m_dir.path(), 5, FILE_OPEN_ERR);
  EXPECT_NE(error_text().find(" (wb, Is a directory)"), std::string::npos) << error_text();
  // Access denied and a full disk, through the system-call seam.
  std::string path = m_dir.file("a");
  write_whole(path, "abc");
  {
    SysFaultScope faults;
    // Makes the first fopen of this block fail with the given errno. The three blocks show the
    // mapping: EACCES gives FILE_ACCESS_ERR, ENOMEM gives FILE_MEM_ERR, and a value without a
    // special case, such as EIO, gives FILE_OPEN_ERR.
    faults.fail(Call::fopen, 1, EACCES);
    reset_errors();
    open(path, 2, FILE_ACCESS_ERR);
    EXPECT_EQ(error_text(), path + " (rb, Permission denied)");
  }
  {
    SysFaultScope faults;
    faults.fail(Call::fopen, 1, ENOMEM);
    open(path, 2, FILE_MEM_ERR);
  }
  {
    SysFaultScope faults;
    faults.fail(Call::fopen, 1, EIO);
    open(path, 2, FILE_OPEN_ERR);
  }
}

// Uses one handle for all four fault blocks, so it also shows that a failed read or write leaves
// the handle usable. The blocks build on each other's positions and must keep their order.
TEST_F(Files, ReadAndWriteFailuresThroughTheSeam) {
  std::string path = m_dir.file("rw");
  write_whole(path, std::string(100000, 'a'));
  FileApiHandle h = open(path, 6);
  std::vector<unsigned char> buf(100000);
  unsigned got = 0;
  {
    SysFaultScope faults;
    faults.fail(Call::fread, 1, EIO);
    reset_errors();
    EXPECT_EQ(kQorRead(h, buf.data(), 100, &got), FILE_READ_ERR);
    // Errors on an open handle name the path and the system's message but not the mode, unlike
    // errors of the open itself.
    EXPECT_EQ(error_text(), path + " (Input/output error)");
  }
  {
    // An interrupted call is repeated; short transfers lose nothing.
    SysFaultScope faults;
    faults.fail(Call::fread, 1, EINTR).cut(Call::fread, 2, 1000, 3);
    // The failed read before may have left the position anywhere, so the full read starts again
    // from 0.
    kQorSeek(h, 0, 0);
    EXPECT_EQ(kQorRead(h, buf.data(), 100000, &got), QOR_OK);
    // The count must be the sum over all the partial transfers, and the comparison after it shows
    // that the parts join without a gap or a repeat.
    EXPECT_EQ(got, 100000u);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(100000, 'a'));
  }
  {
    SysFaultScope faults;
    faults.fail(Call::fwrite, 1, ENOSPC);
    reset_errors();
    // Starts at 9 so that the check for 0 proves that the failed write sets the count.
    unsigned put = 9;
    EXPECT_EQ(kQorWrite(h, "xyz", 3, &put), FILE_DISKFULL_ERR);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(error_text(), path + " (No space left on device)");
  }
  {
    SysFaultScope faults;
    faults.cut(Call::fwrite, 1, 7, 2).fail(Call::fwrite, 4, EINTR);
    // Needed because the full read ended at 100000. From 0, the 70000 new bytes replace the front
    // of the file.
    kQorSeek(h, 0, 0);
    unsigned put = 0;
    std::string data(70000, 'z');
    EXPECT_EQ(kQorWrite(h, data.data(), unsigned(data.size()), &put), QOR_OK);
    EXPECT_EQ(put, 70000u);
  }
  close(h);
  // 70000 'z' and the 30000 'a' behind them make the old length of 100000, so the refused "xyz"
  // has left no byte in the file.
  EXPECT_EQ(read_whole(path), std::string(70000, 'z') + std::string(30000, 'a'));
}

// The C library demands a seek or flush between reading and writing on one update stream. The test
// does neither, so the library has to do it on each change. The positions run 0 to 2 read, 2 to 4
// "AB", 4 to 6 read as "45", 6 to 8 "CD".
TEST_F(Files, DirectionChangesOnAnUpdateStream) {
  std::string path = m_dir.file("u");
  write_whole(path, "0123456789");
  FileApiHandle h = open(path, 4);
  unsigned char buf[4];
  unsigned n;
  ASSERT_EQ(kQorRead(h, buf, 2, &n), QOR_OK);
  ASSERT_EQ(write_text(h, "AB"), QOR_OK);  // lands at 2
  ASSERT_EQ(kQorRead(h, buf, 2, &n), QOR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "45");
  ASSERT_EQ(write_text(h, "CD"), QOR_OK);
  EXPECT_EQ(tell(h), 8);
  close(h);
  EXPECT_EQ(read_whole(path), "01AB45CD89");
}

// One chain of calls in which each expected number comes from the step before, so a step cannot be
// moved or dropped alone.
TEST_F(Files, SeekTellSizeCommitTruncate) {
  std::string path = m_dir.file("s");
  FileApiHandle h = open(path, 7);
  ASSERT_EQ(write_text(h, "hello world"), QOR_OK);
  EXPECT_EQ(size_of(h), 11u);
  EXPECT_EQ(tell(h), 11);  // the size query keeps the position
  // Origin 2 counts from the end: 11 - 5 = 6. Origin 1 below counts from the position: 6 + 2 = 8.
  EXPECT_EQ(kQorSeek(h, -5, 2), QOR_OK);
  EXPECT_EQ(tell(h), 6);
  EXPECT_EQ(kQorSeek(h, 2, 1), QOR_OK);
  EXPECT_EQ(tell(h), 8);
  // Origins other than 0, 1 and 2 are refused. The position stays at 8, which the cut below relies
  // on.
  EXPECT_EQ(kQorSeek(h, 7, 5), FILE_SEEK_ERR);
  // Pushes the written bytes out while the handle is still open; only then can read_whole find
  // them by path.
  EXPECT_EQ(kQorCommit(h), QOR_OK);
  EXPECT_EQ(read_whole(path), "hello world");
  EXPECT_FALSE(QorEOF(h));
  // A size of -1 means the current position, here 8, which leaves "hello wo" and puts the handle
  // at the end.
  EXPECT_EQ(kQorSetFileSize(h, -1), QOR_OK);  // cut at the position
  EXPECT_EQ(size_of(h), 8u);
  EXPECT_TRUE(QorEOF(h));
  ASSERT_EQ(write_text(h, "XY"), QOR_OK);  // pending bytes land before a cut
  // "XY" goes to 8 and 9, then the file grows from 10 to 20 bytes with zeros. If the size changed
  // before the pending bytes were written, the content could come out different.
  EXPECT_EQ(kQorSetFileSize(h, 20), QOR_OK);
  close(h);
  EXPECT_EQ(read_whole(path), std::string("hello woXY") + std::string(10, '\0'));
}

// Shows what each function answers for a handle that is not open. The answers differ by function,
// and callers can rely on the ones given here.
TEST_F(Files, BadHandles) {
  unsigned char c;
  unsigned n = 3;
  reset_errors();
  EXPECT_EQ(kQorRead(0, &c, 1, &n), API_PARAMETER_ERR);
  EXPECT_EQ(primary_error(), API_PARAMETER_ERR);
  EXPECT_EQ(n, 0u);
  reset_errors();
  EXPECT_EQ(kQorRead(512, &c, 1, &n), API_PARAMETER_ERR);
  EXPECT_EQ(kQorWrite(600, &c, 1, &n), API_PARAMETER_ERR);
  EXPECT_EQ(kQorSeek(511, 0, 0), API_PARAMETER_ERR);
  // None of the three refused calls since the reset has recorded an error, unlike the read on
  // handle 0 above.
  EXPECT_EQ(primary_error(), QOR_OK);  // above 511: not recorded
  EXPECT_EQ(kQorClose(0), QOR_OK);
  EXPECT_EQ(kQorClose(512), API_PARAMETER_ERR);
  EXPECT_EQ(kQorIsMemFile(0), FILE_ERR);
  EXPECT_EQ(kQorMakePermanent(1000, 1), FILE_ERR);
  // An invalid handle counts as being at the end, so a loop that runs until QorEOF stops.
  EXPECT_TRUE(QorEOF(0));
  EXPECT_EQ(kQorSetPagesToSaveArray(nullptr), API_NOT_AVAILABLE_ERR);
}

TEST_F(Files, TraceLinesOfCloseSizeAndFailingReads) {
  std::string path = m_dir.file("tr");
  write_whole(path, "abc");
  FileApiHandle h = open(path, 2);
  // Opened after the file, so the lines of that open are not among the five counted below.
  vtest::ScopedLogModule files(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
  uint64_t size = 0;
  EXPECT_EQ(kQorGetFileSize(h, &size), QOR_OK);
  // The trace prints a handle as if it were a pointer, so the number is cast to one to get the
  // same text.
  std::string hp = pointer_text(reinterpret_cast<void*>(h));
  {
    SysFaultScope faults;
    faults.fail(Call::fread, 1, EIO);
    unsigned char c;
    unsigned n;
    EXPECT_EQ(kQorRead(h, &c, 1, &n), FILE_READ_ERR);
  }
  close(h);
  std::vector<std::string> texts = files->texts();
  // Two lines for the size query, one for the failing read and two for the close. A read writes no
  // entry line, even when it fails.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "[0]>kQorGetFileSize(hLog=[ptr " + hp + "], pSize=[ptr " + pointer_text(&size) + "]);");
  EXPECT_EQ(texts[1], "[0] kQorGetFileSize Return 0x0");
  EXPECT_EQ(texts[2], "[0] kQorRead Return 0x8004c105");  // a read failure exits at level 6
  EXPECT_EQ(texts[3], "[0]>kQorClose(hLog=[ptr " + hp + "]);");
  EXPECT_EQ(texts[4], "[0] kQorClose Return 0x0");
  // Failures of memory-file reads exit through module 2.
  FileApiHandle w = open("*trace-w", 5 | 1);
  api->clear();
  unsigned char c;
  unsigned n;
  EXPECT_EQ(kQorRead(w, &c, 1, &n), FILE_READ_ERR);
  bool failing = false;
  // Text, level and source must match on the same line; three matches spread over different lines
  // would not count.
  for (const LoggedLine& l : api->lines())
    failing |= l.text == "[0] kQorRead Return 0x8004c105" && l.levelWord == 0x30601 && l.srcFile == "Qorfile";
  EXPECT_TRUE(failing);
}

TEST_F(Files, WideAndCodePageNames) {
  std::string path = m_dir.file("w\xC3\xA9");  // "wé" in UTF-8
  write_whole(path, "wide");
  std::u16string wide;
  // Widens the path byte by byte, which is right for ASCII characters only. The accented letter is
  // therefore added apart, as the single unit 00E9, while the name on disk holds it as the two
  // bytes C3 A9. The open succeeds only if the library converts to UTF-8.
  for (char c : m_dir.path() + "/w") wide += char16_t(c);
  wide += u"\u00E9";
  FileApiHandle h = 0;
  // The name is handed over as 16-bit units behind a wchar_t pointer.
  ASSERT_EQ(kQorOpenW(reinterpret_cast<const wchar_t*>(wide.c_str()), 2, &h), QOR_OK);
  EXPECT_EQ(read_rest(h), "wide");
  kQorClose(h);
  ASSERT_EQ(kQorOpenA("*acp-name", 7, &h), QOR_OK);
  EXPECT_EQ(kQorIsMemFile(h), QOR_OK);
  kQorClose(h);
  EXPECT_EQ(kQorOpenW(nullptr, 2, &h), API_PARAMETER_ERR);
}

TEST_F(Files, CloseWritesNoExitLineForHandleZero) {
  vtest::ScopedLogModule files(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
  EXPECT_EQ(kQorClose(0), QOR_OK);
  EXPECT_TRUE(files->texts().empty());
  EXPECT_TRUE(api->texts().empty());
}

// The parent stands at 6, right behind "header", and that becomes position 0 of the child. Its
// size is 13 - 6 = 7, and a seek to 1 in the child is byte 7 of the file.
TEST_F(Files, OpenAtOffsetOnAPlainFile) {
  std::string path = m_dir.file("o");
  write_whole(path, "headerPAYLOAD");
  FileApiHandle h = open(path, 2);
  kQorSeek(h, 6, 0);
  FileApiHandle child = 0;
  ASSERT_EQ(kQorOpenAtOffset(h, 2, &child), QOR_OK);
  m_open.push_back(child);
  EXPECT_EQ(tell(child), 0);
  EXPECT_EQ(size_of(child), 7u);
  EXPECT_EQ(read_rest(child), "PAYLOAD");
  EXPECT_EQ(kQorSeek(child, 1, 0), QOR_OK);
  EXPECT_EQ(read_rest(child), "AYLOAD");
  // Starts at 4 to show that a refused mode sets the child handle to 0.
  FileApiHandle bad = 4;
  EXPECT_EQ(kQorOpenAtOffset(h, 8, &bad), FILE_SYNTAX_ERR);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(kQorOpenAtOffset(0, 2, &bad), API_PARAMETER_ERR);
}

// ---------------------------------------------------------------------------
// Memory files and views

TEST_F(Files, MemoryFileLifeCycle) {
  FileApiHandle h = open("*life", 7);
  EXPECT_EQ(kQorIsMemFile(h), QOR_OK);
  ASSERT_EQ(write_text(h, "abcdef"), QOR_OK);
  EXPECT_EQ(size_of(h), 6u);
  // Seeks in a memory file are held within the data and still return QOR_OK: -5 becomes 0, and 10
  // past the end becomes 6.
  EXPECT_EQ(kQorSeek(h, -5, 0), QOR_OK);
  EXPECT_EQ(tell(h), 0);
  EXPECT_EQ(kQorSeek(h, 10, 2), QOR_OK);
  EXPECT_EQ(tell(h), 6);
  kQorSeek(h, 2, 0);
  unsigned char buf[100];
  unsigned n = 0;
  EXPECT_EQ(kQorRead(h, buf, 100, &n), QOR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "cdef");
  // At the end a read succeeds with a count of 0. Callers must look at the count to find the end,
  // not at the result.
  EXPECT_EQ(kQorRead(h, buf, 100, &n), QOR_OK);
  EXPECT_EQ(n, 0u);

  // A second read handle while open; a write handle is refused.
  FileApiHandle r = open("*life", 2);
  EXPECT_NE(r, h);
  EXPECT_EQ(read_rest(r), "abcdef");
  reset_errors();
  open("*life", 4, FILE_OPEN_ERR);
  EXPECT_EQ(error_text(), "*life");
  close(r);
  // Writer and reader keep separate positions, so h has to be rewound itself.
  kQorSeek(h, 0, 0);
  EXPECT_EQ(read_rest(h), "abcdef");  // closing the reader left the data
  close(h);

  // Closed, it stays in the table: a read-only reopen, then an emptying one.
  unsigned char* p = nullptr;
  unsigned long len = 0;
  // Looks the data up by name, with no handle open, which works only while the closed file keeps
  // its entry.
  EXPECT_EQ(kQorGetMemFilePtr("*life", &p, &len), QOR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), len), "abcdef");
  h = open("*life", 2);
  EXPECT_EQ(read_rest(h), "abcdef");
  EXPECT_EQ(write_text(h, "x"), FILE_WRITE_ERR);
  close(h);
  EXPECT_EQ(kQorGetMemFilePtr("*life", &p, &len), QOR_OK);
  h = open("*life", 7);
  EXPECT_EQ(size_of(h), 0u);
  EXPECT_EQ(write_text(h, "z"), QOR_OK);
  close(h);
  EXPECT_EQ(kQorGetMemFilePtr("*life", &p, &len), QOR_OK);
  // Length 1 shows that mode 7 emptied the old six bytes; an overwrite would have left "zbcdef".
  EXPECT_EQ(len, 1u);
}

TEST_F(Files, MemoryFileOpenErrors) {
  reset_errors();
  // A missing memory file gives API_PARAMETER_ERR in mode 2, where a plain file gives
  // FILE_NOTFOUND_ERR. The recorded text holds the mode as a number, not as a stdio string.
  open("*nothing", 2, API_PARAMETER_ERR);
  EXPECT_EQ(error_text(), "*nothing (2, No such file)");
  reset_errors();
  open("*nothing", 4, FILE_OPEN_ERR);
  EXPECT_EQ(error_text(), "*nothing (4, Invalid access)");
  // A view name is never created as a file.
  char block[4] = {'v', 'i', 'e', 'w'};
  std::string view = MemFileName(block, 4).str();
  reset_errors();
  // Mode 7 creates a memory file under an ordinary name, but a view stands for memory that the
  // caller owns, so it can only be opened for reading. The lookup below shows that the refused
  // opens left no entry.
  open(view, 7, FILE_OPEN_ERR);
  EXPECT_EQ(error_text(), view + " (7, Invalid access)");
  open(view, 4, FILE_OPEN_ERR);
  EXPECT_EQ(kQorGetMemFilePtr(view.c_str(), nullptr, nullptr), FILE_ACCESS_ERR);
  // Mode 3 makes a new memory file (plain names refuse it).
  FileApiHandle h = open("*three", 3);
  EXPECT_EQ(size_of(h), 0u);
  close(h);
}

TEST_F(Files, ViewOnCallerMemory) {
  char block[] = "caller bytes";
  // The length 12 leaves out the terminating zero of the 13-byte array.
  std::string name = MemFileName(block, 12).str();
  FileApiHandle h = open(name, 2);
  EXPECT_EQ(size_of(h), 12u);
  EXPECT_EQ(read_rest(h, 5), "caller bytes");
  EXPECT_EQ(write_text(h, "x"), FILE_WRITE_ERR);
  unsigned char* p = nullptr;
  unsigned long len = 0;
  EXPECT_EQ(kQorGetMemFilePtr(h, &p, &len), QOR_OK);
  // The same address comes back, so the view works on the caller's block itself and not on a copy.
  // The block must therefore stay valid while handles on it are open.
  EXPECT_EQ(p, reinterpret_cast<unsigned char*>(block));
  EXPECT_EQ(len, 12u);
  FileApiHandle child = 0;
  // The child begins at 7 and gets the remaining 12 - 7 = 5 bytes.
  kQorSeek(h, 7, 0);
  ASSERT_EQ(kQorOpenAtOffset(h, 2, &child), QOR_OK);
  m_open.push_back(child);
  EXPECT_EQ(size_of(child), 5u);
  EXPECT_EQ(read_rest(child), "bytes");
  close(child);
  close(h);
  // Closed, a view is gone from the table; the caller's block is untouched.
  EXPECT_EQ(kQorGetMemFilePtr(name.c_str(), nullptr, nullptr), FILE_ACCESS_ERR);
  EXPECT_STREQ(block, "caller bytes");
}

// The parent is at 4 of 10 bytes, so the child sees 6, and its seek to 100 stops at 6. Both the
// parent and the child have to be read handles; the other combinations return
// FILE_NOT_IMPLEMENTED_ERR.
TEST_F(Files, OpenAtOffsetOfAMemoryFile) {
  FileApiHandle w = open("*offs", 7);
  write_text(w, "0123456789");
  close(w);
  FileApiHandle r = open("*offs", 2);
  kQorSeek(r, 4, 0);
  FileApiHandle child = 0;
  ASSERT_EQ(kQorOpenAtOffset(r, 2, &child), QOR_OK);
  m_open.push_back(child);
  EXPECT_EQ(size_of(child), 6u);  // to the parent's data end
  EXPECT_EQ(read_rest(child), "456789");
  kQorSeek(child, 100, 0);
  EXPECT_EQ(tell(child), 6);
  FileApiHandle bad = 1;
  EXPECT_EQ(kQorOpenAtOffset(r, 4, &bad), FILE_NOT_IMPLEMENTED_ERR);
  close(child);
  // Both readers are closed before the writer opens, because a write handle is refused while a
  // reader is open.
  close(r);
  FileApiHandle writer = open("*offs", 4);
  EXPECT_EQ(kQorOpenAtOffset(writer, 2, &bad), FILE_NOT_IMPLEMENTED_ERR);
  close(writer);
}

TEST_F(Files, MakePermanentAndFreeOnClose) {
  FileApiHandle w = open("*perm", 7);
  write_text(w, "keep");
  close(w);
  FileApiHandle r = open("*perm", 2);
  open("*perm", 6, FILE_OPEN_ERR);  // no writer while a reader is open
  FileApiHandle r2 = open("*perm", 2);
  close(r2);
  close(r);
  // Without the flag the file stays in the table.
  EXPECT_EQ(kQorGetMemFilePtr("*perm", nullptr, nullptr), QOR_OK);
  r = open("*perm", 2);
  r2 = open("*perm", 2);
  // A flag of 0 marks the file to be freed on close. The release waits for the last handle: r2
  // still reads "keep" after r is closed, and the name is gone only once r2 is closed too.
  EXPECT_EQ(kQorMakePermanent(r, 0), QOR_OK);
  close(r);
  EXPECT_EQ(read_rest(r2), "keep");
  close(r2);
  // Freed with the last entry that referred to it.
  EXPECT_EQ(kQorGetMemFilePtr("*perm", nullptr, nullptr), FILE_ACCESS_ERR);
}

TEST_F(Files, ReadLine) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  // Every \r right before a \n is dropped, so "a\r\r\n" gives "a\n". A \r with no \n behind it is
  // kept, and a last line without \n is returned as it is. Empty data gives no line at all.
  const Case cases[] = {
      {"a\r\r\nb", {"a\n", "b"}},
      {"\r\n", {"\n"}},
      {"", {}},
      {"one\ntwo\n", {"one\n", "two\n"}},
      {std::string(600, 'x') + "\n" + std::string(300, 'y'), {std::string(600, 'x') + "\n", std::string(300, 'y')}},
      {"x\r", {"x\r"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Closed memory files stay in the table, so each case takes a name of its own.
    std::string name = "*line" + std::to_string(n++);
    FileApiHandle h = open(name, 7);
    write_text(h, c.data);
    kQorSeek(h, 0, 0);
    buff_of<char> line;
    for (const std::string& want : c.lines) {
      EXPECT_EQ(kQorReadLine(h, line), QOR_OK);
      EXPECT_EQ(std::string(line.str(), line.size()), want);
    }
    EXPECT_EQ(kQorReadLine(h, line), FILE_NOMORE_WARN);
    // The buffer is reused between calls, so the end must empty it, or the last line would look
    // like a new one.
    EXPECT_EQ(line.size(), 0u);
    close(h);
  }
  buff_of<char> line;
  // Invalid handles answer like the end of the data, which lets a reading loop stop without an
  // error check.
  EXPECT_EQ(kQorReadLine(0, line), FILE_NOMORE_WARN);
  EXPECT_EQ(kQorReadLine(999, line), FILE_NOMORE_WARN);
}

TEST_F(Files, ReadLineOnAPlainFile) {
  std::string path = m_dir.file("lines");
  write_whole(path, "first\r\nsecond\nthird");
  FileApiHandle h = open(path, 2);
  buff_of<char> line;
  std::vector<std::string> got;
  while (kQorReadLine(h, line) == QOR_OK) got.emplace_back(line.str(), line.size());
  EXPECT_EQ(got, (std::vector<std::string>{"first\n", "second\n", "third"}));
}

TEST_F(Files, MemorySetFileSize) {
  FileApiHandle h = open("*size", 7);
  write_text(h, "abcdef");
  EXPECT_EQ(kQorSetFileSize(h, 3), QOR_OK);
  EXPECT_EQ(size_of(h), 3u);
  kQorSeek(h, 0, 0);
  EXPECT_EQ(read_rest(h), "abc");
  // Growing from 3 to 10000 adds 9997 zero bytes; the old "def" must not come back.
  EXPECT_EQ(kQorSetFileSize(h, 10000), QOR_OK);
  kQorSeek(h, 0, 0);
  EXPECT_EQ(read_rest(h), std::string("abc") + std::string(9997, '\0'));
  kQorSeek(h, 2, 0);
  // As with plain files, -1 cuts at the position, here 2.
  EXPECT_EQ(kQorSetFileSize(h, -1), QOR_OK);
  EXPECT_EQ(size_of(h), 2u);
  close(h);
}

}  // namespace
