// Events, semaphores, mutexes and multiple-object waits against
// std::condition_variable, sem_t and std::recursive_mutex.
#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vostrel/handles.h"
#include "vostrel/sync.h"

namespace {

// --- ping-pong: one hand-over to a second thread and one back ---------------

void PingPongOurs(benchmark::State& state) {
  // Auto-reset and initially unsignalled: a successful wait consumes the signal, so neither side
  // has to reset anything between rounds.
  HANDLE ping = nsW32_CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = nsW32_CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      nsW32_WaitForSingleObject(ping, INFINITE);
      // Tested after the wake-up, so the last signal ends the thread without an answer.
      if (stop) return;
      nsW32_SetEvent(pong);
    }
  });
  for (auto _ : state) {
    nsW32_SetEvent(ping);
    nsW32_WaitForSingleObject(pong, INFINITE);
  }
  // Set before the signal. The other way round, the partner could wake, still read false, answer
  // and then wait forever, and join would hang.
  stop = true;
  nsW32_SetEvent(ping);
  partner.join();
  // The partner uses both handles until it returns, so they are closed after the join.
  nsW32_CloseHandle(ping);
  nsW32_CloseHandle(pong);
}

void PingPongConditionVariable(benchmark::State& state) {
  std::mutex m;
  std::condition_variable pingCv, pongCv;
  // Plain bools are enough, since they are read and written only under m.
  bool ping = false, pong = false, stop = false;
  std::thread partner([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers spurious wake-ups and a notification sent before the wait began.
        pingCv.wait(lock, [&] { return ping; });
        ping = false;
        if (stop) return;
        pong = true;
      }
      // Sent after the lock is released, so the woken thread does not run straight into a held
      // mutex.
      pongCv.notify_one();
    }
  });
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(m);
      ping = true;
    }
    pingCv.notify_one();
    std::unique_lock<std::mutex> lock(m);
    pongCv.wait(lock, [&] { return pong; });
    pong = false;
  }
  {
    std::lock_guard<std::mutex> lock(m);
    // Both flags change under one lock, so the partner cannot see the last ping without stop.
    stop = ping = true;
  }
  pingCv.notify_one();
  partner.join();
}

void PingPongSemaphore(benchmark::State& state) {
  sem_t ping, pong;
  // The second argument 0 limits the semaphore to the threads of this process; the count starts at
  // 0, so the first wait blocks until a post.
  sem_init(&ping, 0, 0);
  sem_init(&pong, 0, 0);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      sem_wait(&ping);
      if (stop) return;
      sem_post(&pong);
    }
  });
  for (auto _ : state) {
    sem_post(&ping);
    sem_wait(&pong);
  }
  stop = true;
  sem_post(&ping);
  partner.join();
  sem_destroy(&ping);
  sem_destroy(&pong);
}

// Half of each round trip runs on the partner thread, which the CPU time of the main thread would
// miss.
BENCHMARK(PingPongOurs)->Name("event ping-pong/ours")->UseRealTime();
BENCHMARK(PingPongConditionVariable)->Name("event ping-pong/std::condition_variable")->UseRealTime();
BENCHMARK(PingPongSemaphore)->Name("event ping-pong/sem_t")->UseRealTime();

// --- waits on several objects, the last one (any) or all of them signalled --

// range(0) objects; range(1) 0: the first is signalled, 1: the last.
void WaitAnyOurs(benchmark::State& state) {
  const int n = int(state.range(0));
  const int set = state.range(1) ? n - 1 : 0;
  std::vector<HANDLE> hs(n);
  for (HANDLE& h : hs) h = nsW32_CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    nsW32_SetEvent(hs[set]);
    // The event is set beforehand by the same thread, so the wait has no need to block and the row
    // measures the call's own work. The wait also resets that event, leaving all of them
    // unsignalled for the next iteration.
    benchmark::DoNotOptimize(nsW32_WaitForMultipleObjects(DWORD(n), hs.data(), FALSE, INFINITE));
  }
  for (HANDLE h : hs) nsW32_CloseHandle(h);
}

void WaitAllOurs(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<HANDLE> hs(n);
  for (HANDLE& h : hs) h = nsW32_CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    // The n signals are part of the timing, as are the n signal calls in WaitAllConditionVariable.
    for (HANDLE h : hs) nsW32_SetEvent(h);
    benchmark::DoNotOptimize(nsW32_WaitForMultipleObjects(DWORD(n), hs.data(), TRUE, INFINITE));
  }
  for (HANDLE h : hs) nsW32_CloseHandle(h);
}

