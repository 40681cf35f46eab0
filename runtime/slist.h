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
