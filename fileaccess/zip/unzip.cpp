// unzip.cpp - the zip archive reader.
//
// Reads an archive through a zip file-function table: the end records, the
// central directory, and members stored or deflated, optionally under the
// traditional cipher. Both signature forms (standard and lower-case) are
// accepted. Outside input is not trusted:
//   - every read must be whole (a read past the end of the archive fails);
//   - a member's data must lie before the central directory and must not
//     reach into another member's local header; two records naming one local
//     header fail (overlapping members are the usual zip-bomb shape);
//   - a member that inflates to more or fewer bytes than its record declares
//     fails, and a CRC mismatch at the end fails;
//   - copies of names, extra fields and comments are cut to their buffers.
// Metadata is read through one 64 KiB window over the archive, so walking
// the central directory costs a few reads, not one per record.
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "fileaccess/zip/zip_cipher.h"
#include "fileaccess/zip/zip_records.h"
#include "vostrel/memory.h"
#include "vostrel/zip.h"

namespace vostrel {
namespace zip {
namespace {

// The input buffer of one open member, and also the size from which read_copy reads straight into
// the caller's memory.
constexpr unsigned kReadBufferSize = 16384;
// Name, extra field and comment lengths are 16-bit, at most 65535, so each of them fits in one
// view.
constexpr unsigned kWindowSize = 65536;
// The central directory is held whole up to this size, else in 64 KiB windows.
constexpr uint64_t kMaxWholeDirectory = 32u << 20;
// Marks the stream's position as unknown, which makes the next read_data seek.
constexpr uint64_t kUnknownPos = ~uint64_t(0);
constexpr unsigned kMaxLocateName = 255;

// The state of the one open member, made by unzOpenCurrentFile3 and released by free_read_state.
// The next_in and avail_in fields of zs are the cursor into buffer for copied members too, where
// inflate is not used.
struct ReadState {
  uint8_t* buffer = nullptr;
  z_stream zs;
  // Set once inflateInit2 has succeeded, so that inflateEnd is called just for a stream that was
  // set up.
  bool inflating = false;
  bool ended = false;         // the deflate stream's end was seen
  // Bytes are handed out as they lie in the archive, with no inflating and no CRC. Set on request
  // and also for method 12.
  bool raw = false;
  bool encrypted = false;
  int method = 0;
  uint64_t localExtraPos = 0;  // from the archive's start
  unsigned localExtraSize = 0;
  // How much of the local extra field unzGetLocalExtrafield has already handed out.
  unsigned localExtraRead = 0;
  uint32_t crc = 0;
  uint32_t expectedCrc = 0;
  // Compressed bytes not yet taken from the archive; those waiting in buffer are counted by
  // zs.avail_in instead.
  uint64_t restCompressed = 0;
  // Declared bytes not yet delivered. It caps the output of a read and decides whether the close
  // checks the CRC.
  uint64_t restUncompressed = 0;
  uint64_t delivered = 0;
  uint64_t dataPos = 0;  // next compressed byte, from the archive's start
};

// Records by the hash of their names folded to ASCII upper case, so that a
// lookup costs one chain walk for either case mode.
struct NameNode {
  uint64_t pos;  // central-directory record, from the archive's start
  uint64_t num;  // its number in the list
  // The whole hash is kept, so a node that merely shares the bucket is passed over without reading
  // its record.
  uint32_t hash;
  uint32_t next;  // index + 1 of the next node of the bucket, 0 at the end
};

// A chained hash table over a flat node array. The nodes lie in list order, and heads holds index
// + 1 of a bucket's newest node, with 0 for an empty bucket.
struct NameIndex {
  uint32_t* heads = nullptr;
  uint32_t mask = 0;
  NameNode* nodes = nullptr;
  size_t count = 0;
};

// The object behind an unzFile handle. Directory views and member reads share the one stream in
// io, so both keep streamPos up to date. Directory positions and local-header offsets count from
// the archive's start, and end.prefix is added when the stream is read.
struct Archive {
  ZipStream io;
  EndInfo end;
  uint64_t numFile = 0;
  uint64_t posInCentralDir = 0;
  // Whether cur and curLocalOffset describe a readable record. It is false for an empty list and
  // after a failed read.
  bool currentOk = false;
  unz_file_info64 cur;
  uint64_t curLocalOffset = 0;
  int lowercase = 0;
  ReadState* rs = nullptr;
  ZipCipher cipher;

  uint8_t* window = nullptr;  // a copy of central-directory bytes
  unsigned windowCap = 0;
  // The stream position of window[0], with end.prefix already in it. A windowLen of 0 means that
  // nothing is cached.
  uint64_t windowPos = 0;
  unsigned windowLen = 0;
  // Where the stream stands, so that read_data can leave out the seek when reads follow one
  // another.
  uint64_t streamPos = kUnknownPos;

  uint64_t* offsets = nullptr;  // local-header offsets of every record, sorted
  size_t offsetCount = 0;
  // Set when the build is tried, not when it succeeds, so it runs once per archive. The same holds
  // for namesBuilt.
  bool indexBuilt = false;

