// Tests of the emulated time, system, locale, memory, console and rectangle functions.
#include "vostrel/w32sys.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <locale.h>
#include <pty.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/recording_log.h"
#include "support/wtext.h"

namespace {

// Checks the emulated Windows calls for time, locale, system data, memory, console colours and
// rectangles by their results. Clock values are bracketed between two readings taken here from the
// monotonic clock, and most pure functions run through tables of inputs and expected answers.
// Output records are often filled with a pattern first, so that a field left unwritten, or written
// on failure, shows. The colour calls run once in a child on a pseudo-terminal and once with
// captured output. Tests that change the time zone, locale or error mode set them back, since
// these belong to the whole process.
uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

TEST(W32Time, TickCountAndCounterFollowTheMonotonicClock) {
  const uint64_t before = monotonic_ms();
  const DWORD t0 = nsW32_GetTickCount();
  LARGE_INTEGER c0, f;
  EXPECT_TRUE(QueryPerformanceCounter(&c0));
  const uint64_t after = monotonic_ms();
  // The tick count is the low 32 bits of the millisecond clock, so the bounds are cut in the same
  // way.
  EXPECT_GE(t0, DWORD(before));
  EXPECT_LE(t0, DWORD(after));
  EXPECT_GE(uint64_t(c0.QuadPart), before);  // all 64 bits
  EXPECT_LE(uint64_t(c0.QuadPart), after);
  EXPECT_TRUE(QueryPerformanceFrequency(&f));
  // 1000 counts a second: one step of the performance counter is one millisecond.
  EXPECT_EQ(f.QuadPart, 1000);
  EXPECT_TRUE(QueryPerformanceCounter(nullptr));
  EXPECT_TRUE(QueryPerformanceFrequency(nullptr));

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  LARGE_INTEGER c1;
  QueryPerformanceCounter(&c1);
  // Unsigned subtraction gives the right distance even if the 32-bit count wraps in between.
  EXPECT_GE(nsW32_GetTickCount() - t0, 30u);
  EXPECT_GE(c1.QuadPart - c0.QuadPart, 30);
  // The upper bound catches a counter in finer units: 30 ms would be 30000 in microseconds.
  EXPECT_LT(c1.QuadPart - c0.QuadPart, 5000);
}

TEST(W32Time, LocalAndSystemTimeAreTheCurrentSecond) {
  // The answers are compared with a time read beforehand, which is valid only if the second is the
  // same before and after the calls. A change of second costs one of three attempts.
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t now = time(nullptr);
    SYSTEMTIME local, utc;
    // After this fill an unwritten 16-bit field reads 65535, so the checks for 0 milliseconds
    // prove that the field was set.
    memset(&local, 0xFF, sizeof local);
    memset(&utc, 0xFF, sizeof utc);
    nsW32_GetLocalTime(&local);
    nsW32_GetSystemTime(&utc);
    if (time(nullptr) != now) continue;  // the second changed meanwhile
    tm l, g;
    localtime_r(&now, &l);
    gmtime_r(&now, &g);
    // The C record counts years from 1900 and months from 0, while SYSTEMTIME holds the calendar
    // values.
    EXPECT_EQ(local.wYear, l.tm_year + 1900);
    EXPECT_EQ(local.wMonth, l.tm_mon + 1);
    EXPECT_EQ(local.wDayOfWeek, l.tm_wday);
    EXPECT_EQ(local.wDay, l.tm_mday);
    EXPECT_EQ(local.wHour, l.tm_hour);
    EXPECT_EQ(local.wMinute, l.tm_min);
    EXPECT_EQ(local.wSecond, l.tm_sec);
    EXPECT_EQ(local.wMilliseconds, 0);
    EXPECT_EQ(utc.wYear, g.tm_year + 1900);
    EXPECT_EQ(utc.wHour, g.tm_hour);
    EXPECT_EQ(utc.wSecond, g.tm_sec);
    EXPECT_EQ(utc.wMilliseconds, 0);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

TEST(W32Time, CalendarConversions) {
  const time_t t = 951782400;  // 2000-02-29 00:00:00 UTC
  tm out;
  memset(&out, 0, sizeof out);
  EXPECT_EQ(nsWCrt_gmtime_s(&out, &t), 0);
  EXPECT_EQ(out.tm_year, 100);
  EXPECT_EQ(out.tm_mon, 1);
  EXPECT_EQ(out.tm_mday, 29);
  EXPECT_EQ(out.tm_wday, 2);
  // The day of the year counts from 0: 31 days of January and 28 of February come before the 29th,
  // which makes 59.
  EXPECT_EQ(out.tm_yday, 59);
  tm expected;
  // The local answer depends on the machine's zone, so it is compared with the C library and not
  // with fixed numbers.
  localtime_r(&t, &expected);
  EXPECT_EQ(localtime_s(&out, &t), 0);
  EXPECT_EQ(out.tm_hour, expected.tm_hour);
  EXPECT_EQ(out.tm_mday, expected.tm_mday);

  // A time whose year does not fit an int cannot be converted: 22, record untouched.
  const time_t far = LLONG_MAX;
  memset(&out, 0x5A, sizeof out);
  // Keeps the pattern, so that the comparison after both failing calls shows any byte they wrote.
  tm copy = out;
  EXPECT_EQ(localtime_s(&out, &far), 22);
  EXPECT_EQ(nsWCrt_gmtime_s(&out, &far), 22);
  EXPECT_EQ(memcmp(&out, &copy, sizeof out), 0);
  EXPECT_EQ(localtime_s(nullptr, &t), 22);
  EXPECT_EQ(nsWCrt_gmtime_s(&out, nullptr), 22);
}

TEST(W32Time, TimeZoneReadsTheCurrentSetting) {
  const char* old = getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  // Makes the C library hold UTC. The next setenv changes only the variable, so a function that
  // relied on the stored zone would answer 0 and not -32400.
  tzset();
  setenv("TZ", "JST-9", 1);  // changed after the C library last read it
  long seconds = 1;
  EXPECT_EQ(get_timezone(&seconds), 0);
  // The value is in seconds west of UTC, so Japan, nine hours east, is negative.
  EXPECT_EQ(seconds, -9 * 3600);
  setenv("TZ", "EST5EDT", 1);
  EXPECT_EQ(get_timezone(&seconds), 0);
  // The standard offset of 5 hours, without the daylight hour that EDT would take off.
  EXPECT_EQ(seconds, 5 * 3600);
  EXPECT_EQ(get_timezone(nullptr), 22);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // Brings the C library's stored zone back in line with the restored variable.
  tzset();
}

TEST(W32System, LocaleAnswers) {
  wchar_t buf[8];
  // size is the room in characters, result the length needed with the terminator: "en-US" takes 5
  // + 1 = 6. With room for 5 the answer is still 6 but nothing is written, so a caller can ask for
  // the size first. A type without an answer gives 0.
  struct Case {
    LCTYPE type;
    int size;
    int result;
    const wchar_t* text;  // null: nothing written
  };
  const Case cases[] = {
      {3, 6, 6, L"en-US"}, {92, 6, 6, L"en-US"}, {92, 5, 6, nullptr}, {92, 0, 6, nullptr},
      {12, 2, 2, L","},    {12, 1, 2, nullptr},  {13, 1, 2, nullptr}, {13, 2, 2, L"0"},  // the C locale is metric
      {1, 8, 0, nullptr},  {14, 8, 0, nullptr},
  };
  for (const Case& k : cases) {
    // Marks the buffer afresh for each row, so that "nothing written" can be checked.
    for (wchar_t& w : buf) w = L'#';
    EXPECT_EQ(nsW32_GetLocaleInfo(0x409, k.type, buf, k.size), k.result) << k.type << "/" << k.size;
    if (k.text) {
      EXPECT_WTEXT(buf, k.text);
    } else {
      EXPECT_EQ(buf[0], L'#') << k.type << "/" << k.size;
    }
  }
  EXPECT_EQ(GetUserDefaultLangID(), 1033);
}

// Builds the en_US locale (US measurement) in a scratch folder, when the
// locale sources are installed.
TEST(W32System, LocaleMeasurementOfAUSLocale) {
  if (system("command -v localedef > /dev/null 2>&1") != 0 || access("/usr/share/i18n/locales/en_US", R_OK) != 0)
    GTEST_SKIP() << "localedef or the en_US locale source is missing";
  char dir[] = "/tmp/vostrel-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string cmd = std::string("localedef -i en_US -f UTF-8 ") + dir + "/en_US.UTF-8 > /dev/null 2>&1";
  int rc = system(cmd.c_str());
  // glibc looks for locales in this folder, so the variable must be set before setlocale is
  // called.
  setenv("LOCPATH", dir, 1);
  const bool set = rc == 0 && setlocale(LC_MEASUREMENT, "en_US.UTF-8") != nullptr;
  wchar_t buf[2] = {L'#', L'#'};
  if (set) {
    // Type 13 follows the process's current LC_MEASUREMENT: "1" for the US system, "0" for metric.
    EXPECT_EQ(nsW32_GetLocaleInfo(0, 13, buf, 2), 2);
    EXPECT_WTEXT(buf, L"1");
    setlocale(LC_MEASUREMENT, "C");
  }
  unsetenv("LOCPATH");
  system((std::string("rm -rf ") + dir).c_str());
  // GTEST_SKIP leaves the test, so it comes after the variable is removed and the folder deleted.
  if (!set) GTEST_SKIP() << "the en_US locale could not be built";
  EXPECT_EQ(nsW32_GetLocaleInfo(0, 13, buf, 2), 2);
  EXPECT_WTEXT(buf, L"0");
}

TEST(W32System, SystemInfoAndItsTraceLines) {
  vtest::ScopedLogModule log(QORMOD_KERNEL);
  SYSTEM_INFO info;
  memset(&info, 0xFF, sizeof info);
  GetSystemInfo(&info);
  const unsigned n = std::thread::hardware_concurrency();
  EXPECT_EQ(info.dwNumberOfProcessors, n);
  EXPECT_EQ(info.lpMinimumApplicationAddress, reinterpret_cast<void*>(uintptr_t(0x10000)));
  EXPECT_EQ(info.lpMaximumApplicationAddress, reinterpret_cast<void*>(uintptr_t(0x7FFFFFFEFFFF)));
  EXPECT_EQ(info.u.dwOemId, 0u);
  EXPECT_EQ(info.dwPageSize, 0u);
  EXPECT_EQ(info.dwActiveProcessorMask, 0u);
  EXPECT_EQ(info.dwProcessorType, 0u);
  EXPECT_EQ(info.dwAllocationGranularity, 0u);
  EXPECT_EQ(info.wProcessorLevel, 0);
  EXPECT_EQ(info.wProcessorRevision, 0);

  char pointer[64];
  // The trace line holds the record's address, so the expected text is built with the same pointer
  // format at run time.
  snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&info));
  auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);  // entry and message; no exit line
  EXPECT_EQ(lines[0].text, std::string("[0]>GetSystemInfo(lpSystemInfo='[ptr ") + pointer + "]');");
  EXPECT_EQ(lines[1].text, "[0] GetSystemInfo:dwNumberOfProcessors: " + std::to_string(n) + "\n");
  for (const auto& l : lines) {
    EXPECT_EQ(l.levelWord, LOG_TRACE);
    EXPECT_EQ(l.srcFile, "sysinfo");
  }
  // Drops the two lines from above, so that the count below covers the null call alone.
  log->clear();
  GetSystemInfo(nullptr);  // does nothing but the entry line
  EXPECT_EQ(log->lines().size(), 1u);
}

