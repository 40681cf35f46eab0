// StsStore.cpp - the settings store: the collection table, the value blocks,
// the slot map and the reference-counted buffers.
//
// Protocol. Section 5 guards the table's contents, the map and every block;
// section 4 serialises the collection functions, which take 5 inside. The
// table's address never changes while the store exists (1,000 records are
// reserved at once), and the record count and the in-use words are written
// with release order, so SessionValid, SessionData and SessionCount read them
// without a lock. A block's address changes only when the map grows, under 5.
#include "StsMan/StsStore.h"

#include <string.h>

#include <new>

#include "StsMan/sts_sections.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/settings_tree.h"
#include "vostrel/w32sys.h"

namespace {

CStsStore& g_store = g_stsStore;
// Counts buffers, not references: raised once in RefBufAlloc and lowered only when RefBufRelease
// frees the memory. It is atomic because those functions take no lock themselves.
uint32_t g_liveBuffers = 0;
// Every byte of the map below this offset is used, so first fit starts here.
int32_t g_firstFree = 0;
// Nesting depth of RmInitSettingsCollection calls. The step from 0 to 1 builds the store and the
// step back to 0 destroys it.
LONG g_initCount = 0;

// The acquire load pairs with the release store in StsStoreInit, so whoever sees a non-null table
// also sees record 0 filled in.
SSettingsCollection* table() { return __atomic_load_n(&g_store.table, __ATOMIC_ACQUIRE); }
int32_t record_count() { return __atomic_load_n(&g_store.count, __ATOMIC_ACQUIRE); }
bool in_use(const SSettingsCollection& r) { return __atomic_load_n(&r.InUse, __ATOMIC_ACQUIRE) != 0; }

// Sits directly in front of the payload. Callers and blocks hold only the payload address, and
// header_of steps back 8 bytes to reach the count.
struct RefBufHeader {
  uint16_t count;
  uint8_t unused[6];
};
static_assert(sizeof(RefBufHeader) == 8, "reference-counted buffer header");

RefBufHeader* header_of(void* payload) { return static_cast<RefBufHeader*>(payload) - 1; }

// parent is a collection index, -1 for a collection created without a valid parent, or -2 for
// record 0. own is the record's own index in the table.
void init_session(SSessionData& s, int parent, int own) {
  memset(&s, 0, sizeof s);
  s.Value80 = 300;
  s.Value84 = 300;
  s.Value96 = 1;
  ImgInitTls(s.ImageRecord);
  s.Value124 = 1;
  s.OnDelete = nullptr;
  s.Parent = parent;
  s.Own = own;
}

// The flag is stored last, with release order, so a reader without a lock that finds the record in
// use also finds its session initialised.
void set_in_use(SSettingsCollection& r, int parent, int own) {
  init_session(r.Session, parent, own);
  r.Values = nullptr;
  __atomic_store_n(&r.InUse, 1u, __ATOMIC_RELEASE);
}

// Releases every buffer held in a block's reference-counted slots.
void release_block_buffers(uint8_t* block) {
  // Each of a pointer slot's 8 map bytes carries the flag, so the walk must jump the whole slot.
  // With a slot at 4 to 11, stepping to 5 would read a pointer from shifted bytes.
  for (int32_t i = 0; i < g_store.mapSize;) {
    if (g_store.map[i] & kSlotRefCounted) {
      void* p;
      // Slots are packed without alignment: after a 4-byte slot at 0, a pointer slot can start at
      // 4. Pointers are therefore moved with memcpy, here and wherever blocks are accessed.
      memcpy(&p, block + i, sizeof p);
      if (p) RefBufRelease(p, true);
      i += 8;
    } else {
      ++i;
    }
  }
}

// The map tells which bytes of the block are buffer pointers, so it must still describe this block
// when this runs. References are dropped first, then the block itself.
void free_block(SSettingsCollection& r) {
  if (!r.Values) return;
  if (g_store.mapSize > 0) {
    vostrel::StsSection lock(vostrel::kStsStore);
    release_block_buffers(r.Values);
  }
  D_RmFree(r.Values);
  r.Values = nullptr;
}

// All or nothing: the new map and every new block are allocated before any
// of them replaces the old ones.
bool grow_map() {
  if (g_store.mapSize > INT32_MAX - kStsMapGrowth) return false;
  const int32_t old_size = g_store.mapSize;
  const int32_t new_size = old_size + kStsMapGrowth;
  const int32_t n = g_store.count;
  uint8_t* map = static_cast<uint8_t*>(D_RmAlloc(new_size));
  if (!map) return false;
  // Holds the new blocks until all allocations have succeeded. With no records it still asks for
  // one entry, so the request is never for zero bytes.
  uint8_t** blocks = static_cast<uint8_t**>(D_RmAlloc(sizeof(uint8_t*) * (n > 0 ? n : 1)));
  if (!blocks) {
    D_RmFree(map);
    return false;
  }
  // Cleared up front because the failure path walks all n entries, including those of unused
  // records and those not reached yet.
  for (int32_t i = 0; i < n; ++i) blocks[i] = nullptr;
  bool ok = true;
  for (int32_t i = 0; i < n; ++i) {
    if (!in_use(g_store.table[i])) continue;
    blocks[i] = static_cast<uint8_t*>(D_RmAlloc(new_size));
    if (!blocks[i]) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    for (int32_t i = 0; i < n; ++i) D_RmFree(blocks[i]);
    D_RmFree(blocks);
    D_RmFree(map);
    return false;
  }
  if (old_size) memcpy(map, g_store.map, old_size);
  memset(map + old_size, 0, kStsMapGrowth);
  // From here nothing can fail. Buffer pointers move bitwise from the old block to the new one, so
  // reference counts stay as they are and the old block is freed without releasing its buffers.
  for (int32_t i = 0; i < n; ++i) {
    SSettingsCollection& r = g_store.table[i];
    if (!in_use(r)) continue;
    // A collection created while the map was empty has no block. After this loop every collection
    // in use has one, which StsStoreAllocSlot relies on when it writes at Values + start.
    if (r.Values && old_size) memcpy(blocks[i], r.Values, old_size);
    else if (old_size) memset(blocks[i], 0, old_size);
    memset(blocks[i] + old_size, 0, kStsMapGrowth);
    D_RmFree(r.Values);
    r.Values = blocks[i];
  }
  D_RmFree(blocks);
  D_RmFree(g_store.map);
  g_store.map = map;
  g_store.mapSize = new_size;
  return true;
}

// Subtracting instead of adding offset and size avoids wraparound, and the first test keeps the
// subtraction from going negative. With a map of 100 bytes, offset 96 and size 8 fail because only
// 4 bytes remain.
bool offset_in_map(uint32_t offset, uint32_t size) {
  return offset < uint32_t(g_store.mapSize) && size <= uint32_t(g_store.mapSize) - offset;
}

}  // namespace

