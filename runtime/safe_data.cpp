// safe_data.cpp - the secret-text holder: a short text kept scrambled in
// memory while no one has it open, wiped before its memory is given back.
//
// The block is (L + 12) bytes rounded up to 32 for a text of L <= 128 bytes:
// an 11-byte random prefix, the text and its NUL at offset 11, random bytes
// to the end. While the open count is 0 every 64-bit word of the block is
// XORed with a key stream drawn from the holder's own random key. This hides
// the text from a casual look at memory; it is no encryption.
#include <string.h>

#include "Toolib/port.h"
#include "platform/syscalls.h"
#include "runtime/section_lock.h"
#include "vostrel/memdiag.h"
#include "vostrel/memory.h"
#include "vostrel/rmsections.h"

namespace {

struct SafeData {
  uint32_t openCount;
  int32_t words;  // block size in 64-bit words
  uint64_t* block;
  GuardedSection lock;
  uint64_t key;
};

constexpr size_t kPrefix = 11;
constexpr size_t kMaxText = 128;

// Random bytes from the operating system; a source that fails leaves a
// counter-derived fill rather than the previous content.
void random_fill(void* p, size_t n) {
  unsigned char* b = static_cast<unsigned char*>(p);
  size_t done = 0;
  while (done < n) {
    ssize_t got = vostrel::sys_random_bytes(b + done, n - done);
    if (got <= 0) break;
    done += size_t(got);
  }
  static uint64_t fallback = 0x9E3779B97F4A7C15ull;
  for (; done < n; ++done) b[done] = (unsigned char)((fallback += 0x9E3779B97F4A7C15ull) >> 56);
}

// The same transform scrambles and unscrambles.
void scramble(SafeData& d) {
  uint64_t k = d.key;
  for (int32_t i = 0; i < d.words; ++i) {
    k ^= k << 13;
    k ^= k >> 7;
    k ^= k << 17;
    d.block[i] ^= k;
  }
}

void close_locked(SafeData& d) {
  if (d.openCount == 0) return;
  if (--d.openCount != 0 || !d.block) return;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(d.block);
  vostrel::port::secure_zero(bytes, kPrefix);
  random_fill(bytes, kPrefix);
  scramble(d);
}

}  // namespace

void* rm_create_safe_data_str(char const* text) {
  if (!text) return nullptr;
  SafeData* d = static_cast<SafeData*>(D_RmAlloc(sizeof(SafeData)));
  if (!d) return nullptr;
  memset(d, 0, sizeof *d);
  kQorInitCS(&d->lock.cs);
  d->lock.initialised = 1;
  random_fill(&d->key, sizeof d->key);
  if (d->key == 0) d->key = 0x2545F4914F6CDD1Dull;  // the key stream needs a non-zero state
  const size_t length = strnlen(text, kMaxText + 1);
  if (length > kMaxText) return d;  // an empty holder
  const size_t size = (length + 43) & ~size_t(31);
  d->block = static_cast<uint64_t*>(D_RmAlloc(size));
  if (!d->block) return d;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(d->block);
  memcpy(bytes + kPrefix, text, length + 1);
  random_fill(bytes + kPrefix + length + 1, size - (kPrefix + length + 1));
  d->words = int32_t(size / 8);
  d->openCount = 1;
  close_locked(*d);
  return d;
}

char const* rm_open_safe_data_str(void* holder) {
  if (!holder) return nullptr;
  SafeData& d = *static_cast<SafeData*>(holder);
  vostrel::SectionHold hold(vostrel::guarded(d.lock));
  if (!d.block) return nullptr;
  if (d.openCount++ == 0) {
    // The open text lives in a new block; the scrambled one is wiped and freed.
    const size_t size = size_t(d.words) * 8;
    uint64_t* fresh = static_cast<uint64_t*>(D_RmAlloc(size));
    if (fresh) {
      memcpy(fresh, d.block, size);
      vostrel::port::secure_zero(d.block, size);
      D_RmFree(d.block);
      d.block = fresh;
    }
    scramble(d);
  }
  return reinterpret_cast<char const*>(d.block) + kPrefix;
}

void rm_close_safe_data(void* holder) {
  if (!holder) return;
  SafeData& d = *static_cast<SafeData*>(holder);
  vostrel::SectionHold hold(vostrel::guarded(d.lock));
  close_locked(d);
}

void rm_remove_safe_data(void*& holder) {
  if (!holder) return;
  SafeData* d = static_cast<SafeData*>(holder);
  if (d->block) {
    vostrel::port::secure_zero(d->block, size_t(d->words) * 8);
    D_RmFree(d->block);
  }
  DestroyGuardedSection(&d->lock);
  vostrel::port::secure_zero(d, sizeof *d);
  D_RmFree(d);
  // A pointer to freed memory is of no use to anyone: the caller's goes null.
  holder = nullptr;
}