TEST(W32System, LastErrorIsTheThreadsErrno) {
  nsW32_SetLastError(13);
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(nsW32_GetLastError(), 13u);
  // errno belongs to each thread, so the 2 stored here must not change the 13 of the test's
  // thread.
  std::thread([] {
    nsW32_SetLastError(2);
    EXPECT_EQ(nsW32_GetLastError(), 2u);
  }).join();
  EXPECT_EQ(nsW32_GetLastError(), 13u);
  // Written directly, to show that both names reach the same storage.
  errno = 0;
  EXPECT_EQ(nsW32_GetLastError(), 0u);
}

TEST(W32System, ErrorModeAndClearedRecords) {
  // Each call returns the mode set by the one before. The first check needs a process in which no
  // mode was set yet, and the last call leaves 0 behind.
  EXPECT_EQ(nsW32_SetErrorMode(5), 0u);
  EXPECT_EQ(nsW32_SetErrorMode(0x8003), 5u);
  EXPECT_EQ(nsW32_SetErrorMode(0), 0x8003u);

  OSVERSIONINFOA v;
  MEMORYSTATUS m;
  STARTUPINFOA s;
  _CrtMemState c;
  // 148 bytes is the size of the largest record compared; the others use the front part.
  unsigned char zero[148] = {};
  memset(&v, 0xFF, sizeof v);
  memset(&m, 0xFF, sizeof m);
  memset(&s, 0xFF, sizeof s);
  memset(&c, 0xFF, sizeof c);
  EXPECT_TRUE(nsW32_GetVersionEx(&v));
  nsW32_GlobalMemoryStatus(&m);
  nsW32_GetStartupInfo(&s);
  nsWCrt__CrtMemCheckpoint(&c);
  EXPECT_EQ(memcmp(&v, zero, 148), 0);
  EXPECT_EQ(memcmp(&m, zero, 56), 0);
  EXPECT_EQ(memcmp(&s, zero, 104), 0);
  EXPECT_EQ(memcmp(&c, zero, 104), 0);
  EXPECT_EQ(_heapchk(), -2);
  char block[5] = "abcd";
  nsW32_ZeroMemory(block, 3);
  // Only three bytes are cleared; the "d" and the terminator stay.
  EXPECT_EQ(memcmp(block, "\0\0\0d", 5), 0);
}

