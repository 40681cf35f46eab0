// memory_checkpoint.cpp - memory check points: a shared, counted sequence-number record.
#include <atomic>

#include "vostrel/fastmem.h"
#include "vostrel/memdiag.h"

// Copies of a check point share one record, each holding one reference; the release() that drops
// the last one deletes it.
struct CRmCheckPoint::Record {
  uint64_t sequence;
  uint64_t references;  // changed only by atomic fetch-and-add
};

namespace {
uint64_t g_checkPointCounter = 0;  // process-wide, never reset
}  // namespace

CRmCheckPoint::CRmCheckPoint(const CRmCheckPoint& other)
    : m_record(other.m_record), m_heapPosition(other.m_heapPosition) {
  if (m_record) k_interlocked_inc(&m_record->references, 1);
}

CRmCheckPoint& CRmCheckPoint::operator=(const CRmCheckPoint& other) {
  // Also covers two empty check points. The count stays as it is, since one reference would only
  // replace an equal one.
  if (this == &other || m_record == other.m_record) {
    m_heapPosition = other.m_heapPosition;
    return *this;
  }
  // Take the new reference before letting go of the old one.
  Record* record = other.m_record;
  if (record) k_interlocked_inc(&record->references, 1);
  release();
  m_record = record;
  m_heapPosition = other.m_heapPosition;
  return *this;
}

CRmCheckPoint::~CRmCheckPoint() { release(); }

void CRmCheckPoint::release() {
  Record* record = m_record;
  // Cleared first, so a later release(), such as the destructor's after Clear(), finds nothing to
  // drop.
  m_record = nullptr;
  // The add returns the count before it: of two holders, the first sees 2 and leaves the record,
  // the second sees 1 and deletes it.
  if (record && k_interlocked_inc(&record->references, -1) == 1) delete record;
}

void CRmCheckPoint::Clear() { release(); }

int CRmCheckPoint::SetCheckPointNow() {
  release();
  // A new record, because copies may still hold the old one. The first sequence number is 0.
  m_record = new Record{k_interlocked_inc(&g_checkPointCounter, 1), 1};
  m_heapPosition = nullptr;
  return 0;
}

void CRmCheckPoint::DumpAfterThis(ARmDumperClient&) const {}
void CRmCheckPoint::DumpBeforeThis(ARmDumperClient&) const {}
void CRmCheckPoint::DumpBeetween(CRmCheckPoint const&, ARmDumperClient&) const {}
unsigned long CRmCheckPoint::SizeAfterThis() const { return 0; }
unsigned long CRmCheckPoint::SizeBeforeThis() const { return 0; }
unsigned long CRmCheckPoint::SizeBeetween(CRmCheckPoint const&) const { return 0; }
