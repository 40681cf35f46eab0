// Stream objects against stdio and iostreams: buffered small transfers,
// unbuffered 64 KiB transfers and whole-stream copies, over one 64 MiB file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vostrel/filemanager.h"
#include "vostrel/utf.h"

namespace {

// Times reading, writing and copying 64 MiB per iteration through the stream objects, stdio,
// iostreams and std::filesystem. The reads and copies share one source file, built on first use
// inside a temporary folder that is also made on first use; the writers put their own files there.
// The registrations near the end choose the transfer size, which a benchmark reads back with
// state.range(0), and the stream flags. main runs them all and then deletes the folder.
constexpr size_t kFile = size_t(64) << 20;

std::vector<wchar_t> W(const std::string& s) {
  // UTF-8 never needs more wide units than it has bytes, so the size plus 2 leaves room for the
  // terminator.
  std::vector<wchar_t> w(s.size() + 2);
  u8str_to_wcs(s.c_str(), w.data(), int(w.size()));
  return w;
}

const std::string& dir() {
  static std::string d = [] {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/vostrel-fmstreams-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return d;
}

const std::string& source() {
  static std::string p = [] {
    std::string path = dir() + "/source.bin";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20);
    // The conversion to char keeps the low 8 bits, so the bytes run 0, 131, 6 (from 262) and so
    // on, repeating every 256.
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131);
    for (size_t done = 0; done < kFile; done += block.size())
      if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
    close(fd);
    return path;
  }();
  return p;
}

void BM_Read_ours(benchmark::State& state, unsigned flags) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n);
  auto path = W(source());
  for (auto _ : state) {
    // The stream is built and destroyed inside the timed loop, so opening counts towards the
    // result, as it does for fread and ifstream. The flags come from the BENCHMARK_CAPTURE line.
    CFMStreamExcp s(path.data(), FM_READ | flags);
    size_t total = 0;
    while (unsigned got = s.Read(buf.data(), unsigned(n))) total += got;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}
void BM_Read_fread(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n);
  for (auto _ : state) {
    FILE* f = fopen(source().c_str(), "rb");
    size_t total = 0;
    while (size_t got = fread(buf.data(), 1, n, f)) total += got;
    fclose(f);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}
void BM_Read_ifstream(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n);
  for (auto _ : state) {
    std::ifstream f(source(), std::ios::binary);
    // A read that meets the end of the file fails but may still have delivered bytes, so gcount is
    // checked too. The next read on the failed stream delivers 0 and ends the loop.
    size_t total = 0;
    while (f.read(buf.data(), std::streamsize(n)) || f.gcount()) total += size_t(f.gcount());
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}

void BM_Write_ours(benchmark::State& state, unsigned flags) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n, 'w');
  auto path = W(dir() + "/ours.bin");
  for (auto _ : state) {
    CFMStreamExcp s(path.data(), FM_RDWR | FM_CREATE | flags);
    // n must divide kFile, or the last write would overshoot the size reported below. The
    // registered sizes are powers of two: 4096 takes 16384 writes, and 1 takes 67108864.
    for (size_t done = 0; done < kFile; done += n) s.Write(buf.data(), unsigned(n));
    s.Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}
void BM_Write_fwrite(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n, 'w');
  std::string path = dir() + "/fwrite.bin";
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "w+b");
    for (size_t done = 0; done < kFile; done += n) fwrite(buf.data(), 1, n, f);
    fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}
void BM_Write_ofstream(benchmark::State& state) {
  size_t n = size_t(state.range(0));
  std::vector<char> buf(n, 'w');
  std::string path = dir() + "/ofstream.bin";
  for (auto _ : state) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (size_t done = 0; done < kFile; done += n) f.write(buf.data(), std::streamsize(n));
    // Closing inside the loop puts the flush of buffered data into the measured time.
    f.close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}

void BM_Copy_ours(benchmark::State& state) {
  auto from = W(source());
  auto to = W(dir() + "/copy_ours.bin");
  for (auto _ : state) {
    if (CFMUtil::CopyStream(to.data(), from.data(), 0, false) != 0) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}
void BM_Copy_stdfs(benchmark::State& state) {
  std::string to = dir() + "/copy_std.bin";
  // From the second iteration on the target exists, and copy_file would throw without
  // overwrite_existing.
  for (auto _ : state)
    std::filesystem::copy_file(source(), to, std::filesystem::copy_options::overwrite_existing);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFile));
}

void small_sizes(benchmark::internal::Benchmark* b) {
  // Each Arg registers a separate run of the benchmark that this is applied to.
  for (int n : {1, 16, 512, 4096}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Read_ours, buffered, unsigned(FM_BUFFERED))->Name("BufferedRead/ours")->Apply(small_sizes);
BENCHMARK(BM_Read_fread)->Name("BufferedRead/fread")->Apply(small_sizes);
BENCHMARK(BM_Read_ifstream)->Name("BufferedRead/ifstream")->Apply(small_sizes);
BENCHMARK_CAPTURE(BM_Write_ours, buffered, unsigned(FM_BUFFERED))->Name("BufferedWrite/ours")->Apply(small_sizes);
BENCHMARK(BM_Write_fwrite)->Name("BufferedWrite/fwrite")->Apply(small_sizes);
BENCHMARK(BM_Write_ofstream)->Name("BufferedWrite/ofstream")->Apply(small_sizes);
// The 0u adds no flag to FM_READ, so this run differs from the buffered ones in both mode and
// transfer size.
BENCHMARK_CAPTURE(BM_Read_ours, unbuffered, 0u)->Name("Read64K/ours")->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_fread)->Name("Read64K/fread")->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write_ours, unbuffered, 0u)->Name("Write64K/ours")->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_fwrite)->Name("Write64K/fwrite")->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_ours)->Name("StreamCopy64M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_stdfs)->Name("StreamCopy64M/stdfs")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The folder can go only after the last run, because the source file is shared. Until then it
  // may hold six files of 64 MiB, 384 MiB in all.
  std::filesystem::remove_all(dir());
  return 0;
}
