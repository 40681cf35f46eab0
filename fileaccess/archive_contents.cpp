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

constexpr size_t kReadStep = 16384;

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

// The whole file at `path` in a text buffer.
bool read_whole_file(char const* path, buff_of<char>& out) {
  FILE* fp = fopenU8(path, "rb");
  if (!fp) return false;
  bool ok = true;
  // The file's size, when it can be had, makes one reservation enough.
  if (sys_fseeko(fp, 0, SEEK_END) == 0) {
    off_t end = sys_ftello(fp);
    if (end > 0 && uint64_t(end) < buff_of<char>::kMaxCapacity - 1) out.reserve_add(size_t(end) + 1);
    if (sys_fseeko(fp, 0, SEEK_SET) != 0) ok = false;
  }
  for (;;) {
    size_t step = out.size() > kReadStep ? out.size() : kReadStep;
    size_t room = out.capacity() - out.size() - 1;
    if (room > step) step = room;
    char* p = out.reserve_add(step);
    if (!p && step > kReadStep) p = out.reserve_add(step = kReadStep);
    if (!p) {
      ok = false;
      break;
    }
    size_t n = sys_fread(p, 1, step, fp);
    out.added(n);
    if (n < step) {
      if (ferror(fp)) ok = false;
      break;
    }
  }
  sys_fclose(fp);
  return ok;
}

QORERR load_gzip(char const* path, buff_of<char>& contents) {
  buff_of<char> packed;
  if (!read_whole_file(path, packed) || packed.size() > 0xFFFFFFFFu) return FILE_OPEN_ERR;
  // The last member's stored length (mod 2^32) as a first reservation.
  size_t hint = 0;
  if (packed.size() >= 18) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(packed.str()) + packed.size() - 4;
    hint = size_t(t[0]) | (size_t(t[1]) << 8) | (size_t(t[2]) << 16) | (size_t(t[3]) << 24);
  }
  return zip::stream_unzip(packed.str(), unsigned(packed.size()), contents, hint + 1) == QOR_OK ? QOR_OK
                                                                                                : FILE_OPEN_ERR;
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
