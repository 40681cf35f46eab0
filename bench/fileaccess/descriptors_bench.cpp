// Benchmarks of the descriptors and the input stream over file handles
// against read(2) and std::ifstream: 4 KiB records from a 64 MiB file (warm cache).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "vostrel/descriptors.h"

namespace {

// 64 MiB holds exactly 16,384 records of 4096 bytes, so the loops meet no partial record: the read
// after the last one returns nothing, and that triggers the rewind.
constexpr size_t kFileSize = size_t(64) << 20;

// The static is filled by the lambda on the first call; later calls return the same path. The
// process id in the name keeps two concurrent runs off each other's file.
const std::string& data_file() {
  static const std::string path = [] {
    const char* base = getenv("TMPDIR");
    std::string p = std::string(base && *base ? base : "/tmp") + "/vostrel-bench-fd." + std::to_string(getpid());
    FILE* f = fopen(p.c_str(), "wb");
    std::vector<char> chunk(1 << 20, 'd');
    for (size_t done = 0; f && done < kFileSize; done += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
    if (f) fclose(f);
    // atexit takes a plain function pointer, so its lambda can't capture p and reads this static
    // instead. The static is built before the handler is registered, so it is destroyed only after
    // the handler has run.
    static std::string copy = p;
    atexit([] { unlink(copy.c_str()); });
    return p;
  }();
  return path;
}

void read_r_ours(benchmark::State& state) {
  std::vector<char> buf(4096);
  int fd = _open_r(data_file().c_str(), O_RDONLY, 0);
  if (fd < 0) return state.SkipWithError("open");
  for (auto _ : state) {
    // A short count means the end of the file, and the pass then only rewinds; over the whole file
    // that is one pass in 16,385.
    if (_read_r(fd, buf.data(), 4096) != 4096) _lseek_r(fd, 0, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  _close_r(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

void read_r_syscall(benchmark::State& state) {
  std::vector<char> buf(4096);
  int fd = open(data_file().c_str(), O_RDONLY);
  if (fd < 0) return state.SkipWithError("open");
  for (auto _ : state) {
    if (read(fd, buf.data(), 4096) != 4096) lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

// One body serves both stream classes, so they differ only in the type; Stream needs a constructor
// taking a path and an open mode.
template <class Stream>
void stream_read(benchmark::State& state) {
  std::vector<char> buf(4096);
  Stream in(data_file().c_str(), std::ios_base::in | std::ios_base::binary);
  if (!in) return state.SkipWithError("open");
  for (auto _ : state) {
    if (!in.read(buf.data(), 4096)) {
      // Reading at the end sets failbit as well as eofbit, and seekg does nothing on a failed
      // stream, so the state must be cleared before the seek.
      in.clear();
      in.seekg(0);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

BENCHMARK(read_r_ours)->Name("_read_r 4 KiB/ours");
BENCHMARK(read_r_syscall)->Name("_read_r 4 KiB/read(2)");
BENCHMARK_TEMPLATE(stream_read, std::ifstream_r)->Name("ifstream_r 4 KiB/ours");
BENCHMARK_TEMPLATE(stream_read, std::ifstream)->Name("ifstream_r 4 KiB/std::ifstream");

}  // namespace

BENCHMARK_MAIN();
