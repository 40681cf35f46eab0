// Tests of the small-block pools, the string pool, the tidy-up pass, the
// pools' starter and the lock-free list.
#include "vostrel/fastmem.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_log.h"
#include "vostrel/memory.h"

namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Every test starts from empty pools: the blocks of earlier tests are freed.
class FastMem : public ::testing::Test {
 protected:
  void SetUp() override {
    UnInitFastMem();
    ASSERT_TRUE(InitFastMem());
  }
};

TEST(SlistTest, DepthAndSequence) {
  k_slist_header head;
  memset(&head, 0xAB, sizeof head);
  k_initialize_slist(&head);
  EXPECT_EQ(head.first, 0u);
  EXPECT_EQ(head.tag, 0u);
  EXPECT_EQ(k_interlocked_pop_item_slist(&head), nullptr);
  EXPECT_EQ(k_interlocked_pop_all_slist(&head), nullptr);

  alignas(8) uint64_t items[4][2] = {};
  // A pre-linked chain of three: depth + 3, sequence + 1.
  items[0][0] = addr(items[1]);
  items[1][0] = addr(items[2]);
  k_interlocked_push_items_slist(&head, items[0], 3, items[2]);
  EXPECT_EQ(head.first, addr(items[0]));
  EXPECT_EQ(head.tag, (uint64_t(1) << 48) + 3);
  EXPECT_EQ(items[2][0], 0u);  // the last item links to the old first (none)

  // One item (last null): depth + 1, sequence + 1; its link is the old first.
  k_interlocked_push_items_slist(&head, items[3], 1, nullptr);
  EXPECT_EQ(head.tag, (uint64_t(2) << 48) + 4);
  EXPECT_EQ(items[3][0], addr(items[0]));

  // Popping lowers the depth by one and keeps the sequence.
  EXPECT_EQ(k_interlocked_pop_item_slist(&head), items[3]);
  EXPECT_EQ(head.tag, (uint64_t(2) << 48) + 3);
  EXPECT_EQ(k_interlocked_pop_item_slist(&head), items[0]);
  EXPECT_EQ(head.first, addr(items[1]));
  EXPECT_EQ(head.tag, (uint64_t(2) << 48) + 2);

  // Popping all takes the chain, leaves depth 0 and the sequence.
  EXPECT_EQ(k_interlocked_pop_all_slist(&head), items[1]);
  EXPECT_EQ(head.first, 0u);
  EXPECT_EQ(head.tag, uint64_t(2) << 48);
}

TEST(SlistTest, SequenceWrapsIntoSixteenBits) {
  k_slist_header head;
  k_initialize_slist(&head);
  alignas(8) uint64_t item = 0;
  for (int i = 0; i < 65536; ++i) {
    k_interlocked_push_items_slist(&head, &item, 1, nullptr);
    ASSERT_EQ(k_interlocked_pop_item_slist(&head), &item);
  }
  EXPECT_EQ(head.tag, 0u);  // 65536 pushes: the sequence wraps, the depth is untouched
  k_interlocked_push_items_slist(&head, &item, 1, nullptr);
  EXPECT_EQ(head.tag, (uint64_t(1) << 48) + 1);
}

TEST(SlistTest, InterlockedIncAndMax) {
  uint64_t v = 10;
  EXPECT_EQ(k_interlocked_inc(&v, 5), 10u);
  EXPECT_EQ(k_interlocked_inc(&v, -15), 15u);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(k_interlocked_inc(&v, -1), 0u);
  EXPECT_EQ(v, ~uint64_t(0));

  v = 7;
  EXPECT_EQ(k_interlocked_max(&v, 9), 9u);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(k_interlocked_max(&v, 3), 9u);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(k_interlocked_max(&v, 9), 9u);
}

