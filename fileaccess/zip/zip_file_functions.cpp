// zip_file_functions.cpp - the zip file-function table over the file interface.
#include "fileaccess/zip/zip_file_functions.h"

#include <new>

#include "vostrel/fileaccess.h"
#include "vostrel/qorerr.h"

namespace vostrel {
namespace zip {
namespace {

// Made on the heap by ZipFileOpen, passed around as the opaque stream pointer and freed by
// ZipFileClose.
struct ZipFileStream {
  FileApiHandle handle;
  QORERR last;  // the last failing call's result
};

ZipFileStream* from(void* stream) { return static_cast<ZipFileStream*>(stream); }

void* ZipFileOpen(void*, const void* name, int mode) {
  bool read = mode & ZLIB_FILEFUNC_MODE_READ, write = mode & ZLIB_FILEFUNC_MODE_WRITE,
       create = mode & ZLIB_FILEFUNC_MODE_CREATE;
  if (!name || !(read || write || create)) return nullptr;
  // The flags are rebuilt for the file interface: create is 1, read 2 and write 4, so reading and
  // writing together give 6.
  unsigned dwMode = (create ? 1u : 0u) + (read ? 2u : 0u) + (write ? 4u : 0u);
  ZipFileStream* s = new (std::nothrow) ZipFileStream{0, QOR_OK};
  if (!s) return nullptr;
  if (kQorOpenU8(static_cast<const char*>(name), dwMode, &s->handle, nullptr) != QOR_OK) {
    delete s;
    return nullptr;
  }
  return s;
}

unsigned long ZipFileRead(void*, void* stream, void* buf, unsigned long size) {
  ZipFileStream* s = from(stream);
  unsigned long total = 0;
  while (total < size) {
    // kQorRead takes its count as unsigned, while unsigned long may be wider, so a large request
    // goes in pieces of at most 1 GiB: 2.5 GiB becomes 1, 1 and 0.5.
    unsigned chunk = size - total > 0x40000000u ? 0x40000000u : unsigned(size - total);
    unsigned got = 0;
    QORERR r = kQorRead(s->handle, static_cast<unsigned char*>(buf) + total, chunk, &got);
    // Running out of data is not kept as an error; the caller sees it as a short count.
    if (r != QOR_OK && r != FILE_NOMORE_WARN) s->last = r;
    total += got;
    if (r != QOR_OK || got < chunk) break;
  }
  return total;
}

unsigned long ZipFileWrite(void*, void* stream, const void* buf, unsigned long size) {
  ZipFileStream* s = from(stream);
  unsigned long total = 0;
  while (total < size) {
    unsigned chunk = size - total > 0x40000000u ? 0x40000000u : unsigned(size - total);
    unsigned put = 0;
    QORERR r = kQorWrite(s->handle, static_cast<const unsigned char*>(buf) + total, chunk, &put);
    // Unlike reading, every result other than QOR_OK is kept here, and the bytes reported in `put`
    // still count.
    if (r != QOR_OK) s->last = r;
    total += put;
    if (r != QOR_OK || put < chunk) break;
  }
  return total;
}

uint64_t ZipFileTell(void*, void* stream) {
  ZipFileStream* s = from(stream);
  int64_t pos = 0;
  QORERR r = kQorTell(s->handle, &pos);
  if (r != QOR_OK || pos < 0) {
    if (r != QOR_OK) s->last = r;
    // All ones is the failure value that read_end_records tests for.
    return ~uint64_t(0);
  }
  return uint64_t(pos);
}

// Offsets are carried whole (64-bit), not cut to 32 bits.
long ZipFileSeek(void*, void* stream, uint64_t offset, int origin) {
  ZipFileStream* s = from(stream);
  // An offset above INT64_MAX would turn negative in the cast below. These refusals leave `last`
  // as it was.
  if (origin < 0 || origin > 2 || offset > uint64_t(INT64_MAX)) return -1;
  QORERR r = kQorSeek(s->handle, int64_t(offset), unsigned(origin));
  if (r != QOR_OK) {
    s->last = r;
    return -1;
  }
  return 0;
}

int ZipFileClose(void*, void* stream) {
  ZipFileStream* s = from(stream);
  QORERR r = kQorClose(s->handle);
  // The stream is freed even when closing fails, so the pointer is dead afterwards and the return
  // value alone carries the failure.
  delete s;
  return r == QOR_OK ? 0 : -1;
}

int ZipFileError(void*, void* stream) {
  ZipFileStream* s = from(stream);
  // Later successes do not clear `last`, so an old failure stays visible until the stream is
  // closed.
  return s ? int(s->last) : -1;
}

}  // namespace

void fill_qorfile_filefunc64(zlib_filefunc64_def* table) {
  table->zopen64_file = ZipFileOpen;
  table->zread_file = ZipFileRead;
  table->zwrite_file = ZipFileWrite;
  table->ztell64_file = ZipFileTell;
  table->zseek64_file = ZipFileSeek;
  table->zclose_file = ZipFileClose;
  table->zerror_file = ZipFileError;
  table->opaque = nullptr;
}

}  // namespace zip
}  // namespace vostrel
