// The window cache against a model: random reads, writes, seeks of every
// origin, sizes, size changes, clones, flushes and closes on buffered and
// unbuffered streams, plain and appending, compared step by step with a byte
// vector and, after every flush and close, with the file's bytes as read(2)
// sees them.
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "fm_fixture.h"
#include "vostrel/filemanager.h"

using fmtest::W;

namespace {

// Opens a descriptor of its own, so it sees what has reached the file and nothing the stream still
// caches. A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> file_bytes(const std::string& path) {
  std::vector<unsigned char> out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  unsigned char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  close(fd);
  return out;
}

// One run of the test. The two switches become open flags, and the seed fixes the whole sequence
// of operations, so a failing run repeats exactly.
struct Config {
  bool buffered;
  bool append;
  unsigned seed;
};

class CacheModel : public fmtest::TempDirTest, public ::testing::WithParamInterface<Config> {};

}  // namespace

TEST_P(CacheModel, RandomOperationsMatchTheModel) {
  const Config cfg = GetParam();
  std::string path = root + "model.bin";
  // FM_CREATE is left out of the base flags and added for the first open alone. The later reopen
  // must find the existing bytes, because the model carries its own over.
  unsigned base = FM_RDWR | (cfg.buffered ? FM_BUFFERED : 0u) | (cfg.append ? FM_APPEND : 0u);
  CFMStreamExcp s(W(path).str(), base | FM_CREATE, 0x2000000);
  ASSERT_TRUE(s.IsOpen());
  std::vector<unsigned char> model;
  uint64_t pos = 0;
  std::mt19937 rng(cfg.seed);
  // An empty range counts as 1, so a pick on an empty model yields 0 instead of dividing by zero.
  auto pick = [&](uint64_t n) { return uint64_t(rng() % (n ? n : 1)); };
  // The sizes gather around 4,096, the largest read that goes through the window: one below,
  // equal, one above, and 9,000 to run past two windows.
  const unsigned sizes[] = {1, 3, 16, 100, 512, 4095, 4096, 4097, 9000};
  std::vector<unsigned char> buf(20000);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    unsigned op = unsigned(pick(100));
    if (op < 30) {  // read
      unsigned n = sizes[pick(9)];
      unsigned got = s.Read(buf.data(), n);
      // A read stops at the end of the model: with 100 bytes, position 90 and n = 512 it must
      // return 10. At or beyond the end it returns 0.
      uint64_t want = pos < model.size() ? std::min<uint64_t>(n, model.size() - pos) : 0;
      ASSERT_EQ(got, want);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, model.begin() + long(pos)));
      pos += got;
    } else if (op < 60) {  // write
      unsigned n = sizes[pick(9)];
      for (unsigned i = 0; i < n; ++i) buf[i] = (unsigned char)rng();
      ASSERT_EQ(s.Write(buf.data(), n), n);
      // An appending stream ignores the position and writes at the end. With 100 bytes, position
      // 20 and n = 16, the bytes land at 100 to 115 and the position becomes 116.
      uint64_t at = cfg.append ? model.size() : pos;
      // A seek may have gone beyond the end. The resize fills that gap with zeros, so the stream
      // must read back zeros there too.
      if (model.size() < at + n) model.resize(at + n);
      std::copy(buf.begin(), buf.begin() + n, model.begin() + long(at));
      pos = at + n;
    } else if (op < 75) {  // seek
      unsigned origin = unsigned(pick(3));
      // The target is drawn first and the offset worked out from it, so a seek never aims below 0.
      // From position 300 to target 120 with origin 1, the offset is -180.
      int64_t target;
      long off;
      if (origin == 0) {
        target = int64_t(pick(model.size() + 5000));
        off = long(target);
      } else if (origin == 1) {
        target = int64_t(pick(model.size() + 5000));
        off = long(target - int64_t(pos));
      } else {
        target = int64_t(pick(model.size() + 200));
        off = long(target - int64_t(model.size()));
      }
      ASSERT_EQ(s.Seek(off, origin), (unsigned long)target);
      pos = uint64_t(target);
    } else if (op < 80) {  // size
      ASSERT_EQ(s.GetStreamSize(), model.size());
    } else if (op < 84) {  // set size
      // The new size may be smaller or larger. Growth adds zeros, and the position is expected at
      // the new end either way.
      uint64_t n = pick(model.size() + 3000);
      s.SetStreamSize((unsigned long)n);
      model.resize(n);
      pos = n;
    } else if (op < 88) {  // clone: a reopened view of every byte so far
      CFMStreamExcp clone;
      s.Clone(clone);
      ASSERT_EQ(uint64_t(clone.Tell()), pos);
      clone.Seek(0, 0);
      // Ten bytes of slack let a clone that holds too much return more than the model's size,
      // which the count check then catches.
      std::vector<unsigned char> all(model.size() + 10);
      unsigned got = model.empty() ? 0 : clone.Read(all.data(), unsigned(all.size()));
      ASSERT_EQ(got, model.size());
      ASSERT_TRUE(std::equal(model.begin(), model.end(), all.begin()));
      clone.Close();
    } else if (op < 95) {  // flush
      s.Commit();
      ASSERT_EQ(file_bytes(path), model);
    } else {  // close and reopen
      s.Close();
      ASSERT_FALSE(s.IsOpen());
      ASSERT_EQ(file_bytes(path), model);
      s.Open(W(path).str(), base, 0x2000000);
      // Reopening starts at 0 even for an appending stream; the next write is what moves it to the
      // end.
      pos = 0;
    }
    ASSERT_EQ(uint64_t(s.Tell()), pos);
  }
  s.Close();
  EXPECT_EQ(file_bytes(path), model);
}

INSTANTIATE_TEST_SUITE_P(Streams, CacheModel,
                         ::testing::Values(Config{true, false, 1}, Config{true, false, 2}, Config{true, false, 3},
                                           Config{false, false, 4}, Config{true, true, 5}, Config{true, true, 6},
                                           Config{false, true, 7}, Config{true, false, 8}, Config{true, false, 9},
                                           Config{true, true, 10}, Config{false, false, 11},
                                           Config{true, false, 12}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           // The seed at the end keeps the names unique, as in "BufferedPlain1".
                           return std::string(info.param.buffered ? "Buffered" : "Unbuffered") +
                                  (info.param.append ? "Append" : "Plain") + std::to_string(info.param.seed);
                         });