TEST(W32Memory, ReservationsAndCommits) {
  unsigned char* p = static_cast<unsigned char*>(nsW32_VirtualAlloc(nullptr, 192000, MEM_RESERVE, 4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  size_t nonzero = 0;
  // Reserved memory can be read at once, before any commit, and starts out as zeros.
  for (size_t i = 0; i < 192000; ++i) nonzero += p[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  memset(p, 0xAA, 192000);  // the whole reservation is usable
  EXPECT_EQ(nsW32_VirtualAlloc(p, 4096, MEM_COMMIT, 4), p);
  // A commit inside a reservation returns the very address asked for, here two pages of 4096 in.
  EXPECT_EQ(nsW32_VirtualAlloc(p + 8192, 4096, MEM_COMMIT, 4), p + 8192);
  EXPECT_TRUE(nsW32_VirtualFree(p, 0, 0x4000));  // decommit: nothing
  EXPECT_TRUE(nsW32_VirtualFree(p, 0, MEM_RELEASE));

  // Without an address only a plain reserve gives memory; commit alone, or both flags together,
  // gives null.
  EXPECT_EQ(nsW32_VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, 4), nullptr);
  EXPECT_EQ(nsW32_VirtualAlloc(nullptr, 4096, MEM_COMMIT, 4), nullptr);
  // Rounding such a size up to whole pages would wrap past the top of size_t to a small number, so
  // it must fail and not return a tiny block.
  EXPECT_EQ(nsW32_VirtualAlloc(nullptr, SIZE_MAX - 100, MEM_RESERVE, 4), nullptr);
  EXPECT_EQ(nsW32_VirtualAlloc(nullptr, SIZE_MAX, MEM_RESERVE, 4), nullptr);
  EXPECT_TRUE(nsW32_VirtualFree(nullptr, 0, MEM_RELEASE));

  void* small = nsW32_VirtualAlloc(nullptr, 1, MEM_RESERVE, 4);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 4096, 0u);
  nsW32_VirtualFree(small, 0, MEM_RELEASE);
}

// Runs the colour calls in a child whose standard output is a terminal and
// returns what it printed.
std::string colours_on_a_terminal(const WORD* attributes, size_t count) {
  int master;
  // The child gets the new terminal as its standard input, output and error; the parent reads what
  // it prints from master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(nullptr, &info);
    for (size_t i = 0; i < count; ++i) SetConsoleTextAttribute(nullptr, attributes[i]);
    fputs("|end", stdout);
    fflush(stdout);
    // _exit does not run the exit handlers of the copied test program. It does not flush stdout
    // either, hence the fflush before it.
    _exit(0);
  }
  std::string out;
  char buf[256];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master after the child has closed its side fails with an error instead
    // of giving 0, so both count as the end.
    if (n <= 0) break;
    out.append(buf, size_t(n));
    // Searches all the text so far, as the marker may be split between two reads.
    if (out.find("|end") != std::string::npos) break;
  }
  close(master);
  int status;
  // Collects the ended child, so that it does not stay behind as a zombie.
  waitpid(pid, &status, 0);
  return out;
}

