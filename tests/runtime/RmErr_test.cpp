// Tests of error reporting: RmGetErrorInfo, _kQorSetError, error sections,
// resets, saved errors and the process-wide I/O error.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/memory_faults.h"
#include "support/recording_log.h"
#include "support/reports.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace {

// Each scenario runs on a thread of its own, so it starts from a new record.
template <class F>
void on_fresh_thread(F body) {
  // Waits for the thread before returning, so a body may capture the caller's locals by reference,
  // and results it leaves there can be read straight afterwards.
  std::thread thread(body);
  thread.join();
}

// Reaches the record of the calling thread. Use it and the two helpers below inside the body given
// to on_fresh_thread, since outside it they would read a different record.
APIERROR& state() { return GetRmTLSData()->Error; }
// Returns a copy, so the result stays valid when later calls change or move the report.
std::string report() { return std::string(state().XmlReport.str(), state().XmlReport.size()); }
std::string error_text() { return std::string(state().ErrorText.str(), state().ErrorText.size()); }

// Formats an address with the platform's own "%p", whose look differs between C libraries, so the
// expected trace lines cannot spell it out.
std::string pointer_text(const void* p) {
  char buf[64];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// The element for FILE_OPEN_ERR with the text "a.txt". An extra value of 0 adds no ext attribute.
const char kOpenElement[] = "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\" str=\"a.txt\"/>";

// ---------------------------------------------------------------------------
// RmGetErrorInfo

struct CategoryCase {
  QORERR code;
  // Runs from 0 for success to 8, with -1 for a code that is not in the table.
  int category;
  const char* symbol;  // null: unknown
};

// The rules overlap and the first match wins, so several rows exist to fix the order: warning,
// then memory, then group 0xC5, then file, then the remaining groups.
TEST(RmGetErrorInfo, CategoriesOfEveryRule) {
  const CategoryCase cases[] = {
      {QOR_OK, 0, "QOR_OK"},
      {FILE_NOMORE_WARN, 1, "FILE_NOMORE_WARN"},
      {STSMN_NOMORE_WARN, 1, "STSMN_NOMORE_WARN"},
      {0x0004C507, 1, "ENG_C5_07_WARN"},  // a warning of group 0xC5 is still a warning
      {API_PROCESS_FINISH, 1, "API_PROCESS_FINISH"},
      {MEM_NOTENOUGH_ERR, 2, "MEM_NOTENOUGH_ERR"},
      {FILE_MEM_ERR, 2, "FILE_MEM_ERR"},            // the memory test comes before the file test
      {0x8004C501, 2, "ENG_C5_01_MEM_ERR"},          // ... and before the group-0xC5 test
      {0x8004C502, 4, "ENG_C5_02_FILE_ERR"},         // group 0xC5 comes before the file test
      {0x8004C503, 4, "ENG_C5_03_ERR"},
      {FILE_OPEN_ERR, 3, "FILE_OPEN_ERR"},
      {IMF_COMP_ERR, 5, "IMF_COMP_ERR"},             // groups 0xC6 to 0xC8
      {0x8004C701, 5, "ENG_C7_01_ERR"},
      {0x8004C801, 5, "ENG_C8_01_ERR"},
      {0x8004CA01, 6, "ENG_CA_01_ERR"},              // 0xCA to 0xCF
      {0x8004CF01, 6, "ENG_CF_01_ERR"},
      {0x8004D001, 8, "ENG_D0_01_ERR"},              // 0xD0 and 0xD1
      {0x8004D101, 8, "ENG_D1_01_ERR"},
      {0x8004D201, 6, "ENG_D2_01_ERR"},              // 0xD2 to 0xD8
      {0x8004D801, 6, "ENG_D8_01_ERR"},
      {STSMN_NOTFOUND_ERR, 8, "STSMN_NOTFOUND_ERR"},  // 0xD9
      {0x8004DA01, 7, "ENG_DA_01_ERR"},              // 0xDA and 0xDB
      {0x8004DB01, 7, "ENG_DB_01_ERR"},
      {0x8004DC01, 8, "ENG_DC_01_ERR"},              // outside 0xC6 to 0xDB
      {0x8004DF01, 8, "ENG_DF_01_ERR"},
      {0x8004C001, 8, "ENG_C0_01_ERR"},
      {API_PARAMETER_ERR, 8, "API_PARAMETER_ERR"},
      {0x8004C1FF, -1, nullptr},
      {FILE_OPEN_ERR | QORERR_TEXT_LENGTH_FLAG, -1, nullptr},
      {0x0004C103, -1, nullptr},
  };
  for (const CategoryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    // A marker value: for an unknown code the pointer has to be set to null, not left as it was.
    const char* symbol = "untouched";
    EXPECT_EQ(RmGetErrorInfo(c.code, &symbol), c.category);
    if (c.symbol)
      EXPECT_STREQ(symbol, c.symbol);
    else
      EXPECT_EQ(symbol, nullptr);
    // The symbol is optional, and leaving it out must not change the category.
    EXPECT_EQ(RmGetErrorInfo(c.code, nullptr), c.category);
  }
}

// The category rules, written out once more, against every row of the table.
int expected_category(const ErrorTableRow& row) {
  // One entry for each group from 0xC6 to 0xDB. Group 0xD0 is entry 0xD0 - 0xC6 = 10, which gives
  // 8.
  static const int kByGroup[22] = {5, 5, 5, 8, 6, 6, 6, 6, 6, 6, 8, 8, 6, 6, 6, 6, 6, 6, 6, 8, 7, 7};
  std::string symbol = row.symbol;
  unsigned group = (row.code >> 8) & 0xFF;
  if (row.code == 0) return 0;
  // A clear bit 31 marks a warning. API_PROCESS_FINISH, 0x8004C406, has the bit set but counts as
  // a warning all the same.
  if (!(row.code >> 31) || row.code == 0x8004C406) return 1;
  // Has to come before the file test, because FILE_MEM_ERR contains both "MEM_" and "FILE" and
  // belongs to category 2.
  if (symbol.find("MEMORY") != std::string::npos || symbol.find("MEM_") != std::string::npos) return 2;
  if (group == 0xC5) return 4;
  // Goes by the symbol, not the group: STSMN_INVALIDFILE_ERR is in group 0xD9, which would give 8,
  // but gets 3.
  if (symbol.find("FILE") != std::string::npos) return 3;
  return group >= 0xC6 && group <= 0xDB ? kByGroup[group - 0xC6] : 8;
}

TEST(RmGetErrorInfo, EveryRowFollowsTheRules) {
  for (int r = 0; r < kErrorTableRows; ++r) {
    const char* symbol = nullptr;
    EXPECT_EQ(RmGetErrorInfo(ErrorTable[r].code, &symbol), expected_category(ErrorTable[r])) << ErrorTable[r].symbol;
    // Compares pointers: the caller receives the table's own string, so there is nothing to free.
    EXPECT_EQ(symbol, ErrorTable[r].symbol);
  }
}

TEST(RmGetErrorInfo, TraceLinesAtLevelZeroGoThroughModuleTwo) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    vtest::ScopedLogModule fallback(QORMOD_DEFAULT);
    const char* symbol;
    RmGetErrorInfo(FILE_OPEN_ERR, &symbol);
    RmGetErrorInfo(0x8004C1FF, &symbol);
    std::vector<vtest::LoggedLine> lines = api->lines();
    // Each call writes three lines: its arguments, the symbol found and the result. Indexes 0 to 2
    // belong to the first call and 3 to 5 to the second.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "[0]>kQorGetErrorInfo(re=0x8004c103, lpErrSym=[ptr " + pointer_text(&symbol) + "]);");
    EXPECT_EQ(lines[1].text, "[0] kQorGetErrorInfo:Sym=FILE_OPEN_ERR");
    EXPECT_EQ(lines[2].text, "[0] kQorGetErrorInfo Return 0x3");
    EXPECT_EQ(lines[4].text, "[0] kQorGetErrorInfo:Sym=UNKNOWN");
    // The result -1 is printed as an unsigned hexadecimal number.
    EXPECT_EQ(lines[5].text, "[0] kQorGetErrorInfo Return 0xffffffff");
    for (const vtest::LoggedLine& line : lines) {
      EXPECT_EQ(line.levelWord, 6);
      EXPECT_EQ(line.srcFile, "RmErr");
    }
    EXPECT_TRUE(fallback->lines().empty());
    // The level has to be 0 again after the calls. If it stayed at 1, later trace lines would go
    // to QORMOD_DEFAULT, as the next test shows.
    EXPECT_EQ(GetRmTLSData()->ApiLevel, 0u);
  });
}

