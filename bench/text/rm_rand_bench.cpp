// Benchmarks of the process-wide and the private generator against std::minstd_rand.
#include <benchmark/benchmark.h>

#include <random>

#include "vostrel/rm_rand.h"

namespace {

// Times one draw per iteration from each generator, all started from seed 1. The minstd function
// is registered twice, so that each of the two vostrel generators has a peer under its own name
// prefix.
void rand_ours(benchmark::State& state) {
  rm_rand_set_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(rm_rand(0));
}

void private_ours(benchmark::State& state) {
  // The state is a local passed by pointer, so each run starts afresh.
  unsigned long long s = 1;
  for (auto _ : state) benchmark::DoNotOptimize(private_rand_r(&s, 0));
}

void minstd(benchmark::State& state) {
  std::minstd_rand engine(1);
  for (auto _ : state) benchmark::DoNotOptimize(engine());
}

BENCHMARK(rand_ours)->Name("rm_rand/ours");
BENCHMARK(minstd)->Name("rm_rand/std::minstd_rand");
BENCHMARK(private_ours)->Name("private_rand_r/ours");
BENCHMARK(minstd)->Name("private_rand_r/std::minstd_rand");

}  // namespace

BENCHMARK_MAIN();
