#!/usr/bin/env python3
"""Calendar oracle for the date tests, independent of the C library.

Reads lines from standard input and answers one line each:
  e ZONE Y M D h m s   the seconds since the epoch of that wall-clock time in
                       ZONE ("UTC" or an IANA name), or "skip" when that
                       time does not exist there or exists twice
  t ZONE SECONDS       that moment in ZONE as "YYYY-MM-DD hh:mm:ss", or "skip"
                       outside the years 1 to 9999
"""
import datetime
import sys
import zoneinfo


def zone_of(name):
    return datetime.timezone.utc if name == "UTC" else zoneinfo.ZoneInfo(name)


def epoch(zone, y, mo, d, h, mi, s):
    try:
        wall = datetime.datetime(y, mo, d, h, mi, s)
    except ValueError:
        return "skip"
    first = wall.replace(tzinfo=zone, fold=0)
    second = wall.replace(tzinfo=zone, fold=1)
    if first.utcoffset() != second.utcoffset():
        return "skip"
    seconds = (first - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)) // datetime.timedelta(seconds=1)
    back = (datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=seconds))
    if back.astimezone(zone).replace(tzinfo=None) != wall:
        return "skip"
    return str(seconds)


def wall(zone, seconds):
    try:
        moment = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
        local = moment.astimezone(zone)
    except (OverflowError, ValueError):
        return "skip"
    return "%04d-%02d-%02d %02d:%02d:%02d" % (local.year, local.month, local.day, local.hour, local.minute,
                                              local.second)


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        zone = zone_of(parts[1])
        if parts[0] == "e":
            out.append(epoch(zone, *map(int, parts[2:8])))
        else:
            out.append(wall(zone, int(parts[2])))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
