// CFMFileBuffered.cpp - the buffering wrapper over a back-end and its window cache.
#include "FileManager/CFMFileBuffered.h"

#include <string.h>

#include "FileManager/CNormalFile.h"
#include "vostrel/files.h"
#include "vostrel/folders.h"

namespace vostrel {
namespace fm {

// --- CBuffer --------------------------------------------------------------

CBuffer::CBuffer(CFMFile* fs)
    : backEnd(fs), handle(nullptr), direct(dynamic_cast<CNormalFile*>(fs)), backPos(kUnknown), knownSize(kUnknown) {
  BufferClear();
}

CBuffer::~CBuffer() {
  backEnd = nullptr;
  handle = nullptr;
}

void CBuffer::BufferClear() {
  memset(data, 0, sizeof data);
  start = end = 0;
  offset = validCount = 0;
  dirty = valid = 0;
}

void CBuffer::BufferSeekTo(uint64_t pos) {
  if (backPos == pos) return;
  // Unknown during the call: if Seek throws, a stale position must not let the next BufferSeekTo
  // skip its seek.
  backPos = kUnknown;
  backEnd->Seek(handle, int64_t(pos), 0);
  backPos = pos;
}

uint32_t CBuffer::BufferFlush() {
  if (!valid || !dirty) return 0;
  uint32_t written;
  // WriteAt is given its place, so backPos stays true; the other branch moves the back-end and has
  // to record where it ends up.
  if (direct) {
    written = direct->WriteAt(handle, data, validCount, start);
  } else {
    BufferSeekTo(start);
    backPos = kUnknown;
    written = backEnd->Write(handle, data, validCount);
    backPos = start + written;
  }
  uint64_t reached = start + written;
  if (knownSize != kUnknown && reached > knownSize) knownSize = reached;
  if (written < validCount) {
    // What did not reach the stream is no longer mirrored.
    validCount = written;
    end = start + written;
    // A short write pulls the logical position back too: with 100 valid bytes, offset 80 and 60
    // written, validCount and offset both become 60.
    if (offset > validCount) offset = validCount;
  }
  dirty = 0;
  return written;
}

uint64_t CBuffer::BufferTell() {
  if (valid) return start + offset;
  return backPos != kUnknown ? backPos : backEnd->Tell(handle);
}

uint32_t CBuffer::BufferRefill(bool forWrite) {
  // Taken before the flush, which can pull `offset` back on a short write; the new window has to
  // start where the caller stood.
  uint64_t pos = BufferTell();
  BufferFlush();
  // Only a window filled for writing skips the read at the known end: a
  // reader always asks the stream, so bytes others added are seen.
  if (forWrite && knownSize == kUnknown) knownSize = backEnd->GetSize(handle);
  uint32_t got = 0;
  // At or past the known end, a window filled for writing is left empty but still becomes valid,
  // and the result is 0.
  if (!forWrite || pos < knownSize) {
    if (direct) {
      got = direct->ReadAt(handle, data, kSize, pos);
    } else {
      BufferSeekTo(pos);
      backPos = kUnknown;
      got = backEnd->Read(handle, data, kSize);
      backPos = pos + got;
    }
  }
  start = pos;
  offset = 0;
  validCount = got;
  end = pos + got;
  valid = 1;
  dirty = 0;
  return got;
}

bool CBuffer::BufferInWindow(uint64_t pos, uint32_t count) const {
  // Tests room, not valid bytes: with start 0 and position 4000, 96 bytes fit and 97 do not. The
  // position may equal `end`, where a write extends the window.
  return start <= pos && pos <= end && pos + count - start <= kSize;
}

uint32_t CBuffer::BufferCopyOut(void* destination, uint32_t count) {
  // Fewer bytes than asked for come back when the valid part runs out; a position at validCount
  // gives 0.
  uint32_t left = validCount > offset ? validCount - offset : 0;
  uint32_t n = count < left ? count : left;
  memcpy(destination, data + offset, n);
  offset += n;
  return n;
}

void CBuffer::BufferDrop() {
  if (!valid) return;
  uint64_t pos = start + offset;
  BufferFlush();
  // Cleared before the seek: from here on the back-end's position is the logical one.
  valid = 0;
  BufferSeekTo(pos);
}

// --- CFMFileBuffered ------------------------------------------------------------

namespace {

// The buffered stream's C stream keeps no buffer of its own: the window is
// the only copy between the caller and the system.
void unbuffer_stream(CFileHandle* h) {
  // The cast relies on the callers' m_kind test. setvbuf has to come before any other operation on
  // the C stream, so this runs straight after the open.
  if (FILE* f = static_cast<CNormalFileHandle*>(h)->m_stream) setvbuf(f, nullptr, _IONBF, 0);
}

}  // namespace

void CFMFileBuffered::FileBufferedOpen(CFileHandle** out, const wchar_t* path, unsigned flags, CFMError* error) {
  m_backEnd->OpenByPath(out, path, flags, error);
  if ((flags & FM_BUFFERED) && *out && (*out)->m_kind == KIND_STREAM) {
    delete m_buffer;
    m_buffer = new CBuffer(m_backEnd);
    m_buffer->handle = *out;
    unbuffer_stream(*out);
  }
}

void CFMFileBuffered::FileBufferedOpenStream(CFileHandle* parent, const wchar_t* name, unsigned flags,
                                             CFileHandle** out, CFMError* error) {
  m_backEnd->OpenStream(parent, name, flags, out, error);
  if ((flags & FM_BUFFERED) && *out && ((*out)->m_kind & 0x10)) {
    delete m_buffer;
    m_buffer = new CBuffer(m_backEnd);
    m_buffer->handle = *out;
    unbuffer_stream(*out);
  }
}

// The CFileHandle object itself is left to the caller, which deletes it whether this returns or
// throws.
void CFMFileBuffered::FileBufferedClose(CFileHandle* h) {
  CFMError first;
  bool failed = false;
  if (m_buffer) {
    try {
      m_buffer->BufferFlush();
    } catch (CFMError& e) {
      first = e;
      failed = true;
    }
  }
  try {
    m_backEnd->Close(h);
  } catch (CFMError& e) {
    if (!failed) first = e;
    failed = true;
  }
  delete m_buffer;
  m_buffer = nullptr;
  if (failed) throw first;
}

uint32_t CFMFileBuffered::ReadSlow(CFileHandle* h, void* destination, uint32_t count) {
  CBuffer* b = m_buffer;
  if (!b) return m_backEnd->Read(h, destination, count);
  if (count <= CBuffer::kSize) {
    // One refill is enough: it puts `start` at the position, and up to 4,096 bytes then fit. At
    // position 4000 of a window starting at 0, a read of 200 refills from 4000. A refill of 0
    // bytes is taken as the stream's end.
    while (!b->valid || !b->BufferInWindow(b->start + b->offset, count))
      if (b->BufferRefill() == 0) return 0;
    return b->BufferCopyOut(destination, count);
  }
  // The drop writes cached bytes out first, so that the direct read sees them. backPos is unknown
  // while the call runs and then moves on by `got`.
  b->BufferDrop();
  if (b->backPos == CBuffer::kUnknown) b->backPos = m_backEnd->Tell(h);
  uint64_t pos = b->backPos;
  b->backPos = CBuffer::kUnknown;
  uint32_t got = m_backEnd->Read(h, destination, count);
  b->backPos = pos + got;
  return got;
}

uint32_t CFMFileBuffered::WriteSlow(CFileHandle* h, const void* source, uint32_t count) {
  CBuffer* b = m_buffer;
  if (!b) return m_backEnd->Write(h, source, count);
  // Appends land at the stream's end whatever the position: they bypass the
  // window, which would put them where the position is.
  if (count > CBuffer::kSize || (h->m_flags & FM_APPEND)) {
    b->BufferDrop();
    // The write below moves the back-end and may lengthen the stream, so neither remembered figure
    // can be kept.
    b->BufferForget(true);
    return m_backEnd->Write(h, source, count);
  }
  // A refill of 0 is normal here: the position is at the stream's end, and BufferCopyIn fills the
  // empty window.
  while (!b->valid || !b->BufferInWindow(b->start + b->offset, count))
    if (b->BufferRefill(true) == 0) break;
  return b->BufferCopyIn(source, count);
}

uint64_t CFMFileBuffered::FileBufferedSeek(CFileHandle* h, int64_t offset, uint32_t origin) {
  CBuffer* b = m_buffer;
  if (!b) return m_backEnd->Seek(h, offset, origin);
  uint64_t target = 0;
  if (origin == 0) {
    target = uint64_t(offset);
  } else if (origin == 1 || origin == 2) {
    uint64_t base;
    if (origin == 1) {
      base = b->BufferTell();
    } else {
      // The end counts bytes still in the window.
      b->BufferFlush();
      base = m_backEnd->GetSize(h);
      b->knownSize = base;
    }
    // The 1 is added before negating because the smallest int64_t has no positive counterpart.
    // From base 100, -30 gives 70 and -150 stops at 0; a sum that would wrap gives the base.
    if (offset < 0)
      target = uint64_t(-(offset + 1)) + 1 > base ? 0 : base - (uint64_t(-(offset + 1)) + 1);
    else
      target = base + uint64_t(offset) < base ? base : base + uint64_t(offset);
  }
  // Inside the window, its end included, only `offset` moves, with no further back-end call.
  if (b->valid && b->start <= target && target <= b->end && target - b->start <= CBuffer::kSize) {
    b->offset = uint32_t(target - b->start);
    return target;
  }
  b->BufferFlush();
  // Must precede the refill, whose BufferTell would otherwise return the old start + offset.
  b->valid = 0;
  b->BufferSeekTo(target);
  b->BufferRefill();
  return target;
}

uint64_t CFMFileBuffered::FileBufferedTell(CFileHandle* h) {
  return m_buffer ? m_buffer->BufferTell() : m_backEnd->Tell(h);
}

void CFMFileBuffered::FileBufferedCommit(CFileHandle* h) {
  // The back-end can only commit bytes it has been given, so the window is flushed first.
  if (m_buffer) m_buffer->BufferFlush();
  m_backEnd->Commit(h);
}

uint64_t CFMFileBuffered::FileBufferedSetSize(CFileHandle* h, uint64_t size) {
  // Bytes cached beyond a smaller size must not come back: the window goes.
  if (m_buffer) {
    m_buffer->BufferDrop();
    m_buffer->BufferForget(true);
  }
  return m_backEnd->SetSize(h, size);
}

void CFMFileBuffered::FileBufferedSync(CFileHandle* h) {
  if (!m_buffer) return;
  // Dropping a valid window leaves backPos known. It can be unknown below only when no window was
  // valid, and BufferTell then asks the back-end itself.
  m_buffer->BufferDrop();
  // The back-end really stands at the logical position now; a clone reads it.
  if (m_buffer->backPos == CBuffer::kUnknown) m_backEnd->Seek(h, int64_t(m_buffer->BufferTell()), 0);
}

unsigned MakeTempFileName(const wchar_t* path, wchar_t* buffer, int units, CFMError* error) {
  CPath p(path ? path : L"");
  wchar_t folder[1024];
  if (RmGetProcessTempW(folder, 1024) != QOR_OK) ThrowFMError(FILE_IO_ERR, "CFile", __LINE__);
  wchar_t name[1025];
  // A unique number of 0 makes Windows choose a free name and create the file, so the returned
  // name already exists on disk.
  if (nsW32_GetTempFileNameW(folder, p.fname(), 0, name) == 0) ThrowFMError(FILE_IO_ERR, "CFile", __LINE__);
  return FMCopyToBuffer(name, buffer, units, error);
}

}  // namespace fm
}  // namespace vostrel