TEST(W32Console, ColourSequencesOnATerminal) {
  struct Case {
    WORD attributes;
    const char* sequence;
  };
  // The low four bits are the text colour, the next ones the background. 0x1F splits into 7 for
  // "37", 8 for the bright "1" and background 1 for "44". Red and blue swap places: 1 is blue and
  // becomes 34. The top bit adds nothing, as 0xFF shows, and 0 is a bare reset.
  const Case cases[] = {
      {0, "\x1b[0m"},           {12, "\x1b[0;31;1m"},       {1, "\x1b[0;34m"},    {2, "\x1b[0;32m"},
      {7, "\x1b[0;37m"},        {8, "\x1b[0;1m"},           {0x10, "\x1b[0;44m"}, {0x60, "\x1b[0;43m"},
      {0x1F, "\x1b[0;37;1;44m"}, {0xFF, "\x1b[0;37;1;47m"},
  };
  WORD attributes[sizeof cases / sizeof cases[0]];
  std::string expected;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    attributes[i] = cases[i].attributes;
    expected += cases[i].sequence;
  }
  EXPECT_EQ(colours_on_a_terminal(attributes, sizeof cases / sizeof cases[0]), expected + "|end");
}

TEST(W32Console, NothingWhenNotATerminal) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  memset(&info, 0xFF, sizeof info);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(GetConsoleScreenBufferInfo(nullptr, &info));  // standard output is a pipe now
  EXPECT_TRUE(SetConsoleTextAttribute(nullptr, 12));
  // Pushes out anything still buffered, so that it would show up in the captured text.
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  unsigned char zero[22] = {};
  // The record is cleared even when there is no terminal to ask.
  EXPECT_EQ(memcmp(&info, zero, 22), 0);
}