TEST(RmGetErrorInfo, NestedCallTracesThroughModuleZero) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    vtest::ScopedLogModule fallback(QORMOD_DEFAULT);
    // The number in brackets at the start of each trace line is this SID.
    RmSetSID(4);
    *TLSRLogApiLevel() = 1;
    EXPECT_EQ(RmGetErrorInfo(MEM_NOTENOUGH_ERR, nullptr), 2);
    // A nested call must leave the caller's level as it found it.
    EXPECT_EQ(*TLSRLogApiLevel(), 1u);
    EXPECT_TRUE(api->lines().empty());
    std::vector<std::string> texts = fallback->texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "[4]>kQorGetErrorInfo(re=0x8004c201, lpErrSym=[ptr " + pointer_text(nullptr) + "]);");
    EXPECT_EQ(texts[2], "[4] kQorGetErrorInfo Return 0x2");
  });
}

// ---------------------------------------------------------------------------
// _kQorSetError

TEST(SetError, FirstErrorOnAFreshThread) {
  on_fresh_thread([] {
    EXPECT_EQ(_kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10), FILE_OPEN_ERR);
    // The first error fills both codes. After that the primary one tends to stay, while the last
    // one follows each recorded code.
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().LastCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().PrimaryExtra, 0u);
    EXPECT_EQ(error_text(), "a.txt");
    EXPECT_EQ(report(), kOpenElement);
    EXPECT_EQ(state().Clean, 0);
  });
}