// Constant-initialised, so a setting declared by a static initialiser finds
// an empty store rather than an unbuilt one.
CStsStore g_stsStore = {nullptr, 0, nullptr, 0};

// --- reference-counted buffers ---------------------------------------------

void* RefBufAlloc(uint32_t size) {
  // A size of zero gives null, as a failed allocation does. A new buffer starts with one
  // reference, owned by the caller.
  if (size == 0) return nullptr;
  auto* h = static_cast<RefBufHeader*>(D_RmAlloc(sizeof(RefBufHeader) + size_t(size)));
  if (!h) return nullptr;
  memset(h, 0, sizeof *h);
  h->count = 1;
  __atomic_add_fetch(&g_liveBuffers, 1u, __ATOMIC_RELAXED);
  return h + 1;
}

int RefBufAddRef(void* buffer) {
  if (!buffer) return -1;
  RefBufHeader* h = header_of(buffer);
  h->count = uint16_t(h->count + 1);
  return h->count;
}

// Returns the references left, or -1 for null. With free false, the last reference is not taken:
// the result is 0, but the count stays at 1 and the memory stays allocated.
int RefBufRelease(void* buffer, bool free) {
  if (!buffer) return -1;
  RefBufHeader* h = header_of(buffer);
  if (h->count > 1) return --h->count;
  if (free) {
    D_RmFree(h);
    __atomic_sub_fetch(&g_liveBuffers, 1u, __ATOMIC_RELAXED);
  }
  return 0;
}

