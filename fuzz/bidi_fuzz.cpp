// bidi_fuzz.cpp - fuzz target of bidi_page.
//
// The first byte sets the five flags and whether shaping is contextual; the
// rest is a line of 16-bit units (at most 2,048), given once packed and once
// strided. Every conversion runs; checks: the records cover the units in
// order, and each display order is a permutation of the records.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vostrel/bidi_page.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void check_records(const bidi_page& p) {
  int32_t next = 0;
  for (int i = 0; i < p.record_count; ++i) {
    const bidi_record& r = p.records[i];
    check(r.start == next);
    check(r.has_base == 1 || (i == 0 && r.has_base == 0));
    next = r.start + r.has_base + r.mark_count;
  }
  check(next == p.unit_count);
}

void check_display(const bidi_page& p) {
  std::vector<char> seen(size_t(p.record_count), 0);
  for (int i = 0; i < p.record_count; ++i) {
    long k = p.display[i] - p.records;
    check(k >= 0 && k < p.record_count && !seen[size_t(k)]);
    seen[size_t(k)] = 1;
  }
}

void release(bidi_page& p) {
  delete[] p.text;
  delete[] p.records;
  delete[] p.display;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  size_t units = (size - 1) / 2;
  if (units > 2048) units = 2048;
  std::vector<uint16_t> line(units + 1, 0);
  memcpy(line.data(), data + 1, units * 2);
  std::vector<uint16_t> strided(2 * units + 2, 0xFFFF);
  for (size_t i = 0; i < units; ++i) strided[2 * i] = line[i];
  strided[2 * units] = 0;

  bidi_page p;
  p.left_to_right = flags & 1;
  p.no_brackets = (flags >> 1) & 1;
  p.keep_tatweel = (flags >> 2) & 1;
  p.separator_flag = (flags >> 3) & 1;
  p.reverse_w_pass = (flags >> 4) & 1;
  bool contextual = (flags >> 5) & 1;

  check(p.set_line(reinterpret_cast<const wchar_t*>(line.data()), int(units), 2) <= int(units));
  check_records(p);
  check(p.convert_ordering(contextual) == p.record_count);
  check_display(p);
  p.convert_oneway_to_display_ordering(contextual);
  check_display(p);
  p.convert_mixedway_to_display_ordering(contextual);
  check_display(p);

  // The same line strided and up to its first 0.
  p.set_line(reinterpret_cast<const wchar_t*>(strided.data()), -1, 4);
  check_records(p);
  check(p.unit_count <= int(units));
  p.convert_ordering(!contextual);
  check_display(p);
  release(p);
  return 0;
}
