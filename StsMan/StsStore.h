// StsStore.h - the settings store's slot and buffer operations, for the
// setting classes.
//
// Every setting with a value slot owns the same byte range in every
// collection's value block; the slot map says, per byte, how the store
// treats it. Texts, arrays and pending texts live in reference-counted
// buffers whose pointers sit in the slots; collections share a buffer until
// one of them writes.
#pragma once

#include <stdint.h>

#include "vostrel/setting_data.h"
#include "vostrel/settings_store.h"

// Slot map bits; every byte of a slot carries the same flags, 0 is free.
constexpr uint8_t kSlotUsed = 1;
constexpr uint8_t kSlotReleasable = 2;
constexpr uint8_t kSlotRefCounted = 4;  // an 8-byte pointer to a buffer
constexpr uint8_t kSlotReference = 8;   // a plain pointer to another setting
constexpr uint8_t kSlotNotInherited = 16;

constexpr int32_t kStsMaxCollections = 1000;
constexpr int32_t kStsMapGrowth = 1024;

// The record count, used and free. Takes no lock.
int SessionCount();

// Under section 5 (the caller's): a slot in every collection. Returns its
// offset; -1 when no collection exists; -8 when the map cannot grow (the
// store is then unchanged). A reference-counted slot (flags with
// kSlotRefCounted) is 8 bytes and `init` points to the pointer to copy
// `size` bytes from (null: a fresh zeroed buffer of `size` bytes; a null
// pointer: every slot null); otherwise `init`, when given, holds the initial
// bytes of every collection.
int32_t StsStoreAllocSlot(uint32_t size, void const* init, uint32_t flags);
// Frees a slot whose bytes are all releasable (releasing its buffers); false
// otherwise. Takes section 5.
bool StsStoreFreeSlot(uint32_t offset, uint32_t size);
// The store; its fields change under section 5.
struct CStsStore {
  SSettingsCollection* table;
  int32_t count;
  uint8_t* map;
  int32_t mapSize;
};
extern CStsStore g_stsStore;

// Under section 5 (the caller's): the slot's address in collection sid, or
// null with the code.
inline void* StsStoreSlotPointer(int sid, uint32_t offset, tagSTSIRC* code) {
  const CStsStore& st = g_stsStore;
  tagSTSIRC rc = STSIRC_OK;
  void* p = nullptr;
  if (!st.table || st.count < 1) rc = STSIRC_NOSTORE;
  else if (sid < 0 || sid >= st.count || !st.table[sid].InUse) rc = STSIRC_BADSESSION;
  else if (offset >= uint32_t(st.mapSize) || st.map[offset] == 0) rc = STSIRC_BADSLOT;
  else p = st.table[sid].Values + offset;
  if (code) *code = rc;
  return p;
}
// Copies one slot between collections (sharing buffers). Takes section 5.
bool StsStoreCopySlot(int from, int to, uint32_t offset, uint32_t size);

// Reference-counted buffers; the counts change under section 5.
void* RefBufAlloc(uint32_t size);
int RefBufAddRef(void* buffer);
int RefBufRelease(void* buffer, bool free);
int RefBufGetCount(void* buffer);
// The buffers alive.
uint32_t RefBufLiveCount();

// The store's global records; called by the tree's start and end.
void StsStoreAllocGlobals();
void StsStoreFreeGlobals();

// Under section 4 (the callers').
void StsStoreInit();
void StsStoreDestroy();
int StsStoreCreateCollection(int parent);
void StsStoreDeleteCollection(int sid);
