// Tests of the allocator entry points and the aligned blocks.
#include "vostrel/memory.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/wtext.h"

namespace {

TEST(RmMem, PlainBlocksAndCopies) {
  EXPECT_EQ(D_RmFree(nullptr), 1);
  EXPECT_EQ(D_RmFreePad2n(nullptr), 1);
  int local;
  // The argument is the address of a local, so neither call may treat it as a heap block:
  // D_RmAllocA has to return the very pointer it is given, and D_RmFreeA just reports 1.
  EXPECT_EQ(D_RmFreeA(&local), 1);
  EXPECT_EQ(D_RmAllocA(&local, sizeof local), &local);

  char* p = static_cast<char*>(D_RmAlloc(10));
  ASSERT_NE(p, nullptr);
  p = static_cast<char*>(D_RmReAlloc(p, 100));
  ASSERT_NE(p, nullptr);
  // Size 0 keeps a valid block: the caller still owns and frees it once.
  p = static_cast<char*>(D_RmReAlloc(p, 0));
  ASSERT_NE(p, nullptr);
  // A null block with size 0 must also yield a real block, which needs a free of its own.
  void* fresh = D_RmReAlloc(nullptr, 0);
  ASSERT_NE(fresh, nullptr);
  D_RmFree(fresh);
  EXPECT_EQ(D_RmFree_C(p), 1);

  EXPECT_EQ(D_rm_strdup(nullptr), nullptr);
  EXPECT_EQ(D_rm_wcsdup(nullptr), nullptr);
  char* s = D_rm_strdup("abc");
  EXPECT_STREQ(s, "abc");
  D_RmFree(s);
  // An empty wide string differs from null: the result is an owned block that holds just the
  // terminator.
  wchar_t* w = D_rm_wcsdup(L"");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0);
  D_RmFree(w);
  w = D_rm_wcsdup(L"x\u4e2d");
  EXPECT_WTEXT(w, L"x\u4e2d");
  D_RmFree(w);
}

TEST(RmMem, RefusedSizesGiveNull) {
  // This is the largest unsigned long, so adding even one byte of bookkeeping to it would wrap to
  // a tiny size.
  EXPECT_EQ(D_RmAlloc(~0UL), nullptr);
  EXPECT_EQ(D_RmAlloc_C(~0UL), nullptr);
  EXPECT_EQ(D_RmAllocPad2n(4, ~0UL), nullptr);
  // With exponent 4 the pad takes up to 16 bytes, and ~0UL - 20 + 16 is ~0UL - 4. That sum does
  // not wrap, so a wrap check on it alone would let the request through.
  EXPECT_EQ(D_RmAllocPad2n(4, ~0UL - 20), nullptr);
  // Exponent 8 means alignment 256, and a pad of 256 is one more than a byte can hold.
  EXPECT_EQ(D_RmAllocPad2n(8, 16), nullptr);   // the pad would not fit a byte
  EXPECT_EQ(D_RmAllocPad2n(31, 16), nullptr);
  void* p = D_RmAllocPad2n(4, 16);
  ASSERT_NE(p, nullptr);
  // The arguments are old size, block, exponent and new size. After a refusal the caller still
  // owns the old block, so all 16 bytes are written and the block is freed once.
  EXPECT_EQ(D_RmResizePad2n(16, p, 4, ~0UL), nullptr);  // p stays valid
  memset(p, 1, 16);
  D_RmFreePad2n(p);
}

TEST(RmMem, AlignedBlocksForEveryExponent) {
  for (unsigned n = 0; n <= 7; ++n) {
    const size_t align = size_t(1) << n;
    // Keeping the blocks live until the end of the round forces a different address for each one,
    // so the alignment is checked on several addresses.
    std::vector<void*> blocks;
    for (unsigned long size : {0UL, 1UL, 7UL, 64UL, 1000UL}) {
      unsigned char* p = static_cast<unsigned char*>(D_RmAllocPad2n(n, size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << n;
      // The byte in front of the block records the pad. It is at least 1 because that byte needs
      // room itself, and at most the alignment: 1 to 16 for n = 4, and exactly 1 for n = 0.
      unsigned pad = p[-1];
      EXPECT_GE(pad, 1u);
      EXPECT_LE(pad, align);
      memset(p, 0xAB, size);
      blocks.push_back(p);
    }
    // n mod 32 selects the same alignment.
    void* q = D_RmAllocPad2n(n + 32, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % align, 0u);
    blocks.push_back(q);
    for (void* b : blocks) EXPECT_EQ(D_RmFreePad2n(b), 1);
  }
}

TEST(RmMem, ResizeKeepsContentsAcrossPadChanges) {
  for (unsigned n : {0u, 4u, 7u}) {
    // A null block with old size 0 turns the resize into a plain allocation.
    unsigned char* p = static_cast<unsigned char*>(D_RmResizePad2n(0, nullptr, n, 40));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i) p[i] = static_cast<unsigned char>(i);
    unsigned long size = 40;
    // The sizes jump up and down so that the block may move to an address that needs a different
    // pad; the contents must then still start at the aligned pointer.
    for (unsigned long next : {4000UL, 100000UL, 24UL, 300UL}) {
      p = static_cast<unsigned char*>(D_RmResizePad2n(size, p, n, next));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(1) << n), 0u);
      // Only the first 24 bytes are compared, as 24 is the smallest size in the run and bytes cut
      // off there are not written again.
      unsigned long keep = std::min<unsigned long>(24, std::min(size, next));
      for (unsigned long i = 0; i < keep; ++i) ASSERT_EQ(p[i], i) << n << " " << next;
      size = next;
    }
    D_RmFreePad2n(p);
  }
}

TEST(RmMem, Stubs) {
  // A request of 0 is answered with 104857600, which is 100 << 20, while 200 << 20 comes back
  // unchanged.
  EXPECT_EQ(ReserveLargeMemBlocks(0), 104857600UL);
  EXPECT_EQ(ReserveLargeMemBlocks(200UL << 20), 200UL << 20);
  EXPECT_EQ(max_mem_usage(), 0UL);
  EXPECT_EQ(RmMemCheckHeap(), 0);
  EXPECT_EQ(RmMemCheckPtr(nullptr), 0);
  EXPECT_EQ(RmHeapdump(), 0);
  EXPECT_EQ(RmMemDumpMemOwners(), 0);
  EXPECT_EQ(RmMemSizeOfAllObjectsBeetween(nullptr, nullptr, 0), 0UL);
  EXPECT_EQ(RmLogMemoryLayoutEnable(1, nullptr), 0);
  unsigned char* arr = new unsigned char[4];
  // The call takes over an array made with new[], so the test must not delete it again.
  delete_mfc_data(arr);
  delete_mfc_data(nullptr);
}

}  // namespace