TEST(SetError, ErrorLineThroughModuleTwo) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    std::vector<vtest::LoggedLine> lines = api->lines();
    ASSERT_EQ(lines.size(), 4u);  // RmGetErrorInfo's three trace lines, then the error line
    EXPECT_EQ(lines[1].text, "[0] kQorGetErrorInfo:Sym=FILE_OPEN_ERR");
    // The log line prints the code in capitals and ends in a newline, while the report uses small
    // letters for the same code.
    EXPECT_EQ(lines[3].text, "f(10):error code = 0X8004C103 (FILE_OPEN_ERR) \"a.txt\"\n");
    EXPECT_EQ(lines[3].levelWord, 0x30002);
    EXPECT_EQ(lines[3].srcFile, "RmErr");

    // Drops the lines of the first error, so that the loop below sees those of the next four calls
    // alone.
    api->clear();
    _kQorSetError(0x8004C1FF, 0, nullptr, 0, nullptr, 7);                 // unknown code, no text, no file
    _kQorSetError(FILE_READ_ERR | QORERR_TEXT_LENGTH_FLAG, 2, "xyz", 0, "g", 1);  // the length-limited text
    _kQorSetError(STSMN_EMPTYPENDVAL_WARN, 0, "w", 0, "g", 2);            // warnings write no error line
    _kQorSetError(FILE_WRITE_ERR, 0, "quiet", -1, "g", 3);                // mode -1 writes none
    std::vector<std::string> errorLines;
    for (const vtest::LoggedLine& line : api->lines())
      if (line.levelWord == 0x30002) errorLines.push_back(line.text);
    // Four calls leave two lines. An unknown code is still logged, with "(null)" for its symbol,
    // and the length 2 cuts "xyz" to "xy".
    EXPECT_EQ(errorLines, (std::vector<std::string>{"(7):error code = 0X8004C1FF ((null)) \"\"\n",
                                                    "g(1):error code = 0X8004C105 (FILE_READ_ERR) \"xy\"\n"}));
  });
}

TEST(SetError, JoinedTextAndOneElementPerCode) {
  on_fresh_thread([] {
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    // Recording the same text twice joins it once, yet the report gets an element for each of the
    // two calls.
    EXPECT_EQ(error_text(), "a.txt");
    EXPECT_EQ(report(), std::string(kOpenElement) + "\n" + kOpenElement);
    _kQorSetError(FILE_READ_ERR, 0, "b", 0, "f", 11);
    EXPECT_EQ(error_text(), "a.txt; b");
    _kQorSetError(FILE_SEEK_ERR, 0, "a.txt", 0, "f", 12);  // the first part again
    _kQorSetError(FILE_SEEK_ERR, 0, "b", 0, "f", 12);      // the last part again
    EXPECT_EQ(error_text(), "a.txt; b");
    _kQorSetError(FILE_SEEK_ERR, 0, "a", 0, "f", 12);      // a prefix that is not a whole part
    EXPECT_EQ(error_text(), "a.txt; b; a");
    // The primary code stays at the first error, while the last code follows the newest one.
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().LastCode, FILE_SEEK_ERR);
  });
}

// A text taken from the thread's own error texts, recorded again while the
// join and the report grow (and move) those very texts.
TEST(SetError, TextFromTheThreadsOwnErrorTexts) {
  on_fresh_thread([] {
    // Each round turns a length n into 2n + 2, so 40 grows to 82, 166, 334, 670, 1342 and 2686.
    // That makes the buffer outgrow its storage while the argument still points into it.
    const std::string first(40, 'x');
    _kQorSetError(FILE_OPEN_ERR, 0, first.c_str(), 0, "f", 1);
    std::string expected_text = first;
    for (int round = 0; round < 6; ++round) {
      const std::string before = error_text();
      // Mode 1 joins a text that is already there, which makes it double. In mode 0 the repeated
      // text could be left out and nothing would grow.
      _kQorSetError(FILE_READ_ERR, 0, state().ErrorText.str(), 1, "f", 2);
      expected_text = before + "; " + before;
      EXPECT_EQ(error_text(), expected_text);
    }
    const std::string before = report();
    // Skips the leading "<" and passes the rest of the report as ready attribute text. It has to
    // appear unescaped and complete although the report itself is growing.
    _kQorSetError(FILE_SEEK_ERR, 0, state().XmlReport.str() + 1, 1, "f", 3);
    EXPECT_EQ(report(), before + "\n<error code=\"0x8004c10a\" sym=\"FILE_SEEK_ERR\" " + before.substr(1) + "/>");
  });
}

