// zip.cpp - the zip archive writer.
//
// Writes members stored or deflated, optionally under the traditional cipher,
// then the central directory and the end records, in their zip64 forms when
// sizes, offsets or counts need them. With APPEND_STATUS_LOWERCASE every
// signature the writer emits takes the lower-case form ('p','k').
//
// Protocol of a member: zipOpenNewFileInZip* writes the local header with
// zero CRC and sizes and keeps the central header in memory; the data goes
// through a 64 KiB buffer; zipCloseFileInZip* writes the data descriptor when
// flag bit 3 is set, completes the central header, and patches the local
// header's CRC and sizes in place. The central directory is kept in 4,080-byte
// blocks and written once, by zipClose.
#include <string.h>
#include <zlib.h>

#include <new>

#include "fileaccess/zip/zip_cipher.h"
#include "fileaccess/zip/zip_records.h"
#include "platform/syscalls.h"
#include "vostrel/memory.h"
#include "vostrel/zip.h"

namespace vostrel {
namespace zip {
namespace {

// Builds an archive from open, write and close calls on one Writer, the state behind the opaque
// zipFile handle, which holds at most one open member. The public open variants fill in defaults
// and end in open_internal or zipOpenNewFileInZip4_64. Member data goes through crc32, then zlib
// when deflating, then the output buffer, which flush_out enciphers and writes. Closing a member
// turns the running totals into header fields and moves its central header into the CdBlock chain,
// which zipClose writes out before freeing the Writer. The stream must allow seeking, because
// finished headers are patched behind the write position.
constexpr unsigned kBlockData = 4080;
constexpr unsigned kOutBufferSize = 65536;
// Room kept in each central header for a zip64 block added at close. The largest block is 4 bytes
// of id and length plus three 8-byte values, 28 bytes, so 32 is enough.
constexpr unsigned kZip64Reserve = 32;
// Doubles as the marker for "see the zip64 field", so a real value of exactly 0xFFFFFFFF must also
// go to zip64. That is why the tests use >= and not >.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// One link in the in-memory central directory. Headers are packed as a plain byte stream, so one
// header may begin in one block and end in the next.
struct CdBlock {
  CdBlock* next;
  unsigned used;
  uint8_t data[kBlockData];
};

// Lives from open_internal to zipClose. The fields from inFile on belong to the open member and
// are set again for each new one; those before it last for the whole archive.
struct Writer {
  ZipStream io;
  CdBlock* first = nullptr;
  // The only block that can have free space; append_central fills it before linking another.
  CdBlock* last = nullptr;
  uint64_t beginPos = 0;
  uint64_t offsetBase = 0;  // subtracted from positions to give recorded offsets
  uint64_t numberEntry = 0;
  char* keptComment = nullptr;  // the comment of the archive added to
  // XORed into the signatures built here. Directory entries copied from an existing archive keep
  // the bytes they had.
  uint32_t mask = 0;