  NameIndex* names = nullptr;  // built by the first unzLocateFile
  bool namesBuilt = false;
};

Archive* from(unzFile file) { return static_cast<Archive*>(file); }

// A view of `n` (at most kWindowSize) bytes of the central directory at
// absolute position `pos`, valid until the next view; null when the bytes are
// not all there.
const uint8_t* view(Archive* a, uint64_t pos, unsigned n) {
  if (n > a->windowCap) return nullptr;
  // Compares by subtraction, so a huge pos cannot wrap. With 500 bytes cached from 1000, pos 1400
  // leaves 100: a 46-byte view is served from the window, and a 120-byte one refills it from 1400.
  if (a->windowLen && pos >= a->windowPos && pos - a->windowPos <= a->windowLen &&
      a->windowLen - (pos - a->windowPos) >= n)
    return a->window + (pos - a->windowPos);
  // Emptied before the seek, so a failed refill cannot leave old bytes that seem to match a later
  // request.
  a->windowLen = 0;
  if (a->io.seek(pos) != 0) {
    a->streamPos = kUnknownPos;
    return nullptr;
  }
  unsigned long got = a->io.read(a->window, a->windowCap);
  // A read function that reports more than it was asked for is treated as having read nothing.
  if (got > a->windowCap) got = 0;
  a->windowPos = pos;
  a->windowLen = unsigned(got);
  a->streamPos = pos + got;
  // A short read is normal near the archive's end, since a whole window is asked for. It is a
  // failure when fewer than n bytes came.
  return got >= n ? a->window : nullptr;
}

// Reads `n` bytes of member data at absolute position `pos`.
bool read_data(Archive* a, uint64_t pos, void* buf, unsigned n) {
  if (a->streamPos != pos) {
    if (a->io.seek(pos) != 0) {
      a->streamPos = kUnknownPos;
      return false;
    }
  }
  unsigned long got = a->io.read(buf, n);
  if (got != n) {
    // After a short read the stream's place is not known, so the next read has to seek.
    a->streamPos = kUnknownPos;
    return false;
  }
  a->streamPos = pos + n;
  return true;
}

// The high half holds the date and the low half the time. Low half 0x7A8F gives hour 15, minute 20
// and second 30, as seconds are stored halved. tm_mon counts from 0, so stored month 5 becomes 4,
// while tm_year is the full year.
void split_dos_date(uint32_t dos, tm_unz* t) {
  uint32_t date = dos >> 16;
  t->tm_mday = int(date & 0x1F);
  t->tm_mon = int(((date & 0x1E0) / 0x20) - 1);
  t->tm_year = int(((date & 0x0FE00) / 0x0200) + 1980);
  t->tm_hour = int((dos & 0xF800) / 0x800);
  t->tm_min = int((dos & 0x7E0) / 0x20);
  t->tm_sec = int(2 * (dos & 0x1F));
}

// Replaces the all-ones fields by the zip64 extra block's values, reading the
// block only within the extra field and each value only when present.
void apply_zip64(const uint8_t* extra, unsigned length, unz_file_info64* info, uint64_t* localOffset) {
  unsigned off = 0;
  while (off + 4 <= length) {
    unsigned id = get16(extra + off), size = get16(extra + off + 2);
    // A block that claims more bytes than the field has left ends the walk, so q and e below stay
    // inside the extra field.
    if (size > length - off - 4) break;
    if (id == kZip64ExtraId) {
      const uint8_t* q = extra + off + 4;
      const uint8_t* e = q + size;
      // The block holds values for the saturated fields alone, in this fixed order, so q moves on
      // just when a value is taken. If the compressed size and the offset are all ones, the first
      // 8 bytes are the compressed size and the next 8 the offset.
      if (info->uncompressed_size == 0xFFFFFFFFu && e - q >= 8) {
        info->uncompressed_size = get64(q);
        q += 8;
      }
      if (info->compressed_size == 0xFFFFFFFFu && e - q >= 8) {
        info->compressed_size = get64(q);
        q += 8;
      }
      if (*localOffset == 0xFFFFFFFFu && e - q >= 8) {
        *localOffset = get64(q);
        q += 8;
      }
      if (info->disk_num_start == 0xFFFF && e - q >= 4) info->disk_num_start = get32(q);
      // The first zip64 block decides; later ones are not looked at.
      return;
    }
    off += 4 + size;
  }
}

// The terminator is written when there is room for it after the whole text. A 5-byte name gets its
// NUL in a 6-byte buffer, but fills a 5-byte one with no NUL.
void copy_cut(void* dst, unsigned long dstSize, const uint8_t* src, unsigned long n, bool terminate) {
  unsigned long k = n < dstSize ? n : dstSize;
  if (k) memcpy(dst, src, k);
  if (terminate && n < dstSize) static_cast<char*>(dst)[n] = 0;
}

// Reads the central-directory record at `pos` (from the archive's start).
int read_record(Archive* a, uint64_t pos, unz_file_info64* info, uint64_t* localOffset, int* lowercase,
                char* name, unsigned long nameSize, void* extra, unsigned long extraSize, char* comment,
                unsigned long commentSize) {
  uint64_t at = pos + a->end.prefix;
  // pos can come straight from a caller through unzSetOffset64, so the sum may wrap.
  if (at < pos) return UNZ_ERRNO;
  const uint8_t* p = view(a, at, kCentralHeaderSize);
  if (!p) return UNZ_ERRNO;
  int form = signature_form(get32(p), kCentralHeaderSig);
  if (form < 0) return UNZ_BADZIPFILE;
  *lowercase = form;
  info->version = get16(p + 4);
  info->version_needed = get16(p + 6);
  info->flag = get16(p + 8);
  info->compression_method = get16(p + 10);
  info->dosDate = get32(p + 12);
  info->crc = get32(p + 16);
  info->compressed_size = get32(p + 20);
  info->uncompressed_size = get32(p + 24);
  info->size_filename = get16(p + 28);
  info->size_file_extra = get16(p + 30);
  info->size_file_comment = get16(p + 32);
  info->disk_num_start = get16(p + 34);
  info->internal_fa = get16(p + 36);
  info->external_fa = get32(p + 38);
  *localOffset = get32(p + 42);
  split_dos_date(uint32_t(info->dosDate), &info->tmu_date);

  // The views below may refill the window and leave p pointing at other bytes, so the fixed fields
  // are copied out before this point.
  uint64_t q = at + kCentralHeaderSize;
  if (name && nameSize) {
    const uint8_t* v = view(a, q, unsigned(info->size_filename));
    if (!v) return UNZ_ERRNO;
    copy_cut(name, nameSize, v, info->size_filename, true);
  }
  q += info->size_filename;
  // An all-ones field means that the real value may be in the zip64 block. The extra field is then
  // read even if the caller did not ask for it.
  bool wantsZip64 = info->compressed_size == 0xFFFFFFFFu || info->uncompressed_size == 0xFFFFFFFFu ||
                    *localOffset == 0xFFFFFFFFu || info->disk_num_start == 0xFFFF;
  if ((extra && extraSize) || wantsZip64) {
    const uint8_t* v = view(a, q, unsigned(info->size_file_extra));
    if (!v) return UNZ_ERRNO;
    if (extra && extraSize) copy_cut(extra, extraSize, v, info->size_file_extra, false);
    if (wantsZip64) apply_zip64(v, unsigned(info->size_file_extra), info, localOffset);
  }
  q += info->size_file_extra;
  if (comment && commentSize) {
    const uint8_t* v = view(a, q, unsigned(info->size_file_comment));
    if (!v) return UNZ_ERRNO;
    copy_cut(comment, commentSize, v, info->size_file_comment, true);
  }
  return UNZ_OK;
}

// Makes the record at posInCentralDir the current one. A failure can leave cur partly overwritten,
// so currentOk has to be checked before cur is used.
int read_current(Archive* a, char* name = nullptr, unsigned long nameSize = 0) {
  int err = read_record(a, a->posInCentralDir, &a->cur, &a->curLocalOffset, &a->lowercase, name, nameSize,
                        nullptr, 0, nullptr, 0);
  a->currentOk = err == UNZ_OK;
  return err;
}

// The distance from one record to the next: a 46-byte header with a 9-byte name and nothing else
// spans 55.
uint64_t record_span(const unz_file_info64& info) {
  return kCentralHeaderSize + info.size_filename + info.size_file_extra + info.size_file_comment;
}

uint64_t cd_end(const Archive* a) { return a->end.cdOffset + a->end.cdSize; }

// A count of 0xFFFF is not taken as exact. Walks are then bounded by the directory's size instead.
bool saturated(const Archive* a) { return a->end.entries == 0xFFFF; }

// Does nothing when no member is open, so callers need not check. The cipher lives in the archive
// and not in the read state, which is why it is wiped separately.
void free_read_state(Archive* a) {
  ReadState* rs = a->rs;
  if (!rs) return;
  if (rs->inflating) inflateEnd(&rs->zs);
  D_RmFree(rs->buffer);
  delete rs;
  a->rs = nullptr;
  a->cipher.wipe();
}

// Collects the local-header offsets of every central record, once per archive.
void build_index(Archive* a) {
  a->indexBuilt = true;
  // A record takes at least a header's worth of bytes, so the directory's size bounds the
  // allocation whatever count is declared: 4600 bytes hold at most 100 records of 46, even if
  // 60000 are claimed.
  uint64_t maxRecords = a->end.cdSize / kCentralHeaderSize;
  uint64_t want = saturated(a) ? maxRecords : std::min<uint64_t>(a->end.entries, maxRecords);
  if (want == 0) return;
  a->offsets = static_cast<uint64_t*>(D_RmAlloc((unsigned long)(want * sizeof(uint64_t))));
  if (!a->offsets) return;
  uint64_t pos = a->end.cdOffset;
  unz_file_info64 info;
  int lowercase;
  size_t n = 0;
  while (n < want && pos + kCentralHeaderSize <= cd_end(a)) {
    uint64_t local;
    // The first unreadable record ends the walk; the offsets gathered so far are still sorted and
    // used.
    if (read_record(a, pos, &info, &local, &lowercase, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    a->offsets[n++] = local;
    pos += record_span(info);
  }
  std::sort(a->offsets, a->offsets + n);
  a->offsetCount = n;
}

// Whether the current member's data [local header, dataEnd) overlaps another
// member's local header, or shares its local header with another record.
bool overlaps_other(Archive* a, uint64_t dataEnd) {
  if (!a->indexBuilt) build_index(a);
  uint64_t* b = a->offsets;
  uint64_t* e = a->offsets + a->offsetCount;
  // range covers the records that name this local header, and range.second is the next header
  // after it. With offsets 0, 100 and 300, a member at 100 may end at 300 but not at 320.
  auto range = std::equal_range(b, e, a->curLocalOffset);
  if (range.second - range.first > 1) return true;
  return range.second != e && *range.second < dataEnd;
}

// FNV-1a over the name as unzLocateFile compares it: cut to 255 bytes and at
// its first NUL, ASCII letters folded to upper case.
uint32_t folded_hash(const char* name, size_t n) {
  uint32_t h = 2166136261u;
  // Stops at n or at a NUL, so it serves both the unterminated stored name and the terminated
  // search name. Names that are equal in exact case also share this hash, which lets one index
  // answer both case modes.
  for (size_t i = 0; i < n && name[i]; ++i) {
    unsigned c = (unsigned char)name[i];
    if (c >= 'a' && c <= 'z') c -= 0x20;
    h = (h ^ c) * 16777619u;
  }
  return h;
}

void free_names(Archive* a) {
  if (!a->names) return;
  D_RmFree(a->names->heads);
  D_RmFree(a->names->nodes);
  delete a->names;
  a->names = nullptr;
}

// One walk over the directory, in list order; left null when memory is short
// (lookups then walk the list).
void build_names(Archive* a) {
  a->namesBuilt = true;
  uint64_t maxRecords = a->end.cdSize / kCentralHeaderSize;
  uint64_t want = saturated(a) ? maxRecords : std::min<uint64_t>(a->end.entries, maxRecords);
  // The chains store index + 1 in 32 bits, so the count has to fit.
  if (want == 0 || want > 0xFFFFFFF0u) return;
  uint32_t buckets = 16;
  while (buckets < want) buckets <<= 1;
  NameIndex* idx = new (std::nothrow) NameIndex;
  if (!idx) return;
  idx->heads = static_cast<uint32_t*>(D_RmAlloc(buckets * sizeof(uint32_t)));
  idx->nodes = static_cast<NameNode*>(D_RmAlloc((unsigned long)(want * sizeof(NameNode))));
  // Attached before the check, so that free_names can release whichever array was obtained.
  a->names = idx;
  if (!idx->heads || !idx->nodes) {
    free_names(a);
    return;
  }
  memset(idx->heads, 0, buckets * sizeof(uint32_t));
  // The bucket count is a power of two, so the mask picks the hash's low bits: 100 records give
  // 128 buckets and mask 127.
  idx->mask = buckets - 1;
  uint64_t pos = a->end.cdOffset;
  unz_file_info64 info;
  uint64_t local;
  int lowercase;
  while (idx->count < want) {
    // A damaged record ends the index, and later records are not found by name. The list walk in
    // unzLocateFile stops at such a record as well.
    if (read_record(a, pos, &info, &local, &lowercase, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    unsigned n = info.size_filename < kMaxLocateName ? unsigned(info.size_filename) : kMaxLocateName;
    const uint8_t* v = view(a, pos + a->end.prefix + kCentralHeaderSize, n);
    if (!v) break;
    NameNode& node = idx->nodes[idx->count];
    node.pos = pos;
    node.num = idx->count;
    node.hash = folded_hash(reinterpret_cast<const char*>(v), n);
    // The old head has to be saved before it is replaced. If records 0 and 3 share a bucket, its
    // head ends as 4, node 3 points to 1 and node 0 to 0, the end.
    node.next = idx->heads[node.hash & idx->mask];
    idx->heads[node.hash & idx->mask] = uint32_t(++idx->count);
    uint64_t next = pos + record_span(info);
    // With a saturated count the room left for another header decides the end; otherwise want
    // does.
    if (saturated(a) && next + kCentralHeaderSize > cd_end(a)) break;
    pos = next;
  }
}

// The stored name at record `pos`, as unzLocateFile compares it.
bool stored_name(Archive* a, uint64_t pos, unsigned long length, char out[kMaxLocateName + 1]) {
  unsigned long n = length < kMaxLocateName ? length : kMaxLocateName;
  const uint8_t* v = view(a, pos + a->end.prefix + kCentralHeaderSize, unsigned(n));
  if (!v) return false;
  memcpy(out, v, n);
  out[n] = 0;
  return true;
}

// To be called when avail_in is 0, because it refills the buffer from its start. With nothing left
// it still returns UNZ_OK and adds no input, so callers check restCompressed themselves.
int fill_input(Archive* a, ReadState* rs) {
  unsigned n = rs->restCompressed < kReadBufferSize ? unsigned(rs->restCompressed) : kReadBufferSize;
  if (n == 0) return UNZ_OK;
  if (!read_data(a, rs->dataPos + a->end.prefix, rs->buffer, n)) return UNZ_ERRNO;
  // The cipher's state runs on from byte to byte, so each compressed byte has to pass through here
  // once and in order.
  if (rs->encrypted) a->cipher.decrypt(rs->buffer, n);
  rs->dataPos += n;
  rs->restCompressed -= n;
  rs->zs.next_in = rs->buffer;
  rs->zs.avail_in = n;
  return UNZ_OK;
}

// After the declared bytes: the deflate stream must end without one more byte.
int check_stream_end(Archive* a, ReadState* rs) {
  // Room for a single byte, used as a probe: inflate can still need to read the end marker after
  // the last declared byte, but if it fills this byte the member is longer than its record says.
  uint8_t scratch;
  for (;;) {
    if (rs->zs.avail_in == 0) {
      if (rs->restCompressed == 0) return UNZ_BADZIPFILE;
      int err = fill_input(a, rs);
      if (err != UNZ_OK) return err;
    }
    rs->zs.next_out = &scratch;
    rs->zs.avail_out = 1;
    int err = inflate(&rs->zs, Z_SYNC_FLUSH);
    if (rs->zs.avail_out == 0) return UNZ_BADZIPFILE;
    if (err == Z_STREAM_END) {
      rs->ended = true;
      return UNZ_OK;
    }
    if (err != Z_OK && err != Z_BUF_ERROR) return err;
    // Z_BUF_ERROR with no input left just asks for more. With input still waiting it means no
    // progress is possible, and the loop would not end.
    if (err == Z_BUF_ERROR && rs->zs.avail_in != 0) return UNZ_BADZIPFILE;
  }
}

int read_copy(Archive* a, ReadState* rs, uint8_t* out, unsigned len) {
  // A raw read is measured in compressed bytes, so those already in the buffer count as well as
  // those still in the archive.
  uint64_t rest = rs->raw ? rs->restCompressed + rs->zs.avail_in : rs->restUncompressed;
  unsigned n = rest < len ? unsigned(rest) : len;
  unsigned done = 0;
  while (done < n) {
    if (rs->zs.avail_in == 0) {
      unsigned want = n - done;
      // Reached when the buffer is empty, so no earlier bytes are skipped. A 40000-byte request
      // with 50000 left is one direct read; encrypted bytes go through fill_input, which decrypts
      // them.
      if (!rs->encrypted && want >= kReadBufferSize && want <= rs->restCompressed) {
        // Large reads of plain bytes go straight to the caller's buffer.
        if (!read_data(a, rs->dataPos + a->end.prefix, out + done, want)) return UNZ_ERRNO;
        rs->dataPos += want;
        rs->restCompressed -= want;
        done += want;
        continue;
      }
      if (rs->restCompressed == 0) return UNZ_BADZIPFILE;
      int err = fill_input(a, rs);
      if (err != UNZ_OK) return err;
    }
    unsigned k = std::min(rs->zs.avail_in, n - done);
    memcpy(out + done, rs->zs.next_in, k);
    rs->zs.next_in += k;
    rs->zs.avail_in -= k;
    done += k;
  }
  // The record's CRC covers the uncompressed data, so raw bytes are left out of it.
  if (!rs->raw) {
    rs->crc = uint32_t(crc32(rs->crc, out, n));
    rs->restUncompressed -= n;
  }
  rs->delivered += n;
  return int(n);
}

int read_inflate(Archive* a, ReadState* rs, uint8_t* out, unsigned len) {
  // The output space is cut to the declared rest, so inflate cannot write more than the record
  // promises, however large the caller's buffer is.
  unsigned n = rs->restUncompressed < len ? unsigned(rs->restUncompressed) : len;
  rs->zs.next_out = out;
  rs->zs.avail_out = n;
  unsigned done = 0;
  while (rs->zs.avail_out > 0 && !rs->ended) {
    if (rs->zs.avail_in == 0 && rs->restCompressed > 0) {
      int err = fill_input(a, rs);
      if (err != UNZ_OK) return err;
    }
    unsigned before = rs->zs.avail_out;
    int err = inflate(&rs->zs, Z_SYNC_FLUSH);
    unsigned produced = before - rs->zs.avail_out;
    done += produced;
    if (err == Z_STREAM_END) {
      rs->ended = true;
      break;
    }
    // The compressed bytes ran out before the stream's end: the member is cut short.
    if (err == Z_BUF_ERROR && rs->zs.avail_in == 0 && rs->restCompressed == 0) return UNZ_BADZIPFILE;
    if (err != Z_OK && err != Z_BUF_ERROR) return err;
  }
  if (done) rs->crc = uint32_t(crc32(rs->crc, out, done));
  rs->restUncompressed -= done;
  rs->delivered += done;
  if (rs->ended && rs->restUncompressed != 0) return UNZ_BADZIPFILE;
  // Runs once the last declared byte is out, and for an empty deflated member on its first read.
  // An error here replaces the byte count, though the bytes are already in the caller's buffer.
  if (rs->restUncompressed == 0 && !rs->ended) {
    int err = check_stream_end(a, rs);
    if (err != UNZ_OK) return err;
  }
  return int(done);
}

unzFile open_internal(const void* path, zlib_filefunc64_32_def* table) {
  ZipStream io;
  // The table is copied, so the caller's may be a local variable, as it is in the open functions
  // below.
  io.table = *table;
  io.stream = call_zopen64(&io.table, path, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (!io.stream) return nullptr;
  EndInfo end;
  if (read_end_records(io, &end) != 0) {
    io.close();
    return nullptr;
  }
  Archive* a = new (std::nothrow) Archive;
  // The record at the directory's end may reach 64 KiB past it.
  uint64_t whole = end.cdSize + kWindowSize;
  // The window spans the directory plus 64 KiB when that fits in 32 MiB: a 1 MiB directory gets
  // 1114112 bytes, and a 32 MiB one falls back to 64 KiB.
  unsigned cap = whole <= kMaxWholeDirectory ? unsigned(whole) : kWindowSize;
  uint8_t* window = static_cast<uint8_t*>(D_RmAlloc(cap));
  // Either allocation may have failed alone, so both are released together with the stream.
  if (!a || !window) {
    delete a;
    D_RmFree(window);
    io.close();
    return nullptr;
  }
  a->io = io;
  a->end = end;
  a->window = window;
  a->windowCap = cap;
  memset(&a->cur, 0, sizeof a->cur);
  // The result is ignored on purpose: an archive with no entries still opens, with no current
  // record.
  unzGoToFirstFile(a);
  return a;
}

}  // namespace
}  // namespace zip
}  // namespace vostrel

using namespace vostrel::zip;

extern "C" {

// Without a table this takes the same route as unzOpen64.
VOSTREL_API unzFile unzOpen2(const char* path, zlib_filefunc_def* table) {
  zlib_filefunc64_32_def t;
  if (table) {
    fill_zlib_filefunc64_32_def_from_filefunc32(&t, table);
  } else {
    table_from64(&t, nullptr);
  }
  return open_internal(path, &t);
}

VOSTREL_API unzFile unzOpen2_64(const void* path, zlib_filefunc64_def* table) {
  zlib_filefunc64_32_def t;
  table_from64(&t, table);
  return open_internal(path, &t);
}

// Uses the 32-bit stdio table, whose tell fails from position 0xFFFFFFFF on.
VOSTREL_API unzFile unzOpen(const char* path) {
  zlib_filefunc_def t;
  fill_fopen_filefunc(&t);
  return unzOpen2(path, &t);
}

VOSTREL_API unzFile unzOpen64(const void* path) { return unzOpen2_64(path, nullptr); }

// A member still open is dropped without its CRC check; call unzCloseCurrentFile first to get that
// result. The handle is invalid afterwards.
VOSTREL_API int unzClose(unzFile file) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  free_read_state(a);
  a->io.close();
  D_RmFree(a->window);
  D_RmFree(a->offsets);
  free_names(a);
  delete a;
  return UNZ_OK;
}

VOSTREL_API int unzGetGlobalInfo64(unzFile file, unz_global_info64* info) {
  Archive* a = from(file);
  if (!a || !info) return UNZ_PARAMERROR;
  // The declared count, passed on even when it is saturated and the walks do not rely on it.
  info->number_entry = a->end.entries;
  info->size_comment = a->end.commentLength;
  return UNZ_OK;
}

VOSTREL_API int unzGetGlobalInfo(unzFile file, unz_global_info* info) {
  Archive* a = from(file);
  if (!a || !info) return UNZ_PARAMERROR;
  info->number_entry = (unsigned long)a->end.entries;
  info->size_comment = a->end.commentLength;
  return UNZ_OK;
}

// Returns the number of bytes copied. A NUL follows when size exceeds the comment's length, so a
// buffer of exactly that length is left unterminated.
VOSTREL_API int unzGetGlobalComment(unzFile file, char* comment, unsigned long size) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  unsigned long n = a->end.commentLength < size ? a->end.commentLength : size;
  if (n) {
    if (!comment) return UNZ_PARAMERROR;
    if (!read_data(a, a->end.commentPos, comment, unsigned(n))) return UNZ_ERRNO;
  }
  if (comment && size > a->end.commentLength) comment[a->end.commentLength] = 0;
  return int(n);
}

VOSTREL_API int unzGoToFirstFile(unzFile file) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  a->posInCentralDir = a->end.cdOffset;
  a->numFile = 0;
  if (a->end.entries == 0) {
    a->currentOk = false;
    return UNZ_END_OF_LIST_OF_FILE;
  }
  return read_current(a);
}

// At the end of the list the position is left alone, so the last record stays current. After a
// failed read, currentOk makes further calls report the end as well.
VOSTREL_API int unzGoToNextFile(unzFile file) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  if (!a->currentOk) return UNZ_END_OF_LIST_OF_FILE;
  uint64_t next = a->posInCentralDir + record_span(a->cur);
  if (saturated(a)) {
    // With a saturated count, the list goes on while the directory has room for one more header.
    if (next + kCentralHeaderSize > cd_end(a)) return UNZ_END_OF_LIST_OF_FILE;
  } else if (a->numFile + 1 >= a->end.entries) {
    return UNZ_END_OF_LIST_OF_FILE;
  }
  a->posInCentralDir = next;
  a->numFile++;
  return read_current(a);
}

// Mode 1 compares exactly; other values fold ASCII letters and leave other bytes alone. Only the
// sign of the result counts, as strcmp need not return -1 or 1.
VOSTREL_API int unzStringFileNameCompare(const char* name1, const char* name2, int caseMode) {
  if (caseMode == 1) return strcmp(name1, name2);
  for (;;) {
    int c1 = (unsigned char)*name1++, c2 = (unsigned char)*name2++;
    if (c1 >= 'a' && c1 <= 'z') c1 -= 0x20;
    if (c2 >= 'a' && c2 <= 'z') c2 -= 0x20;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (c1 == 0) return 0;
  }
}

VOSTREL_API int unzLocateFile(unzFile file, const char* name, int caseMode) {
  Archive* a = from(file);
  if (!a || !name) return UNZ_PARAMERROR;
  if (strlen(name) > kMaxLocateName) return UNZ_PARAMERROR;
  // Reading a record changes all of these, so they are saved to let a failed lookup leave the
  // current member as it was.
  uint64_t savedNum = a->numFile, savedPos = a->posInCentralDir, savedLocal = a->curLocalOffset;
  bool savedOk = a->currentOk;
  unz_file_info64 savedInfo = a->cur;
  int savedLower = a->lowercase;

  char stored[kMaxLocateName + 1];
  if (!a->namesBuilt) build_names(a);
  if (a->names) {
    // Nodes of a bucket run from the last record to the first: the last
    // match met is the first in list order.
    NameIndex* idx = a->names;
    uint32_t h = folded_hash(name, kMaxLocateName);
    const NameNode* found = nullptr;
    // No early exit: with "A.TXT" as record 0 and "a.txt" as record 4, the chain meets 4 and then
    // 0. A folding search for "a.txt" ends on 0, an exact one on 4.
    for (uint32_t i = idx->heads[h & idx->mask]; i; i = idx->nodes[i - 1].next) {
      const NameNode& node = idx->nodes[i - 1];
      if (node.hash != h) continue;
      // The node holds no name length, so it is read from the record's header before stored_name
      // fetches the name.
      const uint8_t* rec = view(a, node.pos + a->end.prefix, kCentralHeaderSize);
      if (!rec || !stored_name(a, node.pos, get16(rec + 28), stored)) continue;
      if (unzStringFileNameCompare(stored, name, caseMode) == 0) found = &node;
    }
    if (found) {
      a->posInCentralDir = found->pos;
      a->numFile = found->num;
      // The index gives just a position, so the record is read again to fill cur. If that fails,
      // the old state is restored below.
      if (read_current(a) == UNZ_OK) return UNZ_OK;
    }
  } else {
    // Used when the index could not be built: a plain walk that stops at the first match and
    // leaves it current.
    for (int err = unzGoToFirstFile(a); err == UNZ_OK; err = unzGoToNextFile(a)) {
      if (!stored_name(a, a->posInCentralDir, a->cur.size_filename, stored)) break;
      if (unzStringFileNameCompare(stored, name, caseMode) == 0) return UNZ_OK;
    }
  }
  a->numFile = savedNum;
  a->posInCentralDir = savedPos;
  a->curLocalOffset = savedLocal;
  a->currentOk = savedOk;
  a->cur = savedInfo;
  a->lowercase = savedLower;
  return UNZ_END_OF_LIST_OF_FILE;
}

// Reads the record again from its position, as cur does not keep the texts. info is written on
// success alone, and its size fields give the full lengths, so a caller can tell when a text was
// cut.
VOSTREL_API int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, unsigned long nameSize,
                                        void* extra, unsigned long extraSize, char* comment,
                                        unsigned long commentSize) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  if (!a->currentOk) return UNZ_END_OF_LIST_OF_FILE;
  unz_file_info64 tmp;
  uint64_t local;
  int lowercase;
  int err = read_record(a, a->posInCentralDir, &tmp, &local, &lowercase, name, nameSize, extra, extraSize,
                        comment, commentSize);
  if (err == UNZ_OK && info) *info = tmp;
  return err;
}

