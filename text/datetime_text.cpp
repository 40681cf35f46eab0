// datetime_text.cpp - date and time texts: conv_str2time and conv_time2str.
#include <limits.h>
#include <string.h>
#include <time.h>

#include "platform/syscalls.h"
#include "vostrel/datetime_text.h"
#include "vostrel/parse_of.h"

namespace {

constexpr const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// What conv_str2time answers for a text that holds no valid date.
constexpr long kInvalid = 1;

// A result of -1 is also the failure value of mktime and timegm: it is the
// time only when the fields it leaves are the breakdown of -1 itself.
bool is_time_minus_one(const struct tm& fields, bool utc) {
  const time_t minus_one = -1;
  struct tm check;
  if (!(utc ? vostrel::sys_gmtime_r(&minus_one, &check) : vostrel::sys_localtime_r(&minus_one, &check)))
    return false;
  return fields.tm_year == check.tm_year && fields.tm_mon == check.tm_mon && fields.tm_mday == check.tm_mday &&
         fields.tm_hour == check.tm_hour && fields.tm_min == check.tm_min && fields.tm_sec == check.tm_sec;
}

}  // namespace

long conv_str2time(const char* text, unsigned long length) {
  // Only the front of a text is read, so an overlong length loses nothing.
  const int n = !text ? 0 : length > (unsigned long)INT_MAX ? INT_MAX : int(length);
  parse_of<char> p(text, n, false);
  struct tm fields;
  memset(&fields, 0, sizeof fields);
  fields.tm_sec = 0;
  fields.tm_min = 59;
  fields.tm_hour = 23;
  fields.tm_mday = -1;
  fields.tm_mon = -1;
  fields.tm_year = -1;
  fields.tm_isdst = -1;

  int year, month, day;
  const unsigned first = n > 0 ? static_cast<unsigned char>(text[0]) : 0;
  if (first >= ':' && first <= 0x7F) {
    month = 0;
    while (month < 12 && !p.skip(kMonths + 3 * month, 3)) ++month;
    if (month == 12) return kInvalid;
    ++month;
    p.skip_white();
    day = p.getInt();
    p.skip_white();
    year = p.getInt();
  } else {
    year = p.getInt();
    p.getChar();
    month = p.getInt();
    p.getChar();
    day = p.getInt();
  }
  if (p.failed() || year <= 1900 || month >= 13 || day < 1) return kInvalid;
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;

  if (p.isnotend()) {
    p.getChar();
    fields.tm_hour = p.getInt();
    p.getChar();
    fields.tm_min = p.getInt();
    p.getChar();
    fields.tm_sec = p.getInt();
  }
  if (p.skip('.')) p.getUInt64();
  const bool utc = p.skip('Z');
  const time_t t = utc ? vostrel::sys_timegm(&fields) : vostrel::sys_mktime(&fields);
  if (t == time_t(-1) && !is_time_minus_one(fields, utc)) return kInvalid;
  return long(t);
}

buff_of<char> conv_time2str(long time, time2str_style style) {
  buff_of<char> out;
  const time_t t = time_t(time);
  struct tm fields;
  const bool utc = (style & TIME2STR_UTC) != 0;
  if (!(utc ? vostrel::sys_gmtime_r(&t, &fields) : vostrel::sys_localtime_r(&t, &fields))) {
    out.set("UNKNOWN");
    return out;
  }
  const char separator = (style & TIME2STR_DOTS) ? '.' : '-';
  // One pass of the formatter writes the whole text. The year is widened
  // first: a broken-down year near INT_MAX plus 1900 does not fit an int.
  const int part = style & TIME2STR_TIME_MASK;
  const char* format = part == TIME2STR_HOURS_MINUTES ? "%04I64d%c%02d%c%02d %02d:%02d"
                       : part != TIME2STR_SECONDS     ? "%04I64d%c%02d%c%02d"
                       : utc                          ? "%04I64d%c%02d%c%02dT%02d:%02d:%02dZ"
                                                      : "%04I64d%c%02d%c%02dT%02d:%02d:%02d";
  out.setf(format, (long long)fields.tm_year + 1900, separator, fields.tm_mon + 1, separator, fields.tm_mday,
           fields.tm_hour, fields.tm_min, fields.tm_sec);
  return out;
}
