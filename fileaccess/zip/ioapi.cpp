// ioapi.cpp - the zip file-function tables: dispatch between the 32-bit and
// 64-bit slots, and the set over the C stdio functions (through the seam).
#include <stdio.h>

#include "platform/syscalls.h"
#include "vostrel/zip.h"

using vostrel::sys_fclose;
using vostrel::sys_fopen;
using vostrel::sys_fread;
using vostrel::sys_fseeko;
using vostrel::sys_ftello;
using vostrel::sys_fwrite;

namespace {

// The read test comes first and looks at the read and write bits alone, so READ with EXISTING, the
// pair the unzip reader passes, gives "rb" and not "r+b". A mode that matches no test gives null,
// which fopen_file turns into a failed open.
const char* stdio_mode(int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) return "rb";
  if (mode & ZLIB_FILEFUNC_MODE_EXISTING) return "r+b";
  if (mode & ZLIB_FILEFUNC_MODE_CREATE) return "wb";
  return nullptr;
}

void* fopen_file(void*, const char* filename, int mode) {
  const char* m = stdio_mode(mode);
  if (!filename || !m) return nullptr;
  return sys_fopen(filename, m);
}

void* fopen64_file(void*, const void* filename, int mode) {
  return fopen_file(nullptr, static_cast<const char*>(filename), mode);
}

unsigned long fread_file(void*, void* stream, void* buf, unsigned long size) {
  return sys_fread(buf, 1, size, static_cast<FILE*>(stream));
}

unsigned long fwrite_file(void*, void* stream, const void* buf, unsigned long size) {
  return sys_fwrite(buf, 1, size, static_cast<FILE*>(stream));
}

uint32_t ftell_file(void*, void* stream) {
  off_t pos = sys_ftello(static_cast<FILE*>(stream));
  // 0xFFFFFFFF is the 32-bit failure value, so a position that equals or exceeds it is reported as
  // a failure rather than cut to its low 32 bits.
  if (pos < 0 || uint64_t(pos) >= 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return uint32_t(pos);
}

uint64_t ftell64_file(void*, void* stream) {
  off_t pos = sys_ftello(static_cast<FILE*>(stream));
  // All ones is the 64-bit failure value, the same one call_ztell64 gives.
  return pos < 0 ? ~uint64_t(0) : uint64_t(pos);
}

int stdio_origin(int origin) {
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: return SEEK_SET;
    case ZLIB_FILEFUNC_SEEK_CUR: return SEEK_CUR;
    case ZLIB_FILEFUNC_SEEK_END: return SEEK_END;
    // The SEEK_ constants are not negative, so the seek functions can test for a value below zero
    // and refuse an unknown origin before touching the stream.
    default: return -1;
  }
}

// The 32-bit form takes its offset as a signed 32-bit value, as fseek does.
long fseek_file(void*, void* stream, uint32_t offset, int origin) {
  int whence = stdio_origin(origin);
  if (whence < 0) return -1;
  // The int32_t step keeps backward moves working: offset 0xFFFFFFF0 from SEEK_END becomes -16,
  // not a jump of almost 4 GiB forward.
  return sys_fseeko(static_cast<FILE*>(stream), off_t(int32_t(offset)), whence) == 0 ? 0 : -1;
}

long fseek64_file(void*, void* stream, uint64_t offset, int origin) {
  int whence = stdio_origin(origin);
  if (whence < 0) return -1;
  return sys_fseeko(static_cast<FILE*>(stream), off_t(offset), whence) == 0 ? 0 : -1;
}

int fclose_file(void*, void* stream) { return sys_fclose(static_cast<FILE*>(stream)); }

// ferror reads the stream's own flag; no system call is made.
int ferror_file(void*, void* stream) { return ferror(static_cast<FILE*>(stream)); }

}  // namespace

extern "C" {

// The caller owns the table; opaque stays null because the stdio functions ignore their first
// argument.
VOSTREL_API void fill_fopen_filefunc(zlib_filefunc_def* table) {
  table->zopen_file = fopen_file;
  table->zread_file = fread_file;
  table->zwrite_file = fwrite_file;
  table->ztell_file = ftell_file;
  table->zseek_file = fseek_file;
  table->zclose_file = fclose_file;
  table->zerror_file = ferror_file;
  table->opaque = nullptr;
}

VOSTREL_API void fill_fopen64_filefunc(zlib_filefunc64_def* table) {
  table->zopen64_file = fopen64_file;
  table->zread_file = fread_file;
  table->zwrite_file = fwrite_file;
  table->ztell64_file = ftell64_file;
  table->zseek64_file = fseek64_file;
  table->zclose_file = fclose_file;
  table->zerror_file = ferror_file;
  table->opaque = nullptr;
}

// The three 64-bit slots that have a 32-bit twin are left null, which is how the call_ functions
// below know to use the twin. The read, write, close and error slots have one form and are shared.
VOSTREL_API void fill_zlib_filefunc64_32_def_from_filefunc32(zlib_filefunc64_32_def* out,
                                                             const zlib_filefunc_def* in) {
  out->zfile_func64.zopen64_file = nullptr;
  out->zfile_func64.zread_file = in->zread_file;
  out->zfile_func64.zwrite_file = in->zwrite_file;
  out->zfile_func64.ztell64_file = nullptr;
  out->zfile_func64.zseek64_file = nullptr;
  out->zfile_func64.zclose_file = in->zclose_file;
  out->zfile_func64.zerror_file = in->zerror_file;
  out->zfile_func64.opaque = in->opaque;
  out->zopen32_file = in->zopen_file;
  out->ztell32_file = in->ztell_file;
  out->zseek32_file = in->zseek_file;
}

VOSTREL_API void* call_zopen64(const zlib_filefunc64_32_def* table, const void* filename, int mode) {
  if (table->zfile_func64.zopen64_file)
    return table->zfile_func64.zopen64_file(table->zfile_func64.opaque, filename, mode);
  if (!table->zopen32_file) return nullptr;
  // Both forms get the opaque pointer from zfile_func64, since the conversion from a 32-bit table
  // stores it there.
  return table->zopen32_file(table->zfile_func64.opaque, static_cast<const char*>(filename), mode);
}

VOSTREL_API long call_zseek64(const zlib_filefunc64_32_def* table, void* stream, uint64_t offset,
                              int origin) {
  if (table->zfile_func64.zseek64_file)
    return table->zfile_func64.zseek64_file(table->zfile_func64.opaque, stream, offset, origin);
  // An offset over 0xFFFFFFFF is refused because the cast below would change it: 0x100000005 would
  // seek to 5 and appear to succeed.
  if (!table->zseek32_file || offset > 0xFFFFFFFFu) return -1;
  return table->zseek32_file(table->zfile_func64.opaque, stream, uint32_t(offset), origin);
}

VOSTREL_API uint64_t call_ztell64(const zlib_filefunc64_32_def* table, void* stream) {
  if (table->zfile_func64.ztell64_file)
    return table->zfile_func64.ztell64_file(table->zfile_func64.opaque, stream);
  if (!table->ztell32_file) return ~uint64_t(0);
  uint32_t pos = table->ztell32_file(table->zfile_func64.opaque, stream);
  // Widens the 32-bit failure value, so that callers have one value to test whichever slot
  // answered.
  return pos == 0xFFFFFFFFu ? ~uint64_t(0) : pos;
}

}  // extern "C"