VOSTREL_API int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, unsigned long nameSize,
                                      void* extra, unsigned long extraSize, char* comment,
                                      unsigned long commentSize) {
  unz_file_info64 i64;
  int err = unzGetCurrentFileInfo64(file, &i64, name, nameSize, extra, extraSize, comment, commentSize);
  if (err == UNZ_OK && info) {
    info->version = i64.version;
    info->version_needed = i64.version_needed;
    info->flag = i64.flag;
    info->compression_method = i64.compression_method;
    info->dosDate = i64.dosDate;
    info->crc = i64.crc;
    // Sizes narrow to unsigned long here, so where that type has 32 bits a larger size loses its
    // high part.
    info->compressed_size = (unsigned long)i64.compressed_size;
    info->uncompressed_size = (unsigned long)i64.uncompressed_size;
    info->size_filename = i64.size_filename;
    info->size_file_extra = i64.size_file_extra;
    info->size_file_comment = i64.size_file_comment;
    info->disk_num_start = i64.disk_num_start;
    info->internal_fa = i64.internal_fa;
    info->external_fa = i64.external_fa;
    info->tmu_date = i64.tmu_date;
  }
  return err;
}

VOSTREL_API int unzIsLowercaseSignature(unzFile file) {
  Archive* a = from(file);
  return a ? a->lowercase : 0;
}