TEST(SetError, ElementAttributes) {
  on_fresh_thread([] {
    // The extra value becomes ext in hexadecimal, and the characters special to XML are escaped
    // inside str.
    _kQorSetError(FILE_OPEN_ERR, 5, "<a&\"b\">", 0, "f", 1);
    _kQorSetError(STSMN_EMPTYPENDVAL_WARN, 0, nullptr, 0, "f", 2);
    // The element name follows the category, not bit 31, so this code is written as a warning.
    _kQorSetError(API_PROCESS_FINISH, 0, nullptr, 0, "f", 3);
    // An unknown code has no sym attribute but still gets an error element, and -1 is written as
    // 0xffffffff.
    _kQorSetError(0x8004C1FF, -1, nullptr, 0, "f", 4);
    EXPECT_EQ(report(),
              "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\" ext=\"0x5\" str=\"&lt;a&amp;&quot;b&quot;&gt;\"/>\n"
              "<warning code=\"0x4d90a\" sym=\"STSMN_EMPTYPENDVAL_WARN\"/>\n"
              "<warning code=\"0x8004c406\" sym=\"API_PROCESS_FINISH\"/>\n"
              "<error code=\"0x8004c1ff\" ext=\"0xffffffff\"/>");
    EXPECT_EQ(state().PrimaryExtra, 5u);
  });
}

TEST(SetError, PrimaryCodeRules) {
  on_fresh_thread([] {
    _kQorSetError(STSMN_EMPTYPENDVAL_WARN, 1, nullptr, 0, "f", 1);
    _kQorSetError(STSMN_FULLSAVEDTREE_WARN, 2, nullptr, 0, "f", 2);
    EXPECT_EQ(state().PrimaryCode, STSMN_EMPTYPENDVAL_WARN);  // a later warning does not replace a warning
    _kQorSetError(FILE_READ_ERR, 3, nullptr, 0, "f", 3);
    EXPECT_EQ(state().PrimaryCode, FILE_READ_ERR);  // an error replaces a warning
    // The extra value belongs to the primary code, so the two are replaced together or not at all.
    EXPECT_EQ(state().PrimaryExtra, 3u);
    _kQorSetError(FILE_WRITE_ERR, 4, nullptr, 0, "f", 4);
    EXPECT_EQ(state().PrimaryCode, FILE_READ_ERR);  // but not an error
    EXPECT_EQ(state().PrimaryExtra, 3u);
    EXPECT_EQ(state().LastCode, FILE_WRITE_ERR);
  });
}

TEST(SetError, EndOfListWarnings) {
  const QORERR kEndOfList[] = {FILE_NOMORE_WARN, CHR_NOMORE_WARN, IMG_NOMORE_WARN, SPL_NOMORE_WARN,
                               ZNTX_NOMORE_WARN};
  for (QORERR code : kEndOfList) {
    // Each code runs at three API levels on a fresh thread each time, because the level decides
    // whether the primary code is touched.
    for (uint32_t level : {0u, 1u, 2u}) {
      on_fresh_thread([code, level] {
        *TLSRLogApiLevel() = level;
        _kQorSetError(code, 9, "end", 0, "f", 1);
        EXPECT_EQ(report(), "");
        // The text is joined, but no element is written, the last code stays as it was and the
        // state still counts as clean.
        EXPECT_EQ(state().LastCode, QOR_OK);
        EXPECT_EQ(state().Clean, 1);
        EXPECT_EQ(error_text(), "end");
        // At levels 0 and 1 the warning becomes the primary code of the empty record. At level 2
        // it leaves the primary code alone.
        EXPECT_EQ(state().PrimaryCode, level <= 1 ? code : QOR_OK) << std::hex << code << " level " << level;
      });
    }
  }
  // Its symbol also ends in NOMORE_WARN, but it is reported like an ordinary warning.
  on_fresh_thread([] {  // not among them
    _kQorSetError(STSMN_NOMORE_WARN, 0, nullptr, 0, "f", 1);
    EXPECT_EQ(report(), "<warning code=\"0x4d90c\" sym=\"STSMN_NOMORE_WARN\"/>");
  });
}

TEST(SetError, NullTextReRecordsOnlyTheLastCode) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 11);
    api->clear();
    // With a null text, a code equal to the primary or the last one counts as known already: the
    // last code is updated and nothing else is written. Here the last code goes from FILE_READ_ERR
    // back to FILE_OPEN_ERR.
    _kQorSetError(FILE_OPEN_ERR, 0, nullptr, 0, "f", 12);  // the primary code
    EXPECT_EQ(state().LastCode, FILE_OPEN_ERR);
    _kQorSetError(FILE_OPEN_ERR, 0, nullptr, 0, "f", 13);  // now also the last code
    // Even the trace lines of RmGetErrorInfo are absent, so the repeated code is caught before its
    // symbol is looked up.
    EXPECT_TRUE(api->lines().empty());
    EXPECT_EQ(report(), std::string(kOpenElement) + "\n<error code=\"0x8004c105\" sym=\"FILE_READ_ERR\"/>");

    // After a full reset the state is clean: the same code is recorded again.
    kQorResetErrorsAndLevels();
    // The reset has cleared the primary code, so it is set by hand. The codes now match, and the
    // Clean flag alone shows that nothing has been recorded yet.
    state().PrimaryCode = FILE_OPEN_ERR;
    _kQorSetError(FILE_OPEN_ERR, 0, nullptr, 0, "f", 14);
    EXPECT_EQ(report(), "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\"/>");
  });
}

