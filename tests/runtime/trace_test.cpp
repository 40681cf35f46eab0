// Tests of the interface trace lines: the trace scope of traced functions
// and the plain pair enter_plexonLogO / leave_plexonLogO.
#include "runtime/trace.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_log.h"
#include "vostrel/apitrace.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace {

// Runs each trace test on a new thread, so the session number, API level and recorded error start
// fresh and do not carry over to the next test. Within it, recording loggers stand in for modules
// while a trace scope or an enter and leave pair writes its lines. The tests then compare text,
// level word, source name and line number, and check that the API level returns to 0 once calls
// are closed.
template <class F>
void on_fresh_thread(F body) {
  std::thread thread(body);
  thread.join();
}

// Uses the same C library "%p" as the recording logger, so the expected and logged pointer texts
// agree on any platform.
std::string pointer_text(const void* p) {
  char buf[64];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST(TraceScope, EntryMessageAndExitLines) {
  on_fresh_thread([] {
    vtest::ScopedLogModule files(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
    RmSetSID(3);
    int object = 0;
    {
      vostrel::TraceScope trace(QORMOD_FILEMANAGER, "kQorOpen", "Qorfile", 42);
      EXPECT_EQ(trace.log(), &files.log());
      EXPECT_STREQ(trace.record().function, "kQorOpen");
      trace.enter("name=%s, mode=%d, p=%p", "a.txt", 2, &object);
      trace.message(5, "n=%d", 4);
      // The exit call returns the code it was given, so a traced function can log and return in
      // one statement.
      EXPECT_EQ(trace.exit_ok(0), 0u);
    }
    std::vector<vtest::LoggedLine> lines = files->lines();
    // Three calls give three lines, so the scope's constructor and destructor write none
    // themselves.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[3]>kQorOpen(name=a.txt, mode=2, p=[ptr " + pointer_text(&object) + "]);");
    EXPECT_EQ(lines[0].levelWord, 6);
    EXPECT_EQ(lines[1].text, "[3] kQorOpen:n=4");
    EXPECT_EQ(lines[1].levelWord, 5);
    EXPECT_EQ(lines[2].text, "[3] kQorOpen Return 0x0");
    EXPECT_EQ(lines[2].levelWord, 6);
    for (const vtest::LoggedLine& line : lines) {
      EXPECT_EQ(line.srcFile, "Qorfile");
      // All three lines carry the line number given to the constructor, not the place of each
      // call.
      EXPECT_EQ(line.line, 42);
    }
    EXPECT_TRUE(api->lines().empty());
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);  // a module scope leaves the API level alone
  });
}

TEST(TraceScope, FailingExitGoesThroughModuleTwo) {
  on_fresh_thread([] {
    vtest::ScopedLogModule files(QORMOD_FILEMANAGER), api(QORMOD_KERNELAPI);
    vostrel::TraceScope trace(QORMOD_FILEMANAGER, "kQorOpen", "Qorfile", 7);
    // With the failure flag set, the exit line goes to the QORMOD_KERNELAPI logger and the scope's
    // own module receives nothing.
    EXPECT_EQ(trace.exit(FILE_OPEN_ERR, true), FILE_OPEN_ERR);
    EXPECT_TRUE(files->lines().empty());
    std::vector<vtest::LoggedLine> lines = api->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[0] kQorOpen Return 0x8004c103");
    EXPECT_EQ(lines[0].levelWord, 0x30601);
    EXPECT_EQ(lines[0].srcFile, "Qorfile");
  });
  on_fresh_thread([] {  // with no logger of its own the failure is still written
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    vostrel::TraceScope trace(QORMOD_RMMEM, "f", "RmMem", 1);
    // The scope's module has no logger, so enter, message and exit_ok are silent; only the failing
    // exit finds a logger and leaves a line.
    EXPECT_EQ(trace.log(), nullptr);
    trace.enter("x=%d", 1);
    trace.message(2, "m");
    trace.exit_ok(0);
    trace.exit(1, true);
    EXPECT_EQ(api->texts(), std::vector<std::string>{"[0] f Return 0x1"});
    EXPECT_EQ(api->lines()[0].levelWord, 0x30A01);
  });
}

TEST(TraceScope, NoLoggerWritesNothing) {
  on_fresh_thread([] {
    vostrel::TraceScope trace(QORMOD_FILEMANAGER, "kQorOpen", "Qorfile", 1);
    EXPECT_EQ(trace.log(), nullptr);
    trace.enter("%s", "x");
    trace.message(6, "y");
    // The code comes back unchanged even when there is nowhere to log it.
    EXPECT_EQ(trace.exit(FILE_OPEN_ERR, true), FILE_OPEN_ERR);
  });
}

TEST(TraceScope, ApiCallScopeClosesTheLevelOnEveryPath) {
  on_fresh_thread([] {
    vtest::ScopedLogModule m0(QORMOD_DEFAULT), api(QORMOD_KERNELAPI);
    {
      // The outermost API call uses the QORMOD_KERNELAPI logger although it names QORMOD_DEFAULT.
      // The inner call finds the level already at 1 and uses the logger of the module it names.
      vostrel::TraceScope outer(vostrel::TraceScope::ApiCall{}, QORMOD_DEFAULT, 0, "outer", "RmErr", 1);
      EXPECT_EQ(outer.log(), &api.log());
      EXPECT_EQ(*TLSRLogApiLevel(), 1u);
      vostrel::TraceScope inner(vostrel::TraceScope::ApiCall{}, QORMOD_DEFAULT, 0, "inner", "RmErr", 2);
      EXPECT_EQ(inner.log(), &m0.log());
      EXPECT_EQ(*TLSRLogApiLevel(), 2u);
    }
    // The scopes end in reverse order, taking the level from 2 through 1 back to 0.
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
    try {
      vostrel::TraceScope scope(vostrel::TraceScope::ApiCall{}, QORMOD_API, 1, "thrower", "RmErr", 3);
      EXPECT_EQ(*TLSRLogApiLevel(), 1u);
      // No exit call is reached on this path, so the level has to be lowered by the scope's
      // destructor during unwinding.
      throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
  });
}

TEST(TraceScope, ExitLineOnItsOwn) {
  on_fresh_thread([] {
    vtest::RecordingLog log;
    RmSetSID(8);
    vostrel::log_exit_line(&log, "kQorEnterCriticalSection", 1, 0x30A01, "RmMem", 9);
    // A null logger is accepted and skipped, which is why a single line is expected below.
    vostrel::log_exit_line(nullptr, "ignored", 1, 6, "RmMem", 9);
    std::vector<vtest::LoggedLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[8] kQorEnterCriticalSection Return 0x1");
    EXPECT_EQ(lines[0].levelWord, 0x30A01);
    EXPECT_EQ(lines[0].srcFile, "RmMem");
    EXPECT_EQ(lines[0].line, 9);
  });
}

TEST(PlexonLog, EntryAndExitLines) {
  on_fresh_thread([] {
    vtest::ScopedLogModule api(QORMOD_KERNELAPI);
    RmSetSID(3);
    // The returned record ties the two halves together: it must be passed to leave_plexonLogO,
    // which lowers the level raised here.
    void* record = enter_plexonLogO("OcrPage", "page=1", "Ocr", 20);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*TLSRLogApiLevel(), 1u);
    leave_plexonLogO(record, "OcrPage", 5, "Ocr", 21);
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
    std::vector<vtest::LoggedLine> lines = api->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[3]>OcrPage(page=1);");
    EXPECT_EQ(lines[0].levelWord, 6);
    EXPECT_EQ(lines[0].srcFile, "Ocr");
    // Unlike a trace scope, entry and exit each report the line passed to their own call, 20 and
    // 21.
    EXPECT_EQ(lines[0].line, 20);
    EXPECT_EQ(lines[1].text, "[3] OcrPage Return 0x5");
    EXPECT_EQ(lines[1].levelWord, 6);
    EXPECT_EQ(lines[1].line, 21);
  });
}

TEST(PlexonLog, ResetOnlyForAnOutermostCallWithALine) {
  on_fresh_thread([] {
    // Plants an error first, so that a reset, or its absence, can be seen.
    _kQorSetError(FILE_OPEN_ERR, 0, "a.txt", 0, "f", 1);
    void* record = enter_plexonLogO("f", "", "src", 0);  // line 0: no reset
    EXPECT_EQ(GetRmTLSData()->Error.PrimaryCode, FILE_OPEN_ERR);
    // The line is non-zero this time, but the level is already 1, so the error must still survive.
    void* nested = enter_plexonLogO("g", "", "src", 5);  // nested: no reset
    EXPECT_EQ(GetRmTLSData()->Error.PrimaryCode, FILE_OPEN_ERR);
    leave_plexonLogO(nested, "g", 0, "src", 6);
    leave_plexonLogO(record, "f", 0, "src", 1);

    // Both conditions now hold, level 0 and a non-zero line, so the entry clears the error code
    // and the XML report.
    record = enter_plexonLogO("f", "", "src", 5);
    EXPECT_EQ(GetRmTLSData()->Error.PrimaryCode, QOR_OK);
    EXPECT_EQ(GetRmTLSData()->Error.XmlReport.size(), 0u);
    leave_plexonLogO(record, "f", 0, "src", 6);
  });
}

TEST(PlexonLog, LevelsWithoutALoggerAndANullRecord) {
  on_fresh_thread([] {
    // The test depends on no earlier test having left a logger installed in this slot.
    ASSERT_EQ(g_QorLogModules[QORMOD_KERNELAPI], nullptr);
    void* record = enter_plexonLogO("f", "x", "src", 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*TLSRLogApiLevel(), 1u);
    // A null record is ignored and does not lower the level; only the real record closes the call.
    leave_plexonLogO(nullptr, "f", 0, "src", 2);
    EXPECT_EQ(*TLSRLogApiLevel(), 1u);
    leave_plexonLogO(record, "f", 0, "src", 2);
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
  });
}

TEST(PlexonLog, ExitGoesThroughTheLoggerChosenAtEntry) {
  on_fresh_thread([] {
    void* record = enter_plexonLogO("f", "", "src", 1);  // no logger at entry ...
    vtest::ScopedLogModule later(QORMOD_KERNELAPI);
    leave_plexonLogO(record, "f", 0, "src", 2);  // ... so none at exit
    EXPECT_TRUE(later->lines().empty());
    // The level is closed even though no exit line was written.
    EXPECT_EQ(*TLSRLogApiLevel(), 0u);
  });
}

}  // namespace