// Gives the position from the archive's start, with 0 standing for no current record.
VOSTREL_API uint64_t unzGetOffset64(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->currentOk) return 0;
  if (a->end.entries != 0 && !saturated(a) && a->numFile == a->end.entries) return 0;
  return a->posInCentralDir;
}

VOSTREL_API unsigned long unzGetOffset(unzFile file) { return (unsigned long)unzGetOffset64(file); }

VOSTREL_API int unzSetOffset64(unzFile file, uint64_t pos) {
  Archive* a = from(file);
  if (!a) return UNZ_PARAMERROR;
  a->posInCentralDir = pos;
  // The record's number is not known from its position, so the count is put in its place. Unless
  // the count is saturated, unzGoToNextFile then reports the end of the list.
  a->numFile = a->end.entries;
  return read_current(a);
}

VOSTREL_API int unzSetOffset(unzFile file, unsigned long pos) { return unzSetOffset64(file, pos); }

VOSTREL_API int unzGetFilePos64(unzFile file, unz64_file_pos* pos) {
  Archive* a = from(file);
  if (!a || !pos) return UNZ_PARAMERROR;
  if (!a->currentOk) return UNZ_END_OF_LIST_OF_FILE;
  pos->pos_in_zip_directory = a->posInCentralDir;
  pos->num_of_file = a->numFile;
  return UNZ_OK;
}

