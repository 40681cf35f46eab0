// open_file_table.cpp - the open-file table, its memory blocks and its exit clean-up.
#include "fileaccess/open_file_table.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "fileaccess/descriptors_table.h"
#include "fileaccess/mem_growth.h"
#include "vostrel/memory.h"

namespace vostrel {

// After the exit clean-up the table is empty again, never freed memory.
FileTableEntry g_fileTable[kFileTableSize];

namespace {

FileTableEntry* const g_table = g_fileTable;

}  // namespace

void clear_entry(FileTableEntry& e) {
  D_RmFree(e.name);
  D_RmFree(e.carry);
  e.name = nullptr;
  e.carry = nullptr;
  e.mode = 0;
  e.stream = 0;
  e.lastOp = kLastNone;
  e.memOpen = 0;
  e.payload.store(0, std::memory_order_relaxed);
  e.origin = 0;
  e.block.store(nullptr, std::memory_order_relaxed);
  e.cursor = 0;
  // Never freed here: an open C stream may still use it (at exit the C
  // runtime flushes and closes the streams after this table is emptied).
  e.stdioBuffer = nullptr;
}

void free_file_table() {
  TableLock lock;
  for (unsigned i = kFileTableSize; i-- > 0;) {
    FileTableEntry& e = g_table[i];
    // Views are caller memory; archive contents and named memory files are
    // the table's. A block shared by several entries goes with the last.
    detach_block(e, true);
    // A plain file's C stream is closed by the C runtime at exit.
    clear_entry(e);
  }
}

FileApiHandle take_free_entry() {
  for (FileApiHandle h = 1; h <= kMaxFileHandle; ++h) {
    FileTableEntry& e = g_table[h];
    if (e.is_free()) {
      clear_entry(e);
      return h;
    }
  }
  return 0;
}

FileApiHandle find_mem_file(char const* name) {
  for (FileApiHandle h = 1; h <= kMaxFileHandle; ++h) {
    const FileTableEntry& e = g_table[h];
    if (e.mem() && e.name && strcmp(e.name, name) == 0) return h;
  }
  return 0;
}

bool attach_new_block(FileTableEntry& e, uint8_t* base, uint64_t length, uint64_t capacity, bool view) {
  MemBlock* b = static_cast<MemBlock*>(D_RmAlloc(sizeof(MemBlock)));
  if (!b) return false;
  b->base = base;
  b->capacity = capacity;
  b->length = length;
  b->refs = 1;
  b->openCount = 0;
  b->view = view;
  e.block.store(b, std::memory_order_relaxed);
  return true;
}

void attach_block(FileTableEntry& e, MemBlock* block) {
  ++block->refs;
  e.block.store(block, std::memory_order_relaxed);
}

void detach_block(FileTableEntry& e, bool freeData) {
  MemBlock* b = e.mem();
  if (!b) return;
  if (e.memOpen) {
    --b->openCount;
    e.memOpen = 0;
  }
  e.block.store(nullptr, std::memory_order_relaxed);
  e.cursor = 0;
  if (--b->refs != 0) return;
  if (freeData && !b->view) D_RmFree(b->base);
  D_RmFree(b);
}

void set_mem_open(FileTableEntry& e, bool open) {
  MemBlock* b = e.mem();
  if (!b || bool(e.memOpen) == open) return;
  e.memOpen = open;
  if (open)
    ++b->openCount;
  else
    --b->openCount;
}

bool grow_mem_block(MemBlock& b, uint64_t needed) {
  if (b.view) return false;
  const uint64_t grow = mem_growth(b.capacity, needed);
  if (grow == 0) return true;
  const uint64_t capacity = b.capacity + grow;
  if (capacity < b.capacity || capacity > (uint64_t(1) << 62)) return false;
  void* p = D_RmReAlloc(b.base, (unsigned long)capacity);
  if (!p) return false;
  b.base = static_cast<uint8_t*>(p);
  b.capacity = capacity;
  return true;
}

QORERR remove_mem_files(char const* name, uint64_t* pBlock, uint64_t* pSize) {
  TableLock lock;
  bool first = true;
  while (FileApiHandle h = find_mem_file(name)) {
    FileTableEntry& e = g_table[h];
    MemBlock* b = e.mem();
    bool freeData = true;
    // A view's block is the caller's own memory: nothing to hand out.
    if (first && pBlock && !b->view) {
      *pBlock = reinterpret_cast<uint64_t>(b->base);
      if (pSize) *pSize = b->length;
      // The caller owns the data now: every entry of the block lets go of it.
      b->view = true;
      freeData = false;
    }
    first = false;
    detach_block(e, freeData);
    clear_entry(e);
  }
  return QOR_OK;
}

bool mem_file_exists(char const* name) {
  TableLock lock;
  return find_mem_file(name) != 0;
}

bool mem_file_span(FileApiHandle h, const uint8_t** data, uint64_t* size) {
  FileTableEntry* e = file_entry(h);
  if (!e) return false;
  TableLock lock;
  MemBlock* b = e->mem();
  if (!b || !(e->mode & kMemRead)) return false;
  *data = b->base + (e->origin < b->length ? e->origin : b->length);
  *size = b->length > e->origin ? b->length - e->origin : 0;
  return true;
}

QORERR file_errno_code(int err, QORERR fallback) {
  switch (err) {
    case ENOENT: return FILE_NOTFOUND_ERR;
    case ENOMEM: return FILE_MEM_ERR;
    case EACCES: return FILE_ACCESS_ERR;
    case ENOSPC: return FILE_DISKFULL_ERR;
    default: return fallback;
  }
}

namespace {
// strerror_r comes in two shapes: the XSI one fills the buffer, the GNU one
// may return a static text instead.
inline const char* error_text_of(int rc, const char* work) { return rc == 0 ? work : "Unknown error"; }
inline const char* error_text_of(const char* text, const char*) { return text ? text : "Unknown error"; }
}  // namespace

void system_error_text(int err, char* buffer, size_t size) {
  // Copied: strerror's own buffer may be rewritten by another thread.
  char work[256];
  work[0] = 0;
  const char* text = error_text_of(strerror_r(err, work, sizeof work), work);
  size_t n = strlen(text);
  if (n >= size) n = size - 1;
  memcpy(buffer, text, n);
  buffer[n] = 0;
}

}  // namespace vostrel