TEST_F(FastMem, EverySizeFallsInItsClass) {
  // Sizes 8c - 7 to 8c share class c: an item freed with the largest size of
  // the class is the next one given for the smallest.
  for (unsigned long c = 1; c <= 16; ++c) {
    for (unsigned long n = 8 * c - 7; n <= 8 * c; ++n) {
      void* p = D_alloc_small(n);
      ASSERT_NE(p, nullptr);
      memset(p, 0x5A, 8 * c);
      D_free_small(p, 8 * c);
      void* q = D_alloc_small(8 * c - 7);
      EXPECT_EQ(q, p) << "n=" << n;
      D_free_small(q, n);
    }
    void* p = D_alloc_small(8 * c);
    EXPECT_EQ(addr(p) % ((c & 1) ? 8 : 16), 0u) << c;
    D_free_small(p, 8 * c);
  }
  // Neighbouring classes never share items.
  void* a = D_alloc_small(8);
  void* b = D_alloc_small(9);
  D_free_small(a, 8);
  EXPECT_NE(D_alloc_small(9), a);
  D_free_small(b, 9);
}

TEST_F(FastMem, ZeroAndLargeSizes) {
  EXPECT_EQ(D_alloc_small(0), nullptr);
  D_free_small(nullptr, 8);
  int local = 0;
  D_free_small(&local, 0);  // n 0 does nothing

  // 129 bytes and more come from the heap and go back there.
  for (unsigned long n : {129ul, 1000ul, 200000ul}) {
    void* p = D_alloc_small(n);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(malloc_usable_size(p), n);
    memset(p, 1, n);
    D_free_small(p, n);
  }
}

TEST_F(FastMem, FirstItemsOfFreshBlocks) {
  struct Case {
    unsigned long n;
    unsigned long offset;      // of the first item in its block
    unsigned long block;       // bytes
    unsigned long items;       // per block
  };
  const Case cases[] = {
      {8, 8, 131072, 16383},  // pool 0, odd class
      {16, 16, 49152, 3071},  // pool 1, even class
      {24, 8, 24576, 1023},   // pool 2, odd class
      {128, 16, 24576, 191},  // pool 2, even class
  };
  for (const Case& k : cases) {
    std::vector<char*> got;
    for (unsigned long i = 0; i <= k.items; ++i) got.push_back(static_cast<char*>(D_alloc_small(k.n)));
    char* block = got[0] - k.offset;
    EXPECT_EQ(addr(block) % 16, 0u) << k.n;
    EXPECT_GE(malloc_usable_size(block), k.block) << k.n;
    // The rest of the block follows item by item; then a new block.
    for (unsigned long i = 1; i < k.items; ++i) ASSERT_EQ(got[i], got[0] + i * k.n) << k.n << " item " << i;
    EXPECT_LE(got[k.items - 1] + k.n, block + k.block);
    EXPECT_NE(got[k.items], got[0] + k.items * k.n) << k.n;
    for (char* p : got) D_free_small(p, k.n);
  }
}

TEST_F(FastMem, FreedItemsComeBackLastInFirstOut) {
  void* a = D_alloc_small(40);
  void* b = D_alloc_small(40);
  void* c = D_alloc_small(40);
  D_free_small(a, 40);
  D_free_small(b, 37);
  D_free_small(c, 33);
  EXPECT_EQ(D_alloc_small(40), c);
  EXPECT_EQ(D_alloc_small(40), b);
  EXPECT_EQ(D_alloc_small(40), a);
}

TEST_F(FastMem, StringLengthBytesAndOrigins) {
  EXPECT_EQ(D_alloc_str(0), nullptr);
  free_str(nullptr);
  struct Case {
    unsigned long n;
    unsigned char lengthByte;
  };
  const Case cases[] = {{1, 2}, {7, 8}, {8, 9}, {63, 64}, {125, 126}, {126, 127}, {127, 0}, {128, 0}, {5000, 0}};
  for (const Case& k : cases) {
    char* p = D_alloc_str(k.n);
    ASSERT_NE(p, nullptr) << k.n;
    EXPECT_EQ(static_cast<unsigned char>(p[-1]), k.lengthByte) << k.n;
    memset(p, 'x', k.n);
    if (k.lengthByte) {
      // A pool text is an item of class (n + 1 + 7) / 8 and goes back to it.
      const unsigned long classSize = (k.n + 1 + 7) / 8 * 8;
      free_str(p);
      void* item = D_alloc_small(classSize);
      EXPECT_EQ(item, p - 1) << k.n;
      D_free_small(item, classSize);
    } else {
      EXPECT_GE(malloc_usable_size(p - 1), k.n + 1) << k.n;
      free_str(p);  // on the heap: a wrong free would show under the sanitizers
    }
  }
}

