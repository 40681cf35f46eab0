// codepage_fuzz.cpp - fuzz target of the code-page converters.
//
// The input is taken as UTF-8 bytes (NULs included) and, a second time, as
// 16-bit units. Checks: the size queries agree with what the conversions
// write, a conversion into a short output writes within it and leaves a
// terminated prefix of the full result, and UTF-16 made from any bytes
// survives a round trip through UTF-8.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vostrel/crt.h"

namespace {

constexpr UINT kUtf8 = 65001;

// Aborts with the line of the failed check, which the fuzzer's report shows.
void check_at(bool ok, int line) {
  if (ok) return;
  fprintf(stderr, "codepage_fuzz: check failed at line %d\n", line);
  abort();
}
#define check(x) check_at((x), __LINE__)

void utf8_side(const char* s, int bytes, unsigned pick) {
  const int units = CountUtf8AsUtf16(s, bytes);
  std::vector<wchar_t> full(size_t(units) + 1, wchar_t(0x5A5A));
  check(ConvertUtf8ToUtf16(s, bytes, full.data(), units + 1, 1) == 0);
  const bool has_nul = memchr(s, 0, size_t(bytes)) != nullptr;  // a NUL drops the kept terminator
  check(has_nul || full[size_t(units)] == 0);
  check(nsW32_MultiByteToWideChar(kUtf8, 0, s, bytes, nullptr, 0) == units);
  if (units > 0) {
    std::vector<wchar_t> exact(static_cast<size_t>(units));
    check(nsW32_MultiByteToWideChar(kUtf8, 0, s, bytes, exact.data(), units) == units);
    check(memcmp(exact.data(), full.data(), size_t(units) * 2) == 0);
  }

  // A short output, sized exactly so that the sanitizer sees any overrun.
  const int size = int(pick % unsigned(units + 2));
  const int keep = int(pick / 7 % 3);
  std::vector<wchar_t> part(size_t(size) + 1);
  const int rc = ConvertUtf8ToUtf16(s, bytes, size ? part.data() : nullptr, size, keep);
  if (rc == 0 && keep == 0) check(size >= units);
  // Without a NUL in the source, a stop for lack of room leaves a
  // terminated beginning of the full result.
  if (rc == -1 && keep != 0 && size > 0 && !has_nul) {
    int n = 0;
    while (n < size && part[size_t(n)] != 0) ++n;
    check(n < size && memcmp(part.data(), full.data(), size_t(n) * 2) == 0);
  }

  // The result is well-formed UTF-16, so UTF-8 and back gives it again.
  const int back_bytes = nsW32_WideCharToMultiByte(kUtf8, 0, full.data(), units, nullptr, 0, nullptr, nullptr);
  std::vector<char> back(size_t(back_bytes) + 1);
  check(ConvertUtf16ToUtf8(full.data(), units, back.data(), back_bytes + 1, 1) == 0);
  check(CountUtf8AsUtf16(back.data(), back_bytes) == units);
  std::vector<wchar_t> again(size_t(units) + 1);
  check(ConvertUtf8ToUtf16(back.data(), back_bytes, again.data(), units + 1, 1) == 0);
  check(memcmp(again.data(), full.data(), size_t(units) * 2) == 0);
}

void utf16_side(const wchar_t* w, int units, unsigned pick) {
  const int bytes = nsW32_WideCharToMultiByte(kUtf8, 0, w, units, nullptr, 0, nullptr, nullptr);
  std::vector<char> full(size_t(bytes) + 1, '#');
  check(ConvertUtf16ToUtf8(w, units, full.data(), bytes + 1, 1) == 0);
  bool has_nul = false;
  for (int i = 0; i < units; ++i) has_nul |= w[i] == 0;
  check(has_nul || full[size_t(bytes)] == 0);
  if (bytes > 0) {
    std::vector<char> exact(static_cast<size_t>(bytes));
    check(nsW32_WideCharToMultiByte(kUtf8, 0, w, units, exact.data(), bytes, nullptr, nullptr) == bytes);
    check(memcmp(exact.data(), full.data(), size_t(bytes)) == 0);
  }
  const int size = int(pick % unsigned(bytes + 2));
  std::vector<char> part(size_t(size) + 1);
  ConvertUtf16ToUtf8(w, units, size ? part.data() : nullptr, size, int(pick / 7 % 3));

  const int narrow = nsW32_WideCharToMultiByte(0, 0, w, units, nullptr, 0, nullptr, nullptr);
  check(narrow <= units);
  if (narrow > 0) {
    std::vector<char> cp(static_cast<size_t>(narrow));
    check(nsW32_WideCharToMultiByte(0, 0, w, units, cp.data(), narrow, nullptr, nullptr) == narrow);
    if (narrow > 1) check(ConvertUtf16ToCp1252(w, units, cp.data(), narrow - 1) == -1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const unsigned pick = size ? data[0] * 251u + data[size - 1] : 0;
  std::vector<char> text(bytes, bytes + size);
  text.push_back(0);  // never a null pointer, even for an empty input
  utf8_side(text.data(), int(size), pick);

  std::vector<wchar_t> units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(wchar_t(data[i] | data[i + 1] << 8));
  const int count = int(units.size());
  units.push_back(0);
  utf16_side(units.data(), count, pick);
  return 0;
}
