// slist.h - the lock-free list operations, inline for the pools and the exported list functions.
#pragma once

#include "runtime/dwcas.h"
#include "vostrel/fastmem.h"

namespace vostrel {

constexpr uint64_t kSlistDepthMask = (uint64_t(1) << 48) - 1;
constexpr uint64_t kSlistSequenceOne = uint64_t(1) << 48;

inline uint64_t* slist_words(k_slist_header* head) { return &head->first; }

inline uint64_t slist_depth(const k_slist_header* head) {
  return __atomic_load_n(&head->tag, __ATOMIC_RELAXED) & kSlistDepthMask;
}

inline void slist_push(k_slist_header* head, void* first, uint64_t count, void* last) {
  if (!last) last = first;
  uint64_t* words = slist_words(head);
  WordPair old = dw_load(words);
  for (;;) {
    write_link(last, old.lo);
    WordPair next{reinterpret_cast<uint64_t>(first), old.hi + count + kSlistSequenceOne};
    if (dw_cas(words, old, next)) return;
  }
}

// The caller must make sure that no item that can be on the list is freed
// while the pop runs (the pools' reader sections do that).
inline void* slist_pop(k_slist_header* head) {
  uint64_t* words = slist_words(head);
  WordPair old = dw_load(words);
  for (;;) {
    if (!old.lo) return nullptr;
    WordPair next{read_link(reinterpret_cast<void*>(old.lo)), old.hi - 1};
    if (dw_cas(words, old, next)) return reinterpret_cast<void*>(old.lo);
  }
}

// Pops up to `max` items (at least one) in one compare-and-swap. Returns the
// first, or null when the list is empty; the chain ends in a null link and
// `*count` tells its length. As for slist_pop, no item that can be on the list
// may be freed while it runs. The walk reads the links of items below the
// head, which other threads may pop and overwrite meanwhile; the head's tag
// changes with every push (sequence) and every pop (depth), so an unchanged
// tag after each read proves that the link read was the list's own and points
// to an item still on it. After a failed compare-and-swap, `old` holds the
// head as one atomic read.
inline void* slist_pop_chain(k_slist_header* head, uint64_t max, uint64_t* count) {
  uint64_t* words = slist_words(head);
  // dw_load may tear: a first item read between two equal tags belongs to
  // that tag's list.
  auto snapshot = [head] {
    for (;;) {
      const uint64_t tag = __atomic_load_n(&head->tag, __ATOMIC_ACQUIRE);
      const uint64_t first = __atomic_load_n(&head->first, __ATOMIC_ACQUIRE);
      if (__atomic_load_n(&head->tag, __ATOMIC_ACQUIRE) == tag) return WordPair{first, tag};
    }
  };
  WordPair old = snapshot();
  for (;;) {
    if (!old.lo) return nullptr;
    void* last = reinterpret_cast<void*>(old.lo);
    uint64_t next = read_link(last);
    uint64_t n = 1;
    bool stale = false;
    while (n < max && next) {
      __atomic_thread_fence(__ATOMIC_ACQUIRE);
      if (__atomic_load_n(&head->tag, __ATOMIC_RELAXED) != old.hi) {
        stale = true;
        break;
      }
      last = reinterpret_cast<void*>(next);
      next = read_link(last);
      ++n;
    }
    if (stale) {
      old = snapshot();
      continue;
    }
    WordPair taken{next, old.hi - n};
    if (dw_cas(words, old, taken)) {
      write_link(last, 0);
      *count = n;
      return reinterpret_cast<void*>(old.lo);
    }
  }
}

inline void* slist_pop_all(k_slist_header* head) {
  uint64_t* words = slist_words(head);
  WordPair old = dw_load(words);
  for (;;) {
    if (!old.lo) return nullptr;
    WordPair next{0, old.hi & ~kSlistDepthMask};
    if (dw_cas(words, old, next)) return reinterpret_cast<void*>(old.lo);
  }
}

inline void slist_init(k_slist_header* head) {
  __atomic_store_n(&head->first, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&head->tag, 0, __ATOMIC_RELEASE);
}

}  // namespace vostrel
