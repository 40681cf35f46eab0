// Tests of memory check points, the dump receivers, the arena and the
// secret-text holder.
#include "vostrel/memdiag.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/memory_faults.h"

namespace {

// The documented layout: the virtual table pointer, then the record (whose
// first word is the sequence number) and the heap position.
struct CheckPointLayout {
  void* vtable;
  uint64_t* record;
  void* heap;
};
const uint64_t* record_of(const CRmCheckPoint& c) {
  CheckPointLayout layout;
  memcpy(&layout, &c, sizeof layout);
  return layout.record;
}

TEST(CheckPoint, SequenceNumbersAndSharedRecords) {
  CRmCheckPoint unset;
  EXPECT_EQ(record_of(unset), nullptr);
  uint64_t first;
  {
    CRmCheckPoint a, b;
    a.SetCheckPointNow();
    b.SetCheckPointNow();
    first = record_of(a)[0];
    EXPECT_EQ(record_of(b)[0], first + 1);
    CRmCheckPoint* copy = new CRmCheckPoint(a);
    EXPECT_EQ(record_of(*copy), record_of(a));
    a.Clear();
    EXPECT_EQ(record_of(a), nullptr);
    EXPECT_EQ(record_of(*copy)[0], first);  // the copy keeps the record alive
    CRmCheckPoint& self = *copy;
    *copy = self;  // assigned to itself: the record stays
    EXPECT_EQ(record_of(*copy)[0], first);
    b = *copy;
    EXPECT_EQ(record_of(b), record_of(*copy));
    delete copy;
    EXPECT_EQ(record_of(b)[0], first);
    b = unset;  // copying an unset check point releases b and touches no record
    EXPECT_EQ(record_of(b), nullptr);
    CRmCheckPoint fromUnset(unset);
    EXPECT_EQ(record_of(fromUnset), nullptr);
  }
  CRmCheckPoint c;
  EXPECT_EQ(c.SetCheckPointNow(), 0);
  EXPECT_EQ(record_of(c)[0], first + 2);
  EXPECT_EQ(c.SizeAfterThis(), 0u);
  EXPECT_EQ(c.SizeBeetween(unset), 0u);
}

struct Recorder : CRmDefaultDumperClient {
  std::vector<std::string> pieces;
  void DumpClient(char const* text) override { pieces.push_back(text); }
};

TEST(DumperClient, DataPieces) {
  Recorder r;
  const unsigned char data[] = {0x41, 0x42, 0x01};
  r.DumpDataClient(data, 3);
  ASSERT_EQ(r.pieces.size(), 3u);
  EXPECT_EQ(r.pieces[0], " <");
  EXPECT_EQ(r.pieces[1], "AB >" + std::string(13, ' '));
  std::string hex = " 41 42 01";
  for (int i = 0; i < 13; ++i) hex += "   ";
  EXPECT_EQ(r.pieces[2], hex);

  r.pieces.clear();
  r.SetMaxDumpDataLength(2);
  r.DumpDataClient(data, 3);
  EXPECT_EQ(r.pieces[1], "AB>");  // the data fill the part: '>' at its end
  EXPECT_EQ(r.pieces[2], " 41 42");
  r.pieces.clear();
  r.SetMaxDumpDataLength(0);
  r.DumpDataClient(data, 3);
  EXPECT_EQ(r.pieces[1], ">");
  EXPECT_EQ(r.pieces[2], "");
  r.SetMaxDumpDataLength(500);
  r.pieces.clear();
  std::vector<unsigned char> big(200, 'x');
  r.DumpDataClient(big.data(), big.size());
  EXPECT_EQ(r.pieces[1], std::string(99, 'x') + ">");
  EXPECT_EQ(r.pieces[2].size(), 99u);

  EXPECT_STREQ(r.GetFilterString(), "");
  r.SetFilterString("flt");
  EXPECT_STREQ(r.GetFilterString(), "flt");
  r.SetFilterString(nullptr);
  EXPECT_STREQ(r.GetFilterString(), "");
  EXPECT_EQ(RmDefaultDumperClient.GetMaxDumpDataLength(), 16u);
}

TEST(DumperClient, ToFile) {
  char path[] = "/tmp/vostrel-dump-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    CRmToFileDumperClient client(path);
    const unsigned char data[] = {'h', 'i'};
    client.SetMaxDumpDataLength(2);
    client.DumpDataClient(data, 2);
  }
  FILE* f = fopen(path, "rb");
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  unlink(path);
  EXPECT_EQ(std::string(buf, n), " <hi> 68 69");
  CRmToFileDumperClient nowhere("/nonexistent-dir/x");
  nowhere.DumpClient("lost");  // a missing file is swallowed
}

