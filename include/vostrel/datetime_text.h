// datetime_text.h - short date and time texts to and from time_t.
#pragma once

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

// Bit flags of conv_time2str. The low 12 bits choose the time part.
enum time2str_style {
  TIME2STR_HOURS_MINUTES = 0x0000,  // " hh:mm"
  TIME2STR_DATE_ONLY = 0x0001,      // no time (so is every value but 0 and 2)
  TIME2STR_SECONDS = 0x0002,        // "Thh:mm:ss", with 'Z' after it in UTC
  TIME2STR_TIME_MASK = 0x0FFF,
  TIME2STR_UTC = 0x1000,            // UTC instead of local time
  TIME2STR_DOTS = 0x2000,           // '.' instead of '-' between year, month and day
};

VOSTREL_BEGIN_C
// Reads the first `length` bytes of `text` (no terminator needed) as
// "yyyy-mm-dd" (any one separator in place of each '-'), or as a month name,
// day and year ("Mar  5 2024", case-sensitive English abbreviations),
// optionally followed by one separator and "hh:mm:ss" (any separators), a
// '.' and a decimal fraction (ignored), and a 'Z' for UTC; without 'Z' the
// time is local. A date without a time means 23:59:00 of that day. Returns
// the seconds since 1970-01-01 00:00:00 UTC, or 1 when the date is not
// valid (no number, a year of 1900 or before, a month above 12, a day below
// 1) or the time cannot be represented. The C library normalises the rest,
// so month 0 is December of the year before.
VOSTREL_API long conv_str2time(const char* text, unsigned long length);
VOSTREL_END_C

// Writes `time` as "yyyy-mm-dd" in local time (UTC with TIME2STR_UTC),
// followed by the time part the style chooses; "UNKNOWN" when the time
// cannot be broken down.
VOSTREL_API buff_of<char> conv_time2str(long time, time2str_style style);
