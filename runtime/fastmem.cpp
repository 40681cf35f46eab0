// fastmem.cpp - small-block pools, the string pool, the tidy-up pass and the pools' starter.
#include "vostrel/fastmem.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>

#include "runtime/fastmem_state.h"
#include "runtime/load_order.h"
#include "runtime/section_lock.h"
#include "runtime/slist.h"
#include "vostrel/logmodule.h"
#include "vostrel/memory.h"
#include "vostrel/rmsections.h"

using vostrel::slist_depth;
using vostrel::slist_pop;
using vostrel::slist_pop_all;
using vostrel::slist_push;

namespace {

constexpr const char* kSrc = "fastmem";
constexpr int kOutOfMemoryWord = log_failure_word(QORMOD_RMMEM);

constexpr unsigned long kMaxSmall = 128;
constexpr int kClassCount = 16;
constexpr int kPoolCount = 3;

// Pool of each class (index 1 to 16), and each pool's block size and the
// number of blocks above which a tidy-up pass frees idle ones.
constexpr unsigned char kPoolOfClass[kClassCount + 1] = {0, 0, 1, 2, 2, 2, 1, 1, 1, 1, 1, 0, 2, 2, 2, 2, 2};
constexpr unsigned long kBlockSize[kPoolCount] = {131072, 49152, 24576};
constexpr uint64_t kTrimLimit[kPoolCount] = {13, 37, 21};

constexpr unsigned long item_size(int c) { return 8ul * unsigned(c); }
// Odd classes start at 8 (8-byte aligned items), even ones at 16 (16-byte
// aligned); the first 8 bytes link the block.
constexpr unsigned long first_item_offset(int c) { return (c & 1) ? 8 : 16; }
constexpr unsigned long items_per_block(int c) {
  return (kBlockSize[kPoolOfClass[c]] - first_item_offset(c)) / item_size(c);
}

// One size class: its free items and the blocks carved for it. Static
// storage, so that no allocation can outlive the records it works on.
struct alignas(64) SizeClass {
  k_slist_header items;
  k_slist_header blocks;
};

struct alignas(64) Pool {
  k_slist_header idle;
};

SizeClass g_classes[kClassCount + 1];  // index = class; 0 unused
Pool g_pools[kPoolCount];

// Life of the pools. Never started: the first allocation starts them.
// Stopping: UnInitFastMem is freeing the blocks. Stopped: requests go to the
// heap until InitFastMem starts the pools again.
enum PoolState : int { kNeverStarted = 0, kRunning = 1, kStopping = 2, kStopped = 3 };
std::atomic<int> g_state{kNeverStarted};

// Per-thread caches. Each thread keeps, per class, a short chain of free
// items that only it touches: allocation pops from it and freeing pushes onto
// it with no atomic operation. An empty cache is refilled with one chain of
// up to kBatch items taken from the class's list in one compare-and-swap (or
// from a new block); a cache that reaches kCacheLimit items gives its older
// half back in one push. Items in a cache count as in use for the tidy-up
// pass, which first gives back the calling thread's own cache. A thread's
// caches go back to the lists when it ends.
//
// g_epoch is odd while the pools run and rises at every start and stop; a
// cache belongs to the epoch it was filled in, and a cache of an earlier
// epoch holds items of blocks that were freed since: it is dropped, never
// used.
alignas(64) std::atomic<unsigned> g_epoch{0};

constexpr unsigned kBatch(int c) { return c <= 4 ? 32 : c <= 8 ? 16 : 8; }
constexpr unsigned kCacheLimit(int c) { return 2 * kBatch(c); }

struct ClassCache {
  char* head;
  unsigned count;
  unsigned epoch;
};

struct ThreadCache {
  ClassCache classes[kClassCount + 1];
  bool registered;  // the thread-exit drain is set up
  bool ended;       // drained at thread exit: requests bypass the cache
};

__thread ThreadCache t_cache;

// Safe reclamation. A pop reads the link of the item at the head; when that
// item's block were freed in between, the read would touch freed memory. So
// every allocation counts itself in the reader count of the current phase
// for as long as it may pop, and the freeing side (tidy-up and un-init,
// serialised by the tidy-up lock) detaches what it frees, then waits out
// every allocation that began before: it flips the phase and waits for the
// old phase's counts to drain, twice, so that an allocation that read the
// phase just before a flip is waited for as well. Allocations that begin
// after the detachment cannot reach the detached blocks.
//
// The counts are spread over stripes, each thread keeping to one, so that
// threads do not contend for them.
constexpr unsigned kStripes = 64;

struct alignas(64) ReaderStripe {
  std::atomic<uint64_t> count[2];
};

ReaderStripe g_readers[kStripes];
alignas(64) std::atomic<unsigned> g_phase{0};
std::atomic<unsigned> g_nextStripe{0};
thread_local ReaderStripe* t_stripe = nullptr;

__attribute__((noinline)) ReaderStripe* assign_stripe() {
  t_stripe = &g_readers[g_nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes];
  return t_stripe;
}

class ReaderSection {
 public:
  ReaderSection() {
    ReaderStripe* stripe = t_stripe;
    if (__builtin_expect(!stripe, 0)) stripe = assign_stripe();
    m_count = &stripe->count[g_phase.load(std::memory_order_relaxed) & 1];
    m_count->fetch_add(1, std::memory_order_seq_cst);
  }
  ~ReaderSection() { m_count->fetch_sub(1, std::memory_order_release); }
  ReaderSection(const ReaderSection&) = delete;
  ReaderSection& operator=(const ReaderSection&) = delete;

