// The registry of live streams under threads: a "?N" open that races the
// destruction of stream N either clones it whole or finds nothing; it never
// reaches a stream being destroyed.
#include <atomic>
#include <thread>

#include "fm_fixture.h"
#include "vostrel/filemanager.h"

using fmtest::W;

namespace {
class Registry : public fmtest::TempDirTest {};
}  // namespace

TEST_F(Registry, NumberOpensRaceDestruction) {
  std::string path = root + "r.txt";
  fmtest::put(path, "registry");
  auto wpath = W(path);
  std::atomic<unsigned> published{0};
  std::atomic<bool> stop{false};
  std::atomic<int> clones{0}, misses{0}, other{0}, attempts{0};
  std::thread owner([&] {
    // At least 300 streams, and on until the reader has raced 50 of them,
    // however the threads are scheduled.
    for (int i = 0; i < 300 || attempts.load() < 50; ++i) {
      CFMStreamExcp s(wpath.str(), FM_READ);
      s.Seek(3, 0);
      published.store(s.GetStreamNumber(), std::memory_order_release);
    }
    stop.store(true);
  });
  std::thread reader([&] {
    while (!stop.load()) {
      unsigned n = published.load(std::memory_order_acquire);
      if (n == 0) continue;
      std::string ref = "?" + std::to_string(n);
      CFMStream c(W(ref).str(), FM_READ);
      if (c.IsOpen()) {
        char b[8] = {};
        // A clone is a whole stream at its source's position.
        if (c.Tell() == 3 && c.Read(b, 5) == 5 && std::string(b) == "istry")
          ++clones;
        else
          ++other;
      } else if (QORERR(c.m_Error.GetErrCode()) == FILE_INVALIDHANDLE_ERR) {
        ++misses;
      } else {
        ++other;
      }
      ++attempts;
    }
  });
  owner.join();
  reader.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(clones.load() + misses.load(), attempts.load());
}
