// The system-call seam: fault rules, short transfers, slot replacement and
// the full-transfer loops that callers build on it.
#include "platform/syscalls.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform/syscall_faults.h"

namespace {

using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;

// Gives each test its own pipe, with fds_[0] as the read end and fds_[1] as the write end.
// TearDown resets the seam before it closes them, so a fault rule or a replaced slot cannot reach
// the next test.
class SeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    vostrel_sys_reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  // Both are closed in TearDown, so a test that closes one early has to put another open
  // descriptor in its place.
  int fds_[2];
};

TEST_F(SeamTest, NthCallFailsWithTheChosenErrorThenCallsSucceedAgain) {
  SysFaultScope faults;
  // With no fourth argument the rule covers a single call: "a" passes, "b" fails and "c" passes
  // again.
  faults.fail(Call::write, 2, ENOSPC);
  EXPECT_EQ(vostrel::sys_write(fds_[1], "a", 1), 1);
  errno = 0;
  EXPECT_EQ(vostrel::sys_write(fds_[1], "b", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(vostrel::sys_write(fds_[1], "c", 1), 1);
  char got[3] = {};
  // The failed call must not have moved its byte, so the pipe holds "ac".
  EXPECT_EQ(read(fds_[0], got, 2), 2);
  EXPECT_EQ(std::string(got, 2), "ac");
}

TEST_F(SeamTest, TimesZeroFailsEveryCallFromTheNthOn) {
  SysFaultScope faults;
  // The final 0 sets no limit on how many calls fail.
  faults.fail(Call::write, 1, EIO, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vostrel::sys_write(fds_[1], "x", 1), -1);
  EXPECT_EQ(errno, EIO);
  // Drops the rule although the scope object is still alive.
  vostrel_sys_reset();
  EXPECT_EQ(vostrel::sys_write(fds_[1], "x", 1), 1);
}

TEST_F(SeamTest, FullTransfersLoopOverShortAndInterruptedCalls) {
  const std::string text = "the seam cuts this text into pieces";
  {
    SysFaultScope faults;
    // The text has 35 bytes. Four calls cut to 3 bytes move 12, and the fifth can move the other
    // 23, hence more than four calls.
    faults.cut(Call::write, 1, 3, 4).count();
    ASSERT_EQ(vostrel::sys_write_full(fds_[1], text.data(), text.size()), ssize_t(text.size()));
    EXPECT_GT(faults.calls(Call::write), 4u);
  }
  SysFaultScope faults;
  faults.cut(Call::read, 1, 5, 3);
  faults.fail(Call::read, 2, EINTR);  // the later rule of a kind replaces the earlier
  std::string got(text.size(), '\0');
  // Without a writer, a read past the text returns 0 instead of blocking, so a wrong loop fails
  // rather than hangs.
  close(fds_[1]);
  fds_[1] = dup(fds_[0]);  // keeps TearDown's two closes valid
  ASSERT_EQ(vostrel::sys_read_full(fds_[0], &got[0], got.size()), ssize_t(text.size()));
  EXPECT_EQ(got, text);
}

TEST_F(SeamTest, AWriteThatMovesNothingIsReportedAsAFullDisk) {
  SysFaultScope faults;
  // No byte gets through on any call, so the full-write loop has to give up instead of retrying
  // for ever.
  faults.cut(Call::write, 1, 0, 0);
  errno = 0;
  EXPECT_EQ(vostrel::sys_write_full(fds_[1], "abc", 3), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(SeamTest, ShortFreadMovesWholeItemsOnly) {
  ASSERT_EQ(write(fds_[1], "abcdefgh", 8), 8);
  close(fds_[1]);
  fds_[1] = dup(fds_[0]);  // the data ends after the 8 bytes
  // The stream gets its own duplicate, because fclose closes the descriptor under it and TearDown
  // still needs fds_[0].
  FILE* in = fdopen(dup(fds_[0]), "r");
  ASSERT_NE(in, nullptr);
  SysFaultScope faults;
  // Five bytes hold two whole items of 2 bytes. The fifth byte has to stay in the stream, or the
  // next read would not begin with "e".
  faults.cut(Call::fread, 1, 5);
  char got[8];
  EXPECT_EQ(vostrel::sys_fread(got, 2, 4, in), 2u);
  EXPECT_EQ(std::string(got, 4), "abcd");
  EXPECT_EQ(vostrel::sys_fread(got, 2, 4, in), 2u);  // the rule is spent; the data ends
  EXPECT_EQ(std::string(got, 4), "efgh");
  fclose(in);
}

int g_fakeStatCalls = 0;
// Succeeds for whatever path it is given, so a result for a missing file shows that the replaced
// slot was used.
int fake_stat(const char*, struct stat* st) {
  ++g_fakeStatCalls;
  *st = {};
  st->st_size = 4242;
  return 0;
}

TEST_F(SeamTest, ReplacedSlotIsCalledUntilReset) {
  void* system = vostrel_sys_replace(vostrel::sys::kind(Call::stat),
                                     reinterpret_cast<void*>(&fake_stat));
  ASSERT_NE(system, nullptr);
  struct stat st;
  ASSERT_EQ(vostrel::sys_stat("/no/such/file", &st), 0);
  EXPECT_EQ(st.st_size, 4242);
  vostrel_sys_reset();
  EXPECT_EQ(vostrel::sys_stat("/no/such/file", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  // Still one call: the sys_stat after the reset did not reach the fake.
  EXPECT_EQ(g_fakeStatCalls, 1);
}

TEST_F(SeamTest, PointerResultsFailAsNull) {
  SysFaultScope faults;
  faults.fail(Call::fopen, 1, EMFILE);
  EXPECT_EQ(vostrel::sys_fopen("/dev/null", "r"), nullptr);
  EXPECT_EQ(errno, EMFILE);
  FILE* f = vostrel::sys_fopen("/dev/null", "r");
  ASSERT_NE(f, nullptr);
  vostrel::sys_fclose(f);
}

TEST(SeamRandom, RandomBytesFillTheWholeBuffer) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_EQ(vostrel::sys_random_bytes(a, sizeof a), ssize_t(sizeof a));
  ASSERT_EQ(vostrel::sys_random_bytes(b, sizeof b), ssize_t(sizeof b));
  // Both buffers start as zeros, so this also fails if neither is filled. Two equal draws of 64
  // random bytes are too unlikely to disturb the test.
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

}  // namespace
