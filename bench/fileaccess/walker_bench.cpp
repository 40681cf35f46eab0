// Walking a tree of 100,000 entries with "**/*.txt" against fts(3) and
// std::filesystem::recursive_directory_iterator with a match.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <fts.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vostrel/filefind.h"

namespace {

namespace fs = std::filesystem;

// 100 folders of 10 folders of 100 entries (a tenth of them .txt files):
// 100,000 files and 1,100 folders.
struct Tree {
  Tree() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/vbench-walk-XXXXXX";
    root = mkdtemp(pattern);
    for (int a = 0; a < 100; ++a) {
      std::string da = root + "/d" + std::to_string(a);
      mkdir(da.c_str(), 0700);
      for (int b = 0; b < 10; ++b) {
        std::string db = da + "/e" + std::to_string(b);
        mkdir(db.c_str(), 0700);
        for (int c = 0; c < 100; ++c) {
          // Numbers 0, 10, 20 up to 90 get .txt, 10 files per inner folder. Over 1,000 inner
          // folders that makes 10,000 matches among 100,000 files.
          std::string f = db + "/f" + std::to_string(c) + (c % 10 == 0 ? ".txt" : ".dat");
          // Creates an empty file and closes its descriptor at once, so the open descriptors don't
          // pile up to the process limit.
          close(open(f.c_str(), O_CREAT | O_WRONLY, 0644));
        }
      }
    }
  }
  ~Tree() { fs::remove_all(root); }
  std::string root;
};

Tree& tree() {
  // Built on the first call and shared by the walks; its destructor deletes the tree when the
  // program exits.
  static Tree t;
  return t;
}

void Walk_ours(benchmark::State& state) {
  const std::string pattern = tree().root + "/**/*.txt";
  size_t found = 0;
  for (auto _ : state) {
    WildcardContext* h = nullptr;
    const char* path = nullptr;
    // The first call supplies both the search handle and the first path, and later calls advance
    // the same handle. Any result other than QOR_OK ends the walk, after which the handle is
    // closed.
    for (QORERR rc = kQorFindFirstEx(pattern.c_str(), &h, &path, nullptr); rc == QOR_OK;
         rc = kQorFindNextEx(h, &path, nullptr))
      ++found;
    kQorFindCloseEx(h);
  }
  benchmark::DoNotOptimize(found);
  // found adds up over all iterations, so dividing gives the matches per walk. A complete walk
  // finds 10,000, which shows whether the compared methods did the same work.
  state.counters["found"] = double(found) / double(state.iterations());
}

void Walk_fts(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    // fts_open wants a null-terminated array of non-const strings, hence the cast and the closing
    // nullptr.
    char* roots[] = {const_cast<char*>(tree().root.c_str()), nullptr};
    // FTS_PHYSICAL reports symbolic links instead of following them, and FTS_NOCHDIR leaves the
    // working directory of the process alone.
    FTS* f = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    while (FTSENT* e = fts_read(f)) {
      // FTS_F keeps only regular files, and fts_name is the last path component, so the pattern
      // needs no folder part. FNM_CASEFOLD ignores letter case.
      if (e->fts_info == FTS_F && fnmatch("*.txt", e->fts_name, FNM_CASEFOLD) == 0) ++found;
    }
    fts_close(f);
  }
  benchmark::DoNotOptimize(found);
  state.counters["found"] = double(found) / double(state.iterations());
}

// fts told not to stat entries (it classifies them by the folder's entry types).
void Walk_fts_nostat(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    char* roots[] = {const_cast<char*>(tree().root.c_str()), nullptr};
    FTS* f = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    while (FTSENT* e = fts_read(f)) {
      // Without a stat, fts may report an entry as FTS_NSOK, so both kinds are accepted. The name
      // then decides, which is enough here because no folder in the tree ends in .txt.
      if ((e->fts_info == FTS_F || e->fts_info == FTS_NSOK) && fnmatch("*.txt", e->fts_name, FNM_CASEFOLD) == 0)
        ++found;
    }
    fts_close(f);
  }
  benchmark::DoNotOptimize(found);
  state.counters["found"] = double(found) / double(state.iterations());
}

void Walk_fs(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree().root)) {
      // filename() returns a temporary path that lives until the end of the full expression, so
      // its c_str() stays valid during the fnmatch call.
      if (e.is_regular_file() && fnmatch("*.txt", e.path().filename().c_str(), FNM_CASEFOLD) == 0) ++found;
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(Walk_ours)->Name("Walk100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_fts)->Name("Walk100k/fts")->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_fts_nostat)->Name("Walk100k/fts_nostat")->Unit(benchmark::kMillisecond);
BENCHMARK(Walk_fs)->Name("Walk100k/fs_recursive_directory_iterator")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