// The peer: auto-reset flags under one mutex and condition variable.
struct Flags {
  explicit Flags(int n) : set(n, false) {}
  // Sets the flag under the lock so that a waiter cannot miss it between testing its predicate and
  // going to sleep.
  void signal(int i) {
    {
      std::lock_guard<std::mutex> lock(m);
      set[i] = true;
    }
    cv.notify_all();
  }
  // Returns the lowest index that is set and clears only that flag. The scan runs from the front,
  // so with only the last of 64 flags set it looks at all 64.
  int wait_any() {
    std::unique_lock<std::mutex> lock(m);
    int found = -1;
    cv.wait(lock, [&] {
      for (size_t i = 0; i < set.size(); ++i)
        if (set[i]) return (found = int(i)), true;
      return false;
    });
    set[found] = false;
    return found;
  }
  // Clears the flags under the same lock that saw them all set, so no signal is lost in between
  // and none is consumed until the whole set is there.
  void wait_all() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] {
      for (bool b : set)
        if (!b) return false;
      return true;
    });
    std::fill(set.begin(), set.end(), false);
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> set;
};

void WaitAnyConditionVariable(benchmark::State& state) {
  const int n = int(state.range(0));
  const int set = state.range(1) ? n - 1 : 0;
  Flags flags(n);
  for (auto _ : state) {
    flags.signal(set);
    benchmark::DoNotOptimize(flags.wait_any());
  }
}

void WaitAllConditionVariable(benchmark::State& state) {
  const int n = int(state.range(0));
  Flags flags(n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) flags.signal(i);
    flags.wait_all();
  }
}

void AnyCounts(benchmark::internal::Benchmark* b) {
  // Yields six rows; for n = 1 the first and the last object are the same.
  for (int n : {1, 8, 64})
    for (int last : {0, 1}) b->Args({n, last});
}
BENCHMARK(WaitAnyOurs)->Name("wait for any, first/last of n set/ours")->Apply(AnyCounts);
BENCHMARK(WaitAnyConditionVariable)->Name("wait for any, first/last of n set/std::condition_variable")->Apply(AnyCounts);
BENCHMARK(WaitAllOurs)->Name("wait for all n set/ours")->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(WaitAllConditionVariable)->Name("wait for all n set/std::condition_variable")->Arg(1)->Arg(8)->Arg(64);

// --- producer and consumer over a bounded queue of 64 slots -----------------

void ProducerConsumerOurs(benchmark::State& state) {
  // Items counts filled slots and slots counts free ones. The consumer starts with nothing to take
  // and the producer may run 64 ahead before it blocks.
  HANDLE items = nsW32_CreateSemaphoreA(nullptr, 0, 64, nullptr);
  HANDLE slots = nsW32_CreateSemaphoreA(nullptr, 64, 64, nullptr);
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    while (!stop) {
      nsW32_WaitForSingleObject(slots, INFINITE);
      nsW32_ReleaseSemaphore(items, 1, nullptr);
    }
  });
  for (auto _ : state) {
    nsW32_WaitForSingleObject(items, INFINITE);
    nsW32_ReleaseSemaphore(slots, 1, nullptr);
  }
  // The producer may be blocked on a full queue, where it cannot see stop. The extra slot released
  // next lets it finish its round and test the flag.
  stop = true;
  nsW32_ReleaseSemaphore(slots, 1, nullptr);
  producer.join();
  nsW32_CloseHandle(items);
  nsW32_CloseHandle(slots);
}

void ProducerConsumerSemaphore(benchmark::State& state) {
  sem_t items, slots;
  sem_init(&items, 0, 0);
  // Starts with all 64 slots free, like the semaphore pair above; the shutdown follows the same
  // order too.
  sem_init(&slots, 0, 64);
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    while (!stop) {
      sem_wait(&slots);
      sem_post(&items);
    }
  });
  for (auto _ : state) {
    sem_wait(&items);
    sem_post(&slots);
  }
  stop = true;
  sem_post(&slots);
  producer.join();
  sem_destroy(&items);
  sem_destroy(&slots);
}

BENCHMARK(ProducerConsumerOurs)->Name("semaphore producer/consumer/ours")->UseRealTime();
BENCHMARK(ProducerConsumerSemaphore)->Name("semaphore producer/consumer/sem_t")->UseRealTime();

// --- an uncontended mutex -----------------------------------------------------

void MutexOurs(benchmark::State& state) {
  // FALSE creates the mutex unowned, so that each iteration acquires it afresh and does not nest
  // inside an earlier ownership.
  HANDLE m = nsW32_CreateMutexA(nullptr, FALSE, nullptr);
  for (auto _ : state) {
    nsW32_WaitForSingleObject(m, INFINITE);
    nsW32_ReleaseMutex(m);
  }
  nsW32_CloseHandle(m);
}

void MutexRecursiveMutex(benchmark::State& state) {
  // A Win32 mutex may be taken again by its owner, so the recursive kind is the matching peer.
  std::recursive_mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}

BENCHMARK(MutexOurs)->Name("mutex wait/release uncontended/ours");
BENCHMARK(MutexRecursiveMutex)->Name("mutex wait/release uncontended/std::recursive_mutex");

}  // namespace

BENCHMARK_MAIN();
