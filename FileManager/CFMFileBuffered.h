// CFMFileBuffered.h - the buffering wrapper over a back-end and its window cache.
//
// Storage and stream objects call the back-end through a CFMFileBuffered.
// For a stream opened with FM_BUFFERED it keeps a CBuffer: a 4,096-byte
// window of the stream. Requests of up to 4,096 bytes are served from the
// window; larger ones go straight to the back-end.
//
// The window protocol:
//   - while `valid`, data[0, validCount) mirrors the stream at `start`, with
//     the bytes of a `dirty` window not yet written; the logical position
//     is start + offset, and the back-end's own position means nothing;
//   - while not `valid`, the back-end's position is the logical position;
//   - every step that hands over to the back-end (a large transfer, an
//     append, a size change, a clone) first drops the window: a dirty one
//     is flushed, the back-end is put at the logical position, and the
//     window stops being valid.
// A flush leaves the window valid and clean, so later reads inside it need
// no back-end call.
//
// The window also remembers where the back-end stands (`backPos`) and how
// long the stream is (`knownSize`), as far as its own calls tell, so that
// sequential transfers make one system call per window: no seek to where the
// stream already is, and no read at its end for a window filled to be
// written. Over the operating-system back-end it reads and writes at
// positions (its C stream keeps no buffer), which leaves the back-end where
// it was. Every back-end call made around the window forgets them. Like any
// cache, the window assumes that it is the stream's only writer while it is
// open.
#pragma once

#include <string.h>

#include "FileManager/CFile.h"

class CFMStreamExcp;

namespace vostrel {
namespace fm {

class CNormalFile;

class FM_INTERNAL CBuffer {
 public:
  enum : uint32_t { kSize = 4096 };
  static constexpr uint64_t kUnknown = ~uint64_t(0);

  explicit CBuffer(CFMFile* backEnd);
  // Forgets back-end and handle; never flushes.
  virtual ~CBuffer();

  void BufferClear();
  // Writes a valid, dirty window to the stream. Returns the bytes written.
  uint32_t BufferFlush();
  // Fills the window from the logical position. Returns the bytes read.
  uint32_t BufferRefill(bool forWrite = false);
  uint64_t BufferTell();
  bool BufferInWindow(uint64_t pos, uint32_t count) const;
  uint32_t BufferCopyOut(void* destination, uint32_t count);
  uint32_t BufferCopyIn(const void* source, uint32_t count) {
    memcpy(data + offset, source, count);
    offset += count;
    if (offset > validCount) {
      validCount = offset;
      end = start + offset;
    }
    valid = 1;
    dirty = 1;
    return count;
  }
  // Flushes, puts the back-end at the logical position and invalidates.
  void BufferDrop();
  // The back-end is about to be moved or changed by a call around the window.
  void BufferForget(bool sizeToo) {
    backPos = kUnknown;
    if (sizeToo) knownSize = kUnknown;
  }
  // Puts the back-end at `pos` unless it is known to be there.
  void BufferSeekTo(uint64_t pos);

  unsigned char data[kSize];
  uint64_t start;
  uint64_t end;
  uint32_t offset;
  uint32_t validCount;
  uint8_t dirty;
  uint8_t valid;
  CFMFile* backEnd;
  CFileHandle* handle;
  // The operating-system back-end, when it is the one: the window then
  // reads and writes at its positions, without moving the stream.
  CNormalFile* direct;
  uint64_t backPos;
  uint64_t knownSize;
};

class FM_INTERNAL CFMFileBuffered {
 public:
  explicit CFMFileBuffered(CFMFile* backEnd) : m_buffer(nullptr), m_backEnd(backEnd) {}
  // The cache belongs to the open stream and goes with FileBufferedClose.
  virtual ~CFMFileBuffered() {}

  CFMFile* backEnd() const { return m_backEnd; }
  CBuffer* buffer() const { return m_buffer; }

  void FileBufferedOpen(CFileHandle** out, const wchar_t* path, unsigned flags, CFMError* error);
  void FileBufferedOpenStream(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                              CFMError* error);
  // Flushes, closes and deletes the cache: every step runs, the first
  // failure is thrown afterwards.
  void FileBufferedClose(CFileHandle* h);
  // Requests inside the window are served inline; the rest goes out of line.
  uint32_t FileBufferedRead(CFileHandle* h, void* destination, uint32_t count) {
    CBuffer* b = m_buffer;
    if (b && b->valid && count <= b->validCount - b->offset) {
      memcpy(destination, b->data + b->offset, count);
      b->offset += count;
      return count;
    }
    return ReadSlow(h, destination, count);
  }
  uint32_t FileBufferedWrite(CFileHandle* h, const void* source, uint32_t count) {
    CBuffer* b = m_buffer;
    if (b && b->valid && count <= CBuffer::kSize - b->offset && !(h->m_flags & FM_APPEND)) {
      b->BufferCopyIn(source, count);
      return count;
    }
    return WriteSlow(h, source, count);
  }
  uint64_t FileBufferedSeek(CFileHandle* h, int64_t offset, uint32_t origin);
  uint64_t FileBufferedTell(CFileHandle* h);
  void FileBufferedCommit(CFileHandle* h);
  void FileBufferedRevert(CFileHandle*) {}
  uint64_t FileBufferedSetSize(CFileHandle* h, uint64_t size);
  // Hands the stream over to the back-end at the logical position (before
  // a clone of the handle, for instance).
  void FileBufferedSync(CFileHandle* h);
  // The back-end was moved or changed by a call around the wrapper.
  void FileBufferedForget() {
    if (m_buffer) m_buffer->BufferForget(true);
  }

 private:
  uint32_t ReadSlow(CFileHandle* h, void* destination, uint32_t count);
  uint32_t WriteSlow(CFileHandle* h, const void* source, uint32_t count);

  CBuffer* m_buffer;
  CFMFile* m_backEnd;
};

// Up to `count` bytes from the source's position to the target's, in
// 1,024-byte chunks; returns the bytes copied.
FM_INTERNAL uint64_t CopyStreamData(::CFMStreamExcp& target, ::CFMStreamExcp& source, uint64_t count);
FM_INTERNAL void CopyStreamContents(::CFMStreamExcp& target, ::CFMStreamExcp& source);

// Makes a new empty file in the per-process temporary folder, named after
// the base name of `path`, and copies its name into `buffer` (as
// FMCopyToBuffer does). Throws FILE_IO_ERR when no file can be made.
FM_INTERNAL unsigned MakeTempFileName(const wchar_t* path, wchar_t* buffer, int units, CFMError* error);

}  // namespace fm
}  // namespace vostrel
