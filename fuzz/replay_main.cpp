// replay_main.cpp - runs a fuzz target once on each file named on the command line.
//
// Builds the targets as plain programs for compilers without libFuzzer, so a
// corpus can be replayed (under the sanitizers too).
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    FILE* f = fopen(argv[i], "rb");
    if (!f) {
      perror(argv[i]);
      return 1;
    }
    std::vector<uint8_t> content;
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) content.insert(content.end(), chunk, chunk + got);
    fclose(f);
    // An exact-size copy, so that a read past the input is caught.
    std::unique_ptr<uint8_t[]> data(new uint8_t[content.size()]);
    std::copy(content.begin(), content.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), content.size());
  }
  printf("replayed %d inputs\n", argc - 1);
  return 0;
}
