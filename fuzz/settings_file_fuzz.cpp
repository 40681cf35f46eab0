// settings_file_fuzz.cpp - fuzz target of the settings-file loader.
//
// The input becomes a memory file and is loaded into a tree of its own; the
// tree is then saved, and the saved file must load into a second tree
// without a syntax error.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vostrel/fileaccess.h"
#include "vostrel/qorerr.h"
#include "vostrel/settings_store.h"
#include "vostrel/settings_tree.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void put(const char* name, const uint8_t* data, size_t size) {
  FileApiHandle h = 0;
  check(kQorOpenU8(name, 5, &h, nullptr) == QOR_OK);
  unsigned int n = 0;
  if (size) check(kQorWrite(h, data, unsigned(size), &n) == QOR_OK);
  check(kQorClose(h) == QOR_OK);
}

std::string get(const char* name) {
  unsigned char* p = nullptr;
  unsigned long n = 0;
  if (kQorGetMemFilePtr(name, &p, &n) != QOR_OK || !p) return std::string();
  return std::string(reinterpret_cast<char*>(p), n);
}

void ignore(int, char const*, char const*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    RmInitSettingsCollection();
    return true;
  }();
  (void)started;
  if (size > (1 << 14)) return 0;
  put("*fuzz-in", data, size);
  {
    CStsTreeNode first("");
    first.LoadSubtree("*fuzz-in", ignore);
    check(first.SaveSubtree("*fuzz-saved", false, false) != 0);
    CStsTreeNode second("");
    check(second.LoadSubtree("*fuzz-saved", ignore) != 0);
    // A file that loads cleanly saves what it holds.
    check(second.SaveSubtree("*fuzz-again", false, false) != 0);
    check(get("*fuzz-again").compare(0, 6, ";PART\n") == 0);
  }
  kQorResetErrorsAndLevels();
  return 0;
}