// The two values belong together as unzGetFilePos64 gave them: the position picks the record, and
// unzGoToNextFile counts on from the number to find the list's end.
VOSTREL_API int unzGoToFilePos64(unzFile file, const unz64_file_pos* pos) {
  Archive* a = from(file);
  if (!a || !pos) return UNZ_PARAMERROR;
  a->posInCentralDir = pos->pos_in_zip_directory;
  a->numFile = pos->num_of_file;
  return read_current(a);
}

VOSTREL_API int unzGetFilePos(unzFile file, unz_file_pos* pos) {
  if (!pos) return UNZ_PARAMERROR;
  unz64_file_pos p;
  int err = unzGetFilePos64(file, &p);
  if (err == UNZ_OK) {
    pos->pos_in_zip_directory = (unsigned long)p.pos_in_zip_directory;
    pos->num_of_file = (unsigned long)p.num_of_file;
  }
  return err;
}

VOSTREL_API int unzGoToFilePos(unzFile file, unz_file_pos* pos) {
  if (!pos) return UNZ_PARAMERROR;
  unz64_file_pos p{pos->pos_in_zip_directory, pos->num_of_file};
  return unzGoToFilePos64(file, &p);
}

// Checks the local header against the central record, then sets up the read state. A member that
// was still open is dropped first, without its CRC check. method and level may be null.
VOSTREL_API int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password) {
  Archive* a = from(file);
  if (!a || !a->currentOk) return UNZ_PARAMERROR;
  free_read_state(a);
  const unz_file_info64& cur = a->cur;

  uint64_t at = a->curLocalOffset + a->end.prefix;
  uint8_t p[kLocalHeaderSize];
  if (at < a->curLocalOffset || !read_data(a, at, p, kLocalHeaderSize)) return UNZ_BADZIPFILE;
  if (signature_form(get32(p), kLocalHeaderSig) < 0) return UNZ_BADZIPFILE;
  unsigned localMethod = get16(p + 8);
  // Methods 0 and 8 are decoded; 12 is accepted but delivered as it lies in the archive.
  if (localMethod != cur.compression_method || (localMethod != 0 && localMethod != 8 && localMethod != 12))
    return UNZ_BADZIPFILE;
  // With flag bit 3 set, the CRC and sizes follow the data and the local fields need not hold
  // them, so they are compared only when it is clear. An all-ones size stands for a zip64 value
  // and is not compared either.
  if ((cur.flag & 8) == 0) {
    uint32_t crc = get32(p + 14), comp = get32(p + 18), uncomp = get32(p + 22);
    if (crc != cur.crc) return UNZ_BADZIPFILE;
    if (comp != 0xFFFFFFFFu && comp != cur.compressed_size) return UNZ_BADZIPFILE;
    if (uncomp != 0xFFFFFFFFu && uncomp != cur.uncompressed_size) return UNZ_BADZIPFILE;
  }
  if (get16(p + 26) != cur.size_filename) return UNZ_BADZIPFILE;
  // The local extra field can differ in length from the central one, so the data's start has to
  // use the local length. With offset 0, a 30-byte header, a 5-byte name and no extra field, the
  // data starts at 35.
  unsigned localExtra = get16(p + 28);
  uint64_t dataPos = a->curLocalOffset + kLocalHeaderSize + cur.size_filename + localExtra;

  // The member's data lies before the central directory and reaches no
  // other member's local header.
  uint64_t cdStart = a->end.cdOffset;
  // The first test makes the subtraction in the second one valid, and together they keep the sum
  // passed to overlaps_other from wrapping.
  if (dataPos > cdStart || cur.compressed_size > cdStart - dataPos) return UNZ_BADZIPFILE;
  if (overlaps_other(a, dataPos + cur.compressed_size)) return UNZ_BADZIPFILE;

  // A password given for a member that is not flagged as encrypted is ignored.
  bool encrypted = password && (cur.flag & 1);
  uint64_t compressed = cur.compressed_size;
  if (encrypted) {
    // The cipher's header is counted in the compressed size. A stored 5-byte member under the
    // cipher takes 17 bytes, and the size test below has to compare 5 with 5.
    if (compressed < ZipCipher::kHeaderSize) return UNZ_BADZIPFILE;
    compressed -= ZipCipher::kHeaderSize;
  }
  bool rawDelivery = raw || (localMethod != 0 && localMethod != 8);
  if (!rawDelivery && localMethod == 0 && compressed != cur.uncompressed_size) return UNZ_BADZIPFILE;

  if (method) *method = int(cur.compression_method);
  if (level) {
    *level = 6;
    // Bits 1 and 2 of the flag hint at the level used; with both clear the default of 6 stays.
    switch (cur.flag & 6) {
      case 2: *level = 9; break;
      case 4: *level = 2; break;
      case 6: *level = 1; break;
    }
  }

  ReadState* rs = new (std::nothrow) ReadState;
  if (!rs) return UNZ_INTERNALERROR;
  rs->buffer = static_cast<uint8_t*>(D_RmAlloc(kReadBufferSize));
  if (!rs->buffer) {
    delete rs;
    return UNZ_INTERNALERROR;
  }
  // Zeroed fields make zlib use its own allocator, and avail_in 0 marks the buffer as empty for
  // the first read.
  memset(&rs->zs, 0, sizeof rs->zs);
  rs->method = int(localMethod);
  rs->raw = rawDelivery;
  if (!rawDelivery && localMethod == 8) {
    // Negative window bits select a bare deflate stream, as zip members carry no zlib header or
    // checksum.
    int err = inflateInit2(&rs->zs, -MAX_WBITS);
    if (err != Z_OK) {
      D_RmFree(rs->buffer);
      delete rs;
      return err;
    }
    rs->inflating = true;
  }
  rs->localExtraPos = a->curLocalOffset + kLocalHeaderSize + cur.size_filename;
  rs->localExtraSize = localExtra;
  rs->expectedCrc = uint32_t(cur.crc);
  rs->restUncompressed = cur.uncompressed_size;
  rs->restCompressed = cur.compressed_size;
  rs->dataPos = dataPos;
  // From here on free_read_state does the cleanup; the failures above had to free the parts
  // themselves.
  a->rs = rs;

  if (encrypted) {
    uint8_t header[ZipCipher::kHeaderSize];
    if (!read_data(a, dataPos + a->end.prefix, header, sizeof header)) {
      free_read_state(a);
      return UNZ_ERRNO;
    }
    a->cipher.init(password);
    // Decrypting the header brings the cipher to the state that the first data byte needs. The
    // header's own bytes are then dropped and left out of the counts.
    a->cipher.decrypt(header, sizeof header);
    rs->encrypted = true;
    rs->dataPos += ZipCipher::kHeaderSize;
    rs->restCompressed = compressed;
  }
  return UNZ_OK;
}

