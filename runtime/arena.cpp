// arena.cpp - the arena allocator: zero-filled blocks from chunks freed all at once.
#include <string.h>

#include <new>

#include "vostrel/memdiag.h"
#include "vostrel/memory.h"

namespace rmm {

SimpleMemoryManager::SimpleMemoryManager(unsigned long chunkSize)
    : m_chunkSize(chunkSize ? chunkSize : 1), m_head(nullptr), m_tail(nullptr), m_count(0), m_offset(m_chunkSize) {}

SimpleMemoryManager::~SimpleMemoryManager() {
  for (Chunk* c = m_head; c;) {
    Chunk* next = c->next;
    D_RmFree(c->bytes);
    D_RmFree(c);
    c = next;
  }
  m_head = m_tail = nullptr;
  m_count = 0;
  m_offset = m_chunkSize;
}

void* SimpleMemoryManager::getMemorySlow(unsigned long size, unsigned long alignment) {
  if (alignment == 0) alignment = 1;
  // Offsets are aligned within a chunk, whose start has the heap's alignment.
  const unsigned long room = m_tail ? m_tail->size : 0;
  unsigned long offset = m_offset;
  bool fits = m_tail != nullptr && offset <= room;
  if (fits && offset % alignment != 0) {
    const unsigned long pad = alignment - offset % alignment;
    fits = pad <= room - offset;
    offset += fits ? pad : 0;
  }
  // Compared with the room left, so that no sum can wrap.
  if (!fits || size > room - offset) {
    // A new chunk: the arena's size, or the request's own when it is larger.
    const unsigned long chunk = size > m_chunkSize ? size : m_chunkSize;
    Chunk* c = static_cast<Chunk*>(D_RmAlloc(sizeof(Chunk)));
    if (!c) throw std::bad_alloc();
    c->bytes = static_cast<unsigned char*>(D_RmAlloc(chunk ? chunk : 1));
    if (!c->bytes) {
      D_RmFree(c);
      throw std::bad_alloc();
    }
    memset(c->bytes, 0, chunk ? chunk : 1);
    c->size = chunk;
    c->prev = m_tail;
    c->next = nullptr;
    (m_tail ? m_tail->next : m_head) = c;
    m_tail = c;
    ++m_count;
    offset = 0;
  }
  void* result = m_tail->bytes + offset;
  m_offset = offset + size;
  return result;
}

}  // namespace rmm