TEST_F(FastMem, HeapExhaustionWritesTheLine) {
  vtest::ScopedLogModule log(QORMOD_KERNELAPI);
  EXPECT_EQ(D_alloc_str(1ul << 62), nullptr);
  EXPECT_EQ(D_alloc_str(~0ul), nullptr);
  auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.text, "Out of memory in alloc_str");
    EXPECT_EQ(l.levelWord, 0x30A01);
    EXPECT_EQ(l.srcFile, "fastmem");
  }
}

// Allocates every item of one fresh block of class (n + 7) / 8.
std::vector<char*> whole_block(unsigned long n, unsigned long items) {
  std::vector<char*> got;
  for (unsigned long i = 0; i < items; ++i) got.push_back(static_cast<char*>(D_alloc_small(n)));
  return got;
}

TEST_F(FastMem, TidyUpGivesAWhollyFreeBlockToItsPool) {
  std::vector<char*> items = whole_block(8, 16383);
  char* block = items[0] - 8;
  for (char* p : items) D_free_small(p, 8);
  tidyup_fastmem();
  // Class 11 shares pool 0: its first carving takes the idle block.
  char* p = static_cast<char*>(D_alloc_small(88));
  EXPECT_EQ(p, block + 8);
  D_free_small(p, 88);
}

// Items freed on a thread wait in its cache; when the thread ends they go back
// to the class's list, so the block is wholly free again for a tidy-up pass
// on another thread. Items allocated on one thread and freed on another go
// the same way.
TEST_F(FastMem, ThreadCachesGoBackWhenTheirThreadEnds) {
  std::vector<char*> items;
  std::thread([&] { items = whole_block(8, 16383); }).join();
  char* block = items[0] - 8;
  std::thread([&] {
    for (char* p : items) D_free_small(p, 8);
  }).join();
  tidyup_fastmem();
  char* p = static_cast<char*>(D_alloc_small(88));
  EXPECT_EQ(p, block + 8);
  D_free_small(p, 88);
}

// The calling thread's cache is given back before the pass sorts the items.
TEST_F(FastMem, TidyUpTakesBackTheCallersCache) {
  std::vector<char*> items = whole_block(8, 16383);
  char* block = items[0] - 8;
  for (char* p : items) D_free_small(p, 8);
  D_free_small(D_alloc_small(8), 8);  // an item in this thread's cache
  tidyup_fastmem();
  char* p = static_cast<char*>(D_alloc_small(88));
  EXPECT_EQ(p, block + 8);
  D_free_small(p, 88);
}

// Cached items of stopped pools are never handed out again: their blocks
// were freed (the address sanitizer build sees a use of one).
TEST_F(FastMem, CachesOfStoppedPoolsAreDropped) {
  void* cached[3];
  for (void*& p : cached) p = D_alloc_small(32);
  for (void* p : cached) D_free_small(p, 32);
  ASSERT_TRUE(UnInitFastMem());
  ASSERT_TRUE(InitFastMem());
  char* fresh = static_cast<char*>(D_alloc_small(32));
  ASSERT_NE(fresh, nullptr);
  memset(fresh, 0x5A, 32);
  // A fresh block: its first item.
  char* second = static_cast<char*>(D_alloc_small(32));
  EXPECT_EQ(second, fresh + 32);
  D_free_small(second, 32);
  D_free_small(fresh, 32);
}

TEST_F(FastMem, TidyUpKeepsABlockInUseAndItsFreeItems) {
  std::vector<char*> items = whole_block(8, 16383);
  char* block = items[0] - 8;
  char* kept = items[100];
  std::set<char*> freed;
  for (char* p : items)
    if (p != kept) {
      D_free_small(p, 8);
      freed.insert(p);
    }
  tidyup_fastmem();
  char* other = static_cast<char*>(D_alloc_small(88));
  EXPECT_NE(other, block + 8);  // the block stays with class 1
  D_free_small(other, 88);
  // Every free item is on the list again, and nothing else: the next 16382
  // allocations are exactly the freed items.
  std::set<char*> again;
  for (size_t i = 0; i < freed.size(); ++i) again.insert(static_cast<char*>(D_alloc_small(8)));
  EXPECT_EQ(again, freed);
  char* fresh = static_cast<char*>(D_alloc_small(8));
  EXPECT_TRUE(fresh < block || fresh >= block + 131072);
  for (char* p : again) D_free_small(p, 8);
  D_free_small(kept, 8);
  D_free_small(fresh, 8);
}

