// Tests of the date and time texts against the C library's strftime, strptime,
// mktime and timegm, and against Python's datetime over generated dates.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "parse_log.h"
#include "python_oracle.h"
#include "platform/syscall_faults.h"
#include "vostrel/datetime_text.h"

namespace {

// Sets TZ for its lifetime.
class ScopedZone {
 public:
  // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
  // returned. tzset then makes the C library reread TZ. The zone is process-wide, so results that
  // depend on it must be computed while the object lives.
  explicit ScopedZone(const char* zone) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty text; the two select different zones, so the
  // destructor must restore the right one.
  bool m_had;
  std::string m_old;
};

long str2time(const std::string& s) { return conv_str2time(s.data(), s.size()); }
std::string time2str(long t, int style) {
  buff_of<char> b = conv_time2str(t, time2str_style(style));
  // The size comes from the buffer, and the text is copied out before b is destroyed.
  return std::string(b.str(), b.size());
}

// Uses whatever zone is in force. struct tm counts years from 1900 and months from 0. The -1 in
// tm_isdst lets mktime work out daylight saving; a 0 would claim standard time and move summer
// moments by an hour.
time_t local_time(int y, int mo, int d, int h, int mi, int s) {
  struct tm f = {};
  f.tm_year = y - 1900;
  f.tm_mon = mo - 1;
  f.tm_mday = d;
  f.tm_hour = h;
  f.tm_min = mi;
  f.tm_sec = s;
  f.tm_isdst = -1;
  return mktime(&f);
}

time_t utc_time(int y, int mo, int d, int h, int mi, int s) {
  struct tm f = {};
  f.tm_year = y - 1900;
  f.tm_mon = mo - 1;
  f.tm_mday = d;
  f.tm_hour = h;
  f.tm_min = mi;
  f.tm_sec = s;
  return timegm(&f);
}

// The Python oracle's answers, one per query; empty when it cannot run.
std::vector<std::string> ask_python(const std::vector<std::string>& queries) {
  std::vector<std::string> answers = vtest::run_python(VTEST_DATETIME_ORACLE, queries);
  // Answers are matched to queries by index, so a short or long reply is dropped whole rather than
  // compared out of step.
  if (answers.size() != queries.size()) answers.clear();
  return answers;
}

// The offsets differ in kind: Kolkata is 5:30 ahead of UTC, and Lord_Howe moves its clock by only
// half an hour for summer.
const char* const kZones[] = {"UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe",
                              "America/Sao_Paulo"};

// --- one-line cases -----------------------------------------------------------

TEST(DateText, ReadingCases) {
  // Berlin is an hour ahead of UTC on these March dates, so a text read with the wrong zone is off
  // by 3600 seconds.
  ScopedZone zone("Europe/Berlin");
  vtest::ParseLog log;
  // A date without a time means 23:59:00 local time on that day, not midnight.
  EXPECT_EQ(str2time("2024-03-05"), local_time(2024, 3, 5, 23, 59, 0));
  EXPECT_EQ(str2time("2024/03/05T10:20:30Z"), utc_time(2024, 3, 5, 10, 20, 30));
  EXPECT_EQ(str2time("2024-03-05 10:20:30.123"), local_time(2024, 3, 5, 10, 20, 30));
  EXPECT_EQ(str2time("2024-03-05 10:20:30.123Z"), utc_time(2024, 3, 5, 10, 20, 30));
  EXPECT_EQ(str2time("Mar  5 2024"), local_time(2024, 3, 5, 23, 59, 0));
  EXPECT_EQ(str2time("Dec 31 1999 08:09:10"), local_time(1999, 12, 31, 8, 9, 10));
  // 1 is the answer for text that cannot be read. The cases below include a lower-case month name,
  // the year 1900 and day 0.
  EXPECT_EQ(str2time(""), 1);
  EXPECT_EQ(conv_str2time(nullptr, 10), 1);
  EXPECT_EQ(str2time("mar 5 2024"), 1);
  EXPECT_EQ(str2time("1899-01-01"), 1);
  EXPECT_EQ(str2time("1900-01-01"), 1);
  EXPECT_EQ(str2time("2024-13-01"), 1);
  EXPECT_EQ(str2time("2024-01-00"), 1);
  EXPECT_EQ(str2time("2024"), 1);
  EXPECT_EQ(str2time("x2024-01-01"), 1);
  // Month 0 is accepted and rolls back to December of the year before. A day past the month's end
  // rolls forward: 2024 is a leap year, so February 30 is March 1.
  EXPECT_EQ(str2time("2024-00-10"), local_time(2023, 12, 10, 23, 59, 0));
  EXPECT_EQ(str2time("2024-02-30"), local_time(2024, 3, 1, 23, 59, 0));
  log.take();

  // The length bounds the text: no terminator is needed, nothing after it is read.
  const char text[] = "2024-03-05T10:20:30Z and more";
  // Ten characters stop after the date, so the end-of-day time is filled in; twenty reach the Z
  // and give the UTC moment.
  EXPECT_EQ(conv_str2time(text, 10), local_time(2024, 3, 5, 23, 59, 0));
  EXPECT_EQ(conv_str2time(text, 20), utc_time(2024, 3, 5, 10, 20, 30));
}

// The epoch's last second before it, -1, is a time, not a failure.
TEST(DateText, MinusOneIsATime) {
  {
    ScopedZone zone("UTC");
    EXPECT_EQ(str2time("1969-12-31T23:59:59Z"), -1);
    EXPECT_EQ(str2time("1969-12-31 23:59:59"), -1);
  }
  ScopedZone zone("Asia/Kolkata");
  // 05:29:59 is 19799 seconds into the local day, and the zone is 19800 seconds ahead, which gives
  // -1. mktime also returns -1 on error, so the value alone cannot signal failure.
  EXPECT_EQ(str2time("1970-01-01 05:29:59"), -1);
  EXPECT_EQ(str2time("1969-12-31T23:59:59Z"), -1);
}

// A time the C library cannot represent is not taken for -1.
TEST(DateText, UnrepresentableTimesAreInvalid) {
  ScopedZone zone("UTC");
  vtest::ParseLog log;
  // The day count adds over five million years to a year already at the int limit, so the result
  // does not fit tm_year. From 2024 the same count fits: day N lies N - 1 days after the first,
  // and 86399 is 23:59:59.
  EXPECT_EQ(str2time("2147483647-12-2147483647T23:59:59Z"), 1);
  EXPECT_EQ(str2time("2024-01-2147483647T23:59:59Z"),
            utc_time(2024, 1, 1, 0, 0, 0) + (2147483646L) * 86400 + 86399);
  {
    vostrel::sys::SysFaultScope faults;
    // This text has no Z and so goes through mktime; the forced failure turns an ordinary date
    // into 1.
    faults.fail(vostrel::sys::Call::mktime, 1, EOVERFLOW);
    EXPECT_EQ(str2time("2024-03-05"), 1);
  }
  log.take();
}

TEST(DateText, WritingCases) {
  ScopedZone zone("Asia/Kolkata");
  // In these styles 0x1000 selects UTC and 0x2000 dots in the date. Low digit 0 writes minutes, 2
  // writes T and seconds, with Z under UTC, and 1 and 3 write the date alone.
  EXPECT_EQ(time2str(0, 0x1002), "1970-01-01T00:00:00Z");
  EXPECT_EQ(time2str(0, 0x3001), "1970.01.01");
  EXPECT_EQ(time2str(0, 0x0002), "1970-01-01T05:30:00");
  EXPECT_EQ(time2str(0, 0x0000), "1970-01-01 05:30");
  EXPECT_EQ(time2str(0, 0x1000), "1970-01-01 00:00");
  EXPECT_EQ(time2str(0, 0x1003), "1970-01-01");
  EXPECT_EQ(time2str(-1, 0x3002), "1969.12.31T23:59:59Z");
  // This is the first second of year 1. One second earlier prints year 0000, and years past 9999
  // simply take a fifth digit.
  EXPECT_EQ(time2str(-62135596800L, 0x1002), "0001-01-01T00:00:00Z");
  EXPECT_EQ(time2str(-62135596801L, 0x1002), "0000-12-31T23:59:59Z");
  EXPECT_EQ(time2str(253402300800L, 0x1002), "10000-01-01T00:00:00Z");
  // A year past the int range cannot be broken down.
  EXPECT_EQ(time2str(0x7FFFFFFFFFFFFFFFL, 0x1002), "UNKNOWN");
  vostrel::sys::SysFaultScope faults;
  faults.fail(vostrel::sys::Call::localtime_r, 1, EOVERFLOW);
  EXPECT_EQ(time2str(0, 0), "UNKNOWN");
}

// --- against the C library ------------------------------------------------------

// Generated moments written in every style, compared with strftime of the
// C library's breakdown, and read back through strptime plus timegm/mktime.
TEST(DateText, AgreesWithStrftimeAndStrptime) {
  // The fixed seed makes a failing moment come up again on the next run.
  std::mt19937_64 rng(5);
  for (const char* name : kZones) {
    ScopedZone zone(name);
    for (int i = 0; i < 3000; ++i) {
      // From 1901 to 2400, with the epoch's neighbourhood and leap days weighted in.
      long t;
      switch (i % 4) {
        case 0: t = long(rng() % 86400) - 43200; break;
        // Years run from 1904 to 2396 in steps of four. 2100, 2200 and 2300 are not leap years, so
        // there timegm turns February 29 into March 1.
        case 1: t = utc_time(1904 + 4 * int(rng() % 124), 2, 29, 0, 0, 0) + long(rng() % 86400); break;
        default: t = -2145916800L + long(rng() % 15778800000ull); break;
      }
      const time_t tt = t;
      struct tm local, utc;
      ASSERT_TRUE(localtime_r(&tt, &local));
      ASSERT_TRUE(gmtime_r(&tt, &utc));
      char expected[64];
      strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
      ASSERT_EQ(time2str(t, 0), expected) << name << " " << t;
      strftime(expected, sizeof expected, "%Y.%m.%dT%H:%M:%SZ", &utc);
      ASSERT_EQ(time2str(t, 0x3002), expected) << name << " " << t;
      strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &local);
      const std::string iso_local = time2str(t, 2);
      ASSERT_EQ(iso_local, expected) << name << " " << t;

      // Reading: the UTC text gives the moment back exactly; strptime agrees.
      const std::string iso_utc = time2str(t, 0x1002);
      ASSERT_EQ(str2time(iso_utc), t) << iso_utc;
      // strptime fills only the fields it reads, so the rest must start at zero.
      struct tm parsed = {};
      ASSERT_TRUE(strptime(iso_utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed));
      ASSERT_EQ(timegm(&parsed), tt);
      // The local text names the same moment unless the clock ran it twice.
      struct tm again = {};
      ASSERT_TRUE(strptime(iso_local.c_str(), "%Y-%m-%dT%H:%M:%S", &again));
      again.tm_isdst = -1;
      // The comparison is with mktime's answer, not with t: in an hour the clock ran twice, the
      // text fits two moments and t may be the other one.
      ASSERT_EQ(str2time(iso_local), long(mktime(&again))) << name << " " << iso_local;
    }
  }
}

