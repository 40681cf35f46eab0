// msgfile_fuzz.cpp - fuzz target of the translated-message file reader.
//
// The input is written as a message file in a private data folder and loaded
// (load_UIlang_strings), then every translation is read whole and dropped.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vostrel/folders.h"
#include "vostrel/qorerr.h"
#include "vostrel/uilang.h"

namespace {

const std::string& data_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/vostrel-msgfuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    RmSetDataPath(pattern);
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = data_dir() + "/ErrMsg_fz.txt";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  load_UIlang_strings("fz", "fz");
  size_t total = 0;
  for (int i = 0; i < kErrorTableRows; ++i)
    if (ErrorTable[i].translated) total += strlen(ErrorTable[i].translated);
  if (total > size * 2 + 1) abort();
  free_UIlang_strings();
  kQorResetErrorsAndLevels();
  return 0;
}