  bool inFile = false;
  uint8_t* central = nullptr;  // the open member's central header
  unsigned centralSize = 0;    // bytes used, zip64 room not counted
  unsigned centralCap = 0;
  // Lengths inside the central header. They locate the start of its comment, where a zip64 block
  // has to be inserted at close.
  unsigned nameSize = 0, extraSize = 0, commentSize = 0;
  // Absolute stream position of the local header, used for seeking. Recorded offsets are this
  // value minus offsetBase.
  uint64_t localPos = 0;
  uint64_t zip64BlockPos = 0;  // 0: the local header has no zip64 block
  unsigned flag = 0;
  int method = 0;
  bool raw = false;
  // True only while zs holds an initialised deflate state, so deflateEnd runs exactly once for
  // each successful deflateInit2.
  bool deflating = false;
  bool zip64 = false;
  z_stream zs;
  uint8_t* out = nullptr;
  unsigned outUsed = 0;
  bool encrypt = false;
  // Bytes of cipher header already written. They bypass the output buffer, so the close adds them
  // to totalCompressed.
  unsigned cryptHeaderSize = 0;
  ZipCipher cipher;
  uint32_t crc = 0;
  // Counts bytes as flush_out writes them, so it lags behind the data still in the buffer until
  // the final flush.
  uint64_t totalCompressed = 0;
  uint64_t totalUncompressed = 0;
};

Writer* from(zipFile file) { return static_cast<Writer*>(file); }

// A zero mask leaves the standard signature unchanged; otherwise the XOR flips the case bits of
// its letters.
uint32_t sig(const Writer* w, uint32_t standard) { return standard ^ w->mask; }

// Copies bytes to the end of the chain, splitting them across blocks when needed. With 4,000 bytes
// used and 200 to add, 80 fill the current block and 120 start a new one. Returns false when a
// block cannot be allocated.
bool append_central(Writer* w, const uint8_t* p, size_t n) {
  while (n) {
    if (!w->last || w->last->used == kBlockData) {
      CdBlock* b = static_cast<CdBlock*>(D_RmAlloc(sizeof(CdBlock)));
      if (!b) return false;
      // The block comes from a raw allocator that runs no constructor, so both header fields must
      // be set here.
      b->next = nullptr;
      b->used = 0;
      if (w->last)
        w->last->next = b;
      else
        w->first = b;
      w->last = b;
    }
    unsigned k = kBlockData - w->last->used;
    if (k > n) k = unsigned(n);
    memcpy(w->last->data + w->last->used, p, k);
    w->last->used += k;
    p += k;
    n -= k;
  }
  return true;
}

void free_blocks(Writer* w) {
  for (CdBlock* b = w->first; b;) {
    // The link is read before the block is freed, since it lives inside that block.
    CdBlock* next = b->next;
    D_RmFree(b);
    b = next;
  }
  // Clearing both ends lets zipClose free the chain early and still call free_writer, which comes
  // here again.
  w->first = w->last = nullptr;
}

// Drops everything owned by the open member, on success and failure alike, and leaves the Writer
// ready for another one. It writes nothing, so buffered data must be flushed before this.
void free_member(Writer* w) {
  if (w->deflating) deflateEnd(&w->zs);
  w->deflating = false;
  D_RmFree(w->central);
  w->central = nullptr;
  D_RmFree(w->out);
  w->out = nullptr;
  w->cipher.wipe();
  w->encrypt = false;
  w->inFile = false;
}

// Does not close the stream; callers close w->io first.
void free_writer(Writer* w) {
  free_member(w);
  free_blocks(w);
  D_RmFree(w->keptComment);
  delete w;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// DOS date and time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
uint32_t dos_date(const tm_zip& t) {
  // Accepts a full year, a year counted from 1900, or a small number counted from 1980. Thus 2024,
  // 124 and 44 all give 44. Values from 208 to 1979 and negative ones fall back to the earliest
  // date.
  int year = t.tm_year;
  if (year >= 1980)
    year -= 1980;
  else if (year >= 80 && year <= 207)
    year -= 80;
  else if (year >= 80)
    year = -1;  // a full year before 1980
  if (year < 0) return (uint32_t(1 | (1 << 5)) << 16);
  // Seven bits hold the year, so 127 (2107) is the last one. Seconds are stored in units of two,
  // hence 29 for 58.
  if (year > 127) return (uint32_t(31 | (12 << 5) | (127 << 9)) << 16) | uint32_t(29 | (59 << 5) | (23 << 11));
  // tm_mon counts from 0 but the DOS month from 1, so 1 is added after clamping. 15 March 2024
  // gives 15 | 3 << 5 | 44 << 9.
  uint32_t date = uint32_t(clamp(t.tm_mday, 1, 31) | ((clamp(t.tm_mon, 0, 11) + 1) << 5) | (year << 9));
  uint32_t time =
      uint32_t(clamp(t.tm_sec, 0, 59) / 2 | (clamp(t.tm_min, 0, 59) << 5) | (clamp(t.tm_hour, 0, 23) << 11));
  return (date << 16) | time;
}

// Writes the buffered output (encrypted when a password is set).
int flush_out(Writer* w) {
  if (!w->outUsed) return ZIP_OK;
  // Enciphers in place just before writing. The cipher state advances with each byte, so every
  // byte must pass through once and in file order.
  if (w->encrypt) w->cipher.encrypt(w->out, w->outUsed);
  if (!w->io.write_all(w->out, w->outUsed)) return ZIP_ERRNO;
  w->totalCompressed += w->outUsed;
  w->outUsed = 0;
  return ZIP_OK;
}

bool random_fill(uint8_t* p, size_t n) {
  while (n) {
    ssize_t got = sys_random_bytes(p, n);
    // An interrupted call is retried, and a short result continues from where it stopped. A zero
    // result counts as failure, as otherwise the loop might never end.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

// Opens the stream and returns a Writer positioned where the next local header goes, or null on
// failure with the stream closed again. A comment handed back through globalComment belongs to the
// Writer and lasts only until zipClose.
zipFile open_internal(const void* path, int append, const char** globalComment,
                      const zlib_filefunc64_32_def* table) {
  if (globalComment) *globalComment = nullptr;
  uint32_t mask = (append & APPEND_STATUS_LOWERCASE) ? kLowerCaseMask : 0;
  // The lower-case flag is a modifier on top of the mode, so it is removed before the range check.
  int mode = append & ~APPEND_STATUS_LOWERCASE;
  if (mode < APPEND_STATUS_CREATE || mode > APPEND_STATUS_ADDINZIP) return nullptr;
  ZipStream io;
  io.table = *table;
  int openMode = mode == APPEND_STATUS_CREATE
                     ? ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE
                     : ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_EXISTING;
  io.stream = call_zopen64(&io.table, path, openMode);
  if (!io.stream) return nullptr;
  Writer* w = new (std::nothrow) Writer;
  if (!w) {
    io.close();
    return nullptr;
  }
  w->io = io;
  w->mask = mask;
  // Zeroed allocator pointers make zlib use its own default allocation functions.
  memset(&w->zs, 0, sizeof w->zs);
  // Appending after existing data leaves offsetBase at 0, so recorded offsets count from the start
  // of the stream and include the data in front.
  if (mode == APPEND_STATUS_CREATEAFTER && w->io.seek(0, ZLIB_FILEFUNC_SEEK_END) != 0) {
    w->io.close();
    free_writer(w);
    return nullptr;
  }
  if (mode != APPEND_STATUS_ADDINZIP) {
    w->beginPos = w->io.tell();
    if (w->beginPos == ~uint64_t(0)) {
      w->io.close();
      free_writer(w);
      return nullptr;
    }
    return w;
  }

  EndInfo end;
  bool ok = read_end_records(w->io, &end) == 0;
  if (ok && end.commentLength) {
    // The stored comment has no terminator, so one extra byte is allocated for it; zipClose later
    // measures it with strlen.
    w->keptComment = static_cast<char*>(D_RmAlloc(end.commentLength + 1u));
    ok = w->keptComment && w->io.read_at(end.commentPos, w->keptComment, end.commentLength);
    if (ok) w->keptComment[end.commentLength] = 0;
  }
  if (ok) {
    uint8_t buf[kBlockData];
    uint64_t left = end.cdSize;
    // The old directory is copied into the chain in full before the stream goes back to its start,
    // because new members overwrite it. Until zipClose writes it again, memory holds the copy that
    // counts.
    ok = w->io.seek(end.cdOffset + end.prefix) == 0;
    while (ok && left) {
      unsigned n = left < kBlockData ? unsigned(left) : kBlockData;
      ok = w->io.read(buf, n) == n && append_central(w, buf, n);
      left -= n;
    }
  }
  if (ok) {
    // Data in front of the archive shifts positions but not recorded offsets. With a prefix of
    // 1,000 bytes, a member at position 5,000 is recorded at 4,000, matching the entries already
    // there.
    w->offsetBase = end.prefix;
    w->beginPos = end.prefix;
    w->numberEntry = end.entries;
    ok = w->io.seek(end.cdOffset + end.prefix) == 0;
  }
  if (!ok) {
    w->io.close();
    free_writer(w);
    return nullptr;
  }
  if (globalComment) *globalComment = w->keptComment;
  return w;
}

}  // namespace
}  // namespace zip
}  // namespace vostrel

using namespace vostrel::zip;

extern "C" {

// Works on a copy of the caller's table, so the caller's struct need not outlive the call. A null
// table selects the defaults of table_from64.
VOSTREL_API zipFile zipOpen3(const void* path, int append, const char** globalComment,
                             zlib_filefunc64_32_def* table) {
  zlib_filefunc64_32_def t;
  if (table)
    t = *table;
  else
    table_from64(&t, nullptr);
  return open_internal(path, append, globalComment, &t);
}

// Widens the 32-bit function table to the common form, so the rest of the writer deals with one
// table type.
VOSTREL_API zipFile zipOpen2(const char* path, int append, const char** globalComment, zlib_filefunc_def* table) {
  zlib_filefunc64_32_def t;
  if (table)
    fill_zlib_filefunc64_32_def_from_filefunc32(&t, table);
  else
    table_from64(&t, nullptr);
  return open_internal(path, append, globalComment, &t);
}

VOSTREL_API zipFile zipOpen2_64(const void* path, int append, const char** globalComment,
                                zlib_filefunc64_def* table) {
  zlib_filefunc64_32_def t;
  table_from64(&t, table);
  return open_internal(path, append, globalComment, &t);
}

VOSTREL_API zipFile zipOpen64(const void* path, int append) { return zipOpen2_64(path, append, nullptr, nullptr); }

VOSTREL_API zipFile zipOpen(const char* path, int append) {
  zlib_filefunc_def t;
  fill_fopen_filefunc(&t);
  return zipOpen2(path, append, nullptr, &t);
}

// The full form to which the other member-opening calls forward. Returns ZIP_OK with the member
// open, or an error with none open, except that a rejected parameter leaves an earlier member as
// it was.
VOSTREL_API int zipOpenNewFileInZip4_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int windowBits,
                                        int memLevel, int strategy, const char* password,
                                        unsigned long crcForCrypting, unsigned long versionMadeBy,
                                        unsigned long flagBase, int zip64) {
  Writer* w = from(file);
  if (!w || (method != 0 && method != Z_DEFLATED)) return ZIP_PARAMERROR;
  if (!name) name = "-";
  size_t nameLen = strlen(name);
  size_t commentLen = comment ? strlen(comment) : 0;
  if (!extraLocal) sizeExtraLocal = 0;
  if (!extraGlobal) sizeExtraGlobal = 0;
  // The local zip64 block takes 20 bytes: 4 of id and length, then two 8-byte sizes. It shares the
  // 16-bit extra length with the caller's data, so the sum is checked as well.
  unsigned localExtraTotal = sizeExtraLocal + (zip64 ? 20u : 0u);
  if (nameLen > 0xFFFF || commentLen > 0xFFFF || sizeExtraGlobal > 0xFFFF || sizeExtraLocal > 0xFFFF ||
      localExtraTotal > 0xFFFF)
    return ZIP_PARAMERROR;
  if (method == Z_DEFLATED && !raw && (level < -1 || level > 9)) return ZIP_PARAMERROR;
  if (w->inFile) {
    // A member left open is finished first. For a raw member this records zero CRC and size, so
    // raw callers must close it themselves with the true values.
    int err = zipCloseFileInZipRaw64(w, 0, 0);
    if (err != ZIP_OK) return err;
  }

  uint32_t dosDate = 0;
  // A nonzero dosDate wins over the broken-down time. Without info the stamp stays 0.
  if (info) dosDate = info->dosDate ? uint32_t(info->dosDate) : dos_date(info->tmz_date);
  unsigned flag = unsigned(flagBase) & 0xFFFF;
  if (method == Z_DEFLATED) {
    // Bits 1 and 2 tell readers how hard the deflater worked: 2 for levels 8 and 9, 4 for level 2,
    // 6 for level 1. Other levels leave them as flagBase gave them.
    if (level == 8 || level == 9) flag |= 2;
    if (level == 2) flag |= 4;
    if (level == 1) flag |= 6;
  }
  if (password) {
    flag |= 1;
    // Without a CRC known in advance, the password check uses the time stamp instead. Bit 3 tells
    // the reader so, and also makes the close write a data descriptor.
    if (crcForCrypting == 0) flag |= 8;
  }

  w->centralCap = unsigned(kCentralHeaderSize + nameLen + sizeExtraGlobal + commentLen + kZip64Reserve);
  w->central = static_cast<uint8_t*>(D_RmAlloc(w->centralCap));
  w->out = static_cast<uint8_t*>(D_RmAlloc(kOutBufferSize));
  if (!w->central || !w->out) {
    free_member(w);
    return ZIP_INTERNALERROR;
  }
  memset(&w->zs, 0, sizeof w->zs);
  if (method == Z_DEFLATED && !raw) {
    // Negative window bits ask zlib for raw deflate without its header and trailer, the form zip
    // members use; a positive value is therefore negated.
    int err = deflateInit2(&w->zs, level, Z_DEFLATED, windowBits > 0 ? -windowBits : windowBits, memLevel,
                           strategy);
    if (err != Z_OK) {
      free_member(w);
      return err;
    }
    // Set only after deflateInit2 succeeds, so that free_member does not end a stream that was
    // never started.
    w->deflating = true;
  }

  uint64_t localPos = w->io.tell();
  if (localPos == ~uint64_t(0)) {
    free_member(w);
    return ZIP_ERRNO;
  }
  uint64_t recorded = localPos - w->offsetBase;

  uint8_t* c = w->central;
  uint8_t* p = put32(c, sig(w, kCentralHeaderSig));
  p = put16(p, versionMadeBy > 0xFFFF ? 0xFFFF : uint32_t(versionMadeBy));
  p = put16(p, 20);
  p = put16(p, flag);
  p = put16(p, uint32_t(method));
  p = put32(p, dosDate);
  // CRC and both sizes are not known yet; the close fills them in at offsets 16, 20 and 24.
  p = put32(p, 0);
  p = put32(p, 0);
  p = put32(p, 0);
  p = put16(p, uint32_t(nameLen));
  p = put16(p, sizeExtraGlobal);
  p = put16(p, uint32_t(commentLen));
  p = put16(p, 0);
  p = put16(p, info ? uint32_t(info->internal_fa) : 0);
  p = put32(p, info ? uint32_t(info->external_fa) : 0);
  // An offset too large for 32 bits gets the marker here; the close puts the real one in the zip64
  // block.
  p = put32(p, recorded >= kMax32 ? uint32_t(kMax32) : uint32_t(recorded));
  memcpy(p, name, nameLen);
  p += nameLen;
  if (sizeExtraGlobal) memcpy(p, extraGlobal, sizeExtraGlobal);
  p += sizeExtraGlobal;
  if (commentLen) memcpy(p, comment, commentLen);
  w->centralSize = unsigned(kCentralHeaderSize + nameLen + sizeExtraGlobal + commentLen);
  w->nameSize = unsigned(nameLen);
  w->extraSize = sizeExtraGlobal;
  w->commentSize = unsigned(commentLen);

  uint8_t local[kLocalHeaderSize];
  p = put32(local, sig(w, kLocalHeaderSig));
  p = put16(p, zip64 ? 45 : 20);
  p = put16(p, flag);
  p = put16(p, uint32_t(method));
  p = put32(p, dosDate);
  p = put32(p, 0);
  // With zip64 the size fields start as markers. The close keeps them if a size needs 64 bits and
  // otherwise replaces them with the real 32-bit sizes.
  p = put32(p, zip64 ? uint32_t(kMax32) : 0);
  p = put32(p, zip64 ? uint32_t(kMax32) : 0);
  p = put16(p, uint32_t(nameLen));
  p = put16(p, localExtraTotal);
  bool ok = w->io.write_all(local, sizeof local) && w->io.write_all(name, (unsigned long)nameLen) &&
            w->io.write_all(extraLocal, sizeExtraLocal);
  w->zip64BlockPos = 0;
  if (ok && zip64) {
    // Must be reserved now, since a block cannot be inserted once data follows. The position is
    // above zero because the local header comes before it, which leaves 0 free to mean "none".
    w->zip64BlockPos = localPos + kLocalHeaderSize + nameLen + sizeExtraLocal;
    uint8_t block[20];
    p = put16(block, kZip64ExtraId);
    p = put16(p, 16);
    p = put64(p, 0);
    put64(p, 0);
    ok = w->io.write_all(block, sizeof block);
  }
  w->localPos = localPos;
  w->flag = flag;
  w->method = method;
  w->raw = raw != 0;
  w->zip64 = zip64 != 0;
  w->crc = 0;
  w->totalCompressed = 0;
  w->totalUncompressed = 0;
  w->outUsed = 0;
  w->cryptHeaderSize = 0;

  if (ok && password) {
    // The time half of the stamp moves to the top 16 bits, so the same shifts below pick the check
    // bytes from either source.
    uint32_t check = crcForCrypting ? uint32_t(crcForCrypting) : dosDate << 16;
    uint8_t header[ZipCipher::kHeaderSize];
    // The low byte of versionMadeBy decides: below 20, such as the default 0, gives 10 random and
    // 2 check bytes; 20 or more gives 11 and 1.
    bool twoCheckBytes = ((versionMadeBy & 0xFF) & ~3ul) < 20;
    unsigned randomCount = twoCheckBytes ? 10 : 11;
    if (!random_fill(header, randomCount)) {
      free_member(w);
      return ZIP_ERRNO;
    }
    if (twoCheckBytes) header[10] = uint8_t(check >> 16);
    header[11] = uint8_t(check >> 24);
    w->cipher.init(password);
    // Enciphering the header also advances the key state, so it must come before any member data
    // and the data must continue with the same cipher.
    w->cipher.encrypt(header, sizeof header);
    ok = w->io.write_all(header, sizeof header);
    secure_wipe(header, sizeof header);
    w->encrypt = true;
    w->cryptHeaderSize = ZipCipher::kHeaderSize;
  }
  if (!ok) {
    free_member(w);
    return ZIP_ERRNO;
  }
  // Set last, so write and close calls accept the member only once its headers are complete.
  w->inFile = true;
  return ZIP_OK;
}

VOSTREL_API int zipOpenNewFileInZip4(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw, int windowBits, int memLevel,
                                     int strategy, const char* password, unsigned long crcForCrypting,
                                     unsigned long versionMadeBy, unsigned long flagBase) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, versionMadeBy, flagBase, 0);
}

// Passes versionMadeBy as 0, so a password gives the two-byte check in the cipher header.
VOSTREL_API int zipOpenNewFileInZip3(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw, int windowBits, int memLevel,
                                     int strategy, const char* password, unsigned long crcForCrypting) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, 0, 0, 0);
}

