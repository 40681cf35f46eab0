// Tests of LPrintAllAssert.
#include <gtest/gtest.h>

#include <string>

#include "support/recording_log.h"
#include "support/reports.h"
#include "vostrel/logmodule.h"

namespace {

TEST(LPrintAllAssert, WritesNothingWithoutALogger) {
  // The test means something only while no module has a logger, so it stops here if one was left
  // behind.
  for (int m = 0; m < QORMOD_COUNT; ++m) ASSERT_EQ(g_QorLogModules[m], nullptr);
  vtest::ReportRecorder rec;
  LPrintAllAssert(QORMOD_KERNEL, LOG_ERROR, "file", 1, "%s %d", "nothing", 1);
  // This module number lies past the end of g_QorLogModules, so it has to be rejected before it is
  // used as an index.
  LPrintAllAssert(tagQORMODULES(QORMOD_COUNT + 5), LOG_ERROR, "file", 1, "outside the table");
  EXPECT_REPORTS(rec);
}

TEST(LPrintAllAssert, FormatsOnceAndLogsTheText) {
  vtest::ScopedLogModule kernel(QORMOD_KERNEL);
  // A second logger shows that the line goes to the named module alone.
  vtest::ScopedLogModule other(QORMOD_STSMAN);
  LPrintAllAssert(QORMOD_KERNEL, LOG_WARNING, "RmParse", 42, "x=%d %s %I64d 100%%", 5, "y", 1LL << 40);
  auto lines = kernel->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].levelWord, LOG_WARNING);
  EXPECT_EQ(lines[0].srcFile, "RmParse");
  EXPECT_EQ(lines[0].line, 42);
  EXPECT_EQ(lines[0].text, "x=5 y 1099511627776 100%");  // the text is not formatted again
  EXPECT_TRUE(other->lines().empty());
}

TEST(LPrintAllAssert, CutsTheMessageAt2000Bytes) {
  vtest::ScopedLogModule kernel(QORMOD_KERNEL);
  vtest::ReportRecorder rec;
  // 2500 characters meet a limit of 2000 bytes that includes the terminating zero, so 1999 remain
  // and the cut is reported.
  const std::string long_text(2500, 'm');
  LPrintAllAssert(QORMOD_KERNEL, LOG_ERROR, "f", 1, "%s", long_text.c_str());
  ASSERT_EQ(kernel->lines().size(), 1u);
  EXPECT_EQ(kernel->lines()[0].text, std::string(1999, 'm'));
  EXPECT_REPORTS(rec, "prf_r small");
}

}  // namespace
