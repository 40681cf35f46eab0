// zip_records.h - record layouts, signatures and the end-record search shared
// by the zip reader and writer.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vostrel/zip.h"

namespace vostrel {
namespace zip {

// Signatures in their standard form; the lower-case form is value ^ kLowerCaseMask.
constexpr uint32_t kLocalHeaderSig = 0x04034b50u;
constexpr uint32_t kDataDescriptorSig = 0x08074b50u;
constexpr uint32_t kCentralHeaderSig = 0x02014b50u;
constexpr uint32_t kZip64EndSig = 0x06064b50u;
constexpr uint32_t kZip64LocatorSig = 0x07064b50u;
constexpr uint32_t kEndSig = 0x06054b50u;
constexpr uint32_t kLowerCaseMask = 0x2020u;

constexpr unsigned kLocalHeaderSize = 30;
constexpr unsigned kCentralHeaderSize = 46;
constexpr unsigned kEndRecordSize = 22;
constexpr unsigned kZip64EndSize = 56;
constexpr unsigned kZip64LocatorSize = 20;
constexpr uint16_t kZip64ExtraId = 0x0001;

// 0 for the standard form, 1 for the lower-case form, -1 for neither.
inline int signature_form(uint32_t value, uint32_t standard) {
  if (value == standard) return 0;
  if (value == (standard ^ kLowerCaseMask)) return 1;
  return -1;
}

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }
inline uint8_t* put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  return p + 2;
}
inline uint8_t* put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
  return p + 4;
}
inline uint8_t* put64(uint8_t* p, uint64_t v) {
  put32(p, uint32_t(v));
  return put32(p + 4, uint32_t(v >> 32));
}

// An open stream and its file-function table.
struct ZipStream {
  zlib_filefunc64_32_def table;
  void* stream = nullptr;

  long seek(uint64_t offset, int origin = ZLIB_FILEFUNC_SEEK_SET) {
    return call_zseek64(&table, stream, offset, origin);
  }
  uint64_t tell() { return call_ztell64(&table, stream); }
  unsigned long read(void* buf, unsigned long n) {
    return table.zfile_func64.zread_file(table.zfile_func64.opaque, stream, buf, n);
  }
  unsigned long write(const void* buf, unsigned long n) {
    return table.zfile_func64.zwrite_file(table.zfile_func64.opaque, stream, buf, n);
  }
  // Reads exactly n bytes at `offset`; false on a failed seek or a short read.
  bool read_at(uint64_t offset, void* buf, unsigned long n) {
    return seek(offset) == 0 && read(buf, n) == n;
  }
  bool write_all(const void* buf, unsigned long n) { return n == 0 || write(buf, n) == n; }
  int close() {
    int r = table.zfile_func64.zclose_file(table.zfile_func64.opaque, stream);
    stream = nullptr;
    return r;
  }
};

// Sets `table` up from a caller's 64-bit table, or the stdio set when null.
void table_from64(zlib_filefunc64_32_def* table, const zlib_filefunc64_def* in);

// What the end records say about an archive.
struct EndInfo {
  uint64_t endPos;          // the end record, or the zip64 end record
  uint64_t entries;         // members in all
  uint64_t cdSize;          // central-directory size
  uint64_t cdOffset;        // central-directory offset, from the archive's start
  uint64_t prefix;          // bytes before the archive's start
  uint16_t commentLength;   // archive comment (0 with zip64)
  uint64_t commentPos;      // where the comment starts
  bool zip64;
};

// Finds and checks the end records: the zip64 locator first, then the end
// record, each within the last 65,535 bytes, in both signature forms.
// Returns 0, -1 (file error) or UNZ_BADZIPFILE.
int read_end_records(ZipStream& s, EndInfo* info);

}  // namespace zip
}  // namespace vostrel
