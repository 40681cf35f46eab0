// descriptors.cpp - integer descriptors over file handles: one table per process.
#include "vostrel/descriptors.h"

#include <errno.h>
#include <fcntl.h>

#include "fileaccess/descriptors_table.h"
#include "Toolib/critical_section.h"
#include "runtime/section_lock.h"
#include "vostrel/qorerr.h"
#include "vostrel/memory.h"
#include "vostrel/rmsections.h"

namespace vostrel {

// Constant-initialised: before its initialiser and after its exit handler
// the table works without its lock.
DescriptorTable g_descriptors;

void init_descriptor_table() {
  kQorInitCS(&g_descriptors.lock.cs);
  __atomic_store_n(&g_descriptors.lock.initialised, 1, __ATOMIC_RELEASE);
  g_descriptors.count = 0;
  g_descriptors.slots = nullptr;
}

void free_descriptor_table() {
  DestroyGuardedSection(&g_descriptors.lock);
  D_RmFree(g_descriptors.slots);
  g_descriptors.slots = nullptr;
  g_descriptors.count = 0;
  g_descriptors.capacity = 0;
}

}  // namespace vostrel

using vostrel::g_descriptors;

namespace {

enum : int { kSlotStep = 8 };

// The handle of a descriptor, or 0. A lookup takes no other lock inside, so
// it holds the table's lock off the thread's held-lock list: every transfer
// by descriptor passes here.
FileApiHandle handle_of(int fd) {
  tagCRITICAL_SECTION* cs = vostrel::guarded(g_descriptors.lock);
  const pthread_t self = vostrel::cs_detail::self_identity();
  if (cs) vostrel::enter_critical_section(cs, self);
  const FileApiHandle h = fd >= 0 && fd < g_descriptors.count ? g_descriptors.slots[fd] : 0;
  if (cs) vostrel::leave_critical_section(cs, self);
  return h;
}

// Under the lock: a free slot (the lowest), growing the table; -1 when it
// cannot grow.
int take_slot() {
  for (int i = 0; i < g_descriptors.count; ++i)
    if (g_descriptors.slots[i] == 0) return i;
  if (g_descriptors.count == g_descriptors.capacity) {
    const int capacity = g_descriptors.capacity + kSlotStep;
    void* p = D_RmReAlloc(g_descriptors.slots, sizeof(FileApiHandle) * unsigned(capacity));
    if (!p) return -1;
    g_descriptors.slots = static_cast<FileApiHandle*>(p);
    for (int i = g_descriptors.capacity; i < capacity; ++i) g_descriptors.slots[i] = 0;
    g_descriptors.capacity = capacity;
  }
  return g_descriptors.count++;
}

// The count drops to just after the last slot in use.
void trim_count() {
  while (g_descriptors.count > 0 && g_descriptors.slots[g_descriptors.count - 1] == 0) --g_descriptors.count;
}

unsigned access_mode(int flags) {
  switch (flags & O_ACCMODE) {
    case O_WRONLY: return 4;
    case O_RDWR: return 6;
    default: return 2;
  }
}

// Opens a plain or special name by the descriptor flags.
QORERR open_by_flags(char const* name, int flags, FileApiHandle* h) {
  const unsigned base = access_mode(flags);
  const bool writes = base != 2;
  if (name && name[0] == '*') {
    // Memory files take the bits: read, write and, with O_CREAT, create.
    return kQorOpenU8(name, base | ((flags & O_CREAT) ? 1u : 0u), h, nullptr);
  }
  if ((flags & O_APPEND) && writes) return kQorOpenU8(name, 8, h, nullptr);
  if ((flags & O_TRUNC) && writes) return kQorOpenU8(name, base == 4 ? 5 : 7, h, nullptr);
  QORERR rc = kQorOpenU8(name, base, h, nullptr);
  if (rc != FILE_NOTFOUND_ERR || !(flags & O_CREAT)) return rc;
  // A missing file is created; a read-only descriptor gets it read-only.
  rc = kQorOpenU8(name, base == 4 ? 5 : 7, h, nullptr);
  if (rc != QOR_OK || base != 2) return rc;
  kQorClose(*h);
  return kQorOpenU8(name, 2, h, nullptr);
}

}  // namespace

int _open_r(char const* name, int flags, int mode) {
  if (mode & ~0x180) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  {
    vostrel::SectionHold hold(vostrel::guarded(g_descriptors.lock));
    fd = take_slot();
    if (fd < 0) {
      errno = ENOMEM;
      return -1;
    }
    // Reserved while the open runs, so that no other open takes it.
    g_descriptors.slots[fd] = ~FileApiHandle(0);
  }
  FileApiHandle h = 0;
  const QORERR rc = open_by_flags(name, flags, &h);
  vostrel::SectionHold hold(vostrel::guarded(g_descriptors.lock));
  g_descriptors.slots[fd] = rc == QOR_OK ? h : 0;
  if (rc == QOR_OK) return fd;
  trim_count();
  errno = rc == FILE_SYNTAX_ERR || rc == API_PARAMETER_ERR ? EINVAL : ENOENT;
  return -1;
}

int _read_r(int fd, void* buffer, unsigned int count) {
  unsigned got = 0;
  FileApiHandle h = handle_of(fd);
  if (!h || h == ~FileApiHandle(0)) return -1;
  if (kQorRead(h, static_cast<unsigned char*>(buffer), count, &got) != QOR_OK) return -1;
  return int(got);
}

int _write_r(int fd, void const* buffer, unsigned int count) {
  unsigned put = 0;
  FileApiHandle h = handle_of(fd);
  if (!h || h == ~FileApiHandle(0)) return -1;
  if (kQorWrite(h, buffer, count, &put) != QOR_OK) return -1;
  return int(put);
}

int64_t _tell_r(int fd) {
  FileApiHandle h = handle_of(fd);
  int64_t pos = -1;
  if (!h || h == ~FileApiHandle(0) || kQorTell(h, &pos) != QOR_OK) return -1;
  return pos;
}

int64_t _lseek_r(int fd, int64_t offset, int origin) {
  FileApiHandle h = handle_of(fd);
  int64_t pos = -1;
  if (!h || h == ~FileApiHandle(0) || origin < 0 || kQorSeek(h, offset, unsigned(origin)) != QOR_OK ||
      kQorTell(h, &pos) != QOR_OK)
    return -1;
  return pos;
}

int64_t _filelength_r(int fd) {
  FileApiHandle h = handle_of(fd);
  uint64_t size = 0;
  if (!h || h == ~FileApiHandle(0) || kQorGetFileSize(h, &size) != QOR_OK) return -1;
  return int64_t(size);
}

void _close_r(int fd) {
  FileApiHandle h = 0;
  {
    vostrel::SectionHold hold(vostrel::guarded(g_descriptors.lock));
    if (fd < 0 || fd >= g_descriptors.count) return;
    h = g_descriptors.slots[fd];
    if (h == ~FileApiHandle(0)) return;  // an open still running
    g_descriptors.slots[fd] = 0;
    trim_count();
  }
  if (h) kQorClose(h);
}