TEST(W32Arithmetic, MulDiv) {
  struct Case {
    int a, b, c, result;
  };
  // The rows follow (a * b + 0.5) / c cut towards zero. The half is added before the division, so
  // 10 * 3 / 4 gives 30.5 / 4 = 7.625 and thus 7. A zero divisor, or a result outside int such as
  // 65536 * 32768 = 2147483648, gives -1.
  const Case cases[] = {
      {10, 3, 4, 7},   {-10, 3, 4, -7},   {1, 1, 2, 0},           {3, 1, 2, 1},
      {100, 100, 3, 3333},  {65535, 32768, 1, 2147450880}, {INT_MAX, 1, 1, INT_MAX},
      {1, 1, 0, -1},   {65536, 32768, 1, -1},  {INT_MAX, INT_MAX, 1, -1}, {INT_MIN, 2, 1, -1},
      {INT_MIN, 1, 1, INT_MIN + 1},  // (a + 0.5) truncates towards zero
  };
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.result) << k.a << "*" << k.b << "/" << k.c;
}

std::string str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(W32Rect, StoreTestAndMove) {
  RECT r, s;
  EXPECT_TRUE(nsW32_SetRect(&r, 1, 2, 5, 7));
  EXPECT_EQ(str(r), "1,2,5,7");
  EXPECT_TRUE(nsW32_CopyRect(&s, &r));
  EXPECT_TRUE(nsW32_EqualRect(&s, &r));
  EXPECT_FALSE(nsW32_IsRectEmpty(&r));
  // The left and top edges belong to the rectangle, the right and bottom ones do not: x = 5 and y
  // = 7 are outside, (4, 6) is the last point inside.
  EXPECT_TRUE(nsW32_PtInRect(&r, POINT{1, 2}));
  EXPECT_FALSE(nsW32_PtInRect(&r, POINT{5, 2}));
  EXPECT_FALSE(nsW32_PtInRect(&r, POINT{1, 7}));
  EXPECT_TRUE(nsW32_PtInRect(&r, POINT{4, 6}));
  EXPECT_TRUE(nsW32_OffsetRect(&r, -1, 3));
  EXPECT_EQ(str(r), "0,5,4,10");
  EXPECT_FALSE(nsW32_EqualRect(&s, &r));
  // Each side moves outwards by the amount given, and a negative amount shrinks: left 0 - 2, right
  // 4 + 2, top 5 + 1, bottom 10 - 1.
  EXPECT_TRUE(nsW32_InflateRect(&r, 2, -1));
  EXPECT_EQ(str(r), "-2,6,6,9");
  EXPECT_TRUE(nsW32_SetRectEmpty(&r));
  EXPECT_EQ(str(r), "0,0,0,0");
  EXPECT_TRUE(nsW32_IsRectEmpty(&r));
  EXPECT_FALSE(nsW32_InflateRect(&r, 2, 2));  // empty: left alone
  EXPECT_EQ(str(r), "0,0,0,0");
  nsW32_SetRect(&r, 0, 5, 10, 5);  // zero height
  EXPECT_TRUE(nsW32_IsRectEmpty(&r));
  nsW32_SetRect(&r, 3, 0, 2, 9);  // left past right
  EXPECT_TRUE(nsW32_IsRectEmpty(&r));
}

