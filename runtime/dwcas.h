// dwcas.h - the 16-byte compare-and-swap and the item-link reads under the lock-free lists.
//
// x86_64 uses cmpxchg16b, arm64 the exclusive pair instructions; both are
// inlined without extra compiler flags. Under ThreadSanitizer the generic
// 16-byte atomics are used instead, so that the tool sees every change of a
// list head and the ordering it carries.
#pragma once

#include <stdint.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOSTREL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VOSTREL_TSAN)
#define VOSTREL_TSAN 1
#endif

namespace vostrel {

// A value of two words: lo at the lower address.
struct WordPair {
  uint64_t lo;
  uint64_t hi;
};

// Reads the two words at w (16-byte aligned), each atomically. The pair may
// be torn; every user validates it with dw_cas, which fails on a torn pair.
inline WordPair dw_load(const uint64_t* w) {
#ifdef VOSTREL_TSAN
  unsigned __int128 v = __atomic_load_n(reinterpret_cast<const unsigned __int128*>(w), __ATOMIC_ACQUIRE);
  return WordPair{uint64_t(v), uint64_t(v >> 64)};
#else
  return WordPair{__atomic_load_n(&w[0], __ATOMIC_ACQUIRE), __atomic_load_n(&w[1], __ATOMIC_ACQUIRE)};
#endif
}

// Replaces the two words at w (16-byte aligned) by `desired` when they equal
// `expected` and returns true; otherwise returns false with the current value
// in `expected`. A full barrier either way.
inline bool dw_cas(uint64_t* w, WordPair& expected, WordPair desired) {
#if defined(VOSTREL_TSAN)
  unsigned __int128 e = (unsigned __int128)expected.hi << 64 | expected.lo;
  unsigned __int128 d = (unsigned __int128)desired.hi << 64 | desired.lo;
  bool ok = __atomic_compare_exchange_n(reinterpret_cast<unsigned __int128*>(w), &e, d, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST);
  expected.lo = uint64_t(e);
  expected.hi = uint64_t(e >> 64);
  return ok;
#elif defined(__x86_64__)
  bool ok;
  __asm__ __volatile__("lock cmpxchg16b (%[w])"
                       : "=@ccz"(ok), "+a"(expected.lo), "+d"(expected.hi)
                       : [w] "r"(w), "b"(desired.lo), "c"(desired.hi)
                       : "memory");
  return ok;
#elif defined(__aarch64__)
  uint64_t lo, hi;
  uint32_t failed;
  __asm__ __volatile__(
      "1: ldaxp %[lo], %[hi], [%[w]]\n"
      "   cmp %[lo], %[elo]\n"
      "   ccmp %[hi], %[ehi], #0, eq\n"
      "   b.ne 2f\n"
      "   stlxp %w[failed], %[dlo], %[dhi], [%[w]]\n"
      "   cbnz %w[failed], 1b\n"
      "   b 3f\n"
      "2: clrex\n"
      "3:\n"
      : [lo] "=&r"(lo), [hi] "=&r"(hi), [failed] "=&r"(failed)
      : [w] "r"(w), [elo] "r"(expected.lo), [ehi] "r"(expected.hi), [dlo] "r"(desired.lo), [dhi] "r"(desired.hi)
      : "cc", "memory");
  bool ok = lo == expected.lo && hi == expected.hi;
  expected.lo = lo;
  expected.hi = hi;
  return ok;
#else
#error "no 16-byte compare-and-swap for this processor"
#endif
}

// Reads the link word of a list item. A pop reads the link of an item that
// another thread may have popped and be writing in the meantime; the value is
// then stale and the pop's compare-and-swap fails, so the read is a benign
// race by design. It is kept out of ThreadSanitizer's view for that reason.
#ifdef VOSTREL_TSAN
__attribute__((noinline, no_sanitize("thread"))) inline uint64_t read_link(const void* item) {
  return *static_cast<const volatile uint64_t*>(item);
}
#else
inline uint64_t read_link(const void* item) {
  return __atomic_load_n(static_cast<const uint64_t*>(item), __ATOMIC_RELAXED);
}
#endif

// Writes the link word of an item the caller owns.
inline void write_link(void* item, uint64_t next) { *static_cast<uint64_t*>(item) = next; }

}  // namespace vostrel