int RefBufGetCount(void* buffer) { return buffer ? header_of(buffer)->count : -1; }

uint32_t RefBufLiveCount() { return __atomic_load_n(&g_liveBuffers, __ATOMIC_RELAXED); }

// --- globals and the table ----------------------------------------------------

void StsStoreAllocGlobals() {}

void StsStoreFreeGlobals() {
  // StsStoreDestroy enters the same section again, so this depends on the section being re-entrant
  // for its owner.
  vostrel::StsSection lock(vostrel::kStsStore);
  if (table()) StsStoreDestroy();
}

// One more than the highest index ever handed out, not the number of live collections: deleting
// one leaves the count unchanged. Loops over it must test each index with SessionValid.
int SessionCount() { return table() ? record_count() : 0; }

// The range is tested before the record is read. No lock is held on return, so the address stays
// good until the store is destroyed, but a deletion can clear the session behind it.
SSessionData* SessionData(int sid) {
  SSettingsCollection* t = table();
  if (!t || sid < 0 || sid >= record_count() || !in_use(t[sid])) return nullptr;
  return &t[sid].Session;
}

bool SessionValid(int sid) { return SessionData(sid) != nullptr; }

// Writes the 8 bytes of the pair -1, 12 to record and returns the same bytes as one integer,
// 0x0000000CFFFFFFFF in little-endian order.
uint64_t ImgInitTls(void* record) {
  const int32_t image[2] = {-1, 12};
  memcpy(record, image, sizeof image);
  uint64_t v;
  memcpy(&v, image, sizeof v);
  return v;
}

void StsStoreInit() {
  vostrel::StsSection lock(vostrel::kStsStore);
  // A store that already has records is left alone, so a repeated call does nothing.
  if (g_store.count != 0) return;
  g_store.map = nullptr;
  g_store.mapSize = 0;
  g_firstFree = 0;
  auto* t = static_cast<SSettingsCollection*>(
      nsW32_VirtualAlloc(nullptr, sizeof(SSettingsCollection) * kStsMaxCollections, MEM_RESERVE, 4));
  if (!t) return;
  // Record 0 is filled in before the table is published, and the count follows last. Until then no
  // index passes the range check in SessionData.
  set_in_use(t[0], -2, 0);
  __atomic_store_n(&g_store.table, t, __ATOMIC_RELEASE);
  __atomic_store_n(&g_store.count, 1, __ATOMIC_RELEASE);
}

void StsStoreDestroy() {
  vostrel::StsSection lock(vostrel::kStsStore);
  SSettingsCollection* t = g_store.table;
  if (!t || g_store.count < 1) return;
  // Sessions are cleared without running their OnDelete callbacks, unlike in
  // StsStoreDeleteCollection. Record 0 goes last.
  for (int32_t i = 1; i < g_store.count; ++i) {
    if (!in_use(t[i])) continue;
    memset(&t[i].Session, 0, sizeof t[i].Session);
    free_block(t[i]);
  }
  memset(&t[0].Session, 0, sizeof t[0].Session);
  free_block(t[0]);
  for (int32_t i = 0; i < g_store.count; ++i) __atomic_store_n(&t[i].InUse, 0u, __ATOMIC_RELEASE);
  // The map can go only now, since free_block needed it to find the buffers in each block.
  D_RmFree(g_store.map);
  g_store.map = nullptr;
  g_store.mapSize = 0;
  g_firstFree = 0;
  __atomic_store_n(&g_store.count, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&g_store.table, static_cast<SSettingsCollection*>(nullptr), __ATOMIC_RELEASE);
  // MEM_RELEASE requires a size of 0 and gives back the whole reservation. The table pointer was
  // cleared before, so new readers get null.
  nsW32_VirtualFree(t, 0, MEM_RELEASE);
}