 private:
  std::atomic<uint64_t>* m_count;
};

void wait_for_readers() {
  for (int round = 0; round < 2; ++round) {
    unsigned old = g_phase.fetch_add(1, std::memory_order_seq_cst) & 1;
    for (ReaderStripe& stripe : g_readers) {
      while (stripe.count[old].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
  }
}

void log_out_of_memory(int line, const char* text) {
  if (ILogModule* log = vostrel::log_module(QORMOD_KERNELAPI)) log->Log(kOutOfMemoryWord, kSrc, line, text);
}

// The link of an item on a chain that the caller holds alone.
char* link_of(void* item) { return reinterpret_cast<char*>(*static_cast<uint64_t*>(item)); }

// Links items first, first + size, ... (count of them) into one chain.
// Returns the last item; its link is left for the push.
char* link_run(char* first, unsigned long count, unsigned long size) {
  char* p = first;
  for (unsigned long i = 1; i < count; ++i, p += size) vostrel::write_link(p, reinterpret_cast<uint64_t>(p + size));
  return p;
}

// A new block for class c: an idle block of its pool or a fresh one, carved
// into items; the first item is returned and the rest pushed in one step.
void* carve_block(int c) {
  Pool& pool = g_pools[kPoolOfClass[c]];
  char* block = static_cast<char*>(slist_pop(&pool.idle));
  if (!block) {
    block = static_cast<char*>(D_RmAlloc(kBlockSize[kPoolOfClass[c]]));
    if (!block) {
      log_out_of_memory(__LINE__, "Out of memory for block in alloc_small");
      return nullptr;
    }
  }
  SizeClass& sc = g_classes[c];
  slist_push(&sc.blocks, block, 1, nullptr);
  const unsigned long size = item_size(c), count = items_per_block(c);
  char* first = block + first_item_offset(c);
  char* second = first + size;
  char* last = link_run(second, count - 1, size);
  slist_push(&sc.items, second, count - 1, last);
  return first;
}

// Allocation while the pools are not running: start them on first use, or
// serve from the heap once they were un-initialised. A heap block is as large
// as the class's items, so that it stays a sound item if it is given back
// after the pools were started again.
void* alloc_not_running(unsigned long n) {
  for (;;) {
    int state = g_state.load(std::memory_order_acquire);
    if (state == kRunning) {
      const int c = int((n + 7) >> 3);
      if (void* p = slist_pop(&g_classes[c].items)) return p;
      return carve_block(c);
    }
    if (state != kNeverStarted) return D_RmAlloc(item_size(int((n + 7) >> 3)));
    InitFastMem();
  }
}

// The item `steps` links after `item` on a chain the caller owns.
char* walk(char* item, unsigned steps) {
  while (steps--) item = link_of(item);
  return item;
}

// Gives a whole class cache back to its class's list in one push.
void flush_cache(int c, ClassCache& cache) {
  if (cache.count && cache.epoch == g_epoch.load(std::memory_order_relaxed))
    slist_push(&g_classes[c].items, cache.head, cache.count, walk(cache.head, cache.count - 1));
  cache.head = nullptr;
  cache.count = 0;
}

void flush_thread_cache() {
  for (int c = 1; c <= kClassCount; ++c) flush_cache(c, t_cache.classes[c]);
}

pthread_key_t g_cacheKey;

void drain_at_thread_exit(void*) {
  flush_thread_cache();
  t_cache.ended = true;
  for (ClassCache& cache : t_cache.classes) cache.epoch = 0;  // no running epoch is even
}

void make_cache_key() { pthread_key_create(&g_cacheKey, drain_at_thread_exit); }

// Sets up the drain of the calling thread's caches at its end; false when
// they cannot be used (the thread is ending, or no key could be had).
__attribute__((noinline)) bool register_thread_cache() {
  if (t_cache.ended) return false;
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, make_cache_key);
  if (pthread_setspecific(g_cacheKey, &t_cache) != 0) return false;
  t_cache.registered = true;
  return true;
}

// The slow path of allocation from the cache of class c: refill it from the
// class's list, or carve a new block, and return one item. Null when the
// pools are not running or the cache cannot be used; the caller then takes
// the path without the cache.
__attribute__((noinline)) void* refill_and_alloc(int c) {
  if (t_cache.ended || (!t_cache.registered && !register_thread_cache())) return nullptr;
  ReaderSection reader;
  const unsigned epoch = g_epoch.load(std::memory_order_acquire);
  if (!(epoch & 1) || g_state.load(std::memory_order_acquire) != kRunning) return nullptr;
  ClassCache& cache = t_cache.classes[c];
  if (cache.epoch != epoch) cache = ClassCache{nullptr, 0, epoch};
  uint64_t n = 0;
  char* first = static_cast<char*>(vostrel::slist_pop_chain(&g_classes[c].items, kBatch(c), &n));
  if (!first) return carve_block(c);
  cache.head = link_of(first);
  cache.count = unsigned(n - 1);
  return first;
}

// Frees into the cache of class c; gives the older half of a full cache
// back. False when the cache cannot be used.
inline bool free_to_cache(int c, void* p, unsigned epoch) {
  ClassCache& cache = t_cache.classes[c];
  if (__builtin_expect(cache.epoch != epoch, 0)) {
    if (t_cache.ended || (!t_cache.registered && !register_thread_cache())) return false;
    cache = ClassCache{nullptr, 0, epoch};
  }
  vostrel::write_link(p, reinterpret_cast<uint64_t>(cache.head));
  cache.head = static_cast<char*>(p);
  if (__builtin_expect(++cache.count >= kCacheLimit(c), 0)) {
    const unsigned keep = kCacheLimit(c) / 2;
    char* split = walk(cache.head, keep - 1);
    char* older = link_of(split);
    slist_push(&g_classes[c].items, older, cache.count - keep, walk(older, cache.count - keep - 1));
    vostrel::write_link(split, 0);
    cache.count = keep;
  }
  return true;
}

// --- tidy-up -------------------------------------------------------------

struct BlockRecord {
  char* block;
  char* first;  // first item
  char* end;    // end of the last item
  uint32_t* bitmap;
};

// Records whose ranges overlap compare equal; others by range start. A key
// is a record whose range is one item.
int CompareBlockRanges(const void* a, const void* b) {
  const BlockRecord* x = static_cast<const BlockRecord*>(a);
  const BlockRecord* y = static_cast<const BlockRecord*>(b);
  if (x->end <= y->first) return -1;
  if (y->end <= x->first) return 1;
  return 0;
}

bool bit_is_set(const uint32_t* bitmap, unsigned long i) { return (bitmap[i >> 5] >> (31 - (i & 31))) & 1; }
void set_bit(uint32_t* bitmap, unsigned long i) { bitmap[i >> 5] |= uint32_t(1) << (31 - (i & 31)); }
void clear_bit(uint32_t* bitmap, unsigned long i) { bitmap[i >> 5] &= ~(uint32_t(1) << (31 - (i & 31))); }

// Walks a chain to its end. Returns the last item and stores the count.
char* chain_end(char* first, unsigned long* count) {
  unsigned long n = 1;
  char* p = first;
  for (char* next; (next = link_of(p)) != nullptr; p = next) ++n;
  *count = n;
  return p;
}

void push_chain(k_slist_header* head, char* first) {
  if (!first) return;
  unsigned long n;
  char* last = chain_end(first, &n);
  slist_push(head, first, n, last);
}

// Sorts the free items of class c back into their blocks: wholly free blocks
// go to the pool's idle list, the other blocks' free items go back to the
// class's list in address-ordered runs. Items that fit no block go back as
// they are.
void tidy_class(int c) {
  SizeClass& sc = g_classes[c];
  char* items = static_cast<char*>(slist_pop_all(&sc.items));
  if (!items) return;
  char* blocks = static_cast<char*>(slist_pop_all(&sc.blocks));
  unsigned long k = 0;
  for (char* b = blocks; b; b = link_of(b)) ++k;

  const unsigned long size = item_size(c), per_block = items_per_block(c);
  const unsigned long words = (per_block + 31) / 32;
  void* area = k ? D_RmAlloc(k * sizeof(BlockRecord) + k * words * sizeof(uint32_t)) : nullptr;
  if (!area) {
    push_chain(&sc.items, items);
    push_chain(&sc.blocks, blocks);
    return;
  }
  BlockRecord* records = static_cast<BlockRecord*>(area);
  uint32_t* bitmaps = reinterpret_cast<uint32_t*>(records + k);
  unsigned long i = 0;
  for (char* b = blocks; b; b = link_of(b), ++i) {
    BlockRecord& r = records[i];
    r.block = b;
    r.first = b + first_item_offset(c);
    r.end = r.first + per_block * size;
    r.bitmap = bitmaps + i * words;
    memset(r.bitmap, 0, words * sizeof(uint32_t));
    for (unsigned long j = 0; j < per_block; ++j) set_bit(r.bitmap, j);
  }
  qsort(records, k, sizeof(BlockRecord), CompareBlockRanges);

  char* unplaced = nullptr;
  for (char* p = items; p;) {
    char* next = link_of(p);
    BlockRecord key{nullptr, p, p + size, nullptr};
    BlockRecord* r = static_cast<BlockRecord*>(bsearch(&key, records, k, sizeof(BlockRecord), CompareBlockRanges));
    if (r && p >= r->first && (p - r->first) % size == 0) {
      clear_bit(r->bitmap, (p - r->first) / size);
    } else {
      vostrel::write_link(p, reinterpret_cast<uint64_t>(unplaced));
      unplaced = p;
    }
    p = next;
  }
  push_chain(&sc.items, unplaced);

  Pool& pool = g_pools[kPoolOfClass[c]];
  char* kept = nullptr;
  char* kept_last = nullptr;
  unsigned long kept_count = 0;
  for (i = 0; i < k; ++i) {
    BlockRecord& r = records[i];
    bool wholly_free = true;
    for (unsigned long w = 0; w < words && wholly_free; ++w) wholly_free = r.bitmap[w] == 0;
    if (wholly_free) {
      slist_push(&pool.idle, r.block, 1, nullptr);
      continue;
    }
    for (unsigned long j = per_block; j < words * 32; ++j) set_bit(r.bitmap, j);
    for (unsigned long j = 0; j < per_block;) {
      if (bit_is_set(r.bitmap, j)) {
        ++j;
        continue;
      }
      unsigned long run = j;
      while (run < per_block && !bit_is_set(r.bitmap, run)) ++run;
      char* first = r.first + j * size;
      slist_push(&sc.items, first, run - j, link_run(first, run - j, size));
      j = run;
    }
    vostrel::write_link(r.block, reinterpret_cast<uint64_t>(kept));
    if (!kept) kept_last = r.block;
    kept = r.block;
    ++kept_count;
  }
  if (kept) slist_push(&sc.blocks, kept, kept_count, kept_last);
  D_RmFree(area);
}

// Takes the idle blocks above each pool's limit off their lists; returns
// them as one chain for freeing.
char* detach_excess_idle_blocks() {
  char* chain = nullptr;
  for (int p = 0; p < kPoolCount; ++p) {
    uint64_t total = slist_depth(&g_pools[p].idle);
    for (int c = 1; c <= kClassCount; ++c)
      if (kPoolOfClass[c] == p) total += slist_depth(&g_classes[c].blocks);
    for (uint64_t excess = total > kTrimLimit[p] ? total - kTrimLimit[p] : 0; excess; --excess) {
      char* block = static_cast<char*>(slist_pop(&g_pools[p].idle));
      if (!block) break;
      vostrel::write_link(block, reinterpret_cast<uint64_t>(chain));
      chain = block;
    }
  }
  return chain;
}

void free_chain(char* p) {
  while (p) {
    char* next = link_of(p);
    D_RmFree(p);
    p = next;
  }
}

// --- the starter's state -------------------------------------------------

std::atomic<bool> g_started{false};

}  // namespace

// The pools' locks and un-init registry; their load-time objects (markers,
// lock set-up, registry, starter) are built in place 7 and 10 of the load
// order (runtime/load_order.cpp).
namespace vostrel {
namespace fastmem {

GuardedSection g_tidyUpLock;
GuardedSection g_registryLock;
unsigned g_nextUninitId = 0;

PoolLocks::PoolLocks() {
  for (GuardedSection* g : {&g_tidyUpLock, &g_registryLock}) {
    kQorInitCS(&g->cs);
    g->initialised = 1;
  }
}

PoolLocks::~PoolLocks() {
  DestroyGuardedSection(&g_registryLock);
  DestroyGuardedSection(&g_tidyUpLock);
}

}  // namespace fastmem

namespace load_order {

bool pool_locks_ready() { return fastmem::g_tidyUpLock.initialised && fastmem::g_registryLock.initialised; }
bool pool_starter_ready() { return g_started.load(); }

}  // namespace load_order
}  // namespace vostrel

using vostrel::fastmem::g_nextUninitId;
using vostrel::fastmem::g_registryLock;
using vostrel::fastmem::g_tidyUpLock;
using vostrel::fastmem::g_uninitFuncs;

// --- lock-free list ------------------------------------------------------

void k_initialize_slist(k_slist_header* head) { vostrel::slist_init(head); }

void k_interlocked_push_items_slist(k_slist_header* head, void* first, unsigned long count, void* last) {
  slist_push(head, first, count, last);
}

void* k_interlocked_pop_item_slist(k_slist_header* head) { return slist_pop(head); }

void* k_interlocked_pop_all_slist(k_slist_header* head) { return slist_pop_all(head); }

uint64_t k_interlocked_inc(uint64_t* p, int64_t delta) {
  return __atomic_fetch_add(p, uint64_t(delta), __ATOMIC_SEQ_CST);
}

uint64_t k_interlocked_max(uint64_t* p, uint64_t v) {
  uint64_t cur = __atomic_load_n(p, __ATOMIC_SEQ_CST);
  while (cur < v) {
    if (__atomic_compare_exchange_n(p, &cur, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return v;
  }
  return cur;
}

// --- pools ---------------------------------------------------------------

namespace {

// The bodies of D_alloc_small and D_free_small, inlined into the string pool too.
// Allocation past the cache: a refill, the shared list, a new block, or the
// pools not running.
__attribute__((noinline)) void* alloc_small_slow(unsigned long n) {
  if (n == 0) return nullptr;
  if (n > kMaxSmall) return D_RmAlloc(n);
  const int c = int((n + 7) >> 3);
  if (void* p = refill_and_alloc(c)) return p;
  SizeClass& sc = g_classes[c];
  ReaderSection reader;
  if (__builtin_expect(g_state.load(std::memory_order_acquire) == kRunning, 1)) {
    if (void* p = slist_pop(&sc.items)) return p;
    return carve_block(c);
  }
  return alloc_not_running(n);
}

__attribute__((noinline)) void free_small_slow(void* p, unsigned long n) {
  if (!p || !n) return;
  if (n > kMaxSmall) {
    D_RmFree(p);
    return;
  }
  // After un-init the item's memory may be gone: leave it.
  const unsigned epoch = g_epoch.load(std::memory_order_relaxed);
  if (!(epoch & 1) || g_state.load(std::memory_order_relaxed) != kRunning) return;
  const int c = int((n + 7) >> 3);
  if (free_to_cache(c, p, epoch)) return;
  slist_push(&g_classes[c].items, p, 1, nullptr);
}

// The common paths: one item off or onto the thread's cache of its class.
__attribute__((always_inline)) inline void* alloc_small(unsigned long n) {
  if (__builtin_expect(n - 1 < kMaxSmall, 1)) {
    ClassCache& cache = t_cache.classes[(n + 7) >> 3];
    if (__builtin_expect(cache.count != 0 && cache.epoch == g_epoch.load(std::memory_order_relaxed), 1)) {
      char* p = cache.head;
      cache.head = link_of(p);
      --cache.count;
      return p;
    }
  }
  return alloc_small_slow(n);
}

__attribute__((always_inline)) inline void free_small(void* p, unsigned long n) {
  if (__builtin_expect(p != nullptr && n - 1 < kMaxSmall, 1)) {
    const int c = int((n + 7) >> 3);
    ClassCache& cache = t_cache.classes[c];
    // An odd epoch: the pools run; the cache's own epoch: its items are live.
    if (__builtin_expect(cache.epoch == g_epoch.load(std::memory_order_relaxed) && cache.count + 1 < kCacheLimit(c), 1)) {
      vostrel::write_link(p, reinterpret_cast<uint64_t>(cache.head));
      cache.head = static_cast<char*>(p);
      ++cache.count;
      return;
    }
  }
  free_small_slow(p, n);
}

}  // namespace

void* D_alloc_small(unsigned long n) { return alloc_small(n); }

void D_free_small(void* p, unsigned long n) { free_small(p, n); }

char* D_alloc_str(unsigned long n) {
  if (!n) return nullptr;
  // Texts made while the pools are stopped come from the heap, so that
  // free_str frees them on the heap whatever the pools do meanwhile.
  const int state = g_state.load(std::memory_order_relaxed);
  if (n < kMaxSmall - 1 && (state == kRunning || state == kNeverStarted)) {
    const unsigned long m = n + 1;
    unsigned char* block = static_cast<unsigned char*>(alloc_small(m));
    if (!block) return nullptr;
    block[0] = static_cast<unsigned char>(m);
    return reinterpret_cast<char*>(block + 1);
  }
  unsigned char* block = n < ~0ul ? static_cast<unsigned char*>(D_RmAlloc(n + 1)) : nullptr;
  if (!block) {
    log_out_of_memory(__LINE__, "Out of memory in alloc_str");
    return nullptr;
  }
  block[0] = 0;
  return reinterpret_cast<char*>(block + 1);
}

void free_str(char* p) {
  if (!p) return;
  // After un-init a pool text's memory may be gone, its length byte with it.
  if (g_state.load(std::memory_order_relaxed) != kRunning) return;
  unsigned char length = static_cast<unsigned char>(p[-1]);
  if (length >= 1 && length < kMaxSmall)
    free_small(p - 1, length);
  else
    D_RmFree(p - 1);
}

void tidyup_fastmem() {
  tagCRITICAL_SECTION* lock = vostrel::guarded(g_tidyUpLock);
  if (!lock || !kQorTryEnterCS(lock)) return;
  if (g_state.load(std::memory_order_acquire) == kRunning) {
    flush_thread_cache();
    for (int c = 1; c <= kClassCount; ++c) tidy_class(c);
    if (char* excess = detach_excess_idle_blocks()) {
      wait_for_readers();
      free_chain(excess);
    }
  }
  kQorLeaveCS(lock);
}

bool InitFastMem() {
  int expected = kNeverStarted;
  if (!g_state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
    expected = kStopped;
    if (!g_state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return false;
  }
  g_epoch.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool UnInitFastMem() {
  vostrel::SectionHold hold(vostrel::guarded(g_tidyUpLock));
  int expected = kRunning;
  if (!g_state.compare_exchange_strong(expected, kStopping, std::memory_order_seq_cst)) return false;
  g_epoch.fetch_add(1, std::memory_order_seq_cst);
  // No allocation that saw the pools running is left after this.
  wait_for_readers();
  for (int c = kClassCount; c >= 1; --c) {
    free_chain(static_cast<char*>(slist_pop_all(&g_classes[c].blocks)));
    vostrel::slist_init(&g_classes[c].items);
    vostrel::slist_init(&g_classes[c].blocks);
  }
  for (int p = kPoolCount - 1; p >= 0; --p) {
    free_chain(static_cast<char*>(slist_pop_all(&g_pools[p].idle)));
    vostrel::slist_init(&g_pools[p].idle);
  }
  g_state.store(kStopped, std::memory_order_release);
  return true;
}

bool InitTidyUpMT() { return true; }

bool QuitTidyUpMT() {
  vostrel::SectionHold hold(vostrel::guarded(g_tidyUpLock));
  return true;
}

void FASTMEM_LOG(char const*, ...) {}

// --- starter and markers -------------------------------------------------

CTDTlog::CTDTlog(char const* name) : m_name(name) {
  if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM)) log->Log(LOG_TRACE, kSrc, __LINE__, "static ctor %s\n", name);
}

CTDTlog::~CTDTlog() {
  if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM))
    log->Log(LOG_TRACE, kSrc, __LINE__, "static dtor ~%s\n", m_name);
}

void CTDTlog::log(char const*) {}

CFastMemCTDT::CFastMemCTDT(char const* name) : m_name(name) {
  if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM)) log->Log(LOG_TRACE, kSrc, __LINE__, "CFastMemCTDT %s\n", name);
  Init();
}

