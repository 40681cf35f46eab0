// Tests of the integer descriptors and the stream buffers, with model-based
// random tests against read(2)/write(2)/lseek(2) and std::filebuf.
#include "vostrel/descriptors.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_support.h"

using namespace vtest;

namespace {

TEST(Descriptors, OpenFlagsAndErrors) {
  TempDir dir;
  std::string path = dir.file("d");
  // O_CREAT makes a missing file, read-only too, and keeps an existing one.
  int fd = _open_r(path.c_str(), O_RDONLY | O_CREAT, 0);
  ASSERT_GE(fd, 0);
  _close_r(fd);
  EXPECT_EQ(read_whole(path), "");
  write_whole(path, "keep");
  // 0x180 is octal 0600, read and write for the owner. The write starts at position 0, so it
  // replaces only the first byte.
  fd = _open_r(path.c_str(), O_RDWR | O_CREAT, 0x180);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_filelength_r(fd), 4);
  EXPECT_EQ(_write_r(fd, "K", 1), 1);
  _close_r(fd);
  EXPECT_EQ(read_whole(path), "Keep");
  fd = _open_r(path.c_str(), O_WRONLY | O_APPEND, 0);
  EXPECT_EQ(_write_r(fd, "!", 1), 1);
  _close_r(fd);
  EXPECT_EQ(read_whole(path), "Keep!");
  fd = _open_r(path.c_str(), O_WRONLY | O_TRUNC, 0);
  EXPECT_EQ(_filelength_r(fd), 0);
  _close_r(fd);
  EXPECT_EQ(read_whole(path), "");

  errno = 0;
  EXPECT_EQ(_open_r(path.c_str(), O_RDONLY, 0644), -1);  // permission bits beyond read and write
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(_open_r(dir.file("missing").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_read_r(-1, nullptr, 0), -1);
  EXPECT_EQ(_lseek_r(1000, 0, 0), -1);
  _close_r(-5);  // ignored
  _close_r(1000);
}

TEST(Descriptors, LowestFreeSlotAndGrowth) {
  // The names built below carry only the address and size of a piece of this array, so it has to
  // stay alive while they are used. Offsets run from 0 to 7 with 8 bytes each, so the furthest
  // piece ends at byte 15 of 16.
  char block[16] = "0123456789abcde";
  std::vector<int> fds;
  for (int i = 0; i < 17; ++i) {
    int fd = _open_r(MemFileName(block + i % 8, 8).str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  // Consecutive numbers need the slots above fds[0] to be free at the start; a descriptor left
  // open there by another test would break the run.
  for (size_t i = 1; i < fds.size(); ++i) EXPECT_EQ(fds[i], fds[i - 1] + 1);  // past 8 and 16 slots
  char c = 0;
  EXPECT_EQ(_read_r(fds[8], &c, 1), 1);
  EXPECT_EQ(c, '0');
  const int third = fds[2];
  _close_r(third);
  // The slots below third are all taken, so the lowest free one is the slot just closed. The new
  // number goes back into fds, and the loop below then closes each descriptor once.
  int again = _open_r(MemFileName(block, 4).str(), O_RDONLY, 0);
  EXPECT_EQ(again, third);
  fds[2] = again;
  for (int fd : fds) _close_r(fd);
  EXPECT_EQ(_read_r(fds[0], &c, 1), -1);  // closed
}

TEST(Descriptors, MemoryFileSeeksClamp) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("*desc5", 7, &h, nullptr), QOR_OK);
  write_text(h, "12345");
  kQorClose(h);
  int fd = _open_r("*desc5", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // Five bytes were written, so a seek to 10 stops at 5, where lseek(2) on a disk file would go
  // past the end. From the end, -2 gives 5 - 2 = 3 and leaves two bytes for the read of eight.
  EXPECT_EQ(_lseek_r(fd, 10, 0), 5);
  EXPECT_EQ(_tell_r(fd), 5);
  EXPECT_EQ(_lseek_r(fd, -2, 2), 3);
  char buf[8];
  EXPECT_EQ(_read_r(fd, buf, 8), 2);
  EXPECT_EQ(_write_r(fd, "x", 1), -1);  // read-only
  _close_r(fd);
}

TEST(StreamBuffers, MemoryFileReadInPlace) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("*inplace", 7, &h, nullptr), QOR_OK);
  write_text(h, std::string(6000, 'a'));
  kQorClose(h);
  std::ifstream_r in("*inplace", std::ios_base::in | std::ios_base::binary);
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(in.get(), 'a');
  // A byte changed in the file after the first read is seen: nothing was copied.
  unsigned char* p = nullptr;
  unsigned long len = 0;
  ASSERT_EQ(kQorGetMemFilePtr("*inplace", &p, &len), QOR_OK);
  p[100] = 'Z';
  in.seekg(100);
  EXPECT_EQ(in.get(), 'Z');
  in.seekg(0, std::ios_base::end);
  EXPECT_EQ(in.tellg(), 6000);
  in.seekg(7000);
  EXPECT_TRUE(in.fail());  // outside the file
  // Removes the failure of the refused seek, so that it can't be what the last fail() sees. The
  // first close leaves FILE_OPEN_ERR as the status, and closing again counts as a failure.
  in.clear();
  in.close();
  EXPECT_EQ(in.status(), FILE_OPEN_ERR);
  in.close();
  EXPECT_TRUE(in.fail());
}