TEST_F(FastMem, TidyUpPutsBackAnItemOfNoBlock) {
  // A heap block of item size given to the class is no item of any block.
  char* stranger = static_cast<char*>(D_RmAlloc(8));
  char* item = static_cast<char*>(D_alloc_small(8));
  D_free_small(stranger, 8);
  tidyup_fastmem();
  std::set<char*> got;
  for (int i = 0; i < 16383; ++i) got.insert(static_cast<char*>(D_alloc_small(8)));
  EXPECT_EQ(got.count(stranger), 1u);
  for (char* p : got)
    if (p != stranger) D_free_small(p, 8);
  D_free_small(item, 8);
  D_RmFree(stranger);
}

TEST_F(FastMem, TidyUpTrimsAPoolToItsLimit) {
  // 40 wholly free blocks of class 2 (pool 1, limit 37).
  std::vector<char*> all;
  std::set<char*> blocks;
  for (int b = 0; b < 40; ++b) {
    std::vector<char*> items = whole_block(16, 3071);
    blocks.insert(items[0] - 16);
    all.insert(all.end(), items.begin(), items.end());
  }
  ASSERT_EQ(blocks.size(), 40u);
  for (char* p : all) D_free_small(p, 16);
  const size_t before = mallinfo2().uordblks;
  tidyup_fastmem();
  const size_t after = mallinfo2().uordblks;
  if (before != 0) {
    // Three blocks went back to the heap (mallinfo2 counts nothing under a sanitizer).
    EXPECT_GE(before - after, 3 * 49152u);
    EXPECT_LT(before - after, 4 * 49152u);
  }
  // 37 idle blocks serve the next 37 carvings of pool 1 (class 6 here).
  std::set<char*> reused;
  std::vector<char*> taken;
  for (int b = 0; b < 37; ++b) {
    std::vector<char*> items = whole_block(48, 1023);
    reused.insert(items[0] - 16);
    taken.insert(taken.end(), items.begin(), items.end());
  }
  EXPECT_EQ(reused.size(), 37u);
  for (char* b : reused) EXPECT_EQ(blocks.count(b), 1u);
  for (char* p : taken) D_free_small(p, 48);
}

TEST_F(FastMem, TidyUpLeavesLimitsAlone) {
  std::vector<char*> items = whole_block(16, 3071 * 2);
  for (char* p : items) D_free_small(p, 16);
  const size_t before = mallinfo2().uordblks;
  tidyup_fastmem();
  if (before != 0) EXPECT_GT(mallinfo2().uordblks + 49152, before);  // no block freed
  EXPECT_TRUE(InitTidyUpMT());
  EXPECT_TRUE(QuitTidyUpMT());
}

TEST_F(FastMem, InitAndUnInitReportTheirState) {
  EXPECT_FALSE(InitFastMem());  // already running
  EXPECT_TRUE(UnInitFastMem());
  EXPECT_FALSE(UnInitFastMem());
  // Stopped pools serve from the heap, sized as the class's items, and
  // strings with a heap length byte; frees of small blocks then do nothing.
  void* p = D_alloc_small(5);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(malloc_usable_size(p), 8u);
  D_free_small(p, 5);
  char* s = D_alloc_str(10);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[-1], 0);
  EXPECT_TRUE(InitFastMem());
  free_str(s);  // running again: the heap text goes back to the heap
  D_RmFree(p);
  EXPECT_FALSE(InitFastMem());
}

// The starter's state is shared by every instance (and destroying one
// un-inits); each test starts and leaves it started.
class Starter : public ::testing::Test {
 protected:
  static CFastMemCTDT& keeper() {
    static CFastMemCTDT* const k = new CFastMemCTDT("test");  // never destroyed
    return *k;
  }
  void SetUp() override { keeper().Init(); }
  void TearDown() override { keeper().Init(); }
};

