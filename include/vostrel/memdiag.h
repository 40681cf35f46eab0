// memdiag.h - memory check points, dump receivers, the arena allocator and
// the secret-text holder.
//
// Check points record only a sequence number here; the dump and size
// members keep their interface and do nothing. The arena hands out
// zero-filled blocks that live until the arena is destroyed.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "vostrel/types.h"

struct _CrtMemBlockHeader;

// A memory check point: unset, or sharing one reference-counted record with
// its copies. Copies and releases may run on any threads.
class VOSTREL_API CRmCheckPoint {
 public:
  CRmCheckPoint() : m_record(nullptr), m_heapPosition(nullptr) {}
  CRmCheckPoint(const CRmCheckPoint& other);
  // Releases the own record, then shares the source's; assigning a check
  // point to itself keeps its record.
  CRmCheckPoint& operator=(const CRmCheckPoint& other);
  virtual ~CRmCheckPoint();

  // Releases the record (the last reference deletes it).
  void Clear();
  // A new record with the next process-wide sequence number (0 first). Returns 0.
  int SetCheckPointNow();

  void DumpAfterThis(class ARmDumperClient& client) const;
  void DumpBeforeThis(class ARmDumperClient& client) const;
  void DumpBeetween(CRmCheckPoint const& other, class ARmDumperClient& client) const;
  unsigned long SizeAfterThis() const;
  unsigned long SizeBeforeThis() const;
  unsigned long SizeBeetween(CRmCheckPoint const& other) const;

 private:
  struct Record;
  void release();
  Record* m_record;
  void* m_heapPosition;
};
static_assert(sizeof(CRmCheckPoint) == 3 * sizeof(void*), "CRmCheckPoint layout is ABI");

// The receiver of memory-dump text. Slot order is ABI.
class VOSTREL_API ARmDumperClient {
 public:
  virtual void DumpClient(char const* text) = 0;
  virtual void DumpCrtMemoryBlockHeader(_CrtMemBlockHeader* header) = 0;
  virtual ~ARmDumperClient() {}
  virtual void DumpDataClient(void const* data, unsigned long length) = 0;
};

// Formats data for DumpClient; its own DumpClient and
// DumpCrtMemoryBlockHeader do nothing.
class VOSTREL_API CRmDefaultDumperClient : public ARmDumperClient {
 public:
  CRmDefaultDumperClient() : m_maxDumpDataLength(16), m_filter(nullptr) {}
  ~CRmDefaultDumperClient() override;
  CRmDefaultDumperClient(const CRmDefaultDumperClient&) = delete;
  CRmDefaultDumperClient& operator=(const CRmDefaultDumperClient&) = delete;

  void DumpClient(char const* text) override;
  void DumpCrtMemoryBlockHeader(_CrtMemBlockHeader* header) override;
  // Sends " <", a text part of min(max, 99) + 1 characters (printable bytes
  // as themselves, others as blanks, '>' after the data) and a hex part of
  // min(max, 33) groups " %.2X" (three blanks past the data).
  void DumpDataClient(void const* data, unsigned long length) override;

  void SetMaxDumpDataLength(unsigned long length) { m_maxDumpDataLength = length; }
  unsigned long GetMaxDumpDataLength() const { return m_maxDumpDataLength; }
  // Keeps a copy (null: none); the filter is only kept and returned.
  void SetFilterString(char const* filter);
  // The copy, or "" when none.
  char const* GetFilterString() const;

 private:
  unsigned long m_maxDumpDataLength;
  char* m_filter;
};

// Appends the pieces to a file, opened by the constructor (a file that
// cannot be opened is left null and the pieces go nowhere).
class VOSTREL_API CRmToFileDumperClient : public CRmDefaultDumperClient {
 public:
  explicit CRmToFileDumperClient(char const* fileName);
  ~CRmToFileDumperClient() override;
  void DumpClient(char const* text) override;
  void Close();

 private:
  FILE* m_file;
};

VOSTREL_API extern CRmDefaultDumperClient RmDefaultDumperClient;

namespace rmm {

// An arena: blocks come from the newest chunk and are freed together when
// the arena is destroyed. Takes no lock: its user serialises access.
class VOSTREL_API SimpleMemoryManager {
 public:
  // Chunks of `chunkSize` bytes; the first request opens the first one.
  explicit SimpleMemoryManager(unsigned long chunkSize = 32768);
  ~SimpleMemoryManager();
  SimpleMemoryManager(const SimpleMemoryManager&) = delete;
  SimpleMemoryManager& operator=(const SimpleMemoryManager&) = delete;

  // A zero-filled block of `size` bytes aligned to 1 (size 0 or 1), 2
  // (size 2 or 3) or 4. A request larger than the chunk size gets a chunk of
  // its own. Throws std::bad_alloc when no chunk can be had.
  void* getMemory(unsigned long size) { return getMemory(size, size < 2 ? 1 : size < 4 ? 2 : 4); }
  // The same with the given alignment (a power of two).
  void* getMemory(unsigned long size, unsigned long alignment) {
    // Inline while the request fits the newest chunk of the arena's size.
    if (alignment != 0 && (alignment & (alignment - 1)) == 0 && m_tail) {
      const unsigned long offset = (m_offset + alignment - 1) & ~(alignment - 1);
      if (offset >= m_offset && offset <= m_chunkSize && size <= m_chunkSize - offset) {
        m_offset = offset + size;
        return m_tail->bytes + offset;
      }
    }
    return getMemorySlow(size, alignment);
  }

 private:
  struct Chunk {
    Chunk* prev;
    Chunk* next;
    unsigned long size;  // the arena's chunk size, or a larger request's own size
    unsigned char* bytes;
  };
  // A request that needs a new chunk or an alignment that is no power of two.
  void* getMemorySlow(unsigned long size, unsigned long alignment);
  unsigned long m_chunkSize;
  Chunk* m_head;
  Chunk* m_tail;
  unsigned long m_count;
  unsigned long m_offset;  // first free byte of the newest chunk
};
static_assert(sizeof(SimpleMemoryManager) == 40, "SimpleMemoryManager layout is ABI");

VOSTREL_API extern SimpleMemoryManager cjkSimpleMemoryManager;

}  // namespace rmm

VOSTREL_BEGIN_C
// A holder of a copy of `text` (at most 128 bytes; longer texts give an
// empty holder), kept scrambled while no one has it open; null gives null.
VOSTREL_API void* rm_create_safe_data_str(char const* text);
// Starts one use and returns the text (null for an empty or null holder).
VOSTREL_API char const* rm_open_safe_data_str(void* holder);
// Ends one use; the last close scrambles the text again. A close with no
// use open does nothing.
VOSTREL_API void rm_close_safe_data(void* holder);
VOSTREL_END_C
// Wipes and frees the holder; the caller's pointer becomes null.
VOSTREL_API void rm_remove_safe_data(void*& holder);
