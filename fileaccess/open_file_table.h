// open_file_table.h - the process-wide open-file table: its entries, the
// shared memory blocks of memory files and the functions that take, find and
// give back entries. The table is the only owner of its entries; other
// modules of the file layer reach them through these functions.
//
// Lock protocol (numbered critical section 10, `TableLock`):
//  - every scan of the table, the taking, filling and giving back of an
//    entry, and every change of a memory block or of an entry's memory-file
//    fields (block, cursor, mode) run under the lock;
//  - a plain-file or stream entry is filled under the lock and then used
//    without it by the one thread that uses its handle; `block` and
//    `payload` are atomics so that the kind test outside the lock never
//    races with a scan;
//  - the stream callbacks run without the lock, except close.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "Toolib/critical_section.h"
#include "runtime/section_lock.h"
#include "runtime/tls_slot.h"
#include "vostrel/fileaccess.h"
#include "vostrel/qorerr.h"
#include "vostrel/rmsections.h"

namespace vostrel {

enum : unsigned {
  kFileTableSize = 512,  // entry 0 is never handed out
  kMaxFileHandle = 511,
};

// Mode bits of a memory-file entry.
enum : uint32_t {
  kMemCreated = 0x01,  // this entry's open created the file: a close never frees the block
  kMemRead = 0x02,
  kMemWrite = 0x04,
  kMemFreeOnClose = 0x80,  // free the block with the last entry that refers to it
};

// One memory block shared by every entry that refers to it. Entries keep
// offsets into it, so growing (and moving) the block never leaves another
// entry pointing at freed memory. Guarded by the table's lock.
struct MemBlock {
  uint8_t* base;      // D_RmAlloc block, or the caller's memory of a view
  uint64_t capacity;  // bytes of the block
  uint64_t length;    // data bytes from the block's start
  uint32_t refs;      // entries whose `block` is this record
  uint32_t openCount; // of those, the entries that are open
  bool view;          // caller memory: never resized or freed
};

// Last transfer on a plain file's C stream, so that a change of direction on
// an update stream is preceded by a positioning call.
enum : uint8_t { kLastNone = 0, kLastRead = 1, kLastWrite = 2 };

struct FileTableEntry {
  char* name;  // owned UTF-8 copy; null when the entry holds nothing
  uint32_t mode;
  uint8_t stream;   // served by the application's callbacks
  uint8_t lastOp;   // plain files: kLast*
  uint8_t memOpen;  // memory files: this entry is open (the payload of a memory entry)
  std::atomic<uint64_t> payload;   // FILE* of a plain file, the application's handle of a stream
  uint64_t origin;                 // position 0 of this handle, in the file or from the block's start
  std::atomic<MemBlock*> block;    // non-null: a memory file
  uint64_t cursor;                 // memory files: position from the block's start
  char* carry;                     // text kQorReadLine read beyond its line; owned
  char* stdioBuffer;               // plain files: the C stream's buffer, freed after fclose only

  FILE* file() const { return reinterpret_cast<FILE*>(payload.load(std::memory_order_relaxed)); }
  MemBlock* mem() const { return block.load(std::memory_order_relaxed); }
  bool is_free() const { return !payload.load(std::memory_order_relaxed) && !mem(); }
};

// The table lock: numbered critical section 10.
inline tagCRITICAL_SECTION* table_section() { return &g_CriticalSections[10]; }
// Enters and leaves the section as kQorEnterCS and kQorLeaveCS do (the
// held-lock list included), inline: memory-file transfers take it on every call.
class TableLock {
 public:
  TableLock() {
    enter_critical_section(table_section());
    tls_data()->HeldLocks.add(table_section());
  }
  ~TableLock() {
    tls_data()->HeldLocks.remove_first(table_section());
    leave_critical_section(table_section());
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// The table's section for a memory-file transfer, tell or seek: held for a
// copy only, with no other lock taken inside, so it stays off the thread's
// held-lock list (which exists to check lock orders) and costs one mutex
// lock and unlock.
class TransferLock {
 public:
  // pthread_self is the identity the section records, read without the
  // thread-local lookup.
  TransferLock() : m_self(pthread_self()) { enter_critical_section(table_section(), m_self); }
  ~TransferLock() { leave_critical_section(table_section(), m_self); }
  TransferLock(const TransferLock&) = delete;
  TransferLock& operator=(const TransferLock&) = delete;

 private:
  pthread_t m_self;
};

// Zero bytes are an empty table, so the table is usable from the library's
// first moment and needs no initialiser. Reached through the functions here.
extern FileTableEntry g_fileTable[kFileTableSize];

// The entry of a handle, or null for 0 and handles above 511.
inline FileTableEntry* file_entry(FileApiHandle h) {
  return h - 1 < kMaxFileHandle ? &g_fileTable[h] : nullptr;
}

// Under the lock: the first free entry from 1 up, reset, or 0 when none is
// free. The entry stays free (and may be taken again) until it is filled.
FileApiHandle take_free_entry();
// Under the lock: the first memory-file entry named `name`, or 0.
FileApiHandle find_mem_file(char const* name);
// Under the lock: makes the entry refer to a new block record (a memory
// file). Returns false when no record can be had.
bool attach_new_block(FileTableEntry& e, uint8_t* base, uint64_t length, uint64_t capacity, bool view);
// Under the lock: makes the entry refer to `block` as well.
void attach_block(FileTableEntry& e, MemBlock* block);
// Under the lock: the entry no longer refers to its block; the block record
// (and with `freeData` its data, never a view's) goes when no entry is left.
void detach_block(FileTableEntry& e, bool freeData);
// Under the lock: marks a memory entry open or closed in its block.
void set_mem_open(FileTableEntry& e, bool open);
// Under the lock: frees name and carry-over and clears every field.
void clear_entry(FileTableEntry& e);

// Under the lock: grows a memory block so that it holds at least `needed`
// bytes, in the widening steps of the memory-file rules. False (block
// unchanged) when the block cannot grow or is a view.
bool grow_mem_block(MemBlock& b, uint64_t needed);

// Removes every entry of the memory file `name`, open or closed (their
// handles become invalid). With pBlock, the first one's block address and
// data length are handed out and the block becomes the caller's (free it
// with D_RmFree; a view's block stays the caller's own); otherwise the block
// is freed unless it is a view. QOR_OK, also when nothing was found.
QORERR remove_mem_files(char const* name, uint64_t* pBlock, uint64_t* pSize);
// Whether a memory file of that name exists in the table.
bool mem_file_exists(char const* name);

// The readable bytes of memory-file handle `h` from its origin: false for
// other handles and for memory files that may not be read. The bytes stay
// where they are until the file is written to, resized or removed.
bool mem_file_span(FileApiHandle h, const uint8_t** data, uint64_t* size);

// ParseArchivePath: whether `name` is an archive name, with where its
// archive (or gzip) path starts, its length (0: gzip, the path runs to the
// end of the name) and the member's directory offset. A zip name's length is
// trusted only when "/:/" lies exactly at start + length inside the name.
bool parse_archive_path(char const* name, size_t* start, size_t* length, uint64_t* offset);

// The errno mapping of the file layer, with `fallback` for other values.
QORERR file_errno_code(int err, QORERR fallback);
// strerror of `err` copied into `buffer` (256 bytes).
void system_error_text(int err, char* buffer, size_t size);

}  // namespace vostrel