VOSTREL_API int zipOpenNewFileInZip3_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int windowBits,
                                        int memLevel, int strategy, const char* password,
                                        unsigned long crcForCrypting, int zip64) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, 0, 0, zip64);
}

// Uses zlib's usual settings: largest window, memory level 8, default strategy, and no password.
VOSTREL_API int zipOpenNewFileInZip2(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                 0, 0);
}

VOSTREL_API int zipOpenNewFileInZip2_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int zip64) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                 0, zip64);
}

// Has no raw parameter: the data is always compressed or stored here, and zipCloseFileInZip is
// enough to finish it.
VOSTREL_API int zipOpenNewFileInZip(zipFile file, const char* name, const zip_fileinfo* info,
                                    const void* extraLocal, unsigned int sizeExtraLocal, const void* extraGlobal,
                                    unsigned int sizeExtraGlobal, const char* comment, int method, int level) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                 0);
}

VOSTREL_API int zipOpenNewFileInZip64(zipFile file, const char* name, const zip_fileinfo* info,
                                      const void* extraLocal, unsigned int sizeExtraLocal,
                                      const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                      int method, int level, int zip64) {
  return zipOpenNewFileInZip4_64(file, name, info, extraLocal, sizeExtraLocal, extraGlobal, sizeExtraGlobal,
                                 comment, method, level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                 zip64);
}

