// File-exists tests and file copies against stat(2) and std::filesystem.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vostrel/files.h"

namespace {

namespace fs = std::filesystem;

// One folder under /tmp for the whole run, removed at exit.
struct BenchFolder {
  // Creates the folder and an empty exists.txt in it, the target of the three existence tests.
  // Copy sources and destinations are added to the same folder later and go with it.
  BenchFolder() {
    char pattern[] = "/tmp/vbench-XXXXXX";
    path = mkdtemp(pattern);
    file = path + "/exists.txt";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
  }
  ~BenchFolder() { fs::remove_all(path); }
  std::string path, file;
};

BenchFolder& folder() {
  static BenchFolder f;
  return f;
}

// Returns the path of a file of exactly this many bytes, writing it on the first request and
// reusing it when the library calls a benchmark again. The reference points into a vector that may
// move its strings when a new size is added, so use it only until the next call with another size.
const std::string& source_of(size_t bytes) {
  static std::vector<std::pair<size_t, std::string>> made;
  for (auto& m : made)
    if (m.first == bytes) return m.second;
  std::string name = folder().path + "/src" + std::to_string(bytes);
  std::vector<char> block(1 << 20);
  // 31 is odd, so the low byte runs through all 256 values before it repeats: i = 9 gives 279,
  // stored as 23.
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31);
  int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  for (size_t done = 0; done < bytes;) {
    // The last write is cut to what remains: 1 KiB takes one write of 1,024 bytes, 256 MiB takes
    // 256 full blocks.
    size_t n = std::min(block.size(), bytes - done);
    // A short write counts as failure too, because a truncated source would make the reported byte
    // rate wrong.
    if (write(fd, block.data(), n) != ssize_t(n)) abort();
    done += n;
  }
  close(fd);
  // The size is recorded only after the file is complete, so a cached entry always names a fully
  // written source.
  made.emplace_back(bytes, name);
  return made.back().second;
}

void Exists_ours(benchmark::State& state) {
  const char* f = folder().file.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(nsW32_GetFileAttributesA(f) != INVALID_FILE_ATTRIBUTES);
}
void Exists_stat(benchmark::State& state) {
  const char* f = folder().file.c_str();
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(f, &st) == 0);
}
void Exists_fs(benchmark::State& state) {
  // The path object is built once outside the loop, which leaves its construction out of the
  // timing.
  const fs::path f = folder().file;
  for (auto _ : state) benchmark::DoNotOptimize(fs::exists(f));
}
BENCHMARK(Exists_ours)->Name("FileExists/ours");
BENCHMARK(Exists_stat)->Name("FileExists/stat");
BENCHMARK(Exists_fs)->Name("FileExists/fs_exists");

void Copy_ours(benchmark::State& state) {
  const std::string& src = source_of(size_t(state.range(0)));
  const std::string dst = folder().path + "/dst_ours";
  for (auto _ : state) {
    // FALSE permits replacing an existing destination; from the second iteration on, dst is
    // already there.
    if (!nsW32_CopyFileA(src.c_str(), dst.c_str(), FALSE)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void Copy_fs(benchmark::State& state) {
  const std::string& src = source_of(size_t(state.range(0)));
  const fs::path dst = folder().path + "/dst_fs";
  // Without overwrite_existing the second iteration would throw, as the destination remains from
  // the first.
  for (auto _ : state) fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// Sizes are 1 KiB, 1 MiB and 256 MiB. Wall-clock time is used because a copy can wait on I/O,
// which CPU time leaves out.
BENCHMARK(Copy_ours)->Name("CopyFile/ours")->Arg(1 << 10)->Arg(1 << 20)->Arg(256 << 20)->UseRealTime();
BENCHMARK(Copy_fs)->Name("CopyFile/fs_copy_file")->Arg(1 << 10)->Arg(1 << 20)->Arg(256 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