TEST(SetError, ReturnApilevelRecordsWithoutLines) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 11);
    api->clear();
    // Behaves like recording with a null text: a known code moves the last code and comes back
    // unchanged.
    EXPECT_EQ(return_apilevel(FILE_OPEN_ERR), FILE_OPEN_ERR);
    EXPECT_EQ(state().LastCode, FILE_OPEN_ERR);
    EXPECT_TRUE(api->lines().empty());
    EXPECT_EQ(return_apilevel(FILE_SEEK_ERR), FILE_SEEK_ERR);  // a new code: an element, no error line
    // A new code may still produce trace lines, so the check is for the level of error lines and
    // not for an empty log.
    for (const vtest::LoggedLine& line : api->lines()) EXPECT_NE(line.levelWord, 0x30002) << line.text;
    EXPECT_NE(report().find("FILE_SEEK_ERR"), std::string::npos);
  });
}

TEST(SetError, TextLengthFlag) {
  on_fresh_thread([] {
    // With the flag set, the third value is a length and not an extra: 3 turns "abcdef" into
    // "abc", and neither ext nor PrimaryExtra receives the 3. The flag is taken off the returned
    // code.
    EXPECT_EQ(_kQorSetError(FILE_OPEN_ERR | QORERR_TEXT_LENGTH_FLAG, 3, "abcdef", 0, "f", 1), FILE_OPEN_ERR);
    EXPECT_EQ(error_text(), "abc");
    EXPECT_EQ(report(), "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\" str=\"abc\"/>");
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().PrimaryExtra, 0u);
  });
  on_fresh_thread([] {
    // A null text takes no length; a negative length is no text.
    EXPECT_EQ(_kQorSetError(FILE_READ_ERR | QORERR_TEXT_LENGTH_FLAG, 4, nullptr, 0, "f", 1), FILE_READ_ERR);
    EXPECT_EQ(_kQorSetError(FILE_SEEK_ERR | QORERR_TEXT_LENGTH_FLAG, -5, "abc", 0, "f", 2), FILE_SEEK_ERR);
    EXPECT_EQ(state().PrimaryCode, FILE_READ_ERR);
    EXPECT_EQ(state().PrimaryExtra, 0u);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(report(),
              "<error code=\"0x8004c105\" sym=\"FILE_READ_ERR\"/>\n<error code=\"0x8004c10a\" sym=\"FILE_SEEK_ERR\"/>");
    // Without the flag the code is 0, which is success, so nothing is recorded. The last code
    // below is still the earlier FILE_SEEK_ERR.
    EXPECT_EQ(_kQorSetError(QORERR_TEXT_LENGTH_FLAG, 3, "abc", 0, "f", 3), QOR_OK);
    EXPECT_EQ(_kQorSetError(QOR_OK, 3, "abc", 0, "f", 3), QOR_OK);
    EXPECT_EQ(state().LastCode, FILE_SEEK_ERR);
  });
}

TEST(SetError, PreformattedAttributeText) {
  on_fresh_thread([] {
    // Mode 1 takes the text as finished attributes and does not escape it. A separating space is
    // added when the text lacks one, so both calls give the same element.
    _kQorSetError(FILE_OPEN_ERR, 0, "name=\"a.txt\"", 1, "f", 1);
    _kQorSetError(FILE_OPEN_ERR, 0, " name=\"a.txt\"", 1, "f", 2);
    EXPECT_EQ(report(),
              "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\" name=\"a.txt\"/>\n"
              "<error code=\"0x8004c103\" sym=\"FILE_OPEN_ERR\" name=\"a.txt\"/>");
    // Mode 1 joins the text even when it is there already.
    EXPECT_EQ(error_text(), "name=\"a.txt\";  name=\"a.txt\"");
    // Equal to the first part, which mode 0 would have skipped. The joined text also keeps the
    // leading space of the second part, hence the two spaces after its semicolon.
    _kQorSetError(FILE_OPEN_ERR, 0, "name=\"a.txt\"", 1, "f", 3);
    EXPECT_EQ(error_text(), "name=\"a.txt\";  name=\"a.txt\"; name=\"a.txt\"");
  });
}

// ---------------------------------------------------------------------------
// Sections and resets

TEST(ErrorSections, EmptySectionLeavesNoTraceUnlessForced) {
  on_fresh_thread([] {
    // Returns the level of the new section, and that is the number to hand to kQorStopErrorSection
    // later.
    EXPECT_EQ(kQorStartErrorSection("s", nullptr), 1);
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), "");
    EXPECT_EQ(kQorStartErrorSection("s", "k=\"v\""), 1);
    // Forcing writes a section without content as a single closed element, indented by one space
    // for level 1, and the state no longer counts as clean.
    kQorStopErrorSection(1, true);
    EXPECT_EQ(report(), " <s k=\"v\"/>");
    EXPECT_EQ(state().Section.Level, 0u);
    EXPECT_EQ(state().Clean, 0);
  });
}

