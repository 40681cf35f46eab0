// Benchmarks of the file layer against the C library on the same data:
// kQorRead against fread and read(2) on a 256 MiB file (warm cache),
// kQorWrite against fwrite, memory-file reads against memcpy, and
// open+close against fopen+fclose.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vostrel/fileaccess.h"

namespace {

// A multiple of the three record sizes in RECORDS: 16,777,216 records of 16 bytes, 65,536 of 4096
// or 256 of 1 MiB. Reads therefore come up short only at the very end.
constexpr size_t kFileSize = size_t(256) << 20;
// Also a multiple of the record sizes: 524,288 records of 16 bytes, 2,048 of 4096 or 8 of 1 MiB
// before a rewind.
constexpr size_t kMemFileSize = size_t(8) << 20;

// An unset or empty TMPDIR falls back to /tmp. Within one process the same name gives the same
// path, and the exit handlers rely on this to find their files again.
std::string temp_path(const char* name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// The 256 MiB file, made once and read once so that the cache is warm.
const std::string& data_file() {
  static const std::string path = [] {
    std::string p = temp_path("vostrel-bench-read");
    FILE* f = fopen(p.c_str(), "wb");
    std::vector<char> chunk(1 << 20);
    // The low byte of i * 131 + 7 gives 7, 138, 13 and so on. As 131 is odd, a run of 256 bytes
    // holds each byte value once.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 131 + 7);
    for (size_t done = 0; f && done < kFileSize; done += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
    if (f) fclose(f);
    int fd = open(p.c_str(), O_RDONLY);
    // The chunk is only a place to put the bytes. The loop ends on 0 at the end of the file or on
    // -1, and a failed open skips it.
    while (fd >= 0 && read(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0) close(fd);
    // The handler can't capture p, so it builds the path again from the same name.
    atexit([] { unlink(temp_path("vostrel-bench-read").c_str()); });
    return p;
  }();
  return path;
}

// Counts one full record of range(0) bytes per iteration, so a benchmark using it must take its
// record size from the first argument.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void read_ours(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0));
  std::vector<unsigned char> buf(n);
  FileApiHandle h = 0;
  if (kQorOpenU8(data_file().c_str(), 2, &h, nullptr) != QOR_OK) return state.SkipWithError("open");
  for (auto _ : state) {
    // Cleared before the call, so a read that stores no count is treated as short and leads to a
    // rewind.
    unsigned got = 0;
    kQorRead(h, buf.data(), n, &got);
    if (got != n) kQorSeek(h, 0, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  kQorClose(h);
  set_bytes(state);
}

void read_fread(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<unsigned char> buf(n);
  FILE* f = fopen(data_file().c_str(), "rb");
  if (!f) return state.SkipWithError("open");
  for (auto _ : state) {
    size_t got = fread(buf.data(), 1, n, f);
    // Besides moving the position, a successful fseeko clears the end-of-file indicator, so the
    // next fread starts again from the first byte.
    if (got != n) fseeko(f, 0, SEEK_SET);
    benchmark::DoNotOptimize(buf.data());
  }
  fclose(f);
  set_bytes(state);
}

void read_syscall(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<unsigned char> buf(n);
  int fd = open(data_file().c_str(), O_RDONLY);
  if (fd < 0) return state.SkipWithError("open");
  for (auto _ : state) {
    ssize_t got = read(fd, buf.data(), n);
    // The comparison is signed because read returns -1 on failure; both -1 and the 0 at the end of
    // the file differ from n and cause a rewind.
    if (got != ssize_t(n)) lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  set_bytes(state);
}

// Writes wrap at 256 MiB so the file never grows beyond the read file's size.
void write_ours(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0));
  std::vector<unsigned char> buf(n, 'w');
  std::string path = temp_path("vostrel-bench-write");
  FileApiHandle h = 0;
  if (kQorOpenU8(path.c_str(), 7, &h, nullptr) != QOR_OK) return state.SkipWithError("open");
  size_t done = 0;
  for (auto _ : state) {
    unsigned put = 0;
    kQorWrite(h, buf.data(), n, &put);
    // The record sizes divide 256 MiB, so done lands exactly on the limit: with 1 MiB records the
    // 256th write brings the seek back to the start.
    if ((done += n) >= kFileSize) {
      kQorSeek(h, 0, 0);
      done = 0;
    }
  }
  kQorClose(h);
  // write_fwrite uses the same path, so the file is removed here to let that benchmark create its
  // own.
  unlink(path.c_str());
  set_bytes(state);
}

void write_fwrite(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<unsigned char> buf(n, 'w');
  std::string path = temp_path("vostrel-bench-write");
  // The + opens the file for reading as well as writing, and the w empties any file already there.
  FILE* f = fopen(path.c_str(), "wb+");
  if (!f) return state.SkipWithError("open");
  size_t done = 0;
  for (auto _ : state) {
    // stdio gathers small records in its own buffer, so many 16-byte writes can share one system
    // call. What is still buffered after the last iteration is flushed by fclose, outside the
    // timed loop.
    fwrite(buf.data(), 1, n, f);
    if ((done += n) >= kFileSize) {
      fseeko(f, 0, SEEK_SET);
      done = 0;
    }
  }
  fclose(f);
  unlink(path.c_str());
  set_bytes(state);
}

void memread_ours(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0));
  std::vector<unsigned char> buf(n);
  FileApiHandle h = 0;
  if (kQorOpenU8("*bench-memread", 7, &h, nullptr) != QOR_OK) return state.SkipWithError("open");
  std::vector<unsigned char> fill(kMemFileSize, 'm');
  unsigned put = 0;
  // The content is written once, before timing starts. The seek that follows puts the position
  // back at 0 so that the loop reads from the beginning.
  kQorWrite(h, fill.data(), unsigned(fill.size()), &put);
  kQorSeek(h, 0, 0);
  for (auto _ : state) {
    unsigned got = 0;
    kQorRead(h, buf.data(), n, &got);
    if (got != n) kQorSeek(h, 0, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  kQorClose(h);
  set_bytes(state);
}

void memread_memcpy(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<unsigned char> buf(n);
  std::vector<unsigned char> block(kMemFileSize, 'm');
  size_t pos = 0;
  for (auto _ : state) {
    // Takes n bytes or what is left. With n = 4096 and pos at 8 MiB, count is 0, nothing is copied
    // and pos returns to 0, like the empty read and rewind in memread_ours.
    size_t count = block.size() - pos < n ? block.size() - pos : n;
    memcpy(buf.data(), block.data() + pos, count);
    pos += count;
    if (count != n) pos = 0;
    benchmark::DoNotOptimize(buf.data());
  }
  set_bytes(state);
}

// A small file of its own: the big one's write-back would weigh on whichever
// open benchmark runs first.
const std::string& small_file() {
  // Made on the first call, which both open benchmarks place before their loops, so creating the
  // file is not timed.
  static const std::string path = [] {
    std::string p = temp_path("vostrel-bench-open");
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
      fputs("small", f);
      fclose(f);
    }
    atexit([] { unlink(temp_path("vostrel-bench-open").c_str()); });
    return p;
  }();
  return path;
}

void openclose_ours(benchmark::State& state) {
  const std::string& path = small_file();
  for (auto _ : state) {
    FileApiHandle h = 0;
    kQorOpenU8(path.c_str(), 2, &h, nullptr);
    kQorClose(h);
  }
}

void openclose_fopen(benchmark::State& state) {
  const std::string& path = small_file();
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(f);
    if (f) fclose(f);
  }
}

// The text begins with Arg, not with an arrow, because the lines below write the arrow before it.
// Each size becomes state.range(0) in a separate run.
#define RECORDS Arg(16)->Arg(4096)->Arg(1 << 20)
BENCHMARK(read_ours)->Name("kQorRead/ours")->RECORDS;
BENCHMARK(read_fread)->Name("kQorRead/fread")->RECORDS;
BENCHMARK(read_syscall)->Name("kQorRead/read(2)")->RECORDS;
BENCHMARK(write_ours)->Name("kQorWrite/ours")->RECORDS;
BENCHMARK(write_fwrite)->Name("kQorWrite/fwrite")->RECORDS;
BENCHMARK(memread_ours)->Name("memory-file read/ours")->RECORDS;
BENCHMARK(memread_memcpy)->Name("memory-file read/memcpy")->RECORDS;
// The open benchmarks never read state.range(0), so they are registered without a size.
BENCHMARK(openclose_ours)->Name("open+close/ours");
BENCHMARK(openclose_fopen)->Name("open+close/fopen+fclose");

}  // namespace

BENCHMARK_MAIN();