VOSTREL_API int unzOpenCurrentFile(unzFile file) { return unzOpenCurrentFile3(file, nullptr, nullptr, 0, nullptr); }

VOSTREL_API int unzOpenCurrentFilePassword(unzFile file, const char* password) {
  return unzOpenCurrentFile3(file, nullptr, nullptr, 0, password);
}

VOSTREL_API int unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw) {
  return unzOpenCurrentFile3(file, method, level, raw, nullptr);
}

// Returns the number of bytes written, 0 at the member's end, or a negative error.
VOSTREL_API int unzReadCurrentFile(unzFile file, void* buf, unsigned int len) {
  Archive* a = from(file);
  if (!a || !a->rs) return UNZ_PARAMERROR;
  ReadState* rs = a->rs;
  if (!buf && len) return UNZ_PARAMERROR;
  // The count is returned as an int, so a longer request is cut to what an int can hold.
  if (len > 0x7FFFFFFFu) len = 0x7FFFFFFFu;
  if (rs->raw || rs->method == 0) return read_copy(a, rs, static_cast<uint8_t*>(buf), len);
  return read_inflate(a, rs, static_cast<uint8_t*>(buf), len);
}

VOSTREL_API int unzCloseCurrentFile(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->rs) return UNZ_PARAMERROR;
  ReadState* rs = a->rs;
  int err = UNZ_OK;
  // The CRC is judged only once the declared bytes have all been delivered, so closing a member
  // halfway is not an error. The read state is released in either case.
  if (rs->restUncompressed == 0 && !rs->raw && rs->crc != rs->expectedCrc) err = UNZ_CRCERROR;
  free_read_state(a);
  return err;
}