// May be called any number of times for one member; small writes collect in the buffer and reach
// the stream when it fills or at close. A zero length succeeds even with a null buffer.
VOSTREL_API int zipWriteInFileInZip(zipFile file, const void* buf, unsigned int len) {
  Writer* w = from(file);
  if (!w || !w->inFile) return ZIP_PARAMERROR;
  if (!len) return ZIP_OK;
  if (!buf) return ZIP_PARAMERROR;
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  // The CRC covers the input before compression and encryption. For raw members the value given at
  // close replaces it.
  w->crc = uint32_t(crc32(w->crc, in, len));
  w->totalUncompressed += len;
  if (!w->deflating) {
    while (len) {
      unsigned k = kOutBufferSize - w->outUsed;
      // With 65,000 bytes buffered and 1,000 to store, 536 fill the buffer, it is flushed, and the
      // other 464 start it again.
      if (k > len) k = len;
      memcpy(w->out + w->outUsed, in, k);
      w->outUsed += k;
      in += k;
      len -= k;
      if (w->outUsed == kOutBufferSize && flush_out(w) != ZIP_OK) return ZIP_ERRNO;
    }
    return ZIP_OK;
  }
  w->zs.next_in = const_cast<uint8_t*>(in);
  w->zs.avail_in = len;
  while (w->zs.avail_in) {
    // Flushing before the call guarantees output space; with none, deflate could make no progress
    // and would return Z_BUF_ERROR.
    if (w->outUsed == kOutBufferSize && flush_out(w) != ZIP_OK) return ZIP_ERRNO;
    w->zs.next_out = w->out + w->outUsed;
    w->zs.avail_out = kOutBufferSize - w->outUsed;
    unsigned before = w->zs.avail_out;
    int err = deflate(&w->zs, Z_NO_FLUSH);
    // zlib only reports the space left, so the bytes produced are the difference. Output it still
    // holds inside when the input runs out comes at close.
    w->outUsed += before - w->zs.avail_out;
    if (err != Z_OK) return err;
  }
  return ZIP_OK;
}

