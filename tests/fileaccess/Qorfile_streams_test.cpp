// Tests of application-served streams (RmSetStreamCB), of memory-file growth
// steps and of a full disk seen through a file-size limit.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "fileaccess/mem_growth.h"
#include "file_support.h"
#include "support/recording_log.h"
#include "vostrel/fileaccess.h"

using namespace vtest;

namespace {

// The application: streams named "app:..." over strings. Handles are 100 + i.
struct App {
  // Contents are keyed by the full name, prefix included, and outlast the handles opened on them.
  std::map<std::string, std::string> files;
  struct Open {
    std::string name;
    int64_t pos;
  };
  // Entries are added but not removed, so the index behind a handle stays valid, even after a
  // close.
  std::vector<Open> open;
  // A nonzero value here makes the matching callback return it as its error, which lets a test
  // switch a failure on and off.
  int readResult = 0;
  int closeResult = 0;
  int openResult = 0;
  int closes = 0;
};
// The callbacks get no context argument, so they reach the running test's App through this
// pointer.
App* g_app = nullptr;

// Handle 100 is entry 0; values outside the list give nullptr. The pointer holds only until the
// next open, which may move the entries.
App::Open* handle_of(uint64_t h) {
  return h >= 100 && h - 100 < g_app->open.size() ? &g_app->open[h - 100] : nullptr;
}

// There are three outcomes. A foreign name returns 13 with the handle untouched, which declines
// it. A failure on an own name sets the handle to 0 and returns the error. Success returns 0 with
// a handle from 100 up. Modes 5 and 7 create or empty the stream, while mode 2 needs an existing
// one.
int app_open(char const* name, unsigned int mode, uint64_t* handle) {
  if (strncmp(name, "app:", 4) != 0) return 13;  // declines: the handle stays -1
  if (g_app->openResult) {
    *handle = 0;
    return g_app->openResult;
  }
  if (mode == 5 || mode == 7) g_app->files[name].clear();
  if (mode == 2 && !g_app->files.count(name)) {
    *handle = 0;
    return ENOENT;
  }
  g_app->open.push_back({name, 0});
  *handle = 100 + g_app->open.size() - 1;
  return 0;
}
int app_read(uint64_t h, void* buffer, unsigned int count, uint64_t* read) {
  App::Open* o = handle_of(h);
  if (g_app->readResult) return g_app->readResult;
  const std::string& data = g_app->files[o->name];
  // The count is cut to what is left: at position 7 of 11 bytes, a larger request gives 4. At or
  // past the end it is 0, which is still a success.
  size_t n = o->pos < int64_t(data.size()) ? std::min<size_t>(count, data.size() - size_t(o->pos)) : 0;
  memcpy(buffer, data.data() + o->pos, n);
  o->pos += int64_t(n);
  *read = n;
  return 0;
}
int app_write(uint64_t h, void const* buffer, unsigned int count, uint64_t* written) {
  App::Open* o = handle_of(h);
  std::string& data = g_app->files[o->name];
  // Growing first makes room for the copy and fills a gap after a seek past the end with zeros.
  if (data.size() < size_t(o->pos) + count) data.resize(size_t(o->pos) + count);
  memcpy(&data[size_t(o->pos)], buffer, count);
  o->pos += count;
  *written = count;
  return 0;
}
int app_tell(uint64_t h, int64_t* pos) {
  *pos = handle_of(h)->pos;
  return 0;
}
// Origin 0 counts from the start, 1 from the current position, others from the end. A target below
// zero returns 22 and leaves the position alone.
int app_seek(uint64_t h, int64_t offset, int origin, uint64_t* pos) {
  App::Open* o = handle_of(h);
  int64_t base = origin == 0 ? 0 : origin == 1 ? o->pos : int64_t(g_app->files[o->name].size());
  if (base + offset < 0) return 22;
  o->pos = base + offset;
  *pos = uint64_t(o->pos);
  return 0;
}
// Failed closes are counted too, and the entry stays in the list, so a handle whose close failed
// can still be read.
int app_close(uint64_t) {
  ++g_app->closes;
  return g_app->closeResult;
}
int app_commit(uint64_t) { return 0; }
int app_set_size(uint64_t h, int64_t size) {
  g_app->files[handle_of(h)->name].resize(size_t(size));
  return 0;
}
int app_is_stream(char const* name) { return strncmp(name, "app:", 4) == 0; }

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    g_app = &m_app;
    // The library tells the callbacks apart by their slot in this table, so the order must not
    // change. Slot 6 is left null.
    void* table[10] = {(void*)app_open,  (void*)app_read,   (void*)app_write,      (void*)app_tell,
                       (void*)app_seek,  (void*)app_close,  nullptr,               (void*)app_commit,
                       (void*)app_set_size, (void*)app_is_stream};
    EXPECT_EQ(RmSetStreamCB(table), 0);
    reset_errors();
  }
  void TearDown() override {
    // The callbacks are withdrawn before g_app is cleared, because they use it without a check.
    RmSetStreamCB(nullptr);
    g_app = nullptr;
  }
  App m_app;
};

