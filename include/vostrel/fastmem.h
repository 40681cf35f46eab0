// fastmem.h - small-block pools, the string pool and the lock-free list.
#pragma once

#include <stdint.h>

#include <functional>

#include "vostrel/export.h"

// Head of a lock-free singly linked list. `first` is the first item (0 when
// empty); bits 0-47 of `tag` are the depth (number of items), bits 48-63 a
// sequence number that every push raises, so that a head that was popped and
// pushed back in between never compares equal to the old one. The first 8
// bytes of every item hold the link to the next item. The whole head changes
// only by one 16-byte compare-and-swap.
struct alignas(16) k_slist_header {
  uint64_t first;
  uint64_t tag;
};
static_assert(sizeof(k_slist_header) == 16 && alignof(k_slist_header) == 16, "k_slist_header layout");

VOSTREL_BEGIN_C
// Makes the list empty with depth 0 and sequence 0.
VOSTREL_API void k_initialize_slist(k_slist_header* head);
// Pushes the pre-linked chain first..last of `count` items in one step (a
// null `last` means `first` is the only item): last's link takes the current
// first item, the depth rises by count and the sequence by 1.
VOSTREL_API void k_interlocked_push_items_slist(k_slist_header* head, void* first, unsigned long count, void* last);
// Removes and returns the first item (depth - 1, sequence unchanged); null
// when the list is empty.
VOSTREL_API void* k_interlocked_pop_item_slist(k_slist_header* head);
// Takes the whole chain: the list becomes empty with depth 0 and keeps its
// sequence. Returns the old first item (null when it was empty).
VOSTREL_API void* k_interlocked_pop_all_slist(k_slist_header* head);
// Atomically adds delta to *p. Returns the value before.
VOSTREL_API uint64_t k_interlocked_inc(uint64_t* p, int64_t delta);
// Raises *p to v when it is smaller. Returns the value then held (v or more).
VOSTREL_API uint64_t k_interlocked_max(uint64_t* p, uint64_t v);
VOSTREL_END_C

// Blocks of up to 128 bytes come from sixteen size classes of 8, 16, ... 128
// bytes, without a lock; larger ones from D_RmAlloc. The pools start on first
// use. Once they have been un-initialised, requests go to the heap and frees
// of pool items do nothing.

// Null for n 0; D_RmAlloc(n) for n above 128; else an item of class
// (n + 7) / 8, aligned to 8 bytes (odd classes) or 16 (even classes). Null,
// after the line "Out of memory for block in alloc_small", when no block can
// be had.
VOSTREL_API void* D_alloc_small(unsigned long n);
// Gives back a block of D_alloc_small; `n` must fall in the class used at
// allocation. Null p or n 0 do nothing; n above 128 frees on the heap.
VOSTREL_API void D_free_small(void* p, unsigned long n);
// Room for n bytes that free_str can free without a size: one length byte
// (n + 1 for a pool text of up to 126 bytes, 0 for a heap text) precedes the
// result. Null for n 0 or when no memory can be had.
VOSTREL_API char* D_alloc_str(unsigned long n);
// Frees a text of D_alloc_str; null does nothing.
VOSTREL_API void free_str(char* p);
// Gives wholly free blocks back to their pools and frees idle blocks above
// each pool's limit. Returns at once when another pass is running. Safe
// against concurrent allocation and freeing.
VOSTREL_API void tidyup_fastmem();
// Starts the pools. True when they were not running (never started or
// un-initialised), false otherwise.
VOSTREL_API bool InitFastMem();
// Frees every block of the pools; items still in use lose their memory. True
// when the pools were running, false otherwise. Frees of pool items that race
// with it are the caller's fault.
VOSTREL_API bool UnInitFastMem();
// Returns true.
VOSTREL_API bool InitTidyUpMT();
// Waits for a running tidy-up pass. Returns true.
VOSTREL_API bool QuitTidyUpMT();
// Does nothing.
VOSTREL_API void FASTMEM_LOG(char const* fmt, ...);

// A marker whose construction and destruction are logged through module 10.
class VOSTREL_API CTDTlog {
 public:
  explicit CTDTlog(char const* name);
  ~CTDTlog();
  // Does nothing.
  void log(char const* text);

 private:
  char const* m_name;
};

// The starter of the pools. The library's global starter starts them at load
// and, at unload, runs the callbacks that clients registered (newest first)
// and frees the pools. All instances share one state.
class VOSTREL_API CFastMemCTDT {
 public:
  // Starts the pools when the starter has not started them.
  explicit CFastMemCTDT(char const* name);
  // UnInit().
  ~CFastMemCTDT();
  // Starts the pools when the starter has not started them.
  void Init();
  // When started: runs every registered callback from the highest id down,
  // skipping empty ones and catching what they throw, empties the registry
  // and frees the pools.
  void UnInit();
  // Keeps f until UnInit. Returns its id (0, 1, 2, ...); 0 and nothing kept
  // when the starter has not started.
  unsigned RegisterClientUnInitFunc(std::function<void()> f);
  // Forgets the callback of id.
  void UnRegisterClientUnInitFunc(unsigned id);

  static CTDTlog ctdtlog;

 private:
  char const* m_name;
};