TEST(W32Rect, IntersectAndUnion) {
  // The rectangle empty has a height of 5 but no width, since left equals right.
  const RECT a{0, 0, 10, 10}, b{5, 5, 15, 15}, apart{20, 20, 30, 30}, empty{3, 3, 3, 8};
  RECT d{9, 9, 9, 9};
  EXPECT_TRUE(nsW32_IntersectRect(&d, &a, &b));
  EXPECT_EQ(str(d), "5,5,10,10");
  EXPECT_FALSE(nsW32_IntersectRect(&d, &a, &apart));
  EXPECT_EQ(str(d), "0,0,0,0");
  const RECT touching{10, 0, 20, 10};
  // The call before left zeros in d, so it is filled again to show that this call clears it as
  // well.
  d = RECT{9, 9, 9, 9};
  // Sharing only the edge x = 10 leaves no area, so it does not count as an overlap.
  EXPECT_FALSE(nsW32_IntersectRect(&d, &a, &touching));
  EXPECT_EQ(str(d), "0,0,0,0");

  EXPECT_TRUE(nsW32_UnionRect(&d, &a, &apart));
  // The union is the smallest rectangle around both, including the gap between them.
  EXPECT_EQ(str(d), "0,0,30,30");
  // An empty operand is left out altogether; its corner (3, 3) would otherwise pull the result to
  // the left and up.
  EXPECT_TRUE(nsW32_UnionRect(&d, &empty, &b));
  EXPECT_EQ(str(d), "5,5,15,15");
  EXPECT_TRUE(nsW32_UnionRect(&d, &a, &empty));
  EXPECT_EQ(str(d), "0,0,10,10");
  d = RECT{1, 2, 3, 4};
  // With two empty operands the target keeps its old value, unlike the failed intersection above,
  // which clears it.
  EXPECT_FALSE(nsW32_UnionRect(&d, &empty, &empty));
  EXPECT_EQ(str(d), "1,2,3,4");
}

TEST(W32Rect, Subtract) {
  const RECT a{0, 0, 10, 10};
  struct Case {
    RECT b;
    BOOL result;
    const char* dst;
  };
  // The rest must be a single rectangle, so b is cut off only if it spans the full width or height
  // of a and reaches one of its edges. {-5,6,15,20} covers x from 0 to 10 and the bottom, which
  // leaves y from 0 to 6. If two pieces or a notch would remain, the answer is FALSE and the
  // target gets a whole. Without an overlap the target is also a, but with TRUE.
  const Case cases[] = {
      {{0, 5, 10, 10}, TRUE, "0,0,10,5"},     // the bottom half, flush with a
      {{0, 0, 10, 4}, TRUE, "0,4,10,10"},     // the top strip
      {{-5, 6, 15, 20}, TRUE, "0,0,10,6"},    // wider and taller than a, over its bottom
      {{-5, -5, 15, 3}, TRUE, "0,3,10,10"},   // reaching past a's top edge
      {{0, 0, 10, 10}, TRUE, "0,0,0,0"},      // all of a
      {{-1, -1, 11, 11}, TRUE, "0,0,0,0"},    // more than a
      {{0, 3, 10, 6}, FALSE, "0,0,10,10"},    // a strip out of a's middle
      {{0, 0, 4, 10}, TRUE, "4,0,10,10"},     // the left strip
      {{7, -2, 12, 12}, TRUE, "0,0,7,10"},    // the right strip, past a's edges
      {{3, 0, 6, 10}, FALSE, "0,0,10,10"},    // a column out of the middle
      {{2, 2, 5, 5}, FALSE, "0,0,10,10"},     // spans neither width nor height
      {{0, 20, 10, 30}, TRUE, "0,0,10,10"},   // apart from a
      {{10, 0, 20, 10}, TRUE, "0,0,10,10"},   // touching a's right edge
  };
  for (const Case& k : cases) {
    // Filled with 99 so that a target left unwritten shows, in the FALSE rows too.
    RECT d{99, 99, 99, 99};
    EXPECT_EQ(nsW32_SubtractRect(&d, &a, &k.b), k.result) << str(k.b);
    EXPECT_EQ(str(d), k.dst) << str(k.b);
  }
}

TEST(W32System, NamesThatOnlyLink) {
  EXPECT_EQ(CreateFileMapping(nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(CreateMetaFile(nullptr), nullptr);
  // Returns nothing to check; it only has to link and come back.
  _fpreset();
}

}  // namespace
