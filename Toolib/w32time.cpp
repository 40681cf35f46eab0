// w32time.cpp - the emulated Windows clocks and calendar functions.
#include <errno.h>
#include <string.h>
#include <time.h>

#include "platform/syscalls.h"
#include "vostrel/w32sys.h"

namespace {

uint64_t monotonic_milliseconds() {
  timespec ts;
  vostrel::sys_clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void fill_system_time(SYSTEMTIME* st, const tm& t) {
  st->wYear = WORD(t.tm_year + 1900);
  st->wMonth = WORD(t.tm_mon + 1);
  st->wDayOfWeek = WORD(t.tm_wday);
  st->wDay = WORD(t.tm_mday);
  st->wHour = WORD(t.tm_hour);
  st->wMinute = WORD(t.tm_min);
  st->wSecond = WORD(t.tm_sec);
  st->wMilliseconds = 0;
}

}  // namespace

DWORD nsW32_GetTickCount(void) { return DWORD(monotonic_milliseconds()); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency) frequency->QuadPart = 1000;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (counter) counter->QuadPart = LONGLONG(monotonic_milliseconds());
  return TRUE;
}

namespace {

// The current second broken down by `breakdown` (local or UTC); all zero
// when it cannot be.
void fill_current_time(SYSTEMTIME* st, tm* (*breakdown)(const time_t*, tm*)) {
  time_t now = vostrel::sys_time(nullptr);
  tm t;
  if (breakdown(&now, &t))
    fill_system_time(st, t);
  else
    memset(st, 0, sizeof *st);
}

}  // namespace

void nsW32_GetLocalTime(SYSTEMTIME* st) { fill_current_time(st, localtime_r); }

void nsW32_GetSystemTime(SYSTEMTIME* st) { fill_current_time(st, gmtime_r); }

int localtime_s(struct tm* out, const time_t* t) {
  if (!out || !t) return EINVAL;
  tm result;
  if (!localtime_r(t, &result)) return EINVAL;
  *out = result;
  return 0;
}

int nsWCrt_gmtime_s(struct tm* out, const time_t* t) {
  if (!out || !t) return EINVAL;
  tm result;
  if (!gmtime_r(t, &result)) return EINVAL;
  *out = result;
  return 0;
}

int get_timezone(long* seconds) {
  if (!seconds) return EINVAL;
  // The zone may have changed since the C library last read TZ.
  tzset();
  *seconds = timezone;
  return 0;
}
