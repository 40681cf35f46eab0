// zip_records.cpp - the end-record search shared by the zip reader and writer.
#include "fileaccess/zip/zip_records.h"

namespace vostrel {
namespace zip {

// Copies the caller's table, which therefore need not outlive the call. The 32-bit slots are
// cleared so that calls go through the 64-bit ones.
void table_from64(zlib_filefunc64_32_def* table, const zlib_filefunc64_def* in) {
  if (in) {
    table->zfile_func64 = *in;
  } else {
    fill_fopen64_filefunc(&table->zfile_func64);
  }
  table->zopen32_file = nullptr;
  table->ztell32_file = nullptr;
  table->zseek32_file = nullptr;
}

namespace {

constexpr unsigned kWindow = 1024;
constexpr uint64_t kMaxBack = 0xFFFF;
constexpr uint64_t kNone = ~uint64_t(0);

// Position of the last record with signature bytes 'P','K',b2,b3 (or 'p','k',
// b2,b3) within the last 65,535 bytes, scanning backwards in 1,028-byte
// windows; kNone when none is found or on a file error (*error set).
uint64_t search_back(ZipStream& s, uint64_t fileSize, uint8_t b2, uint8_t b3, bool* error) {
  // Four bytes more than the step, so neighbouring windows overlap and a signature lying across a
  // boundary is still seen whole. With 3,000 bytes the reads start at 1972, 948 and 0, each 1,028
  // long.
  uint8_t buf[kWindow + 4];
  uint64_t maxBack = fileSize < kMaxBack ? fileSize : kMaxBack;
  uint64_t backRead = 4;
  // A file of four bytes or fewer never enters the loop and gives kNone without an error.
  while (backRead < maxBack) {
    backRead = backRead + kWindow > maxBack ? maxBack : backRead + kWindow;
    uint64_t readPos = fileSize - backRead;
    unsigned long readSize = fileSize - readPos < kWindow + 4 ? (unsigned long)(fileSize - readPos) : kWindow + 4;
    if (!s.read_at(readPos, buf, readSize)) {
      *error = true;
      return kNone;
    }
    // Starts at the last place where four bytes fit, so the first match is the one nearest the end
    // of the file.
    for (long i = long(readSize) - 4; i >= 0; --i) {
      uint8_t c0 = buf[i], c1 = buf[i + 1];
      if (buf[i + 2] == b2 && buf[i + 3] == b3 && ((c0 == 'P' && c1 == 'K') || (c0 == 'p' && c1 == 'k')))
        return readPos + uint64_t(i);
    }
  }
  return kNone;
}

// The zip64 end record's position, or kNone when the archive has no valid one.
uint64_t find_zip64_end(ZipStream& s, uint64_t fileSize, bool* error) {
  uint64_t locator = search_back(s, fileSize, 6, 7, error);
  if (locator == kNone) return kNone;
  uint8_t rec[kZip64LocatorSize];
  // From here on a failure leaves *error alone, so read_end_records falls back to the ordinary end
  // record instead of giving up.
  if (!s.read_at(locator, rec, sizeof rec)) return kNone;
  // The zip64 end record must be on disk 0 of an archive with one disk in total.
  if (get32(rec + 4) != 0 || get32(rec + 16) != 1) return kNone;
  uint64_t endPos = get64(rec + 8);
  uint8_t sig[4];
  if (!s.read_at(endPos, sig, 4)) return kNone;
  if (signature_form(get32(sig), kZip64EndSig) < 0) return kNone;
  return endPos;
}

}  // namespace

// Fields of *info may already be filled in when a later check fails, so use them only after a
// return of 0.
int read_end_records(ZipStream& s, EndInfo* info) {
  if (s.seek(0, ZLIB_FILEFUNC_SEEK_END) != 0) return UNZ_ERRNO;
  uint64_t fileSize = s.tell();
  if (fileSize == ~uint64_t(0)) return UNZ_ERRNO;
  bool error = false;
  uint64_t entriesThisDisk = 0;
  uint32_t thisDisk = 0, cdDisk = 0;
  uint64_t zip64End = find_zip64_end(s, fileSize, &error);
  if (error) return UNZ_ERRNO;
  if (zip64End != kNone) {
    uint8_t rec[kZip64EndSize];
    if (!s.read_at(zip64End, rec, sizeof rec)) return UNZ_ERRNO;
    info->zip64 = true;
    info->endPos = zip64End;
    thisDisk = get32(rec + 16);
    cdDisk = get32(rec + 20);
    entriesThisDisk = get64(rec + 24);
    info->entries = get64(rec + 32);
    info->cdSize = get64(rec + 40);
    info->cdOffset = get64(rec + 48);
    info->commentLength = 0;
    info->commentPos = 0;
  } else {
    // Reached only without a usable zip64 record; its 16-bit and 32-bit fields are widened into
    // the same EndInfo.
    uint64_t endPos = search_back(s, fileSize, 5, 6, &error);
    if (error) return UNZ_ERRNO;
    uint8_t rec[kEndRecordSize];
    if (endPos == kNone) return UNZ_BADZIPFILE;
    if (!s.read_at(endPos, rec, sizeof rec)) return UNZ_BADZIPFILE;
    info->zip64 = false;
    info->endPos = endPos;
    thisDisk = get16(rec + 4);
    cdDisk = get16(rec + 6);
    entriesThisDisk = get16(rec + 8);
    info->entries = get16(rec + 10);
    info->cdSize = get32(rec + 12);
    info->cdOffset = get32(rec + 16);
    info->commentLength = get16(rec + 20);
    info->commentPos = endPos + kEndRecordSize;
  }
  // Archives split over several disks are refused: both disk numbers must be 0 and this disk must
  // hold all entries.
  if (entriesThisDisk != info->entries || thisDisk != 0 || cdDisk != 0) return UNZ_BADZIPFILE;
  // The offset is compared first so that the subtraction cannot wrap below zero. Together the
  // tests ensure that the directory fits before the end record.
  if (info->cdOffset > info->endPos || info->cdSize > info->endPos - info->cdOffset) return UNZ_BADZIPFILE;
  // The directory is taken to end where the end record starts, and any gap is data put in front of
  // the archive. With endPos 1500, cdOffset 900 and cdSize 100 the prefix is 500.
  info->prefix = info->endPos - (info->cdOffset + info->cdSize);
  return 0;
}

}  // namespace zip
}  // namespace vostrel