VOSTREL_API uint64_t unztell64(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->rs) return ~uint64_t(0);
  return a->rs->delivered;
}

VOSTREL_API long unztell(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->rs) return UNZ_PARAMERROR;
  return long(a->rs->delivered);
}

VOSTREL_API int unzeof(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->rs) return UNZ_PARAMERROR;
  ReadState* rs = a->rs;
  // The same measure of what is left as in read_copy, so a raw member is not at its end while
  // bytes wait in the buffer.
  uint64_t rest = rs->raw ? rs->restCompressed + rs->zs.avail_in : rs->restUncompressed;
  return rest == 0 ? 1 : 0;
}

// The stream position of the next compressed byte to fetch. Bytes already in the buffer count as
// passed, even if they have not been used yet.
VOSTREL_API uint64_t unzGetCurrentFileZStreamPos64(unzFile file) {
  Archive* a = from(file);
  if (!a || !a->rs) return 0;
  return a->rs->dataPos + a->end.prefix;
}

// A null buf asks how many bytes are left. Otherwise each call goes on where the last one stopped:
// from a 10-byte field, two 6-byte requests return 6 and then 4. Moving the stream does not
// disturb member reads, since read_data seeks back when streamPos differs.
VOSTREL_API int unzGetLocalExtrafield(unzFile file, void* buf, unsigned int len) {
  Archive* a = from(file);
  if (!a || !a->rs) return UNZ_PARAMERROR;
  ReadState* rs = a->rs;
  unsigned left = rs->localExtraSize - rs->localExtraRead;
  if (!buf) return int(left);
  unsigned n = len < left ? len : left;
  if (n == 0) return 0;
  if (!read_data(a, rs->localExtraPos + rs->localExtraRead + a->end.prefix, buf, n)) return UNZ_ERRNO;
  rs->localExtraRead += n;
  return int(n);
}

}  // extern "C"