int StsStoreCreateCollection(int parent) {
  int sid;
  bool valid_parent;
  {
    vostrel::StsSection lock(vostrel::kStsStore);
    SSettingsCollection* t = g_store.table;
    if (!t) return -1;
    valid_parent = parent >= 0 && parent < g_store.count && in_use(t[parent]);
    // An unusable parent is not an error: the collection is created without one and gets the
    // defaults at the end.
    if (!valid_parent) parent = -1;
    sid = -1;
    // Takes the lowest unused record. If 0 to 2 exist and 1 was deleted, the result is 1 and the
    // count stays 3; with all three in use, the new index is 3 and the count becomes 4.
    for (int32_t i = 0; i < g_store.count; ++i)
      if (!in_use(t[i])) {
        sid = i;
        break;
      }
    uint8_t* block = nullptr;
    if (g_store.mapSize > 0) {
      block = static_cast<uint8_t*>(D_RmAlloc(g_store.mapSize));
      if (!block) return -1;
      // Without a valid parent, the block is still copied from record 0, so its pointer slots hold
      // counted buffers when the defaults are applied.
      const uint8_t* from = t[valid_parent ? parent : 0].Values;
      if (from) memcpy(block, from, g_store.mapSize);
      else memset(block, 0, g_store.mapSize);
      // The raw copy duplicated pointers without counting them. This pass adds a reference for
      // each one kept and zeroes slots that are not inherited, whose copied pointers are dropped
      // uncounted.
      for (int32_t i = 0; i < g_store.mapSize;) {
        const uint8_t m = g_store.map[i];
        if (m & kSlotNotInherited) {
          block[i++] = 0;
        } else if (m & kSlotRefCounted) {
          void* p;
          memcpy(&p, block + i, sizeof p);
          if (p) RefBufAddRef(p);
          i += 8;
        } else {
          ++i;
        }
      }
    }
    if (sid < 0) {
      if (g_store.count >= kStsMaxCollections) {
        if (block) {
          // The references added above must be given back before the block is discarded, or the
          // parent's buffers would never reach zero.
          release_block_buffers(block);
          D_RmFree(block);
        }
        return -1;
      }
      sid = g_store.count;
    }
    SSettingsCollection& r = t[sid];
    init_session(r.Session, parent, sid);
    r.Values = block;
    __atomic_store_n(&r.InUse, 1u, __ATOMIC_RELEASE);
    // The count rises only after the record is complete and marked in use, so a reader without a
    // lock never reaches a half-built one.
    if (sid == g_store.count) __atomic_store_n(&g_store.count, sid + 1, __ATOMIC_RELEASE);
    if (valid_parent) return sid;
    // A collection without parent starts from the defaults. The reset runs
    // under section 5, as a conversion from the tree would.
    vostrel::SidSwitch sw(sid);
    if (StsManRoot) StsManRoot->SetSubtreeToDefault(false, false);
  }
  return sid;
}

void StsStoreDeleteCollection(int sid) {
  // Index 0 cannot be deleted here; it lives until StsStoreDestroy.
  if (sid < 1 || sid >= SessionCount()) return;
  vostrel::SidSwitch sw(sid);
  vostrel::StsSection lock(vostrel::kStsStore);
  SSettingsCollection& r = g_store.table[sid];
  if (!in_use(r)) return;
  // An exception from the callback ends the deletion with nothing changed.
  if (r.Session.OnDelete) r.Session.OnDelete();
  memset(&r.Session, 0, sizeof r.Session);
  free_block(r);
  // Cleared last, after which StsStoreCreateCollection may reuse the index. An old index can then
  // refer to a different collection.
  __atomic_store_n(&r.InUse, 0u, __ATOMIC_RELEASE);
}