TEST(Arena, ChunksAndAlignment) {
  rmm::SimpleMemoryManager arena(32768);
  char* start = static_cast<char*>(arena.getMemory(5));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(arena.getMemory(4), start + 8);
  char* second = static_cast<char*>(arena.getMemory(32768));  // opens a new chunk
  EXPECT_TRUE(second < start || second >= start + 32768);
  char* third = static_cast<char*>(arena.getMemory(1));
  EXPECT_TRUE(third < second || third >= second + 32768);
  EXPECT_EQ(arena.getMemory(2), third + 2);
  EXPECT_EQ(arena.getMemory(1, 16), third + 16);
  // Larger than a chunk: a chunk of its own, zero-filled.
  char* big = static_cast<char*>(arena.getMemory(100000));
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(big[i], 0);
  memset(big, 1, 100000);
  // A chunk the heap refuses (the node, then the chunk itself).
  {
    vostrel::MemFaultScope refuse;
    refuse.refuse(1);
    EXPECT_THROW(arena.getMemory(40000), std::bad_alloc);
  }
  {
    vostrel::MemFaultScope refuse;
    refuse.refuse(2);
    EXPECT_THROW(arena.getMemory(~0ul - 3, 8), std::bad_alloc);  // sizes near the top do not wrap
  }
  EXPECT_NE(arena.getMemory(8), nullptr);
}

TEST(Arena, ZeroSizeBeforeTheFirstChunk) {
  rmm::SimpleMemoryManager arena(64);
  void* p = arena.getMemory(0);
  EXPECT_NE(p, nullptr);
  char* q = static_cast<char*>(arena.getMemory(64));
  q[63] = 1;
}

// A random sequence of requests; under the address sanitizer every byte of
// every block is written, so a block outside its chunk is caught.
TEST(Arena, RandomRequests) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const unsigned long chunk = 1 + rng() % 5000;
    rmm::SimpleMemoryManager arena(chunk);
    std::vector<std::pair<unsigned char*, unsigned long>> blocks;
    for (int i = 0; i < 500; ++i) {
      const unsigned long size = rng() % 4 == 0 ? rng() % (3 * chunk) : rng() % 64;
      const unsigned long align = 1ul << (rng() % 5);
      unsigned char* p = static_cast<unsigned char*>(rng() % 2 ? arena.getMemory(size) : arena.getMemory(size, align));
      ASSERT_NE(p, nullptr);
      for (unsigned long k = 0; k < size; ++k) ASSERT_EQ(p[k], 0) << "seed " << seed;
      memset(p, int(i & 0xFF) | 1, size);
      blocks.emplace_back(p, size);
    }
    for (size_t i = 0; i < blocks.size(); ++i)  // no block overlaps a later one
      for (unsigned long k = 0; k < blocks[i].second; ++k) ASSERT_EQ(blocks[i].first[k], (int(i & 0xFF) | 1));
  }
}

// The blocks the holder gives back, with their bytes at that moment.
std::vector<std::pair<const void*, std::string>> g_freed;
const void* g_watchBlock = nullptr;
size_t g_watchSize = 0;
void watch_free(const void* block) {
  if (block == g_watchBlock) g_freed.emplace_back(block, std::string(static_cast<const char*>(block), g_watchSize));
}

TEST(SafeData, ScrambledWhileClosedAndWipedBeforeFree) {
  const char secret[] = "correct horse batt";  // 18 bytes: a 32-byte block
  void* h = rm_create_safe_data_str(secret);
  ASSERT_NE(h, nullptr);
  const char* text = rm_open_safe_data_str(h);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, secret);
  EXPECT_STREQ(rm_open_safe_data_str(h), secret);  // nested use: the same text
  rm_close_safe_data(h);
  EXPECT_STREQ(text, secret);
  rm_close_safe_data(h);
  EXPECT_NE(std::string(text, sizeof secret - 1), secret);  // scrambled in place
  rm_close_safe_data(h);  // no use open: nothing happens
  // Opening moves the text to a new block and wipes the old one.
  vostrel::MemFaultScope scope;
  g_freed.clear();
  g_watchBlock = text - 11;
  g_watchSize = 32;
  vostrel_mem_free_watch(watch_free);
  const char* again = rm_open_safe_data_str(h);
  EXPECT_STREQ(again, secret);
  ASSERT_EQ(g_freed.size(), 1u);
  EXPECT_EQ(g_freed[0].second, std::string(32, '\0'));
  rm_close_safe_data(h);
  g_watchBlock = again - 11;
  rm_remove_safe_data(h);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(g_freed.size(), 2u);
  EXPECT_EQ(g_freed[1].second, std::string(32, '\0'));
  vostrel_mem_free_watch(nullptr);
}

TEST(SafeData, SizesAndEmptyHolders) {
  for (size_t length : {size_t(0), size_t(20), size_t(21), size_t(128)}) {
    std::string s(length, 'k');
    void* h = rm_create_safe_data_str(s.c_str());
    const char* text = rm_open_safe_data_str(h);
    ASSERT_NE(text, nullptr) << length;
    EXPECT_EQ(std::string(text), s);
    vostrel::MemFaultScope scope;
    g_freed.clear();
    g_watchBlock = text - 11;
    g_watchSize = (length + 12 + 31) / 32 * 32;  // the block's size: 20 -> 32, 21 -> 64
    vostrel_mem_free_watch(watch_free);
    rm_close_safe_data(h);
    rm_remove_safe_data(h);
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0].second, std::string(g_watchSize, '\0'));
  }
  void* empty = rm_create_safe_data_str(std::string(129, 'x').c_str());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(rm_open_safe_data_str(empty), nullptr);
  rm_close_safe_data(empty);
  rm_remove_safe_data(empty);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(rm_create_safe_data_str(nullptr), nullptr);
  EXPECT_EQ(rm_open_safe_data_str(nullptr), nullptr);
  rm_close_safe_data(nullptr);
  void* none = nullptr;
  rm_remove_safe_data(none);
}

}  // namespace