TEST(StreamBuffers, OffsetHandleReadsItsOwnBytes) {
  FileApiHandle h = 0;
  ASSERT_EQ(kQorOpenU8("*origin", 7, &h, nullptr), QOR_OK);
  write_text(h, "parent|child");
  kQorClose(h);
  ASSERT_EQ(kQorOpenU8("*origin", 2, &h, nullptr), QOR_OK);
  // "parent|" is 7 bytes, so the handle opened here begins at the 'c' of "child" and counts its
  // positions from there.
  kQorSeek(h, 7, 0);
  FileApiHandle child = 0;
  ASSERT_EQ(kQorOpenAtOffset(h, 2, &child), QOR_OK);
  std::filebuf_r buf;
  buf.attachHandle(child, false);
  std::istream in(&buf);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "child");
  // Reading the word ran into the end and set eofbit. Position 0 is then the child's first byte,
  // 'c'; a 'p' from the parent would show that the origin was lost.
  in.clear();
  in.seekg(0);
  EXPECT_EQ(in.get(), 'c');
  kQorClose(buf.detachHandle());
  kQorClose(h);
}

TEST(StreamBuffers, PutBackAcrossARefill) {
  TempDir dir;
  std::string path = dir.file("pb");
  std::string data;
  for (int i = 0; i < 9000; ++i) data += char('a' + i % 26);
  write_whole(path, data);
  std::ifstream_r in(path.c_str());
  std::vector<char> first(4096);
  in.read(first.data(), 4096);
  EXPECT_EQ(in.get(), data[4096]);  // a refill
  // After 4097 bytes read, the first unget steps back to 4096 and the second to 4095, which lies
  // before the block just loaded. A refill therefore has to keep some old bytes or load them
  // again. The get that follows returns to 4096.
  EXPECT_TRUE(in.unget());
  EXPECT_TRUE(in.unget());  // the last byte of the previous fill
  EXPECT_EQ(in.get(), data[4095]);
  EXPECT_EQ(in.tellg(), 4096);
  in.seekg(-10, std::ios_base::end);
  std::string tail(10, 0);
  in.read(&tail[0], 10);
  EXPECT_EQ(tail, data.substr(data.size() - 10));
}

TEST(StreamBuffers, WrittenDataReachesTheFile) {
  TempDir dir;
  std::string path = dir.file("out");
  {
    std::ofstream_r out(path.c_str(), std::ios_base::out | std::ios_base::binary);
    ASSERT_TRUE(out.is_open());
    out << "hello " << 42;
    EXPECT_EQ(out.tellp(), 8);
    out.seekp(0);
    out << "J";
    out.write(std::string(10000, 'w').data(), 10000);
    out.close();
    EXPECT_FALSE(out.fail());
  }
  const std::string written = read_whole(path);
  EXPECT_EQ(written.size(), 10001u);
  EXPECT_TRUE(written == "J" + std::string(10000, 'w'));  // the seek put "J" over "hello 42"
  std::ofstream_r bad;
  // The file exists, so the failure comes from the mode: std::ofstream would add out to it, and
  // here in alone is refused.
  bad.open(path.c_str(), std::ios_base::in);
  EXPECT_TRUE(bad.fail());
  std::ofstream_r missing((dir.path() + "/no/such/dir/x").c_str());
  EXPECT_TRUE(missing.fail());
  EXPECT_EQ(missing.status(), FILE_NOTFOUND_ERR);
}