TEST(ErrorSections, OneErrorInsideASection) {
  on_fresh_thread([] {
    EXPECT_EQ(kQorStartErrorSection("page", "n=\"1\""), 1);
    // Opening a section writes nothing. Its tag waits for the first error, which is how an empty
    // section can vanish without trace.
    EXPECT_EQ(state().Clean, 1);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    kQorStopErrorSection(1, false);
    // Tags and elements are indented by one space for each open level.
    EXPECT_EQ(report(), std::string(" <page n=\"1\">\n ") + kOpenElement + "\n </page>");
    EXPECT_EQ(state().Section.Level, 0u);
    EXPECT_EQ(state().Section.Name, nullptr);
  });
}

TEST(ErrorSections, NestedSectionsAndMismatchRepair) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 1);
    EXPECT_EQ(kQorStartErrorSection("a", nullptr), 1);
    // These attributes already begin with a space, and the tag must not show a second one.
    EXPECT_EQ(kQorStartErrorSection("b", " x=\"2\""), 2);
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 10);
    api->clear();
    // Level 2 is open but 1 is closed. The inner section is closed first, then the outer one, and
    // the mismatch is logged once.
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), std::string("<error code=\"0x8004c105\" sym=\"FILE_READ_ERR\"/>\n"
                                    " <a>\n"
                                    "  <b x=\"2\">\n  ") +
                            kOpenElement + "\n  </b>\n </a>");
    std::vector<vtest::LoggedLine> lines = api->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "XMLLEVEL 2 not matching section 1");
    EXPECT_EQ(lines[0].levelWord, 0x30002);
    EXPECT_EQ(lines[0].srcFile, "RmErr");
    EXPECT_EQ(state().Section.Level, 0u);
  });
}

TEST(ErrorSections, ForcedInnerSectionInsideAWrittenOne) {
  on_fresh_thread([] {
    kQorStartErrorSection("a", nullptr);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 1);
    kQorStartErrorSection("b", nullptr);
    // Section "b" holds no error, so it would disappear without the force. The opening of "a" is
    // already in the report and is not written again.
    kQorStopErrorSection(2, true);
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), " <a>\n <error code=\"0x8004c105\" sym=\"FILE_READ_ERR\"/>\n  <b/>\n </a>");
  });
}

TEST(ErrorSections, ClosingWithNoneOpenWritesNothing) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 1);
    std::string before = report();
    api->clear();
    // Closing level 0 with nothing open is a match, so it stays silent even when forced.
    kQorStopErrorSection(0, false);
    kQorStopErrorSection(0, true);
    EXPECT_TRUE(api->lines().empty());
    // Closing level 1 with nothing open is a mismatch. It is logged, but the report stays
    // unchanged and the level must not drop below 0.
    kQorStopErrorSection(1, true);
    EXPECT_EQ(api->texts(), std::vector<std::string>{"XMLLEVEL 0 not matching section 1"});
    EXPECT_EQ(report(), before);
    EXPECT_EQ(state().Section.Level, 0u);
    EXPECT_EQ(kQorStartErrorSection("s", nullptr), 1);
  });
}

TEST(ErrorSections, UnnamedSectionIsKept) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    EXPECT_EQ(kQorStartErrorSection("a", nullptr), 1);
    // A null name still takes a level, so the numbers the caller holds stay in step with the
    // stack. Over the three starts this is logged once.
    EXPECT_EQ(kQorStartErrorSection(nullptr, nullptr), 2);
    EXPECT_EQ(kQorStartErrorSection("c", nullptr), 3);
    EXPECT_EQ(api->texts(), std::vector<std::string>{"XMLLEVEL not zero"});
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 1);
    kQorStopErrorSection(3, false);
    EXPECT_EQ(state().Section.Level, 2u);
    // Recorded directly in the unnamed section: indented by two spaces for level 2, but with no
    // tag around it.
    _kQorSetError(FILE_SEEK_ERR, 0, nullptr, 0, "f", 2);
    kQorStopErrorSection(2, false);
    EXPECT_EQ(state().Section.Level, 1u);
    EXPECT_STREQ(state().Section.Name, "a");
    kQorStopErrorSection(1, false);
    int levelLines = 0;  // no level mismatch on the way out
    // The two errors add trace lines of their own, so only the level messages are counted. The
    // single one expected comes from the starts above.
    for (const std::string& t : api->texts()) levelLines += t.find("XMLLEVEL") != std::string::npos;
    EXPECT_EQ(levelLines, 1);
    // The unnamed level writes no tag but still counts for indentation, so "c" sits three spaces
    // in, directly under "a".
    EXPECT_EQ(report(),
              " <a>\n"
              "   <c>\n"
              "   <error code=\"0x8004c105\" sym=\"FILE_READ_ERR\"/>\n"
              "   </c>\n"
              "  <error code=\"0x8004c10a\" sym=\"FILE_SEEK_ERR\"/>\n"
              " </a>");
  });
}

