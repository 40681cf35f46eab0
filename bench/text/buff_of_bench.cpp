// buff_of_bench.cpp - buff_of appends against std::string on the same data.
#include <benchmark/benchmark.h>

#include <string>

#include "vostrel/buff_of.h"

namespace {

// 1,048,576 bytes, the amount the one-byte tests append per iteration.
constexpr size_t kMiB = size_t(1) << 20;

// 128 printable bytes; appends read from here.
const char kSource[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz9876543210+=";

void close_path(std::string& s) {
  if (!s.empty() && s.back() != '/') s += '/';
}

// A folder, a sub-folder and a file name: 24 bytes, what most paths built in
// the engine look like.
void ShortPathOurs(benchmark::State& state) {
  for (auto _ : state) {
    // The buffer is constructed inside the loop, so each iteration pays for setup, four appends
    // and destruction.
    buff_of<char> b("/home/user");
    b.close_path();
    b += "docs";
    b.close_path();
    b += "report.txt";
    benchmark::DoNotOptimize(b.str());
  }
}

void ShortPathStd(benchmark::State& state) {
  for (auto _ : state) {
    // The length grows 10, 11, 15, 16, 26. With libstdc++, which keeps up to 15 characters inside
    // the object, the second close_path is the step that forces an allocation.
    std::string s("/home/user");
    close_path(s);
    s += "docs";
    close_path(s);
    s += "report.txt";
    benchmark::DoNotOptimize(s.data());
  }
}

// The same shape, 95 bytes: both sides allocate.
void LongPathOurs(benchmark::State& state) {
  for (auto _ : state) {
    buff_of<char> b("/var/lib/engine/recognition-data");
    b.close_path();
    b += "dictionaries/english-united-kingdom";
    b.close_path();
    b += "vertical-words.dictionary";
    benchmark::DoNotOptimize(b.str());
  }
}

void LongPathStd(benchmark::State& state) {
  for (auto _ : state) {
    // The first piece already has 32 characters, and the later steps bring it to 33, 68, 69 and
    // 94, so the string may have to grow again after its first allocation.
    std::string s("/var/lib/engine/recognition-data");
    close_path(s);
    s += "dictionaries/english-united-kingdom";
    close_path(s);
    s += "vertical-words.dictionary";
    benchmark::DoNotOptimize(s.data());
  }
}

void Add1BOurs(benchmark::State& state) {
  for (auto _ : state) {
    buff_of<char> b;
    // The mask keeps the offset in 0 to 127, so i = 128 starts again at the first character and
    // the terminating zero is never appended. No size is announced beforehand, so growing the
    // buffer is part of the measurement.
    for (size_t i = 0; i < kMiB; ++i) b.add(kSource + (i & 127), 1);
    benchmark::DoNotOptimize(b.str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void Add1BStd(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    // Uses the pointer-and-length append to match the call on the other side; AddCharStd covers
    // push_back.
    for (size_t i = 0; i < kMiB; ++i) s.append(kSource + (i & 127), 1);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void AddCharOurs(benchmark::State& state) {
  for (auto _ : state) {
    buff_of<char> b;
    // Passes the character by value where Add1BOurs passes a pointer, so the two tests exercise
    // different overloads with the same data.
    for (size_t i = 0; i < kMiB; ++i) b.add(kSource[i & 127], 1);
    benchmark::DoNotOptimize(b.str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

void AddCharStd(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (size_t i = 0; i < kMiB; ++i) s.push_back(kSource[i & 127]);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

constexpr size_t kChunk = 100;
// Rounds up so that at least 1 MiB is appended: 1,048,675 / 100 gives 10,486 chunks, or 1,048,600
// bytes.
constexpr size_t kChunks = (kMiB + kChunk - 1) / kChunk;

void Add100BOurs(benchmark::State& state) {
  for (auto _ : state) {
    buff_of<char> b;
    // The offset is at most 15, so the furthest read ends at 15 + 100 = 115, within the 128
    // characters of kSource. A larger mask or chunk must keep that sum within the array.
    for (size_t i = 0; i < kChunks; ++i) b.add(kSource + (i & 15), kChunk);
    benchmark::DoNotOptimize(b.str());
  }
  // Counts the bytes really appended, 24 more than kMiB, so the rate stays exact despite the
  // rounding.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunks * kChunk));
}

void Add100BStd(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (size_t i = 0; i < kChunks; ++i) s.append(kSource + (i & 15), kChunk);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunks * kChunk));
}

}  // namespace

// Both sides of a pair share the name up to the slash, so a filter on that prefix runs them
// together.
BENCHMARK(ShortPathOurs)->Name("buff_of short path/ours");
BENCHMARK(ShortPathStd)->Name("buff_of short path/std::string");
BENCHMARK(LongPathOurs)->Name("buff_of long path/ours");
BENCHMARK(LongPathStd)->Name("buff_of long path/std::string");
BENCHMARK(Add1BOurs)->Name("buff_of add 1B to 1MiB/ours");
BENCHMARK(Add1BStd)->Name("buff_of add 1B to 1MiB/std::string");
BENCHMARK(AddCharOurs)->Name("buff_of add char to 1MiB/ours");
BENCHMARK(AddCharStd)->Name("buff_of add char to 1MiB/std::string");
BENCHMARK(Add100BOurs)->Name("buff_of add 100B to 1MiB/ours");
BENCHMARK(Add100BStd)->Name("buff_of add 100B to 1MiB/std::string");

BENCHMARK_MAIN();