// Far years, both ways, in UTC.
TEST(DateText, FarYears) {
  for (long year : {1901L, 2038L, 2100L, 9999L, 10000L, 99999L, 2000000L}) {
    // The Z and the UTC style keep the zone out of this test, so no ScopedZone is needed.
    const std::string text = std::to_string(year) + "-06-15T12:34:56Z";
    const long t = str2time(text);
    struct tm f = {};
    f.tm_year = int(year - 1900);
    f.tm_mon = 5;
    f.tm_mday = 15;
    f.tm_hour = 12;
    f.tm_min = 34;
    f.tm_sec = 56;
    EXPECT_EQ(t, long(timegm(&f))) << text;
    EXPECT_EQ(time2str(t, 0x1002), (year < 1000 ? "0" : "") + text) << text;
  }
}

// --- against Python's datetime ----------------------------------------------------

TEST(DateText, AgreesWithPython) {
  std::mt19937 rng(9);
  struct Item {
    std::string zone;
    std::string text;
    long ours;
  };
  // reads[i] pairs with read_queries[i], and writes[i] with write_queries[i]. Our own results are
  // computed inside the zone loop, while TZ is set; Python is asked once per list afterwards.
  std::vector<Item> reads;
  std::vector<std::string> read_queries;
  std::vector<std::pair<std::string, long>> writes;
  std::vector<std::string> write_queries;
  // Three letters per month without separators, so month mo starts at 3 * (mo - 1); March starts
  // at 6.
  const char* kNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (const char* name : kZones) {
    ScopedZone zone(name);
    for (int i = 0; i < 400; ++i) {
      int y = i % 5 == 0 ? 1904 + 4 * int(rng() % 2024) : 1901 + int(rng() % 8099);
      // This can override a leap year chosen above, so February 29 may be asked of 1969, a day
      // that does not exist.
      if (i % 7 == 0) y = 1969 + int(rng() % 3);
      int mo = 1 + int(rng() % 12), d = 1 + int(rng() % 28), h = int(rng() % 24), mi = int(rng() % 60),
          s = int(rng() % 60);
      if (i % 5 == 0) {
        mo = 2;
        d = 29;
      }
      const bool utc = i % 3 == 0;
      char text[80];
      if (i % 4 == 3) {
        snprintf(text, sizeof text, "%.3s %2d %d %02d:%02d:%02d", kNames + 3 * (mo - 1), d, y, h, mi, s);
      } else {
        snprintf(text, sizeof text, "%04d%c%02d%c%02d%c%02d:%02d:%02d%s", y, "-/."[i % 3], mo, "-/."[i % 3], d,
                 i % 2 ? 'T' : ' ', h, mi, s, utc ? "Z" : "");
      }
      // The month-name form never carries a Z, so it is local time even when utc is set.
      const bool is_utc = utc && i % 4 != 3;
      reads.push_back({name, text, str2time(text)});
      char query[96];
      snprintf(query, sizeof query, "e %s %d %d %d %d %d %d", is_utc ? "UTC" : name, y, mo, d, h, mi, s);
      read_queries.push_back(query);

      // The range starts a day into year 1, so a zone behind UTC still shows a local date in that
      // year. It runs past 9999, the last year Python's datetime holds.
      long t = long(rng() % 400000000000ull) - 62135596800L + 86400;
      if (i % 6 == 0) t = long(rng() % 200000) - 100000;
      writes.push_back({name, t});
      snprintf(query, sizeof query, "t %s %ld", name, t);
      write_queries.push_back(query);
      // The writer's own texts, kept for the comparison below.
      writes.back().first = std::string(name) + "|" + time2str(t, 2);
    }
  }
  const std::vector<std::string> read_answers = ask_python(read_queries);
  const std::vector<std::string> write_answers = ask_python(write_queries);
  if (read_answers.empty() || write_answers.empty()) GTEST_SKIP() << "python3 with zoneinfo is not available";
  int compared = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (read_answers[i] == "skip") continue;
    ++compared;
    EXPECT_EQ(std::to_string(reads[i].ours), read_answers[i]) << reads[i].zone << " " << reads[i].text;
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    if (write_answers[i] == "skip") continue;
    ++compared;
    std::string expected = write_answers[i];
    // Index 10 follows the ten characters of the date, where style 2 writes a T.
    expected[10] = 'T';
    const std::string& ours = writes[i].first;
    EXPECT_EQ(ours.substr(ours.find('|') + 1), expected) << ours << " " << writes[i].second;
  }
  // There are 6 * 400 = 2400 reads and as many writes, so the test fails unless more than half of
  // the 4800 answers were really compared.
  EXPECT_GT(compared, int(reads.size()));
}

}  // namespace
