// Model-based random tests of I/O by handle: random sequences of opens,
// reads, writes, seeks, size queries and changes and closes on a memory file
// and on a plain file, compared step by step with a byte-vector model; and
// the same on several threads at once, one handle per thread, beside threads
// that open and close other files.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_support.h"
#include "vostrel/fileaccess.h"

using namespace vtest;

namespace {

struct Model {
  std::vector<unsigned char> data;
  uint64_t pos = 0;
};

// Runs `steps` random operations on `name` and returns the first mismatch
// ("" when none). Memory files clamp seeks to the data; plain files may
// seek beyond the end, and a write there fills the gap with zeros.
std::string run_model(const std::string& name, bool memory, unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto pick = [&](uint64_t n) { return uint64_t(std::uniform_int_distribution<uint64_t>(0, n)(rng)); };
  Model m;
  FileApiHandle h = 0;
  if (kQorOpenU8(name.c_str(), 7, &h, nullptr) != QOR_OK) return "open";
  std::vector<unsigned char> buf;
  for (int step = 0; step < steps; ++step) {
    const std::string where = " at step " + std::to_string(step);
    const uint64_t size = m.data.size();
    switch (pick(9)) {
      case 0:
      case 1: {  // write
        const unsigned n = unsigned(pick(1) ? pick(64) : pick(70000));
        buf.resize(n);
        for (auto& b : buf) b = (unsigned char)rng();
        unsigned put = 0;
        if (kQorWrite(h, buf.data(), n, &put) != QOR_OK || put != n) return "write" + where;
        // Nothing written changes nothing, even beyond the end.
        if (n && m.data.size() < m.pos + n) m.data.resize(m.pos + n, 0);
        std::copy(buf.begin(), buf.end(), m.data.begin() + std::ptrdiff_t(m.pos));
        m.pos += n;
        break;
      }
      case 2:
      case 3: {  // read
        const unsigned n = unsigned(pick(1) ? pick(64) : pick(70000));
        buf.assign(n, 0xEE);
        unsigned got = 12345;
        if (kQorRead(h, buf.data(), n, &got) != QOR_OK) return "read" + where;
        const uint64_t left = m.pos < size ? size - m.pos : 0;
        const unsigned want = unsigned(std::min<uint64_t>(n, left));
        if (got != want) return "read count " + std::to_string(got) + " != " + std::to_string(want) + where;
        if (!std::equal(buf.begin(), buf.begin() + want, m.data.begin() + std::ptrdiff_t(m.pos)))
          return "read bytes" + where;
        m.pos += want;
        break;
      }
      case 4: {  // seek
        const unsigned origin = unsigned(pick(2));
        const int64_t offset = int64_t(pick(2 * size + 100)) - int64_t(size + 50);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m.pos) : int64_t(size);
        int64_t target = base + offset;
        QORERR rc = kQorSeek(h, offset, origin);
        if (memory) {
          target = std::max<int64_t>(0, std::min<int64_t>(target, int64_t(size)));
          if (rc != QOR_OK) return "seek" + where;
          m.pos = uint64_t(target);
        } else if (target < 0) {
          if (rc != FILE_SEEK_ERR) return "seek before the start" + where;
        } else {
          if (rc != QOR_OK)
            return "seek " + std::to_string(offset) + " from " + std::to_string(origin) + ": " + std::to_string(rc) +
                   " " + error_text() + where;
          m.pos = uint64_t(target);
        }
        break;
      }
      case 5: {  // tell and size
        int64_t pos = -1;
        uint64_t got = 0;
        if (kQorTell(h, &pos) != QOR_OK || uint64_t(pos) != m.pos) return "tell" + where;
        if (kQorGetFileSize(h, &got) != QOR_OK || got != size) return "size" + where;
        if (kQorTell(h, &pos) != QOR_OK || uint64_t(pos) != m.pos) return "tell after size" + where;
        break;
      }
      case 6: {  // set size
        const int64_t n = pick(4) == 0 ? -1 : int64_t(pick(size + 5000));
        if (kQorSetFileSize(h, n) != QOR_OK) return "set size" + where;
        m.data.resize(n == -1 ? size_t(m.pos) : size_t(n), 0);
        break;
      }
      case 7: {  // close and reopen for update
        if (kQorClose(h) != QOR_OK) return "close" + where;
        if (kQorOpenU8(name.c_str(), memory ? 6 : 4, &h, nullptr) != QOR_OK) return "reopen" + where;
        m.pos = 0;
        break;
      }
      default: {  // commit, end-of-file test
        if (kQorCommit(h) != QOR_OK) return "commit" + where;
        if (QorEOF(h) != (m.pos == size)) return "eof" + where;
        break;
      }
    }
  }
  kQorSeek(h, 0, 0);
  std::vector<unsigned char> all(m.data.size() + 10);
  unsigned got = 0;
  if (kQorRead(h, all.data(), unsigned(all.size()), &got) != QOR_OK || got != m.data.size() ||
      !std::equal(m.data.begin(), m.data.end(), all.begin()))
    return "final contents";
  if (kQorClose(h) != QOR_OK) return "final close";
  return "";
}

