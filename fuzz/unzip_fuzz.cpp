// unzip_fuzz.cpp - fuzz target of the zip reader.
//
// The input is an archive held in memory and read through a file-function
// table of its own. Every member is listed, looked up by name, and read (with
// a password when it is encrypted, and once more in raw mode), at most 1 MiB
// of output per member. Checks: no read delivers more than asked, a member
// never delivers more than its record declares, and the reader never writes
// (the table's write slot aborts).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vostrel/zip.h"

namespace {

struct MemFile {
  const uint8_t* data;
  size_t size;
  size_t pos;
  int error;
};

void check(bool ok) {
  if (!ok) abort();
}

void* mem_open(void* opaque, const void*, int mode) {
  check((mode & ZLIB_FILEFUNC_MODE_WRITE) == 0);
  MemFile* f = static_cast<MemFile*>(opaque);
  f->pos = 0;
  return f;
}
unsigned long mem_read(void*, void* stream, void* buf, unsigned long n) {
  MemFile* f = static_cast<MemFile*>(stream);
  size_t left = f->pos < f->size ? f->size - f->pos : 0;
  if (n > left) n = left;
  memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  return n;
}
unsigned long mem_write(void*, void*, const void*, unsigned long) {
  abort();
}
uint64_t mem_tell(void*, void* stream) { return static_cast<MemFile*>(stream)->pos; }
long mem_seek(void*, void* stream, uint64_t offset, int origin) {
  MemFile* f = static_cast<MemFile*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->size;
  if (origin > 2 || offset > UINT64_MAX - base || base + offset > f->size) return -1;
  f->pos = size_t(base + offset);
  return 0;
}
int mem_close(void*, void*) { return 0; }
int mem_error(void*, void* stream) { return static_cast<MemFile*>(stream)->error; }

const size_t kMaxOut = 1 << 20;

void read_member(unzFile zf, const unz_file_info64& info, int raw) {
  if (unzOpenCurrentFile3(zf, nullptr, nullptr, raw, (info.flag & 1) ? "pw" : nullptr) != UNZ_OK) return;
  static uint8_t buf[65536];
  size_t total = 0;
  while (total < kMaxOut) {
    int n = unzReadCurrentFile(zf, buf, sizeof buf);
    if (n <= 0) break;
    check(size_t(n) <= sizeof buf);
    total += size_t(n);
    if (!raw) check(total <= info.uncompressed_size);
  }
  uint8_t extra[64];
  unzGetLocalExtrafield(zf, extra, sizeof extra);
  unzCloseCurrentFile(zf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemFile file{data, size, 0, 0};
  zlib_filefunc64_def table{mem_open, mem_read, mem_write, mem_tell, mem_seek, mem_close, mem_error, &file};
  unzFile zf = unzOpen2_64("mem", &table);
  if (!zf) return 0;
  unz_global_info64 gi;
  check(unzGetGlobalInfo64(zf, &gi) == UNZ_OK);
  char comment[128];
  unzGetGlobalComment(zf, comment, sizeof comment);
  int members = 0;
  for (int err = unzGoToFirstFile(zf); err == UNZ_OK && members < 64; err = unzGoToNextFile(zf), ++members) {
    unz_file_info64 info;
    char name[300];
    uint8_t extra[40];
    char mcomment[40];
    if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, extra, sizeof extra, mcomment, sizeof mcomment) !=
        UNZ_OK)
      break;
    name[sizeof name - 1] = 0;
    unz64_file_pos pos;
    check(unzGetFilePos64(zf, &pos) == UNZ_OK);
    read_member(zf, info, 0);
    read_member(zf, info, 1);
    if (strlen(name) <= 255) unzLocateFile(zf, name, 2);
    if (unzGoToFilePos64(zf, &pos) != UNZ_OK) break;
  }
  unzClose(zf);
  return 0;
}
