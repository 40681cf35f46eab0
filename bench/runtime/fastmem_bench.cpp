// Benchmarks of the pools against glibc malloc and mimalloc: one allocation
// and its free per iteration at 1 to 15 threads, and batches freed by
// another thread than the one that allocated them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <mimalloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <vector>

#include "vostrel/fastmem.h"

namespace {

// Linking mimalloc replaces malloc (and glibc's __libc_ names) for the whole
// process, so glibc's own allocator is looked up in the C library itself.
struct GlibcAllocator {
  void* (*malloc)(size_t);
  void (*free)(void*);
  GlibcAllocator() {
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    malloc = libc ? reinterpret_cast<void* (*)(size_t)>(dlsym(libc, "malloc")) : nullptr;
    free = libc ? reinterpret_cast<void (*)(void*)>(dlsym(libc, "free")) : nullptr;
    if (!malloc || !free || reinterpret_cast<void*>(malloc) == reinterpret_cast<void*>(&mi_malloc)) {
      fprintf(stderr, "glibc's malloc not found\n");
      abort();
    }
  }
};
const GlibcAllocator g_glibc;

void small_ours(benchmark::State& state) {
  const unsigned long n = state.range(0);
  for (auto _ : state) {
    void* p = D_alloc_small(n);
    benchmark::DoNotOptimize(p);
    D_free_small(p, n);
  }
}

void str_ours(benchmark::State& state) {
  const unsigned long n = state.range(0);
  for (auto _ : state) {
    char* p = D_alloc_str(n);
    benchmark::DoNotOptimize(p);
    free_str(p);
  }
}

void pair_glibc(benchmark::State& state) {
  const size_t n = state.range(0);
  for (auto _ : state) {
    void* p = g_glibc.malloc(n);
    benchmark::DoNotOptimize(p);
    g_glibc.free(p);
  }
}

void pair_mimalloc(benchmark::State& state) {
  const size_t n = state.range(0);
  for (auto _ : state) {
    void* p = mi_malloc(n);
    benchmark::DoNotOptimize(p);
    mi_free(p);
  }
}

// The same pop and push on one shared list head with no pool around them:
// what the pools add to the list (the reader counts of safe reclamation and
// the state check) is the difference.
k_slist_header* shared_list() {
  static k_slist_header* head = [] {
    static k_slist_header h;
    k_initialize_slist(&h);
    static std::vector<uint64_t> items(1024 * 16);
    for (size_t i = 0; i < items.size(); i += 16) k_interlocked_push_items_slist(&h, &items[i], 1, nullptr);
    return &h;
  }();
  return head;
}

void pair_bare_list(benchmark::State& state) {
  k_slist_header* head = shared_list();
  for (auto _ : state) {
    void* p = k_interlocked_pop_item_slist(head);
    benchmark::DoNotOptimize(p);
    k_interlocked_push_items_slist(head, p, 1, nullptr);
  }
}

void sizes_and_threads(benchmark::internal::Benchmark* b) {
  for (int n : {8, 16, 64, 128}) b->Arg(n);
  b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->Threads(15)->UseRealTime();
}

// Cross-thread frees: each thread allocates a batch, swaps it for the batch
// that another thread left in the mailbox, and frees that one. Time per item.
constexpr int kCrossBatch = 64;
struct Batch {
  void* items[kCrossBatch];
};
std::atomic<Batch*> g_mailbox{nullptr};

template <class Alloc, class Free>
void cross_thread(benchmark::State& state, Alloc alloc, Free release) {
  const size_t n = state.range(0);
  Batch* mine = new Batch;
  for (auto _ : state) {
    for (void*& p : mine->items) p = alloc(n);
    Batch* theirs = g_mailbox.exchange(mine, std::memory_order_acq_rel);
    if (!theirs) theirs = new Batch{};
    for (void* p : theirs->items)
      if (p) release(p, n);
    mine = theirs;
  }
  if (Batch* left = g_mailbox.exchange(nullptr, std::memory_order_acq_rel)) {
    for (void* p : left->items) release(p, n);
    delete left;
  }
  delete mine;
  state.SetItemsProcessed(state.iterations() * kCrossBatch);
}

void cross_ours(benchmark::State& state) {
  cross_thread(state, [](size_t n) { return D_alloc_small(n); }, [](void* p, size_t n) { D_free_small(p, n); });
}
void cross_glibc(benchmark::State& state) {
  cross_thread(state, [](size_t n) { return g_glibc.malloc(n); }, [](void* p, size_t) { g_glibc.free(p); });
}
void cross_mimalloc(benchmark::State& state) {
  cross_thread(state, [](size_t n) { return mi_malloc(n); }, [](void* p, size_t) { mi_free(p); });
}

void cross_threads(benchmark::internal::Benchmark* b) {
  b->Arg(64)->Threads(2)->Threads(4)->Threads(8)->Threads(15)->UseRealTime();
}

BENCHMARK(small_ours)->Name("alloc+free small/ours")->Apply(sizes_and_threads);
BENCHMARK(pair_glibc)->Name("alloc+free small/glibc")->Apply(sizes_and_threads);
BENCHMARK(pair_mimalloc)->Name("alloc+free small/mimalloc")->Apply(sizes_and_threads);
BENCHMARK(pair_bare_list)->Name("alloc+free small/bare list")->Apply(sizes_and_threads);
BENCHMARK(cross_ours)->Name("cross-thread free/ours")->Apply(cross_threads);
BENCHMARK(cross_glibc)->Name("cross-thread free/glibc")->Apply(cross_threads);
BENCHMARK(cross_mimalloc)->Name("cross-thread free/mimalloc")->Apply(cross_threads);
BENCHMARK(str_ours)->Name("alloc+free str/ours")->Apply(sizes_and_threads);
BENCHMARK(pair_glibc)->Name("alloc+free str/glibc")->Apply(sizes_and_threads);
BENCHMARK(pair_mimalloc)->Name("alloc+free str/mimalloc")->Apply(sizes_and_threads);

}  // namespace

BENCHMARK_MAIN();