// Finishes the open member: drains the compressor, writes any descriptor, completes the central
// header and patches the local one. Both value arguments count only for raw members. The member's
// memory is released whether or not this succeeds.
VOSTREL_API int zipCloseFileInZipRaw64(zipFile file, uint64_t uncompressedSize, unsigned long crc) {
  Writer* w = from(file);
  if (!w || !w->inFile) return ZIP_PARAMERROR;
  int err = ZIP_OK;
  if (w->deflating) {
    for (;;) {
      if (w->outUsed == kOutBufferSize && (err = flush_out(w)) != ZIP_OK) break;
      w->zs.next_in = nullptr;
      w->zs.avail_in = 0;
      w->zs.next_out = w->out + w->outUsed;
      w->zs.avail_out = kOutBufferSize - w->outUsed;
      unsigned before = w->zs.avail_out;
      // One call may not be enough, as zlib can hold more output than the buffer has room for. The
      // loop flushes and repeats until Z_STREAM_END.
      int r = deflate(&w->zs, Z_FINISH);
      w->outUsed += before - w->zs.avail_out;
      if (r == Z_STREAM_END) break;
      if (r != Z_OK && r != Z_BUF_ERROR) {
        err = r;
        break;
      }
    }
  }
  if (err == ZIP_OK) err = flush_out(w);
  // Read before deflating is cleared, since zlib's guess about text data means something only if
  // zlib saw the data.
  bool text = w->deflating && w->zs.data_type == Z_TEXT;
  if (w->deflating) deflateEnd(&w->zs);
  w->deflating = false;
  if (w->raw) {
    w->crc = uint32_t(crc);
    w->totalUncompressed = uncompressedSize;
  }
  if (err != ZIP_OK) {
    free_member(w);
    return err;
  }
  // The cipher header counts as compressed data: 100 enciphered bytes are recorded as 112.
  uint64_t compressed = w->totalCompressed + w->cryptHeaderSize;
  uint64_t uncompressed = w->totalUncompressed;
  uint64_t recorded = w->localPos - w->offsetBase;

  if (w->flag & 8) {
    uint8_t dd[24];
    uint8_t* p = put32(dd, sig(w, kDataDescriptorSig));
    p = put32(p, w->crc);
    // The width of the sizes follows the zip64 choice made at open, not the actual sizes: 24 bytes
    // with zip64, 16 without.
    if (w->zip64) {
      p = put64(p, compressed);
      p = put64(p, uncompressed);
    } else {
      p = put32(p, uint32_t(compressed));
      p = put32(p, uint32_t(uncompressed));
    }
    if (!w->io.write_all(dd, (unsigned long)(p - dd))) err = ZIP_ERRNO;
  }

  uint8_t* c = w->central;
  bool needs64 = compressed >= kMax32 || uncompressed >= kMax32 || recorded >= kMax32;
  if (needs64) {
    // Both version fields become 45, the zip64 level, replacing the caller's versionMadeBy.
    put16(c + 4, 45);
    put16(c + 6, 45);
  }
  put32(c + 16, w->crc);
  put32(c + 20, compressed >= kMax32 ? uint32_t(kMax32) : uint32_t(compressed));
  put32(c + 24, uncompressed >= kMax32 ? uint32_t(kMax32) : uint32_t(uncompressed));
  if (text) put16(c + 36, 1);
  if (needs64 && err == ZIP_OK) {
    uint8_t block[kZip64Reserve];
    uint8_t* p = block + 4;
    // Readers expect only the values whose 32-bit field holds the marker, in this fixed order. If
    // only the offset is too large, the block is 12 bytes: 4 of header and 8 of offset.
    if (uncompressed >= kMax32) p = put64(p, uncompressed);
    if (compressed >= kMax32) p = put64(p, compressed);
    if (recorded >= kMax32) p = put64(p, recorded);
    unsigned blockSize = unsigned(p - block);
    put16(block, kZip64ExtraId);
    put16(block + 2, blockSize - 4);
    if (w->centralSize + blockSize > w->centralCap || w->extraSize + blockSize > 0xFFFF) {
      err = ZIP_BADZIPFILE;
    } else {
      uint8_t* commentAt = c + kCentralHeaderSize + w->nameSize + w->extraSize;
      // The extra field lies before the comment, so the comment moves up to make room. The ranges
      // can overlap, which memcpy does not allow.
      memmove(commentAt + blockSize, commentAt, w->commentSize);
      memcpy(commentAt, block, blockSize);
      w->extraSize += blockSize;
      w->centralSize += blockSize;
      put16(c + 30, w->extraSize);
    }
  }
  if (err == ZIP_OK && !append_central(w, c, w->centralSize)) err = ZIP_INTERNALERROR;

  if (err == ZIP_OK) {
    uint64_t endPos = w->io.tell();
    // Offset 14 in the local header is the CRC, with compressed and uncompressed size right behind
    // it, so the next write needs no further seek.
    if (endPos == ~uint64_t(0) || w->io.seek(w->localPos + 14) != 0) {
      err = ZIP_ERRNO;
    } else {
      uint8_t patch[16];
      put32(patch, w->crc);
      if (!w->io.write_all(patch, 4)) err = ZIP_ERRNO;
      if (err == ZIP_OK && (uncompressed >= kMax32 || compressed >= kMax32)) {
        if (!w->zip64BlockPos) {
          err = ZIP_BADZIPFILE;
        } else {
          // The zip64 block has the uncompressed size first, the reverse of the 32-bit fields. The
          // seek skips its 4 bytes of id and length, and the markers in the header stay.
          put64(patch, uncompressed);
          put64(patch + 8, compressed);
          if (w->io.seek(w->zip64BlockPos + 4) != 0 || !w->io.write_all(patch, 16)) err = ZIP_ERRNO;
        }
      } else if (err == ZIP_OK) {
        put32(patch, uint32_t(compressed));
        put32(patch + 4, uint32_t(uncompressed));
        if (!w->io.write_all(patch, 8)) err = ZIP_ERRNO;
      }
      // Returns to the end of the member, where the next header or the directory goes. This is
      // tried even after a failed patch, but the first error is kept.
      if (w->io.seek(endPos) != 0 && err == ZIP_OK) err = ZIP_ERRNO;
    }
  }
  if (err == ZIP_OK) w->numberEntry++;
  free_member(w);
  return err;
}

