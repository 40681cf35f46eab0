// rm_rand.cpp - the process-wide generator, the private generator and rand_rr.
#include "vostrel/rm_rand.h"

#include <errno.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <random>
#include <system_error>

#include "platform/syscalls.h"
#include "vostrel/threads.h"
#include "vostrel/w32sys.h"

namespace {

// The generator's words and seeded mark. Constant-initialised; the small lock
// keeps a step and a mixing whole when threads draw at once (a sequence drawn
// on one thread is the same as without it).
struct GlobalGenerator {
  // Each word needs a set bit under its mask in next_locked, or it steps to 0 and stays there. The
  // mask of s[3] clears the low 7 bits, so a start of 128 or more suits all four.
  uint32_t s[4];
  bool seeded;
};
GlobalGenerator g_gen = {{128, 128, 128, 128}, false};

// A step takes a few nanoseconds; a spinning lock of one flag costs less than
// a mutex around it, and a waiter gives its processor away while it waits.
class SpinLock {
 public:
  // Not recursive: the _locked functions expect g_genLock to be held already and must not take it
  // again.
  void lock() {
    while (m_held.exchange(true, std::memory_order_acquire))
      while (m_held.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() { m_held.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_held{false};
};
SpinLock g_genLock;

// Park-Miller minimal standard step, multiplier 48271, by Schrage's method.
inline int32_t park_miller(int32_t x) {
  // q and r are m / 48271 and m % 48271, which keeps both products within 32 bits. The result lies
  // in 0..m - 1, for a negative x too, and 0 stays 0.
  const int32_t q = 44488, r = 3399, m = 2147483647;
  int32_t hi = x / q, lo = x % q;
  int32_t t = 48271 * lo - r * hi;
  return t < 0 ? t + m : t;
}

void mix_group(int32_t& x) {
  for (uint32_t& word : g_gen.s) {
    x = park_miller(x);
    // The sum cannot wrap: at most 0x7FFFFFFE + 0x7FFFFF80 + 128 = 0xFFFFFFFE. The last term keeps
    // the word at 128 or more.
    word = uint32_t(x) + (word % 0x7FFFFF81u) + 128u;
  }
}

void add_entropy_locked(const void* p, int n) {
  if (n < 1 || !p) return;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  int32_t x = 0;
  while (n >= 4) {
    x = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    mix_group(x);
    b += 4;
    n -= 4;
  }
  if (n > 0) {
    // x still holds the mixed value of the last whole group, or 0 if there was none, so the 1 to 3
    // leftover bytes are chained to what came before.
    for (; n > 0; --n, ++b) x = int32_t((uint32_t(x) << 8) | *b);
    mix_group(x);
  }
}

void seed_locked(uint32_t seed) {
  // The reset makes the sequence depend on the seed alone. Seed 0 keeps x at 0, so each word
  // becomes 0 + 128 + 128 = 256.
  for (uint32_t& word : g_gen.s) word = 128;
  unsigned char bytes[4] = {(unsigned char)seed, (unsigned char)(seed >> 8), (unsigned char)(seed >> 16),
                            (unsigned char)(seed >> 24)};
  add_entropy_locked(bytes, 4);
  g_gen.seeded = true;
}

void mix_word(uint32_t v) {
  unsigned char bytes[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                            (unsigned char)(v >> 24)};
  add_entropy_locked(bytes, 4);
}

uint32_t next_locked() {
  if (!g_gen.seeded) {
    const uint32_t now = uint32_t(vostrel::sys_time(nullptr));
    // The four words start equal; the mixings below part them, since mix_group steps x anew for
    // each word.
    for (uint32_t& word : g_gen.s) word = now < 128 ? 128 : now;
    mix_word(nsW32_GetTickCount());
    mix_word(nsW32_GetCurrentProcessId());
    struct timespec ts = {};
    vostrel::sys_clock_gettime(CLOCK_REALTIME, &ts);
    mix_word(uint32_t(ts.tv_nsec / 1000));
    g_gen.seeded = true;
  }
  uint32_t* s = g_gen.s;
  s[0] = ((s[0] & 0xFFFFFFFEu) << 18) ^ (((s[0] << 6) ^ s[0]) >> 13);
  s[1] = ((s[1] & 0xFFFFFFF8u) << 2) ^ (((s[1] << 2) ^ s[1]) >> 27);
  s[2] = ((s[2] & 0xFFFFFFF0u) << 7) ^ (((s[2] << 13) ^ s[2]) >> 21);
  s[3] = ((s[3] & 0xFFFFFF80u) << 13) ^ (((s[3] << 3) ^ s[3]) >> 12);
  return s[0] ^ s[1] ^ s[2] ^ s[3];
}

inline uint32_t next_value() {
  std::lock_guard<SpinLock> hold(g_genLock);
  return next_locked();
}

}  // namespace

unsigned int rm_rand(int n) {
  const uint32_t v = next_value();
  return n == 0 ? v : v % uint32_t(n);
}

int rm_rand(int lo, int hi) {
  const uint32_t v = next_value();
  // Unsigned arithmetic lets the full int range wrap to 0, where v is taken whole. For lo -2 and
  // hi 3 the range is 6, and v = 10 gives -2 + 4 = 2.
  const uint32_t range = uint32_t(hi) - uint32_t(lo) + 1u;
  return int(uint32_t(lo) + (range == 0 ? v : v % range));
}

double rm_rand(double x) { return x * double(next_value()) * (1.0 / 4294967296.0); }

void rm_rand_bytes(void* p, int n) {
  if (n < 1 || !p) return;
  unsigned char* b = static_cast<unsigned char*>(p);
  // Held for the whole fill, so the bytes come from consecutive steps. Six bytes take two steps,
  // the second giving its low two bytes.
  std::lock_guard<SpinLock> hold(g_genLock);
  for (; n >= 4; n -= 4, b += 4) {
    const uint32_t v = next_locked();
    b[0] = (unsigned char)v;
    b[1] = (unsigned char)(v >> 8);
    b[2] = (unsigned char)(v >> 16);
    b[3] = (unsigned char)(v >> 24);
  }
  if (n > 0) {
    const uint32_t v = next_locked();
    if (n == 1) {
      b[0] = (unsigned char)v;
    } else if (n == 2) {
      b[0] = (unsigned char)v;
      b[1] = (unsigned char)(v >> 8);
    } else {
      b[0] = (unsigned char)v;
      b[1] = (unsigned char)(v >> 8);
      b[2] = (unsigned char)(v >> 16);
    }
  }
}

void rm_rand_set_seed(unsigned int seed) {
  std::lock_guard<SpinLock> hold(g_genLock);
  seed_locked(seed);
}

unsigned int rm_rand_get_seed(void) {
  std::lock_guard<SpinLock> hold(g_genLock);
  const uint32_t v = next_locked();
  // Reseeding with the value just drawn, under the same lock, means that passing the returned
  // value to rm_rand_set_seed replays the draws that follow.
  seed_locked(v);
  return v;
}

void rm_rand_add_entropy(const void* p, int n) {
  std::lock_guard<SpinLock> hold(g_genLock);
  add_entropy_locked(p, n);
}

unsigned int generate_private_seed(void) { return 1u + next_value() % 0x7FFFFFFEu; }

unsigned int private_rand_r(unsigned long long* state, int n) {
  *state = *state * 0x5851F42D4C957F2DULL + 1ULL;
  // The high half is used because the low bits of a generator modulo 2^64 repeat after short
  // periods.
  const uint32_t v = uint32_t(*state >> 32) & 0x7FFFFFFFu;
  return n == 0 ? v : v % uint32_t(n);
}

int rand_rr(void) {
  uint32_t seed = 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(&seed);
  size_t got = 0;
  while (got < sizeof seed) {
    ssize_t n = vostrel::sys_random_bytes(p + got, sizeof seed - got);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes sets no errno, so it is reported as EIO instead of looping forever.
    if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "rand_rr");
    got += size_t(n);
  }
  std::mt19937_64 engine(seed);
  std::uniform_int_distribution<int> dist(0, 0x7FFFFFFF);
  return dist(engine);
}