TEST_F(Starter, CallbacksRunNewestFirstAtUnInit) {
  vtest::ScopedLogModule log(QORMOD_RMMEM);
  CFastMemCTDT starter("local");
  std::vector<int> calls;
  unsigned id0 = starter.RegisterClientUnInitFunc([&] { calls.push_back(0); });
  unsigned id1 = starter.RegisterClientUnInitFunc([&] { calls.push_back(1); });
  unsigned id2 = starter.RegisterClientUnInitFunc([&] { calls.push_back(2); });
  EXPECT_EQ(id1, id0 + 1);
  EXPECT_EQ(id2, id0 + 2);
  log->clear();
  starter.UnInit();
  EXPECT_EQ(calls, (std::vector<int>{2, 1, 0}));
  std::vector<std::string> expected;
  for (unsigned id : {id2, id1, id0}) expected.push_back("UnInitFunc #" + std::to_string(id) + " cback:");
  EXPECT_EQ(log->texts(), expected);
  for (const auto& l : log->lines()) EXPECT_EQ(l.srcFile, "fastmem");
  // The pools are stopped with the starter.
  EXPECT_TRUE(InitFastMem());
  calls.clear();
  starter.Init();
  starter.UnInit();
  EXPECT_TRUE(calls.empty());  // the registry was emptied
}

TEST_F(Starter, RegistrationBeforeStartKeepsNothing) {
  CFastMemCTDT starter("local");
  starter.UnInit();
  bool called = false;
  EXPECT_EQ(starter.RegisterClientUnInitFunc([&] { called = true; }), 0u);
  starter.Init();
  starter.UnInit();
  EXPECT_FALSE(called);
}

TEST_F(Starter, UnregisteredEmptyAndThrowingCallbacks) {
  vtest::ScopedLogModule log(QORMOD_RMMEM);
  CFastMemCTDT starter("local");
  std::vector<int> calls;
  unsigned a = starter.RegisterClientUnInitFunc([&] { calls.push_back(1); });
  unsigned gone = starter.RegisterClientUnInitFunc([&] { calls.push_back(99); });
  starter.RegisterClientUnInitFunc(std::function<void()>());
  unsigned thrower = starter.RegisterClientUnInitFunc([&] {
    calls.push_back(3);
    throw std::runtime_error("callback failed");
  });
  unsigned b = starter.RegisterClientUnInitFunc([&] { calls.push_back(4); });
  log->clear();
  starter.UnRegisterClientUnInitFunc(gone);
  EXPECT_EQ(log->texts(), std::vector<std::string>{"Unregister #" + std::to_string(gone)});
  log->clear();
  EXPECT_NO_THROW(starter.UnInit());
  EXPECT_EQ(calls, (std::vector<int>{4, 3, 1}));
  std::vector<std::string> expected = {
      "UnInitFunc #" + std::to_string(b) + " cback:", "UnInitFunc #" + std::to_string(thrower) + " cback:",
      "UnInitFunc #" + std::to_string(thrower) + " threw", "UnInitFunc #" + std::to_string(a) + " cback:"};
  EXPECT_EQ(log->texts(), expected);
}

TEST_F(Starter, MarkerAndStarterLines) {
  vtest::ScopedLogModule log(QORMOD_RMMEM);
  {
    CTDTlog marker("mark");
    marker.log("nothing");
    CFastMemCTDT starter("outer");  // already started: starts nothing
  }
  // The starter's destructor un-inits; the fixture starts again.
  std::vector<std::string> expected = {"static ctor mark\n", "CFastMemCTDT outer\n", "~CFastMemCTDT outer\n",
                                       "static dtor ~mark\n"};
  EXPECT_EQ(log->texts(), expected);
  for (const auto& l : log->lines()) {
    EXPECT_EQ(l.levelWord, LOG_TRACE);
    EXPECT_EQ(l.srcFile, "fastmem");
  }
  EXPECT_TRUE(InitFastMem());
}

}  // namespace
