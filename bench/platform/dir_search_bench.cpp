// A directory search of 10,000 entries against std::filesystem and glob(3) with one stat per match.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vostrel/findfile.h"

namespace {

namespace fs = std::filesystem;

// 10,000 files: f0000.dat ... f9999.dat, of which every hundredth is also
// named .txt (1 %) and every second one ends in an even digit (50 %).
struct Tree {
  // Builds the whole tree in the constructor. mkdtemp replaces the X's in the array in place, so
  // the pattern has to be a writable local array and not a string literal.
  Tree() {
    char pattern[] = "/tmp/vbench-search-XXXXXX";
    path = mkdtemp(pattern);
    for (int i = 0; i < 10000; ++i) {
      char name[32];
      // Each i makes exactly one file: 100 gives /f0100.txt and 101 gives /f0101.dat. The leading
      // slash lets the name be appended to path directly.
      snprintf(name, sizeof name, i % 100 == 0 ? "/f%04d.txt" : "/f%04d.dat", i);
      int fd = open((path + name).c_str(), O_CREAT | O_WRONLY, 0644);
      close(fd);
    }
  }
  ~Tree() { fs::remove_all(path); }
  std::string path;
};

// The function-local static creates the files on the first call and removes them at normal exit,
// so all searches share one tree.
Tree& tree() {
  static Tree t;
  return t;
}

// Argument 0 selects 100 files, whose names match only if case is ignored. Argument 1 selects
// 5,000, the .txt files among them, since their numbers are even.
const char* pattern_of(int which) { return which == 0 ? "*.TXT" : "*[02468].*"; }
// glob(3) has no flag to ignore case, so the first pattern spells out both cases of each letter to
// select the same 100 files.
const char* glob_pattern_of(int which) { return which == 0 ? "*.[tT][xX][tT]" : "*[02468].*"; }

void Search_ours(benchmark::State& state) {
  // Asking for the path here creates the tree before the timed loop starts.
  const std::string pattern = tree().path + "/" + pattern_of(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    WIN32_FIND_DATAA data;
    HANDLE h = nsW32_FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) continue;
    // The find call that opened the handle has already delivered the first match, so it is counted
    // before the next one is requested.
    do ++found;
    while (nsW32_FindNextFileA(h, &data));
    nsW32_FindClose(h);
  }
  benchmark::DoNotOptimize(found);
}

void Search_glob(benchmark::State& state) {
  const std::string pattern = tree().path + "/" + glob_pattern_of(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    glob_t g;
    // With flags 0 glob also sorts the paths, and that sort is part of the measured time. A
    // pattern without matches returns nonzero and skips the stat loop.
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        struct stat st;
        found += stat(g.gl_pathv[i], &st) == 0;
      }
    }
    globfree(&g);
  }
  benchmark::DoNotOptimize(found);
}

void Search_fs(benchmark::State& state) {
  const char* pattern = pattern_of(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    for (const fs::directory_entry& e : fs::directory_iterator(tree().path)) {
      // FNM_CASEFOLD lets *.TXT accept f0100.txt. Only matching entries are asked for their size,
      // as the glob variant calls stat only on its matches.
      if (fnmatch(pattern, e.path().filename().c_str(), FNM_CASEFOLD) == 0) found += e.file_size() >= 0;
    }
  }
  benchmark::DoNotOptimize(found);
}

BENCHMARK(Search_ours)->Name("Search10k/ours")->Arg(0)->Arg(1);
BENCHMARK(Search_glob)->Name("Search10k/glob_stat")->Arg(0)->Arg(1);
BENCHMARK(Search_fs)->Name("Search10k/fs_directory_iterator")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