TEST(ErrorSections, ResetKeepsSectionsAndWritesTheirOpeningsAgain) {
  on_fresh_thread([] {
    kQorStartErrorSection("a", nullptr);
    kQorStartErrorSection("b", nullptr);
    _kQorSetError(FILE_READ_ERR, 7, "t", 0, "f", 1);
    // Set by hand, to show that the reset clears these two counters along with the error texts.
    GetRmTLSData()->Counter0 = 3;
    GetRmTLSData()->Counter1 = 4;
    kQorResetErrors();
    EXPECT_EQ(state().PrimaryCode, QOR_OK);
    EXPECT_EQ(state().LastCode, QOR_OK);
    EXPECT_EQ(state().PrimaryExtra, 0u);
    EXPECT_EQ(error_text(), "");
    EXPECT_EQ(report(), "");
    EXPECT_EQ(GetRmTLSData()->Counter0, 0u);
    EXPECT_EQ(GetRmTLSData()->Counter1, 0u);
    EXPECT_EQ(state().Section.Level, 2u);
    // The smaller reset leaves this flag alone, whereas kQorResetErrorsAndLevels sets it back to
    // 1.
    EXPECT_EQ(state().Clean, 0);  // kept

    // The openings of "a" and "b" went away with the report. Closing the sections now must not
    // write end tags for them.
    kQorStopErrorSection(2, false);
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), "");  // no closing tag without its opening

    kQorStartErrorSection("a", nullptr);
    kQorStartErrorSection("b", nullptr);
    _kQorSetError(FILE_READ_ERR, 0, nullptr, 0, "f", 1);
    kQorResetErrors();
    // The openings were written once and then erased, so this error has to write both again before
    // its own element.
    _kQorSetError(FILE_SEEK_ERR, 0, nullptr, 0, "f", 2);
    // Closes "b" as well, since level 2 is still open.
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), " <a>\n  <b>\n  <error code=\"0x8004c10a\" sym=\"FILE_SEEK_ERR\"/>\n  </b>\n </a>");
  });
}

TEST(ErrorSections, FullResetClosesEverything) {
  on_fresh_thread([] {
    kQorStartErrorSection("a", "x=\"1\"");
    kQorStartErrorSection("b", nullptr);
    _kQorSetError(FILE_READ_ERR, 0, "t", 0, "f", 1);
    kQorResetErrorsAndLevels();
    // The whole stack is emptied, with no section left in the chain, so the next section starts at
    // level 1 again.
    EXPECT_EQ(state().Section.Level, 0u);
    EXPECT_EQ(state().Section.Name, nullptr);
    EXPECT_EQ(state().Section.Enclosing, nullptr);
    EXPECT_EQ(state().Clean, 1);
    EXPECT_EQ(report(), "");
    EXPECT_EQ(kQorStartErrorSection("c", nullptr), 1);
  });
}

// ---------------------------------------------------------------------------
// A heap that refuses: each allocation of a whole scenario refused in turn.

// Records errors in nested sections, saves, restores and resets. Returns
// whether the scenario's allocations were all used up before the refusal
// (then it was never hit).
bool error_scenario_under_refusal(unsigned nth) {
  bool done = false;
  vostrel::MemFaultScope heap;
  heap.count();
  on_fresh_thread([&] {
    vtest::ReportRecorder rec;
    GetRmTLSData();  // the record itself is not what this refuses
    heap.refuse(nth);
    // Far longer than the buffer's inline storage, so recording this text needs memory from the
    // heap.
    const std::string longText(300, 't');
    kQorStartErrorSection("job", "kind=\"x\"");
    _kQorSetError(FILE_OPEN_ERR, 1, longText.c_str(), 0, "f", 1);
    kQorStartErrorSection("inner", nullptr);
    _kQorSetError(FILE_READ_ERR, 0, longText.c_str(), 0, "f", 2);
    // The result is null when the refusal hits the save. Restoring null does nothing, so the lines
    // below work in either case.
    void* saved = kQorSaveError();
    // Changes the live state between save and restore, so a successful restore has something to
    // undo.
    kQorStopErrorSection(1, true);
    kQorRestoreError(saved);
    // Whatever was refused (a text cut, a save lost), the primary code
    // stands, and the full reset empties everything.
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);
    kQorResetErrorsAndLevels();
    EXPECT_EQ(state().Section.Level, 0u);
    EXPECT_EQ(state().Section.Name, nullptr);
    EXPECT_EQ(report(), "");
    EXPECT_EQ(error_text(), "");
    // Still armed: the scenario made fewer than nth allocations.
    void* probe = D_RmAlloc(1);
    // A failed probe means the refusal was still waiting, so the scenario ended before it was hit.
    done = probe == nullptr;
    D_RmFree(probe);
  });
  // Every block the thread had is back when it has ended.
  EXPECT_EQ(heap.live_blocks(), 0);
  // Written on the other thread, and readable here because on_fresh_thread has joined it.
  return done;
}

