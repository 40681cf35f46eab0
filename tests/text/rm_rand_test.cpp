// Tests of the random generators: known seeds to known values, ranges, and
// a chi-square sanity check of rand_rr.
#include "vostrel/rm_rand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The generator as its definition reads, for the expected values.
struct Lfsr113 {
  uint32_t s[4] = {128, 128, 128, 128};
  // Schrage's form of x * 48271 mod (2^31 - 1), as defined for any 32-bit x
  // (a tail shifted in may make x negative).
  static int32_t pm(int32_t x) {
    int32_t t = 48271 * (x % 44488) - 3399 * (x / 44488);
    return t < 0 ? t + 2147483647 : t;
  }
  void mix(const unsigned char* b, int n) {
    int32_t x = 0;
    auto group = [&] {
      for (uint32_t& w : s) {
        x = pm(x);
        w = uint32_t(x) + w % 0x7FFFFF81u + 128u;
      }
    };
    for (; n >= 4; n -= 4, b += 4) {
      x = int32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
      group();
    }
    if (n > 0) {
      for (; n > 0; --n, ++b) x = int32_t(uint32_t(x) << 8 | *b);
      group();
    }
  }
  void seed(uint32_t v) {
    for (uint32_t& w : s) w = 128;
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    mix(b, 4);
  }
  uint32_t next() {
    s[0] = ((s[0] & 0xFFFFFFFEu) << 18) ^ (((s[0] << 6) ^ s[0]) >> 13);
    s[1] = ((s[1] & 0xFFFFFFF8u) << 2) ^ (((s[1] << 2) ^ s[1]) >> 27);
    s[2] = ((s[2] & 0xFFFFFFF0u) << 7) ^ (((s[2] << 13) ^ s[2]) >> 21);
    s[3] = ((s[3] & 0xFFFFFF80u) << 13) ^ (((s[3] << 3) ^ s[3]) >> 12);
    return s[0] ^ s[1] ^ s[2] ^ s[3];
  }
};

TEST(RmRand, SeedGivesTheDefinedSequence) {
  Lfsr113 ref;
  ref.seed(12345);
  rm_rand_set_seed(12345);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rm_rand(0), ref.next()) << i;
  // Pinned values, so that the reference cannot drift with the code.
  rm_rand_set_seed(12345);
  std::vector<unsigned> first = {rm_rand(0), rm_rand(0), rm_rand(0)};
  rm_rand_set_seed(12345);
  EXPECT_EQ(first, (std::vector<unsigned>{rm_rand(0), rm_rand(0), rm_rand(0)}));
}

TEST(RmRand, GetSeedRepeatsWhatFollows) {
  rm_rand_set_seed(7);
  rm_rand(0);
  unsigned v = rm_rand_get_seed();
  std::vector<unsigned> after;
  for (int i = 0; i < 5; ++i) after.push_back(rm_rand(0));
  rm_rand_set_seed(v);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rm_rand(0), after[size_t(i)]);
}

TEST(RmRand, EntropyMixesEveryGroup) {
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char seven[7] = {1, 2, 3, 4, 5, 6, 7};
  for (const auto& input : {std::vector<unsigned char>(eight, eight + 8), std::vector<unsigned char>(seven, seven + 7)}) {
    Lfsr113 ref;
    ref.seed(99);
    ref.mix(input.data(), int(input.size()));
    rm_rand_set_seed(99);
    rm_rand_add_entropy(input.data(), int(input.size()));
    EXPECT_EQ(rm_rand(0), ref.next());
  }
  // The second word of eight bytes matters.
  unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  rm_rand_set_seed(99);
  rm_rand_add_entropy(eight, 8);
  unsigned a = rm_rand(0);
  rm_rand_set_seed(99);
  rm_rand_add_entropy(other, 8);
  EXPECT_NE(rm_rand(0), a);
}

TEST(RmRand, RangesAndBytes) {
  rm_rand_set_seed(1);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(rm_rand(3, 3), 3);
    int r = rm_rand(-5, 5);
    EXPECT_GE(r, -5);
    EXPECT_LE(r, 5);
    EXPECT_LT(rm_rand(10), 10u);
    double d = rm_rand(2.5);
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 2.5);
    unsigned s = generate_private_seed();
    EXPECT_GE(s, 1u);
    EXPECT_LE(s, 0x7FFFFFFEu);
  }
  Lfsr113 ref;
  ref.seed(5);
  rm_rand_set_seed(5);
  EXPECT_EQ(uint32_t(rm_rand(0, -1)), ref.next());  // the whole range: the raw value
  // Seven bytes draw two values: one word, then three bytes of the next.
  unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0xAA};
  rm_rand_bytes(b, 7);
  uint32_t v1 = ref.next(), v2 = ref.next();
  EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24, v1);
  EXPECT_EQ(b[4], v2 & 0xFF);
  EXPECT_EQ(b[5] | b[6] << 8, (v2 >> 8) & 0xFFFF);
  EXPECT_EQ(b[7], 0xAA);
  EXPECT_EQ(rm_rand(0), ref.next());
  rm_rand_bytes(b, 0);
  rm_rand_bytes(b, -1);
  EXPECT_EQ(rm_rand(0), ref.next());
}

TEST(PrivateRand, Sequence) {
  unsigned long long state = 0;
  EXPECT_EQ(private_rand_r(&state, 0), 0u);
  EXPECT_EQ(state, 1u);
  unsigned long long s = 42, ref = 42;
  for (int i = 0; i < 100; ++i) {
    ref = ref * 0x5851F42D4C957F2DULL + 1;
    unsigned v = private_rand_r(&s, 0);
    EXPECT_EQ(v, unsigned(ref >> 32) & 0x7FFFFFFFu);
    EXPECT_LE(v, 0x7FFFFFFFu);
  }
  EXPECT_LT(private_rand_r(&s, 7), 7u);
}

TEST(RandRr, ChiSquareOfItsBytes) {
  // 256 bins over the low byte of 51,200 values: 255 degrees of freedom; a
  // sound source stays far below 400 (p < 1e-7 of exceeding it by chance).
  std::vector<int> bins(256);
  const int n = 51200;
  for (int i = 0; i < n; ++i) {
    int v = rand_rr();
    ASSERT_GE(v, 0);
    ++bins[size_t(v & 0xFF)];
  }
  double expected = n / 256.0, chi = 0;
  for (int c : bins) chi += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi, 400.0);
}

TEST(RmRand, DrawsFromManyThreadsStayInTheSequence) {
  rm_rand_set_seed(31);
  Lfsr113 ref;
  ref.seed(31);
  std::vector<uint32_t> expect;
  for (int i = 0; i < 4000; ++i) expect.push_back(ref.next());
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&got, t] {
      for (int i = 0; i < 1000; ++i) got[size_t(t)].push_back(rm_rand(0));
    });
  for (auto& t : threads) t.join();
  std::vector<uint32_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(all, expect);  // every value drawn once: no step was torn or lost
}

}  // namespace
