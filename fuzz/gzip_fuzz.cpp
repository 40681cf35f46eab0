// gzip_fuzz.cpp - fuzz target of gzip and zlib input (kQorStreamUnZip).
//
// The input is taken as one compressed block. Checks: the result is one of
// the documented codes, and the output only grows. Inputs are small (the
// fuzzer's length limit), so what they inflate to stays bounded.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  buff_of<char> out;
  out.set("prefix");
  QORERR r = kQorStreamUnZip(data, unsigned(size), out);
  if (r != QOR_OK && r != IMF_COMP_ERR && r != MEM_NOTENOUGH_ERR) abort();
  if (out.size() < 6) abort();
  // What came out compresses and comes back whole.
  if (r == QOR_OK && out.size() < (1u << 20)) {
    buff_of<char> packed, back;
    if (kQorStreamZip(out.str(), unsigned(out.size()), packed, size & 1, 1) != QOR_OK) abort();
    if (kQorStreamUnZip(packed.str(), unsigned(packed.size()), back) != QOR_OK) abort();
    if (back.size() != out.size() || memcmp(back.str(), out.str(), out.size()) != 0) abort();
  }
  return 0;
}
