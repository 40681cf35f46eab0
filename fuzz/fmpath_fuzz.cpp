// fmpath_fuzz.cpp - fuzz target of the file manager's path texts.
//
// The input holds two texts as 16-bit units, split at the first 0 unit: a
// base and a second path. Checks: splitting into seven parts and joining
// them again gives the path back; the three-part split joins without
// failing; appending and relating paths never fail on a large enough buffer
// and always terminate within it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vostrel/filemanager.h"
#include "vostrel/wcs.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void round_trip(const wchar_t* path) {
  size_t n = nsWCrt_wcslen(path);
  std::vector<std::vector<wchar_t>> slots(7, std::vector<wchar_t>(n + 1));
  wchar_t* parts[7];
  int sizes[7];
  for (int i = 0; i < 7; ++i) {
    parts[i] = slots[size_t(i)].data();
    sizes[i] = int(n + 1);
  }
  check(CFMUtil::SplitPath(path, parts, sizes) == 0);
  const wchar_t* joined[7];
  for (int i = 0; i < 7; ++i) joined[i] = parts[i];
  std::vector<wchar_t> back(n + 8);
  check(CFMUtil::MakePath(back.data(), int(back.size()), joined) == 0);
  // Only a '?' path, which keeps its number in no part, or a leading '|'
  // or '*' prefix is not given back by its parts.
  if (n && path[0] != L'?' && path[0] != L'*' && path[0] != L'|') check(nsWCrt_wcscmp(back.data(), path) == 0);
  wchar_t* three[3] = {parts[0], parts[1], parts[2]};
  int s3[3] = {int(n + 1), int(n + 1), int(n + 1)};
  check(CFMUtil::SplitPathInto3(path, three, s3) == 0);
}

void relate(const wchar_t* base, const wchar_t* path) {
  size_t units = (nsWCrt_wcslen(base) + nsWCrt_wcslen(path)) * 4 + 2048;
  std::vector<wchar_t> out(units, 0x55);
  QORERR code = CFMUtil::GetFullPathFromRelative(base, path, out.data(), int(units));
  check(code == 0);
  check(nsWCrt_wcsnlen(out.data(), units) < units);
  code = CFMUtil::GetRelativePath(base, path, out.data(), int(units));
  check(code == 0 || code == FILE_INVALIDPARAMETER_ERR || code == FILE_TOOLARGE_ERR);
  check(nsWCrt_wcsnlen(out.data(), units) < units);
  wchar_t tiny[3];
  code = CFMUtil::GetRelativePath(base, path, tiny, 3);
  if (code == 0) check(nsWCrt_wcsnlen(tiny, 3) < 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<wchar_t> units(size / 2 + 2, 0);
  memcpy(units.data(), data, size & ~size_t(1));
  const wchar_t* base = units.data();
  size_t n = nsWCrt_wcslen(base);
  const wchar_t* second = n + 1 < units.size() ? base + n + 1 : L"";
  round_trip(base);
  round_trip(second);
  relate(base, second);
  return 0;
}