TEST(SetError, EachRefusedAllocationLeavesASoundState) {
  unsigned nth = 1;
  for (; nth < 200; ++nth) {
    SCOPED_TRACE(nth);
    // Refuses the first allocation, then the second and so on, until a whole run finishes without
    // meeting the refusal.
    if (error_scenario_under_refusal(nth)) break;
  }
  // More than 5 means that at least the first five refusals really hit an allocation. Less than
  // 200 means that the loop ended by its break and not by running out.
  EXPECT_GT(nth, 5u);
  EXPECT_LT(nth, 200u);
}

// ---------------------------------------------------------------------------
// Saved errors and the process-wide I/O error

TEST(SavedError, SaveRestoreForget) {
  on_fresh_thread([] {
    kQorStartErrorSection("outer", "k=\"v\"");
    kQorStartErrorSection("inner", nullptr);
    _kQorSetError(FILE_OPEN_ERR, 2, "a.txt", 0, "f", 10);
    // Taken before the save, as the reference for the restored report.
    const std::string savedReport = report();
    void* saved = kQorSaveError();
    ASSERT_NE(saved, nullptr);
    // Saving clears the last code but leaves the primary code in the live record.
    EXPECT_EQ(state().LastCode, QOR_OK);
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);

    kQorResetErrorsAndLevels();
    // Puts different values in the record, so that the checks after the restore cannot pass on
    // leftovers.
    _kQorSetError(FILE_SEEK_ERR, 0, "other", 0, "f", 11);
    // Uses up the saved copy and sets the caller's pointer to null, which makes a second restore
    // with the same variable harmless.
    kQorRestoreError(saved);
    EXPECT_EQ(saved, nullptr);
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().LastCode, FILE_OPEN_ERR);
    EXPECT_EQ(state().PrimaryExtra, 2u);
    EXPECT_EQ(error_text(), "a.txt");
    EXPECT_EQ(report(), savedReport);
    EXPECT_EQ(state().Section.Level, 2u);
    // The enclosing section has to come back as well, with its attributes, not just the innermost
    // one.
    ASSERT_NE(state().Section.Enclosing, nullptr);
    EXPECT_STREQ(state().Section.Enclosing->Attributes, "k=\"v\"");
    // The restored state still knows that both openings are in the report, so closing adds the two
    // end tags and no new opening.
    kQorStopErrorSection(1, false);
    EXPECT_EQ(report(), savedReport + "\n  </inner>\n </outer>");

    kQorRestoreError(saved);  // null: nothing
    EXPECT_EQ(state().PrimaryCode, FILE_OPEN_ERR);

    void* forgotten = kQorSaveError();
    // Gives up a saved error without restoring it and also sets the pointer to null. The repeated
    // call below shows that null is accepted.
    kQorForgetError(forgotten);
    EXPECT_EQ(forgotten, nullptr);
    kQorForgetError(forgotten);
  });
}

TEST(SavedError, TheCopyIsDeep) {
  on_fresh_thread([] {
    kQorStartErrorSection("s", "a=\"1\"");
    // A text kept outside the buffer itself is needed here: a copy that merely shared that memory
    // would change with the calls below.
    _kQorSetError(FILE_OPEN_ERR, 0, "a text longer than the inline storage of the buffer", 0, "f", 10);
    void* saved = kQorSaveError();
    const std::string text = error_text(), xml = report();
    _kQorSetError(FILE_SEEK_ERR, 0, "more", 0, "f", 11);
    kQorResetErrorsAndLevels();
    // Leaves a different section open, which the restore has to replace with "s" and its
    // attributes.
    kQorStartErrorSection("t", nullptr);
    kQorRestoreError(saved);
    EXPECT_EQ(error_text(), text);
    EXPECT_EQ(report(), xml);
    EXPECT_STREQ(state().Section.Name, "s");
    EXPECT_STREQ(state().Section.Attributes, "a=\"1\"");
  });
}

TEST(GlobalIOError, SetGetReset) {
  // Needs a process in which no I/O error is set, since the value is shared by all threads and
  // tests.
  EXPECT_EQ(kQorGetGlobalIOError(), QOR_OK);
  EXPECT_EQ(kQorSetGlobalIOError(FILE_READ_ERR), QOR_OK);
  QORERR seen = 0;
  on_fresh_thread([&seen] { seen = kQorGetGlobalIOError(); });  // not per thread
  EXPECT_EQ(seen, FILE_READ_ERR);
  // Setting returns the value that was replaced, so a caller can put it back.
  EXPECT_EQ(kQorSetGlobalIOError(FILE_WRITE_ERR), FILE_READ_ERR);
  // The reset returns the old value too, and leaves QOR_OK behind for whatever runs next in this
  // process.
  EXPECT_EQ(kQorResetGlobalIOError(), FILE_WRITE_ERR);
  EXPECT_EQ(kQorGetGlobalIOError(), QOR_OK);
}

}  // namespace