TEST(FileModel, MemoryFile) {
  for (unsigned seed = 1; seed <= 4; ++seed)
    EXPECT_EQ(run_model("*model" + std::to_string(seed), true, seed, 1500), "") << "seed " << seed;
}

TEST(FileModel, PlainFile) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::string path = dir.file("model" + std::to_string(seed));
    EXPECT_EQ(run_model(path, false, seed, 1500), "") << "seed " << seed;
    // The file itself holds what the model holds at the end (checked by the
    // final read); a reopen sees the same size.
    FileApiHandle h = 0;
    ASSERT_EQ(kQorOpenU8(path.c_str(), 2, &h, nullptr), QOR_OK);
    uint64_t size = 0;
    EXPECT_EQ(kQorGetFileSize(h, &size), QOR_OK);
    EXPECT_EQ(size, read_whole(path).size());
    kQorClose(h);
  }
}

// Each worker owns its handles; a churn thread opens and closes memory files,
// views and read handles on a shared memory file meanwhile.
TEST(FileModelThreads, OneHandlePerThreadWithConcurrentOpensAndCloses) {
  TempDir dir;
  FileApiHandle shared = 0;
  ASSERT_EQ(kQorOpenU8("*threads-shared", 7, &shared, nullptr), QOR_OK);
  ASSERT_EQ(write_text(shared, std::string(50000, 's')), QOR_OK);
  std::atomic<int> running{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> results(6);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      ++running;
      const bool memory = i % 2 == 0;
      std::string name = memory ? "*threads" + std::to_string(i) : dir.file("t" + std::to_string(i));
      results[size_t(i)] = run_model(name, memory, 100u + unsigned(i), 600);
      --running;
    });
  }
  std::vector<std::thread> churn;
  std::atomic<int> churnErrors{0};
  for (int c = 0; c < 2; ++c) {
    churn.emplace_back([&, c] {
      char block[64] = "view";
      int round = 0;
      while (!stop.load()) {
        FileApiHandle a = 0, b = 0, r = 0;
        std::string name = "*churn" + std::to_string(c) + "-" + std::to_string(round++ % 8);
        if (kQorOpenU8(name.c_str(), 7, &a, nullptr) != QOR_OK) ++churnErrors;
        if (kQorOpenU8(MemFileName(block, 64).str(), 2, &b, nullptr) != QOR_OK) ++churnErrors;
        if (kQorOpenU8("*threads-shared", 2, &r, nullptr) != QOR_OK) ++churnErrors;
        unsigned char buf[100];
        unsigned got = 0;
        if (kQorRead(r, buf, 100, &got) != QOR_OK || got != 100 || buf[99] != 's') ++churnErrors;
        write_text(a, "churn");
        kQorClose(r);
        kQorClose(b);
        kQorClose(a);
      }
    });
  }
  for (auto& t : threads) t.join();
  stop = true;
  for (auto& t : churn) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(results[size_t(i)], "") << "thread " << i;
  EXPECT_EQ(churnErrors.load(), 0);
  EXPECT_EQ(running.load(), 0);
  kQorClose(shared);
}

}  // namespace
