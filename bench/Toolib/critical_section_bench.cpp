// Critical sections against std::recursive_mutex and std::mutex, and the
// interlocked operations against std::atomic.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

#include "vostrel/critsec.h"

namespace {

// One lock of each kind, shared by the threads of a run.
struct Locks {
  // Only the critical section needs explicit set-up; the mutexes construct themselves. As g_locks
  // is a global, this happens before main and the deletion after the benchmarks are done.
  Locks() { nsW32_InitializeCriticalSection(&cs); }
  ~Locks() { nsW32_DeleteCriticalSection(&cs); }
  tagCRITICAL_SECTION cs;
  std::recursive_mutex recursive;
  std::mutex plain;
  // A plain long, guarded by whichever lock the running benchmark uses. Benchmarks run one after
  // another, so two kinds of lock never guard it at the same time.
  long counter = 0;
};
Locks g_locks;

// Static functions give the three locks one shape, so that EnterLeave and Recursive can take the
// lock as a template argument with no virtual call in the timed loop.
struct CriticalSection {
  static void lock() { nsW32_EnterCriticalSection(&g_locks.cs); }
  static void unlock() { nsW32_LeaveCriticalSection(&g_locks.cs); }
};
struct RecursiveMutex {
  static void lock() { g_locks.recursive.lock(); }
  static void unlock() { g_locks.recursive.unlock(); }
};
// For EnterLeave only: Recursive locks twice from one thread, which is undefined for std::mutex.
struct PlainMutex {
  static void lock() { g_locks.plain.lock(); }
  static void unlock() { g_locks.plain.unlock(); }
};

// Enter, touch the shared counter, leave; with several threads the lock is
// contended.
template <class Lock>
void EnterLeave(benchmark::State& state) {
  for (auto _ : state) {
    Lock::lock();
    ++g_locks.counter;
    Lock::unlock();
  }
}

// A nested enter and leave while the thread already owns the lock.
template <class Lock>
void Recursive(benchmark::State& state) {
  // Taken outside the timed loop, so that each timed enter finds the calling thread as the owner.
  // The unlock after the loop balances it.
  Lock::lock();
  for (auto _ : state) {
    Lock::lock();
    benchmark::DoNotOptimize(g_locks.counter);
    Lock::unlock();
  }
  Lock::unlock();
}

BENCHMARK_TEMPLATE(EnterLeave, CriticalSection)->Name("cs enter/leave uncontended/ours");
BENCHMARK_TEMPLATE(EnterLeave, RecursiveMutex)->Name("cs enter/leave uncontended/std::recursive_mutex");
BENCHMARK_TEMPLATE(EnterLeave, PlainMutex)->Name("cs enter/leave uncontended/std::mutex");
BENCHMARK_TEMPLATE(Recursive, CriticalSection)->Name("cs enter/leave recursive/ours");
BENCHMARK_TEMPLATE(Recursive, RecursiveMutex)->Name("cs enter/leave recursive/std::recursive_mutex");
// 2, 4, 8 and 15 contending threads.
void contending(benchmark::internal::Benchmark* b) {
  for (int n : {2, 4, 8, 15}) b->Threads(n);
  // A thread blocked on a lock uses little CPU time, so only wall-clock time shows the cost of
  // waiting.
  b->UseRealTime();
}

BENCHMARK_TEMPLATE(EnterLeave, CriticalSection)->Name("cs enter/leave contended/ours")->Apply(contending);
BENCHMARK_TEMPLATE(EnterLeave, RecursiveMutex)->Name("cs enter/leave contended/std::recursive_mutex")->Apply(contending);
BENCHMARK_TEMPLATE(EnterLeave, PlainMutex)->Name("cs enter/leave contended/std::mutex")->Apply(contending);

LONG g_value;
std::atomic<LONG> g_atomic;
LONG g_swap;
std::atomic<LONG> g_atomicSwap;
void* g_pointer;
std::atomic<void*> g_atomicPointer;

void IncrementOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nsW32_InterlockedIncrement(&g_value));
}
void IncrementAtomic(benchmark::State& state) {
  // The prefix form yields the new value, as the Win32 increment does.
  for (auto _ : state) benchmark::DoNotOptimize(++g_atomic);
}
void DecrementOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nsW32_InterlockedDecrement(&g_value));
}
void DecrementAtomic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(--g_atomic);
}
void ExchangeOurs(benchmark::State& state) {
  LONG v = 0;
  // The old value feeds the next exchange, so the operations form a chain and cannot overlap. From
  // zero, the calls store 1, 1, 2, 2 and return 0, 1, 1, 2.
  for (auto _ : state) benchmark::DoNotOptimize(v = nsW32_InterlockedExchange(&g_swap, v + 1));
}
void ExchangeAtomic(benchmark::State& state) {
  LONG v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(v = g_atomicSwap.exchange(v + 1));
}
void ExchangePointerOurs(benchmark::State& state) {
  // Any valid address would do, as it is never dereferenced. With g_pointer null at first, the
  // address and null change places on each call.
  void* p = &g_value;
  for (auto _ : state) benchmark::DoNotOptimize(p = nsW32_InterlockedExchangePointer(&g_pointer, p));
}
void ExchangePointerAtomic(benchmark::State& state) {
  void* p = &g_value;
  for (auto _ : state) benchmark::DoNotOptimize(p = g_atomicPointer.exchange(p));
}

// ThreadRange doubles the count, giving runs with 1, 2, 4 and 8 threads on the one shared
// variable.
BENCHMARK(IncrementOurs)->Name("interlocked increment/ours")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(IncrementAtomic)->Name("interlocked increment/std::atomic")->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(DecrementOurs)->Name("interlocked decrement/ours");
BENCHMARK(DecrementAtomic)->Name("interlocked decrement/std::atomic");
BENCHMARK(ExchangeOurs)->Name("interlocked exchange/ours");
BENCHMARK(ExchangeAtomic)->Name("interlocked exchange/std::atomic");
BENCHMARK(ExchangePointerOurs)->Name("interlocked exchange pointer/ours");
BENCHMARK(ExchangePointerAtomic)->Name("interlocked exchange pointer/std::atomic");

}  // namespace

BENCHMARK_MAIN();
