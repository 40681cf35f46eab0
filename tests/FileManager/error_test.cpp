// The file manager's error record: first-error rule, copies, comparison, the
// throw rule and the copy into a caller's buffer.
#include <gtest/gtest.h>

#include "FileManager/CFile.h"
#include "support/recording_log.h"
#include "support/wtext.h"
#include "vostrel/fmerror.h"

using vostrel::fm::FMCopyToBuffer;
using vostrel::fm::ThrowFMError;

TEST(FMError, FirstErrorKeptUntilCollected) {
  CFMError e;
  EXPECT_EQ(e.GetErrCode(), 0);
  EXPECT_STREQ(e.GetErrDescription(), "");
  e.SetError("first", _FM_ERROR(FILE_OPEN_ERR));
  // The record already holds an error, so this one is dropped. The same happens below when a whole
  // record is passed in.
  e.SetError("second", _FM_ERROR(FILE_IO_ERR));
  EXPECT_EQ(QORERR(e.GetErrCode()), FILE_OPEN_ERR);
  EXPECT_STREQ(e.GetLastErrorStr(), "first");
  CFMError other;
  other.SetError("other", _FM_ERROR(FILE_ACCESS_ERR));
  e.SetError(other);
  EXPECT_STREQ(e.GetErrDescription(), "first");
  // The code and text getters leave the record in place. This call returns the code and empties
  // the record, so the next error can be stored.
  EXPECT_EQ(QORERR(e.GetLastErrorId()), FILE_OPEN_ERR);
  EXPECT_EQ(e.GetErrCode(), 0);
  EXPECT_EQ(e.GetLastErrorStr(), nullptr);
  e.SetError(other);
  EXPECT_EQ(QORERR(e.GetErrCode()), FILE_ACCESS_ERR);
  EXPECT_STREQ(e.GetLastErrorStr(), "other");
  // Taking over another record's error takes its ID as well.
  EXPECT_EQ(e.GetID(), other.GetID());
}

TEST(FMError, CopiesAndComparison) {
  CFMError a, b;
  a.SetErrCode(int(FILE_IO_ERR));
  b.SetErrCode(int(FILE_IO_ERR));
  EXPECT_TRUE(a == b);
  a.set_m_Str("text");
  // The codes still match, so the text alone makes the two differ.
  EXPECT_TRUE(a != b);
  b.set_m_Str("text");
  EXPECT_TRUE(a == b);
  CFMError c(a);
  EXPECT_STREQ(c.GetLastErrorStr(), "text");
  EXPECT_NE(c.GetLastErrorStr(), a.GetLastErrorStr());  // a private copy
  EXPECT_EQ(c.GetID(), a.GetID());
  CFMError d;
  d = a;
  // Self-assignment must keep the text; releasing the old string before copying would lose it.
  d = d;
  EXPECT_STREQ(d.GetLastErrorStr(), "text");
  d.set_m_Str(nullptr);
  EXPECT_EQ(d.GetLastErrorStr(), nullptr);
}

TEST(FMError, ThrowRuleWithoutLogger) {
  try {
    ThrowFMError(FILE_NOTFOUND_ERR, "CNormalFile", 42);
    // Reached only if nothing was thrown, so a silent return fails the test.
    FAIL();
  } catch (CFMError& e) {
    EXPECT_EQ(QORERR(e.GetErrCode()), FILE_NOTFOUND_ERR);
    // No file-manager logger: the base's default source position stays.
    EXPECT_STREQ(e.GetSourceFile(), "Unknown");
    EXPECT_EQ(e.GetSourceLine(), -1);
  }
}

TEST(FMError, CopyToBuffer) {
  wchar_t buf[8];
  // A null buffer with size 0 asks for the length alone, without the terminator.
  EXPECT_EQ(FMCopyToBuffer(L"123456789", nullptr, 0, nullptr), 9u);
  // Five units hold four characters and the terminator, and the result counts the characters
  // copied.
  EXPECT_EQ(FMCopyToBuffer(L"123456789", buf, 5, nullptr), 4u);
  EXPECT_WTEXT(buf, L"1234");
  EXPECT_EQ(FMCopyToBuffer(L"ab", buf, 5, nullptr), 2u);
  EXPECT_WTEXT(buf, L"ab");
  EXPECT_EQ(FMCopyToBuffer(L"abc", buf, -3, nullptr), 3u);  // units <= 0: nothing copied
  try {
    // A null buffer is accepted with size 0 but is an error as soon as the size claims room for
    // text.
    FMCopyToBuffer(L"x", nullptr, 4, nullptr);
    FAIL();
  } catch (CFMError& e) {
    EXPECT_EQ(QORERR(e.GetErrCode()), FILE_ERR);
  }
}

TEST(FMError, ThrowRuleWithLogger) {
  // The scoped logger is what makes the thrown error carry the source name and line; the test
  // without it gets the defaults for the same call.
  vtest::ScopedLogModule log(QORMOD_FILEMANAGER);
  try {
    ThrowFMError(FILE_DISKFULL_ERR, "CNormalFile", 42);
    FAIL();
  } catch (CFMError& e) {
    EXPECT_EQ(QORERR(e.GetErrCode()), FILE_DISKFULL_ERR);
    EXPECT_STREQ(e.GetSourceFile(), "CNormalFile");
    EXPECT_EQ(e.GetSourceLine(), 42);
    EXPECT_EQ(e.GetQorModID(), QORMOD_FILEMANAGER);
  }
  auto lines = log->lines();
  // One throw writes exactly one line, at the fatal level and with the source position that was
  // passed in.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].levelWord, LOG_FATAL);
  EXPECT_EQ(lines[0].srcFile, "CNormalFile");
  EXPECT_EQ(lines[0].line, 42);
  EXPECT_EQ(lines[0].text, " THROW (?)");
}