// --- slots --------------------------------------------------------------------

int32_t StsStoreAllocSlot(uint32_t size, void const* init, uint32_t flags) {
  // Takes no section itself although it changes the map and every block, so the caller must
  // already hold section 5. Returns the offset, -1 without a store or -8 when memory runs out.
  if (!g_store.table || g_store.count < 1) return -1;
  // A reference-counted slot always takes 8 bytes, and size is then the length of the buffer. A
  // plain slot of size 0 gets 4 bytes.
  const uint32_t width = (flags & kSlotRefCounted) ? 8 : (size ? size : 4);
  int32_t start = -1;
  if (g_firstFree > g_store.mapSize) g_firstFree = g_store.mapSize;
  while (g_firstFree < g_store.mapSize && g_store.map[g_firstFree]) ++g_firstFree;
  int32_t i = g_firstFree;
  while (i < g_store.mapSize) {
    if (g_store.map[i]) {
      ++i;
      continue;
    }
    int32_t run = 0;
    while (i + run < g_store.mapSize && g_store.map[i + run] == 0 && uint32_t(run) < width) ++run;
    // A free run that reaches the end of the map is accepted even if too short, because growth
    // extends it. With 100 bytes, 96 to 99 free and a width of 8, the slot starts at 96.
    if (uint32_t(run) >= width || i + run == g_store.mapSize) {
      start = i;
      break;
    }
    i += run;
  }
  if (start < 0) start = g_store.mapSize;
  // Repeats because one growth step may not cover a wide slot. Offsets survive growth, so start
  // stays valid.
  while (uint32_t(g_store.mapSize - start) < width)
    if (!grow_map()) return -8;
  // A zero map byte means free, so the low byte of flags must not be zero for the slot to count as
  // taken.
  memset(g_store.map + start, uint8_t(flags), width);
  SSettingsCollection* t = g_store.table;
  if (!(flags & kSlotRefCounted)) {
    if (init)
      for (int32_t c = 0; c < g_store.count; ++c)
        if (in_use(t[c])) memcpy(t[c].Values + start, init, width);
    return start;
  }
  // For this kind of slot, init points to a pointer to the data. A null init gives a zeroed
  // buffer; a null pointer behind it, or size 0, leaves null in each collection.
  void* const* source = static_cast<void* const*>(init);
  void* buffer = nullptr;
  if ((!source || *source) && size != 0) {
    buffer = RefBufAlloc(size);
    if (!buffer) {
      // Unmarks the slot, so the failed request leaves no range taken.
      memset(g_store.map + start, 0, width);
      return -8;
    }
    if (source) memcpy(buffer, *source, size);
    else memset(buffer, 0, size);
  }
  bool first = true;
  for (int32_t c = 0; c < g_store.count; ++c) {
    if (!in_use(t[c])) continue;
    // All collections share one buffer. The first takes the reference from RefBufAlloc and each
    // further one adds its own, so three collections in use give a count of 3.
    if (buffer && !first) RefBufAddRef(buffer);
    first = false;
    memcpy(t[c].Values + start, &buffer, sizeof buffer);
  }
  // No collection took the buffer, so the initial reference is dropped and the buffer freed.
  if (buffer && first) RefBufRelease(buffer, true);
  return start;
}