// ---------------------------------------------------------------------------
// Model-based: the same random operations through ours and the peers.

std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string s(n, 0);
  for (auto& c : s) c = char(rng());
  return s;
}

TEST(StreamModel, InputStreamsAgainstStdIfstream) {
  TempDir dir;
  // The seed is fixed and mt19937 gives the same sequence everywhere, so the round and step in a
  // failure message can be reached again. A draw added anywhere shifts the later ones.
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    std::string path = dir.file("in" + std::to_string(round));
    const std::string data = random_bytes(rng, rng() % 20000);
    write_whole(path, data);
    std::string name = path;
    if (round % 2 == 1) {  // a memory file with an origin
      FileApiHandle h = 0;
      std::string mem = "*smodel" + std::to_string(round);
      ASSERT_EQ(kQorOpenU8(mem.c_str(), 7, &h, nullptr), QOR_OK);
      write_text(h, "PREFIX" + data);
      kQorClose(h);
      name = mem;
    }
    FileApiHandle h = 0;
    ASSERT_EQ(kQorOpenU8(name.c_str(), 2, &h, nullptr), QOR_OK);
    // In even rounds use is h itself, and the check at the end keeps it from being closed twice.
    // In odd rounds it starts 6 bytes in, after "PREFIX", so its position 0 matches byte 0 of the
    // peer's disk file.
    FileApiHandle use = h;
    if (round % 2 == 1) {
      kQorSeek(h, 6, 0);
      ASSERT_EQ(kQorOpenAtOffset(h, 2, &use), QOR_OK);
    }
    std::filebuf_r buf;
    buf.attachHandle(use, false);
    std::istream ours(&buf);
    std::ifstream peer(path, std::ios_base::binary);
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      switch (rng() % 5) {
        case 0: {
          const size_t n = rng() % 2 ? rng() % 16 : rng() % 9000;
          std::string a(n, 0), b(n, 0);
          ours.read(&a[0], std::streamsize(n));
          peer.read(&b[0], std::streamsize(n));
          ASSERT_EQ(ours.gcount(), peer.gcount());
          ASSERT_EQ(a.substr(0, size_t(ours.gcount())), b.substr(0, size_t(peer.gcount())));
          break;
        }
        case 1: {
          // Targets inside the file: a memory file refuses the others.
          const auto dir = rng() % 3 == 0 ? std::ios_base::beg : rng() % 2 ? std::ios_base::cur : std::ios_base::end;
          // The target is drawn first and the offset worked out from it, so each origin lands
          // within 0 to size. With 100 bytes, target 30 and end, off is 30 - 100 = -70. For cur
          // the peer's position serves both streams, as every step ends by checking that they are
          // equal.
          const std::streamoff target = std::streamoff(rng() % (data.size() + 1));
          const std::streamoff base = dir == std::ios_base::beg ? 0
                                      : dir == std::ios_base::cur ? std::streamoff(peer.tellg())
                                                                  : std::streamoff(data.size());
          const std::streamoff off = target - base;
          ours.seekg(off, dir);
          peer.seekg(off, dir);
          break;
        }
        case 2:
          ASSERT_EQ(ours.tellg(), peer.tellg());
          break;
        case 3:
          ASSERT_EQ(ours.get(), peer.get());
          // At the end get() sets failbit and there is no byte to take back, so unget() is tried
          // only after a successful read.
          if (ours.good() && peer.good()) {
            ASSERT_EQ(bool(ours.unget()), bool(peer.unget()));
          }
          break;
        default:
          ASSERT_EQ(ours.peek(), peer.peek());
          break;
      }
      // Compared before clear() wipes it. The clear is needed because tellg() returns -1 while
      // failbit is set and the next step would be refused.
      ASSERT_EQ(ours.eof(), peer.eof());
      ours.clear();
      peer.clear();
      ASSERT_EQ(ours.tellg(), peer.tellg());
    }
    kQorClose(buf.detachHandle());
    if (use != h) kQorClose(h);
  }
}

