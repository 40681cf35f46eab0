// utf_fuzz.cpp - fuzz target of the UTF-8 and UTF-16 conversions.
//
// The input is taken as UTF-8 text (up to its first NUL) and, a second time,
// as 16-bit units. Checks: the length functions agree with what the
// converters write, the unit-by-unit round trip gives the bytes back, the
// checked conversions write a prefix of the unchecked result, and isu8str
// reads only its bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vostrel/strings_r.h"
#include "vostrel/utf.h"

namespace {

size_t g_reports = 0;
void count_report(const char*) { ++g_reports; }

void check(bool ok) {
  if (!ok) abort();
}

bool is_raw_unit(wchar_t u) { return uint16_t(u) >= 0xEC80 && uint16_t(u) <= 0xECFF; }

void utf8_side(const char* s, size_t bytes, unsigned pick) {
  g_reports = 0;
  uint64_t len = strlen_wlen(s);
  size_t illegal = g_reports;
  check(u8len_source(len) == bytes);
  size_t units = u8len_target(len);

  std::vector<wchar_t> w(units + 1, wchar_t(0x5A5A));
  g_reports = 0;
  u8str_to_wcs_nocheck(s, w.data());
  check(g_reports == illegal);
  check(w[units] == 0);
  size_t raw = 0;
  for (size_t i = 0; i < units; ++i) {
    check(w[i] != 0);
    raw += is_raw_unit(w[i]);
  }

  uint64_t back_len = wcslen_u8len(w.data());
  check(u8len_source(back_len) == units);
  size_t back_bytes = u8len_target(back_len);
  std::vector<char> back(back_bytes + 1, '#');
  g_reports = 0;
  wcs_to_u8str(w.data(), back.data(), int(back.size()));
  check(g_reports == 0 && strlen(back.data()) == back_bytes);
  // Only a genuine U+EC80..U+ECFF (a raw-byte unit without a report) comes
  // back as a different byte string.
  if (raw == illegal) check(back_bytes == bytes && memcmp(back.data(), s, bytes) == 0);
  wcs_to_u8str_nocheck(w.data(), back.data());
  check(strlen(back.data()) <= back_bytes);

  size_t size = 1 + pick % (units + 1);
  std::vector<wchar_t> part(size, wchar_t(0x5A5A));
  u8str_to_wcs(s, part.data(), int(size));
  size_t kept = size - 1 < units ? size - 1 : units;
  check(memcmp(part.data(), w.data(), kept * sizeof(wchar_t)) == 0 && part[kept] == 0);
}

void utf16_side(const wchar_t* w, size_t units, unsigned pick) {
  uint64_t len = wcslen_u8len(w);
  check(u8len_source(len) == units);
  size_t bytes = u8len_target(len);

  std::vector<char> nocheck(bytes + 1, '#');
  wcs_to_u8str_nocheck(w, nocheck.data());
  check(strlen(nocheck.data()) <= bytes);

  std::vector<char> full(bytes + 1, '#');
  g_reports = 0;
  wcs_to_u8str(w, full.data(), int(full.size()));
  check(g_reports == 0 && strlen(full.data()) == bytes);

  // A bounded measure and a bounded encoding stop at the same whole unit.
  int room = int(pick % (bytes + 1));
  uint64_t fit = wcsu8nlen_u8len(w, room);
  std::vector<char> part(size_t(room) + 1, '#');
  wcs_to_u8str(w, part.data(), room + 1);
  check(strlen(part.data()) == u8len_target(fit) && memcmp(part.data(), full.data(), u8len_target(fit)) == 0);

  // Decoding the per-unit bytes gives the units back, a raw-byte unit aside
  // (its single byte may join the bytes after it).
  bool raw = false;
  for (size_t i = 0; i < units; ++i) raw |= is_raw_unit(w[i]);
  if (!raw) {
    std::vector<wchar_t> again(units + 1);
    u8str_to_wcs_nocheck(full.data(), again.data());
    check(memcmp(again.data(), w, (units + 1) * sizeof(wchar_t)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  invalid_parameter_CB previous = set_invalid_parameter_CB(&count_report);
  const char* bytes = reinterpret_cast<const char*>(data);
  unsigned pick = size ? data[0] * 251u + data[size - 1] : 0;

  size_t n = strnlen(bytes, size);
  std::vector<char> text(bytes, bytes + n);
  text.push_back(0);
  utf8_side(text.data(), n, pick);

  std::vector<wchar_t> units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    wchar_t u = wchar_t(data[i] | data[i + 1] << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  size_t count = units.size();
  units.push_back(0);
  utf16_side(units.data(), count, pick);

  isu8str(bytes, int(size));
  set_invalid_parameter_CB(previous);
  return 0;
}