bool StsStoreFreeSlot(uint32_t offset, uint32_t size) {
  vostrel::StsSection lock(vostrel::kStsStore);
  if (!g_store.table || g_store.count < 1 || size == 0 || !offset_in_map(offset, size)) return false;
  // The whole range is checked before anything changes; one byte that is free or not releasable
  // refuses the call.
  for (uint32_t i = 0; i < size; ++i)
    if (!(g_store.map[offset + i] & kSlotReleasable)) return false;
  // Only the pointer at offset is released, so a reference-counted range must start at its slot
  // and cover just that one.
  if (g_store.map[offset] & kSlotRefCounted) {
    for (int32_t c = 0; c < g_store.count; ++c) {
      SSettingsCollection& r = g_store.table[c];
      if (!in_use(r) || !r.Values) continue;
      void* p;
      memcpy(&p, r.Values + offset, sizeof p);
      if (p) RefBufRelease(p, true);
      memset(r.Values + offset, 0, sizeof p);
    }
  }
  memset(g_store.map + offset, 0, size);
  // Lowers the first-fit start, keeping every byte below it in use.
  if (int32_t(offset) < g_firstFree) g_firstFree = int32_t(offset);
  return true;
}

bool StsStoreCopySlot(int from, int to, uint32_t offset, uint32_t size) {
  vostrel::StsSection lock(vostrel::kStsStore);
  const int32_t n = g_store.table ? g_store.count : 0;
  if (from < 0 || from >= n || to < 0 || to >= n || !in_use(g_store.table[from])) return false;
  if (!in_use(g_store.table[to]) || offset >= uint32_t(g_store.mapSize)) return false;
  if (from == to) return true;
  const uint8_t m = g_store.map[offset];
  // A free or non-inherited slot counts as success with nothing copied.
  if (m == 0 || (m & kSlotNotInherited)) return true;
  uint8_t* src = g_store.table[from].Values + offset;
  uint8_t* dst = g_store.table[to].Values + offset;
  // Shares the buffer rather than copying its contents, and ignores size. If both buffers had a
  // count of 1, the source's becomes 2 and the destination's old one is freed.
  if (m & kSlotRefCounted) {
    void *sp, *dp;
    memcpy(&sp, src, sizeof sp);
    memcpy(&dp, dst, sizeof dp);
    if (sp == dp) return true;
    if (sp) RefBufAddRef(sp);
    if (dp) RefBufRelease(dp, true);
    memcpy(dst, &sp, sizeof sp);
    return true;
  }
  if (!offset_in_map(offset, size)) return false;
  memmove(dst, src, size);
  return true;
}

// --- the exported collection functions --------------------------------------

void RmInitSettingsCollection(void) {
  // The increment returns the new value, so the first call gets 1 and builds the store, while a
  // second gets 2 and skips it.
  if (nsW32_InterlockedIncrement(&g_initCount) < 2) {
    vostrel::StsSection lock(vostrel::kStsCollections);
    StsStoreInit();
  }
}

void RmQuitSettingsCollection(void) {
  if (nsW32_InterlockedDecrement(&g_initCount) < 1) {
    vostrel::StsSection lock(vostrel::kStsCollections);
    StsStoreDestroy();
    // Runs once the store is gone, still inside section 4, so no collection can be created in
    // between.
    if (StsManRoot) StsManRoot->SetSubtreeToDefaultAfterDestroyStsStore();
  }
}

int RmCreateSettingsCollection(int parent) {
  int sid;
  // No exception leaves this function; one becomes -1 and is reported through the same error as a
  // full table or lack of memory.
  try {
    vostrel::StsSection lock(vostrel::kStsCollections);
    sid = StsStoreCreateCollection(parent);
  } catch (...) {
    sid = -1;
  }
  if (sid < 0) _kQorSetError(STSMN_NOSESSION_ERR, 0, nullptr, 0, "StsStore", 115);
  return sid;
}

// Returns 0 in every case, including an index that does not exist and a callback that throws, so
// the result does not show whether anything was deleted.
int RmDeleteSettingsCollection(int sid) {
  try {
    vostrel::StsSection lock(vostrel::kStsCollections);
    StsStoreDeleteCollection(sid);
  } catch (...) {
  }
  return 0;
}
