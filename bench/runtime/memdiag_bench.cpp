// Benchmarks of the arena against std::pmr::monotonic_buffer_resource: small
// requests of mixed sizes, each block's bytes written once as a caller would
// (so both pay for the first touch of their pages), the arena emptied every
// 100,000 requests.
#include <benchmark/benchmark.h>

#include <string.h>

#include <memory_resource>

#include "vostrel/memdiag.h"

namespace {

constexpr unsigned kSizes[8] = {4, 12, 7, 24, 16, 3, 40, 8};

void arena_ours(benchmark::State& state) {
  auto* arena = new rmm::SimpleMemoryManager(32768);
  unsigned i = 0;
  for (auto _ : state) {
    const unsigned size = kSizes[i & 7];
    void* p = arena->getMemory(size);
    memset(p, 1, size);
    benchmark::DoNotOptimize(p);
    if (++i == 100000) {
      state.PauseTiming();
      delete arena;
      arena = new rmm::SimpleMemoryManager(32768);
      i = 0;
      state.ResumeTiming();
    }
  }
  delete arena;
}

void arena_pmr(benchmark::State& state) {
  auto* arena = new std::pmr::monotonic_buffer_resource(32768);
  unsigned i = 0;
  for (auto _ : state) {
    const unsigned size = kSizes[i & 7];
    void* p = arena->allocate(size, size < 2 ? 1 : size < 4 ? 2 : 4);
    memset(p, 1, size);
    benchmark::DoNotOptimize(p);
    if (++i == 100000) {
      state.PauseTiming();
      delete arena;
      arena = new std::pmr::monotonic_buffer_resource(32768);
      i = 0;
      state.ResumeTiming();
    }
  }
  delete arena;
}

BENCHMARK(arena_ours)->Name("arena getMemory/ours");
BENCHMARK(arena_pmr)->Name("arena getMemory/std::pmr::monotonic_buffer_resource");

}  // namespace

BENCHMARK_MAIN();