CFastMemCTDT::~CFastMemCTDT() {
  if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM))
    log->Log(LOG_TRACE, kSrc, __LINE__, "~CFastMemCTDT %s\n", m_name);
  UnInit();
}

void CFastMemCTDT::Init() {
  bool expected = false;
  if (g_started.compare_exchange_strong(expected, true)) InitFastMem();
}

void CFastMemCTDT::UnInit() {
  vostrel::SectionHold hold(vostrel::guarded(g_registryLock));
  if (!g_started.load()) return;
  g_started.store(false);
  // Taken out first: a callback may register or unregister meanwhile.
  std::map<unsigned, std::function<void()>> funcs;
  funcs.swap(g_uninitFuncs);
  for (auto it = funcs.rbegin(); it != funcs.rend(); ++it) {
    if (!it->second) continue;
    if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM))
      log->Log(LOG_TRACE, kSrc, __LINE__, "UnInitFunc #%d cback:", int(it->first));
    try {
      it->second();
    } catch (...) {
      if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM))
        log->Log(LOG_ERROR, kSrc, __LINE__, "UnInitFunc #%d threw", int(it->first));
    }
  }
  UnInitFastMem();
}

unsigned CFastMemCTDT::RegisterClientUnInitFunc(std::function<void()> f) {
  if (!g_started.load()) return 0;  // also before the registry exists
  vostrel::SectionHold hold(vostrel::guarded(g_registryLock));
  if (!g_started.load()) return 0;
  unsigned id = g_nextUninitId++;
  g_uninitFuncs.emplace(id, std::move(f));
  return id;
}

void CFastMemCTDT::UnRegisterClientUnInitFunc(unsigned id) {
  if (!g_started.load()) return;
  vostrel::SectionHold hold(vostrel::guarded(g_registryLock));
  if (!g_started.load()) return;
  if (ILogModule* log = vostrel::log_module(QORMOD_RMMEM)) log->Log(LOG_TRACE, kSrc, __LINE__, "Unregister #%d", int(id));
  g_uninitFuncs.erase(id);
}