VOSTREL_API int zipCloseFileInZipRaw(zipFile file, unsigned long uncompressedSize, unsigned long crc) {
  return zipCloseFileInZipRaw64(file, uncompressedSize, crc);
}

VOSTREL_API int zipCloseFileInZip(zipFile file) { return zipCloseFileInZipRaw64(file, 0, 0); }

// Finishes the archive and destroys the handle. Only a null handle or an overlong comment returns
// early, the latter with the Writer still usable; after those checks the stream is closed and
// memory freed even on error.
VOSTREL_API int zipClose(zipFile file, const char* globalComment) {
  Writer* w = from(file);
  if (!w) return ZIP_PARAMERROR;
  if (globalComment && strlen(globalComment) > 0xFFFF) return ZIP_PARAMERROR;
  int err = ZIP_OK;
  if (w->inFile) err = zipCloseFileInZip(w);
  // A null comment keeps the one from the archive being added to; an empty string replaces it with
  // nothing.
  if (!globalComment) globalComment = w->keptComment;

  uint64_t cdPos = w->io.tell();
  uint64_t cdSize = 0;
  if (cdPos == ~uint64_t(0)) err = ZIP_ERRNO;
  // An earlier error skips the directory and the end records, but the cleanup below still runs.
  for (CdBlock* b = w->first; b && err == ZIP_OK; b = b->next) {
    if (!w->io.write_all(b->data, b->used)) err = ZIP_ERRNO;
    cdSize += b->used;
  }
  free_blocks(w);
  uint64_t cdOffset = cdPos - w->offsetBase;
  if (err == ZIP_OK && (cdOffset >= kMax32 || w->numberEntry >= 0x10000)) {
    uint64_t zip64EndPos = w->io.tell();
    uint8_t rec[kZip64EndSize + kZip64LocatorSize];
    uint8_t* p = put32(rec, sig(w, kZip64EndSig));
    // The record's size leaves out its signature and this field itself: 56 - 12 = 44.
    p = put64(p, 44);
    p = put16(p, 45);
    p = put16(p, 45);
    p = put32(p, 0);
    p = put32(p, 0);
    p = put64(p, w->numberEntry);
    p = put64(p, w->numberEntry);
    p = put64(p, cdSize);
    p = put64(p, cdOffset);
    p = put32(p, sig(w, kZip64LocatorSig));
    p = put32(p, 0);
    // The locator follows its record directly, and readers use it to find the record from the end
    // of the file. Its offset is relative like the others.
    p = put64(p, zip64EndPos - w->offsetBase);
    p = put32(p, 1);
    if (zip64EndPos == ~uint64_t(0) || !w->io.write_all(rec, sizeof rec)) err = ZIP_ERRNO;
  }
  if (err == ZIP_OK) {
    size_t commentLen = globalComment ? strlen(globalComment) : 0;
    uint8_t rec[kEndRecordSize];
    uint32_t entries = w->numberEntry >= 0xFFFF ? 0xFFFF : uint32_t(w->numberEntry);
    uint8_t* p = put32(rec, sig(w, kEndSig));
    p = put16(p, 0);
    p = put16(p, 0);
    p = put16(p, entries);
    p = put16(p, entries);
    p = put32(p, cdSize >= kMax32 ? uint32_t(kMax32) : uint32_t(cdSize));
    p = put32(p, cdOffset >= kMax32 ? uint32_t(kMax32) : uint32_t(cdOffset));
    put16(p, uint32_t(commentLen));
    if (!w->io.write_all(rec, sizeof rec) || !w->io.write_all(globalComment, (unsigned long)commentLen))
      err = ZIP_ERRNO;
  }
  // The close is evaluated first, so it happens whatever err holds; its own failure is reported
  // only if nothing failed before.
  if (w->io.close() != 0 && err == ZIP_OK) err = ZIP_ERRNO;
  free_writer(w);
  return err;
}

