// archive_contents.cpp - the decompressed contents of gzip files and zip
// members, for the open path.
//
// A member loaded with a password may be served again to a later open of the
// same name only with the same password. What is kept to tell is a keyed
// hash (SipHash-2-4 under a key drawn from the system once per process),
// never the password.
#include "fileaccess/archive_contents.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "fileaccess/zip/zip_cipher.h"
#include "fileaccess/zip/zip_find.h"
#include "platform/syscalls.h"
#include "vostrel/buff_of.h"
#include "vostrel/files.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"

namespace vostrel {
namespace {


inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

#define VOSTREL_SIPROUND                                          \
  do {                                                            \
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);     \
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;                        \
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;                        \
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);     \
  } while (0)

uint64_t siphash(const uint64_t key[2], const uint8_t* in, size_t n) {
  uint64_t v0 = 0x736f6d6570736575ull ^ key[0], v1 = 0x646f72616e646f6dull ^ key[1];
  uint64_t v2 = 0x6c7967656e657261ull ^ key[0], v3 = 0x7465646279746573ull ^ key[1];
  size_t whole = n & ~size_t(7);
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    memcpy(&m, in + i, 8);
    v3 ^= m;
    VOSTREL_SIPROUND;
    VOSTREL_SIPROUND;
    v0 ^= m;
  }
  uint64_t b = uint64_t(n) << 56;
  for (size_t i = whole; i < n; ++i) b |= uint64_t(in[i]) << (8 * (i - whole));
  v3 ^= b;
  VOSTREL_SIPROUND;
  VOSTREL_SIPROUND;
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) VOSTREL_SIPROUND;
  return v0 ^ v1 ^ v2 ^ v3;
}
#undef VOSTREL_SIPROUND

// Names loaded from archives and the keyed hash of the password each was
// loaded with (0 for none). Construct-on-first-use: no static initialiser.
struct ReuseTable {
  std::mutex lock;
  bool keyed = false;
  uint64_t key[2] = {0, 0};
  std::unordered_map<std::string, uint64_t> loaded;
};

ReuseTable& reuse_table() {
  static ReuseTable* table = new ReuseTable;
  return *table;
}

// Under the table's lock. 0 stands for no password; a password never hashes to 0.
uint64_t password_tag(ReuseTable& t, char const* password) {
  if (!password) return 0;
  if (!t.keyed) {
    uint8_t* p = reinterpret_cast<uint8_t*>(t.key);
    size_t got = 0;
    while (got < sizeof t.key) {
      ssize_t n = sys_random_bytes(p + got, sizeof t.key - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ~uint64_t(0) - 1;  // no key: tags never match, members load anew
      got += size_t(n);
    }
    t.keyed = true;
  }
  uint64_t tag = siphash(t.key, reinterpret_cast<const uint8_t*>(password), strlen(password));
  return tag ? tag : 1;
}

void remember_load(char const* name, char const* password) {
  ReuseTable& t = reuse_table();
  std::lock_guard<std::mutex> g(t.lock);
  uint64_t tag = password_tag(t, password);
  if (tag == ~uint64_t(0) - 1) {
    t.loaded.erase(name);
    return;
  }
  t.loaded[name] = tag;
}

constexpr size_t kGzipChunk = 1 << 16;

struct FileInput {
  FILE* fp;
  uint8_t* buffer;
};

bool next_chunk(void* ctx, const uint8_t** data, unsigned* size, bool* error) {
  FileInput* in = static_cast<FileInput*>(ctx);
  size_t n = sys_fread(in->buffer, 1, kGzipChunk, in->fp);
  if (n == 0) {
    *error = ferror(in->fp) != 0;
    return false;
  }
  *data = in->buffer;
  *size = unsigned(n);
  return true;
}

// The gzip file is read in pieces straight into the inflater; the last
// member's stored length (mod 2^32) gives the first reservation.
QORERR load_gzip(char const* path, buff_of<char>& contents) {
  FILE* fp = fopenU8(path, "rb");
  if (!fp) return FILE_OPEN_ERR;
  uint64_t fileSize = 0;
  size_t hint = 0;
  if (sys_fseeko(fp, 0, SEEK_END) == 0) {
    off_t end = sys_ftello(fp);
    if (end > 0) fileSize = uint64_t(end);
    uint8_t t[4];
    if (fileSize >= 18 && sys_fseeko(fp, -4, SEEK_END) == 0 && sys_fread(t, 1, 4, fp) == 4)
      hint = size_t(t[0]) | (size_t(t[1]) << 8) | (size_t(t[2]) << 16) | (size_t(t[3]) << 24);
  }
  QORERR r = FILE_OPEN_ERR;
  uint8_t* buffer = static_cast<uint8_t*>(D_RmAlloc(kGzipChunk));
  if (buffer && sys_fseeko(fp, 0, SEEK_SET) == 0) {
    FileInput in{fp, buffer};
    r = zip::inflate_input(next_chunk, &in, fileSize, contents, hint + 1) == QOR_OK ? QOR_OK : FILE_OPEN_ERR;
  }
  D_RmFree(buffer);
  sys_fclose(fp);
  return r;
}

QORERR load_member(char const* name, size_t start, size_t length, uint64_t offset, char const* password,
                   buff_of<char>& contents) {
  std::string archive(name + start, length);
  char const* member = name + start + length + 3;
  ZipFindHandle* h = nullptr;
  char const* path = nullptr;
  QORERR r = offset ? zip::zip_find_offset(archive.c_str(), offset, &h)
                    : kQorZipFindThis(archive.c_str(), member, &h, &path);
  if (r == QOR_OK) r = kQorZipLoadActFile(h, contents, password);
  if (h) kQorZipFindClose(h);
  return r;
}

}  // namespace

QORERR load_archive_contents(char const* name, size_t start, size_t length, uint64_t offset, char const* password,
                             uint8_t** data, uint64_t* size) {
  *data = nullptr;
  *size = 0;
  buff_of<char> contents;
  QORERR r = length == 0 ? load_gzip(name + start, contents)
                         : load_member(name, start, length, offset, password, contents);
  if (r != QOR_OK) {
    if (password) zip::secure_wipe(contents.str(), contents.size());
    return FILE_OPEN_ERR;
  }
  size_t n = contents.size();
  char* block = n ? contents.detach() : static_cast<char*>(D_RmAlloc(1));
  if (!block) return FILE_OPEN_ERR;
  *data = reinterpret_cast<uint8_t*>(block);
  *size = n;
  if (length) remember_load(name, password);
  return QOR_OK;
}

bool archive_contents_reusable(char const* name, char const* password) {
  ReuseTable& t = reuse_table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.loaded.find(name);
  if (it == t.loaded.end()) return password == nullptr;
  return it->second == password_tag(t, password);
}

}  // namespace vostrel
