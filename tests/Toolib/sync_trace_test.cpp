// Trace lines of nsW32_SetEvent, the single-object wait and CNativeEvent::WaitUnlocked.
#include <gtest/gtest.h>

#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include "support/recording_log.h"
#include "sync_support.h"
#include "vostrel/logmodule.h"
#include "vostrel/sync.h"

namespace {

using namespace vtest;

#ifndef VOSTREL_HAVE_TRACE
// Checks the exact text and level of the trace lines written by nsW32_SetEvent and the
// single-object wait. The two tests with a logger install a recording module through
// ScopedLogModule, make their calls, then pass the recorded lines to expect_lines, which compares
// them in order with patterns built by line_pattern. Without VOSTREL_HAVE_TRACE those two skip
// themselves through this macro. The last test does not use the macro and runs the same calls with
// no logger in the slot.
#define REQUIRE_TRACE() GTEST_SKIP() << "the trace scope is not linked into this build yet"
#else
#define REQUIRE_TRACE() (void)0
#endif

// "[<session>]" stands for the thread's session number; "<p>" for a pointer.
std::regex line_pattern(const std::string& expected) {
  std::string re;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The placeholder is tested before the escaping branch, which would otherwise turn its opening
    // bracket into a literal. It is 11 characters long: 10 are skipped here and one by the loop's
    // own increment.
    if (expected.compare(i, 11, "[<session>]") == 0) {
      re += "\\[-?[0-9]+\\]";
      i += 10;
    } else if (expected.compare(i, 3, "<p>") == 0) {
      re += "\\[ptr [^\\]]*\\]";
      i += 2;
    } else {
      // Characters with a meaning in a regex are escaped, so "SetEvent(" matches a real
      // parenthesis and does not open a group.
      if (strchr("\\^$.|?*+()[]{}", expected[i])) re += '\\';
      re += expected[i];
    }
  }
  return std::regex(re);
}

void expect_lines(const std::vector<LoggedLine>& lines, const std::vector<std::string>& expected) {
  // A fatal check, because the loop below indexes both vectors with the same counter. It leaves
  // only this helper; the calling test goes on.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // regex_match must cover the whole line, so extra text at either end fails.
    EXPECT_TRUE(std::regex_match(lines[i].text, line_pattern(expected[i])))
        << "line " << i << ": " << lines[i].text << "\n  expected: " << expected[i];
    EXPECT_EQ(lines[i].levelWord, LOG_TRACE) << lines[i].text;
  }
}

TEST(SyncTrace, SetEventWritesEntryAndExitAtLevelSix) {
  REQUIRE_TRACE();
  OwnedHandle e = manual_event();
  ScopedLogModule kernel(QORMOD_KERNEL);
  // The second module is recorded only to prove that it gets nothing.
  ScopedLogModule kernelApi(QORMOD_KERNELAPI);
  EXPECT_EQ(nsW32_SetEvent(e), TRUE);
  EXPECT_EQ(nsW32_SetEvent(nullptr), FALSE);
  // Failing exits too go through module 3 at level 6.
  expect_lines(kernel->lines(), {"[<session>]>SetEvent(hEvent=<p>);", "[<session>] SetEvent Return 0x1",
                                 "[<session>]>SetEvent(hEvent=<p>);", "[<session>] SetEvent Return 0x0"});
  EXPECT_TRUE(kernelApi->lines().empty());
}

TEST(SyncTrace, SingleObjectWaitWritesItsBranches) {
  REQUIRE_TRACE();
  OwnedHandle e = auto_event(true);
  ScopedLogModule kernel(QORMOD_KERNEL);
  EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The first wait used up the signal, so the same call now times out. The order of these calls
  // fixes the order of the expected lines.
  EXPECT_EQ(nsW32_WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_EQ(nsW32_WaitForSingleObject(INVALID_HANDLE_VALUE, 5), WAIT_FAILED);
  // 19 lines in all: 8 for each wait on the event and 3 for the invalid handle, which is turned
  // away before the event type is written.
  const std::vector<std::string> expected = {
      // signalled: used up at once
      "[<session>]>_WaitForSingleObject(hHandle=<p>, dwMilliseconds=0);",
      "[<session>] _WaitForSingleObject:Event type: 2",
      "[<session>]>CNativeEvent::WaitUnlocked(this=<p>, milliseconds=0);",
      "[<session>] CNativeEvent::WaitUnlocked:Possible: WAIT_TIMEOUT(102), WAIT_FAILED(ffffffff), WAIT_OBJECT_0(0)",
      "[<session>] CNativeEvent::WaitUnlocked Return 0x0",
      "[<session>] _WaitForSingleObject:Calling pthread_mutex_unlock",
      "[<session>] _WaitForSingleObject:Releasing event",
      "[<session>] _WaitForSingleObject Return 0x0",
      // not signalled, time-out 0
      "[<session>]>_WaitForSingleObject(hHandle=<p>, dwMilliseconds=0);",
      "[<session>] _WaitForSingleObject:Event type: 2",
      "[<session>]>CNativeEvent::WaitUnlocked(this=<p>, milliseconds=0);",
      "[<session>] CNativeEvent::WaitUnlocked:Possible: WAIT_TIMEOUT(102), WAIT_FAILED(ffffffff), WAIT_OBJECT_0(0)",
      "[<session>] CNativeEvent::WaitUnlocked Return 0x102",
      "[<session>] _WaitForSingleObject:Calling pthread_mutex_unlock",
      "[<session>] _WaitForSingleObject:Releasing event",
      "[<session>] _WaitForSingleObject Return 0x102",
      // invalid handle
      "[<session>]>_WaitForSingleObject(hHandle=<p>, dwMilliseconds=5);",
      "[<session>] _WaitForSingleObject:Invalid handle. WAIT_FAILED",
      "[<session>] _WaitForSingleObject Return 0xffffffff",
  };
  expect_lines(kernel->lines(), expected);
}

TEST(SyncTrace, NothingIsWrittenWithoutALogger) {
  OwnedHandle e = auto_event();
  // The slot must be empty again after the tests above, or this test would prove nothing.
  ASSERT_EQ(g_QorLogModules[QORMOD_KERNEL], nullptr);
  EXPECT_EQ(nsW32_SetEvent(e), TRUE);
  EXPECT_EQ(nsW32_WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
}

}  // namespace
