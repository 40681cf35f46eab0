// file_buffer_bench.cpp - reading a 100 MB text file line by line against getline(3) and std::getline.
//
// One generated ASCII file of lines of 0 to 120 characters (in the page
// cache after the first pass), read to its end by each side per iteration:
// file_buffer::getline over a C stream, glibc's getline on a C stream, and
// std::getline on an ifstream.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "vostrel/file_buffer.h"

namespace {

constexpr size_t kFileBytes = 100u << 20;

const std::string& text_file() {
  static const std::string path = [] {
    std::string p = "/tmp/vostrel-bench-lines-" + std::to_string(getuid()) + ".txt";
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && size_t(st.st_size) >= kFileBytes) return p;
    std::string tmp = p + "." + std::to_string(getpid());
    FILE* f = fopen(tmp.c_str(), "wb");
    std::mt19937 rng(4);
    std::string line;
    size_t written = 0;
    while (written < kFileBytes) {
      line.assign(rng() % 121, ' ');
      for (char& c : line) c = char(0x20 + rng() % 0x5F);
      line += '\n';
      fwrite(line.data(), 1, line.size(), f);
      written += line.size();
    }
    fclose(f);
    rename(tmp.c_str(), p.c_str());
    return p;
  }();
  return path;
}

void read_lines_ours(benchmark::State& state) {
  const std::string& path = text_file();
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    file_buffer fb;
    fb.set_to(f);
    buff_of<char> line;
    size_t bytes = 0;
    while (size_t n = fb.getline(line)) bytes += n;
    fclose(f);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void read_lines_getline(benchmark::State& state) {
  const std::string& path = text_file();
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    char* line = nullptr;
    size_t capacity = 0;
    size_t bytes = 0;
    ssize_t n;
    while ((n = ::getline(&line, &capacity, f)) > 0) bytes += size_t(n);
    free(line);
    fclose(f);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

void read_lines_std_getline(benchmark::State& state) {
  const std::string& path = text_file();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t bytes = 0;
    while (std::getline(in, line)) bytes += line.size() + 1;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

}  // namespace

BENCHMARK(read_lines_ours)->Name("read_lines/ours")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(read_lines_getline)->Name("read_lines/getline")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(read_lines_std_getline)->Name("read_lines/std_getline")->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
