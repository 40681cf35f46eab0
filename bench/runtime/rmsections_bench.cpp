// Benchmarks of a numbered critical section's enter and leave against
// std::recursive_mutex, uncontended and with four threads on one lock.
#include <benchmark/benchmark.h>

#include <mutex>

#include "vostrel/rmsections.h"

namespace {

void numbered_ours(benchmark::State& state) {
  for (auto _ : state) {
    kQorEnterCriticalSection(3);
    benchmark::ClobberMemory();
    kQorLeaveCriticalSection(3);
  }
}

std::recursive_mutex g_mutex;

void numbered_recursive_mutex(benchmark::State& state) {
  for (auto _ : state) {
    g_mutex.lock();
    benchmark::ClobberMemory();
    g_mutex.unlock();
  }
}

// One thread (uncontended), then 2, 4, 8 and 15 contending threads.
void thread_counts(benchmark::internal::Benchmark* b) {
  for (int n : {1, 2, 4, 8, 15}) b->Threads(n);
  b->UseRealTime();
}

BENCHMARK(numbered_ours)->Name("numbered section enter+leave/ours")->Apply(thread_counts);
BENCHMARK(numbered_recursive_mutex)->Name("numbered section enter+leave/std::recursive_mutex")->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