// Removes every block with the given id from an extra field, in place. Returns ZIP_ERRNO with the
// data and length unchanged if none matches, and ZIP_PARAMERROR if fewer than 4 bytes are given.
VOSTREL_API int zipRemoveExtraInfoBlock(char* extra, int* length, short headerId) {
  if (!extra || !length || *length < 4) return ZIP_PARAMERROR;
  uint8_t* p = reinterpret_cast<uint8_t*>(extra);
  int in = 0, outPos = 0;
  bool removed = false;
  while (in + 4 <= *length) {
    unsigned id = get16(p + in), size = get16(p + in + 2);
    int blockLen = 4 + int(size);
    // A block claiming more than remains is cut to the end, which keeps copies inside the buffer
    // and ends the loop.
    if (in + blockLen > *length) blockLen = *length - in;
    // The cast matters because a short id above 0x7FFF is negative and would not equal the
    // unsigned value read.
    if (id == uint16_t(headerId)) {
      removed = true;
    } else {
      // Kept blocks slide down over removed ones. With blocks of 8 and 6 bytes, removing the first
      // moves the second to offset 0 and leaves length 6.
      memmove(p + outPos, p + in, size_t(blockLen));
      outPos += blockLen;
    }
    in += blockLen;
  }
  // One to three trailing bytes, too few for a block header, are kept as they are.
  if (in < *length) {
    memmove(p + outPos, p + in, size_t(*length - in));
    outPos += *length - in;
  }
  if (!removed) return ZIP_ERRNO;
  // The freed tail is cleared while *length still holds the old size, so this must come before the
  // update.
  memset(p + outPos, 0, size_t(*length - outPos));
  *length = outPos;
  return ZIP_OK;
}

}  // extern "C"
