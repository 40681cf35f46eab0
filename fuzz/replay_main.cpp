// replay_main.cpp - runs a fuzz target over saved inputs, without libFuzzer.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

// Walks each command-line path down to its files and hands each file's bytes to the linked target
// in one call. The target's return value is ignored, so a failed check shows only by ending the
// process; the failure counts summed up to main stand for paths that could not be opened or
// examined.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    perror(path.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);
  // An exact-size block, as libFuzzer gives, so that ASan sees any over-read.
  uint8_t* exact = static_cast<uint8_t*>(malloc(data.size() ? data.size() : 1));
  // An empty file still reaches the target, with size 0 and a one-byte block; the copy is skipped
  // because an empty vector's data() may be null.
  if (!data.empty()) memcpy(exact, data.data(), data.size());
  LLVMFuzzerTestOneInput(exact, data.size());
  free(exact);
  return 0;
}

int replay(const std::string& path, int* count) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    perror(path.c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    ++*count;
    return replay_file(path);
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return 1;
  int failures = 0;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Following "." or ".." would recurse into the same or the parent directory again and again.
    if (name != "." && name != "..") failures += replay(path + "/" + name, count);
  }
  closedir(dir);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0, count = 0;
  for (int i = 1; i < argc; ++i) failures += replay(argv[i], &count);
  printf("replayed %d inputs\n", count);
  // Reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256 failures would read as
  // success.
  return failures ? 1 : 0;
}