TEST(StreamModel, OutputStreamsAgainstStdOfstream) {
  TempDir dir;
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    std::string a = dir.file("oa" + std::to_string(round)), b = dir.file("ob" + std::to_string(round));
    {
      std::ofstream_r ours(a.c_str(), std::ios_base::out | std::ios_base::binary);
      std::ofstream peer(b, std::ios_base::binary);
      for (int step = 0; step < 300; ++step) {
        switch (rng() % 4) {
          case 0:
          case 1: {
            std::string s = random_bytes(rng, rng() % 2 ? rng() % 20 : rng() % 10000);
            ours.write(s.data(), std::streamsize(s.size()));
            peer.write(s.data(), std::streamsize(s.size()));
            break;
          }
          case 2: {
            // size holds the peer's write position, not the file's length. Offsets are drawn below
            // it, so these seeks go backwards and leave no gap; at position 0 the modulo would
            // divide by zero, hence the test.
            const std::streamoff size = std::streamoff(peer.tellp());
            const std::streamoff off = size ? std::streamoff(rng() % size_t(size)) : 0;
            ours.seekp(off);
            peer.seekp(off);
            break;
          }
          default:
            ASSERT_EQ(std::streamoff(ours.tellp()), std::streamoff(peer.tellp())) << "step " << step;
            break;
        }
      }
      ours.close();
      EXPECT_FALSE(ours.fail());
    }
    EXPECT_EQ(read_whole(a), read_whole(b)) << "round " << round;
  }
}

TEST(DescriptorModel, AgainstSystemCalls) {
  TempDir dir;
  std::mt19937 rng(3);
  for (int round = 0; round < 4; ++round) {
    std::string a = dir.file("da" + std::to_string(round)), b = dir.file("db" + std::to_string(round));
    const std::string start = random_bytes(rng, rng() % 5000);
    write_whole(a, start);
    write_whole(b, start);
    int ours = _open_r(a.c_str(), O_RDWR, 0);
    int peer = open(b.c_str(), O_RDWR);
    ASSERT_GE(ours, 0);
    for (int step = 0; step < 500; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      switch (rng() % 4) {
        case 0: {
          std::string s = random_bytes(rng, rng() % 3000);
          ASSERT_EQ(_write_r(ours, s.data(), unsigned(s.size())), int(write(peer, s.data(), s.size())));
          break;
        }
        case 1: {
          const size_t n = rng() % 3000;
          std::string x(n, 0), y(n, 0);
          int got = _read_r(ours, &x[0], unsigned(n));
          ASSERT_EQ(got, int(read(peer, &y[0], n)));
          ASSERT_EQ(x.substr(0, size_t(got)), y.substr(0, size_t(got)));
          break;
        }
        case 2: {
          const int origin = int(rng() % 3);
          // Origins 0, 1 and 2 are SEEK_SET, SEEK_CUR and SEEK_END. From the last two the offset
          // runs from -1000 to 2999, so a seek may aim before byte 0 and has to return -1 as lseek
          // does, or pass the end, where a later write leaves a gap of zeros.
          const int64_t off = int64_t(rng() % 4000) - (origin == 0 ? 0 : 1000);
          const off_t want = lseek(peer, off_t(off), origin);
          const int64_t got = _lseek_r(ours, off, origin);
          ASSERT_EQ(got, int64_t(want));
          break;
        }
        default:
          ASSERT_EQ(_tell_r(ours), int64_t(lseek(peer, 0, SEEK_CUR)));
          // Asking for the length with lseek moves the peer to its end, so the next line takes it
          // back to the position of ours; otherwise the two would run apart.
          ASSERT_EQ(_filelength_r(ours), int64_t(lseek(peer, 0, SEEK_END)));
          lseek(peer, off_t(_tell_r(ours)), SEEK_SET);
          break;
      }
    }
    _close_r(ours);
    close(peer);
    EXPECT_EQ(read_whole(a), read_whole(b));
  }
}

}  // namespace