TEST_F(Streams, ReadWriteSeekSizeThroughTheCallbacks) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("app:one", 7, &h, nullptr), QOR_OK);
  EXPECT_EQ(kQorIsMemFile(h), FILE_ERR);
  EXPECT_EQ(write_text(h, "stream data"), QOR_OK);
  EXPECT_EQ(m_app.files["app:one"], "stream data");
  uint64_t size = 0;
  EXPECT_EQ(kQorGetFileSize(h, &size), QOR_OK);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(kQorSeek(h, 7, 0), QOR_OK);
  int64_t pos = 0;
  EXPECT_EQ(kQorTell(h, &pos), QOR_OK);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(read_rest(h), "data");
  EXPECT_EQ(kQorSetFileSize(h, 6), QOR_OK);
  EXPECT_EQ(m_app.files["app:one"], "stream");
  EXPECT_EQ(kQorCommit(h), QOR_OK);
  // A second handle at the first one's position.
  kQorSeek(h, 2, 0);
  FileApiHandle child = 0;
  ASSERT_EQ(kQorOpenAtOffset(h, 2, &child), QOR_OK);
  // The stream was cut to "stream", so reading from offset 2 gives four bytes.
  EXPECT_EQ(read_rest(child), "ream");
  EXPECT_EQ(kQorClose(child), QOR_OK);
  EXPECT_EQ(kQorClose(h), QOR_OK);
  // Parent and child each reach the close callback, so the child holds a stream handle of its own.
  EXPECT_EQ(m_app.closes, 2);
  EXPECT_TRUE(kQorIsStreamFile(L"app:x") == QOR_OK);
  EXPECT_EQ(kQorIsStreamFile(L"/tmp/x"), FILE_ACCESS_ERR);
}

TEST_F(Streams, DeclinedNamesGoToTheFileSystem) {
  TempDir dir;
  std::string path = dir.file("plain");
  write_whole(path, "on disk");
  FileApiHandle h = 0;
  vtest::ScopedLogModule files(QORMOD_FILEMANAGER);
  ASSERT_EQ(kQorOpenU8(path.c_str(), 2, &h, nullptr), QOR_OK);
  std::vector<std::string> texts = files->texts();
  // The checks below index up to 2, so fewer than three messages must end the test here.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "[0] kQorOpen:ropen_stream: ");
  EXPECT_EQ(texts[2], "[0] kQorOpen:not handled by ropen_stream");
  EXPECT_EQ(read_rest(h), "on disk");
  kQorClose(h);
}

TEST_F(Streams, Failures) {
  FileApiHandle h = 0;
  // Served but failing: the open's errno becomes a code.
  m_app.openResult = 13;
  EXPECT_EQ(kQorOpenU8("app:denied", 2, &h, nullptr), FILE_ACCESS_ERR);
  EXPECT_EQ(error_text(), "app:denied (2)");
  m_app.openResult = 0;
  reset_errors();
  EXPECT_EQ(kQorOpenU8("app:missing", 2, &h, nullptr), FILE_NOTFOUND_ERR);
  ASSERT_EQ(kQorOpenU8("app:r", 5, &h, nullptr), QOR_OK);
  m_app.readResult = 5;
  unsigned char buf[4];
  // Starting at 9 shows that a failed read sets the count to 0 itself.
  unsigned got = 9;
  reset_errors();
  EXPECT_EQ(kQorRead(h, buf, 4, &got), FILE_READ_ERR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(error_text(), "app:r");
  // The callback's own error value, 5, is kept beside the library's code.
  EXPECT_EQ(GetRmTLSData()->Error.PrimaryExtra, 5u);
  // A failed close leaves the stream open and usable.
  m_app.closeResult = 1;
  EXPECT_EQ(kQorClose(h), FILE_ACCESS_ERR);
  m_app.readResult = 0;
  // The stream was just created empty, so this read succeeds with nothing to deliver; it only
  // proves that the handle still works.
  EXPECT_EQ(kQorRead(h, buf, 4, &got), QOR_OK);
  m_app.closeResult = 0;
  EXPECT_EQ(kQorClose(h), QOR_OK);
}

TEST_F(Streams, ClearedCallbacksNeverTurnTheHandleIntoACStream) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("app:gone", 7, &h, nullptr), QOR_OK);
  // The handle was opened through the callbacks and stays open without them, so each operation
  // below must report FILE_ERR.
  RmSetStreamCB(nullptr);
  unsigned char buf[4];
  unsigned got = 0;
  EXPECT_EQ(kQorRead(h, buf, 4, &got), FILE_ERR);
  EXPECT_EQ(kQorWrite(h, buf, 4, &got), FILE_ERR);
  EXPECT_EQ(kQorSeek(h, 0, 0), FILE_ERR);
  EXPECT_EQ(kQorClose(h), FILE_ERR);
  // Registering again uses the same m_app, whose entry is still listed. The close then succeeds,
  // so the failed one had not given up the handle.
  SetUp();
  EXPECT_EQ(kQorClose(h), QOR_OK);
}

// ---------------------------------------------------------------------------

TEST(MemoryGrowth, StepsWidenWithTheBlock) {
  // end is the offset just after the last byte to be written, and growth is the number of bytes to
  // add to capacity.
  struct Case {
    uint64_t capacity, end, growth;
  };
  // Growth is the shortfall plus one step, rounded down to a whole step: 100000 + 8192 = 108192
  // gives 13 * 8192 = 106496. The step depends on the old capacity, not the new end, so 131071
  // still uses 8 KiB. An end below the capacity needs nothing.
  const Case cases[] = {
      {0, 1, 8192},             // a first write of one byte
      {0, 8192, 16384},         // a write ending at the capacity grows too
      {8192, 8191, 0},
      {8192, 8192, 8192},
      {131072, 131073, 65536},  // from 128 KiB on, 64 KiB steps
      {131071, 131072, 8192},
      {1048576, 1048577, 524288},
      {0, 100000, 106496},      // (100000 + 8192) rounded down
  };
  for (const Case& c : cases) EXPECT_EQ(vostrel::mem_growth(c.capacity, c.end), c.growth) << c.capacity << " " << c.end;
}

TEST(MemoryGrowth, AppendingKeepsEveryByte) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("*grow", 7, &h, nullptr), QOR_OK);
  std::string expect;
  // Pieces run from 0 to 976 bytes, empty ones included, and total 1432674 bytes, which takes the
  // block past both the 128 KiB and 1 MiB step changes. The changing letter exposes lost or
  // shifted pieces.
  for (int i = 0; i < 3000; ++i) {
    std::string piece(size_t(i % 977), char('a' + i % 26));
    expect += piece;
    ASSERT_EQ(write_text(h, piece), QOR_OK);
  }
  kQorSeek(h, 0, 0);
  EXPECT_EQ(read_rest(h, 65536), expect);
  kQorClose(h);
}

// A full disk: the write beyond a file-size limit fails, in a child process
// (the limit is process-wide).
TEST(FullDisk, WriteBeyondTheFileSizeLimitFails) {
  TempDir dir;
  std::string path = dir.file("limited");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal kills the process; when it is ignored, the write fails with an error
    // the library can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileApiHandle h = 0;
    if (kQorOpenU8(path.c_str(), 5, &h, nullptr) != QOR_OK) _exit(2);
    std::string data(10000, 'd');
    unsigned put = 0;
    QORERR rc = kQorWrite(h, data.data(), unsigned(data.size()), &put);
    if (rc == QOR_OK) rc = kQorClose(h);  // buffered bytes fail at the latest here
    // _exit skips the exit handlers and stdio flushing inherited from the test process. Code 0
    // means the expected write error, 1 another result and 2 a failed open.
    _exit(rc == FILE_WRITE_ERR ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
