// CNormalFile.cpp - the operating-system back-end: folders are storages, files streams.
#include "FileManager/CNormalFile.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "FileManager/CManager.h"
#include "Toolib/dir_search.h"
#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/filefind.h"
#include "vostrel/files.h"
#include "vostrel/logmodule.h"
#include "vostrel/qorerr.h"
#include "vostrel/wcs.h"

namespace vostrel {
namespace fm {

#define FM_THROW(code) ThrowFMError((code), "CNormalFile", __LINE__)

namespace {

std::atomic<unsigned> g_writes{0};

void sleep_seconds(unsigned seconds) {
  struct timespec t = {time_t(seconds), 0};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
std::atomic<FMSleepFn> g_sleep{&sleep_seconds};

// A level-6 line of module 6, formatted by the C library (names are UTF-8).
void trace_at(int line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void trace_at(int line, const char* fmt, ...) {
  ILogModule* log = log_module(QORMOD_FILEMANAGER);
  if (!log) return;
  char text[1200];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  log->Log(LOG_TRACE, "CNormalFile", line, "%s", text);
}
#define trace(...) trace_at(__LINE__, __VA_ARGS__)

// An error line of module 6 through module 2.
void error_line_at(int line, const char* fmt, const char* arg) {
  ILogModule* log = log_module(QORMOD_KERNELAPI);
  if (!log) return;
  char text[1200];
  snprintf(text, sizeof text, fmt, arg);
  log->Log(0x30602, "CNormalFile", line, "%s", text);
}
#define error_line(fmt, arg) error_line_at(__LINE__, fmt, arg)

// A 16-bit path as the system's UTF-8 name.
class U8 {
 public:
  explicit U8(const wchar_t* w) {
    size_t n = w ? nsWCrt_wcslen(w) : 0;
    m_text.resize(n * 3 + 1);
    if (n) ConvertUtf16ToUtf8(w, int(n), &m_text[0], int(m_text.size()), 1);
    m_text.resize(strlen(m_text.c_str()));
  }
  const char* c_str() const { return m_text.c_str(); }
  std::string& str() { return m_text; }

 private:
  std::string m_text;
};

void to_wide(const char* s, WStr& out) {
  int units = CountUtf8AsUtf16(s, -1);
  wchar_t* w = out.reserve_add(size_t(units));
  if (!w) return;
  ConvertUtf8ToUtf16(s, -1, w, units, 1);
  out.added(nsWCrt_wcslen(w));
}

[[noreturn]] void throw_errno(int line) {
  QORERR code = FILE_IO_ERR;
  ErrnoToFileError(errno, &code);
  ThrowFMError(code, "CNormalFile", line);
}
#define FM_THROW_ERRNO() throw_errno(__LINE__)

// 0 missing, 1 file, 2 folder; links followed.
int file_or_dir(const char* path) { return kQorIsFileOrDirU8(path); }

// A path without the '/'s that end it, so lstat sees a final link itself.
std::string strip_slashes(const char* p) {
  std::string s(p);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

FILE* stream_of(CFileHandle* h) {
  CNormalFileHandle* n = static_cast<CNormalFileHandle*>(h);
  return n ? n->m_stream : nullptr;
}

}  // namespace

// A snapshot of one folder's matching entries, sorted by bytes, handed out
// one by one. Types come from the folder entries, or from lstat where the
// folder did not say: a link is a stream element.
class FindList {
 public:
  struct Entry {
    const char* name;
    uint16_t type;
  };
  explicit FindList(FindFileList* files) : m_files(files) {}
  ~FindList() { delete m_files; }
  FindList(const FindList&) = delete;
  FindList& operator=(const FindList&) = delete;

  // The next entry, or false at the end.
  bool next(Entry* e) {
    const char* path = m_files->next();
    if (!path) return false;
    const char* slash = strrchr(path, '/');
    e->name = slash ? slash + 1 : path;
    unsigned char dt = FindFileList::type_of(path);
    e->type = ELEMENT_STREAM;
    if (dt == DT_DIR) {
      e->type = ELEMENT_STORAGE;
    } else if (dt == DT_UNKNOWN) {
      struct stat st;
      if (sys_lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) e->type = ELEMENT_STORAGE;
    }
    return true;
  }

 private:
  FindFileList* m_files;
};

namespace {

// Starts a search for `pattern` in `folder` (ending in '/'): the library's
// directory search without module-name mapping, so "a.exe" is "a.exe" and
// "x.dll" no library name. A pattern that names an existing entry is that
// entry alone; otherwise its last component is matched against the entries
// of the folder before it. Null when nothing matches.
FindList* find_start(const char* folder, const char* pattern) {
  std::string full = std::string(folder) + pattern;
  FindFileList* found = find_files(strip_slashes(full.c_str()).c_str(), false);
  return found ? new FindList(found) : nullptr;
}

void report(const FindList::Entry& e, wchar_t* buffer, int units, uint16_t* type, CFMError* error) {
  if (type) *type = e.type;
  if (!buffer) return;
  if (units > 0) {
    // Names that fit convert straight into a stack buffer.
    wchar_t w[1024];
    if (ConvertUtf8ToUtf16(e.name, -1, w, 1024, 1) == 0) {
      FMCopyToBuffer(w, buffer, units, error);
      return;
    }
  }
  WStr w;
  to_wide(e.name, w);
  FMCopyToBuffer(w.str(), buffer, units, error);
}

void end_search(CNormalFileHandle* h) {
  delete h->m_search;
  h->m_search = nullptr;
}

}  // namespace

void FlagsToOpenMode(unsigned flags, char* mode, int* share) {
  mode[0] = 0;
  if ((flags & 0xE) == FM_READ) {
    strcpy(mode, "r");
  } else if (flags & (FM_WRITE | FM_RDWR)) {
    if (flags & FM_APPEND)
      strcpy(mode, "a+");
    else if (flags & (FM_CREATE | FM_CREATE_PATH))
      strcpy(mode, "w+");
    else
      strcpy(mode, "r+");
  }
  strcat(mode, "b");
  if (share) {
    if (flags & FM_SHARE_DENY_NONE)
      *share = 0x40;
    else if (flags & FM_SHARE_DENY_READ)
      *share = 0x30;
    else if (flags & FM_SHARE_DENY_WRITE)
      *share = 0x20;
    else if (flags & FM_SHARE_EXCLUSIVE)
      *share = 0x10;
    else
      *share = 0x40;
  }
}

void ErrnoToFileError(int error, QORERR* code) {
  switch (error) {
    case ENOENT: *code = FILE_NOTFOUND_ERR; break;
    case EBADF: *code = FILE_INVALIDHANDLE_ERR; break;
    case EDEADLK: *code = FILE_LOCKVIOLATION_ERR; break;
    case EACCES: *code = FILE_ACCESS_ERR; break;
    case EEXIST: *code = FILE_ALREADYEXIST_ERR; break;
    case EINVAL: *code = FILE_INVALIDPARAMETER_ERR; break;
    case EMFILE: *code = FILE_IO_ERR; break;
    case ENOSPC: *code = FILE_DISKFULL_ERR; break;
    case ENOTEMPTY: *code = FILE_DIRNOTEMPTY_ERR; break;
    default: break;
  }
}

FMSleepFn SetLockSleepForTests(FMSleepFn fn) { return g_sleep.exchange(fn ? fn : &sleep_seconds); }

unsigned WriteCount() { return g_writes.load(std::memory_order_relaxed); }

// --- CNormalFileHandle -------------------------------------------------------

CNormalFileHandle::CNormalFileHandle(const CNormalFileHandle& o)
    : CFileHandle(o), m_stream(o.m_stream), m_search(nullptr) {}

CNormalFileHandle& CNormalFileHandle::operator=(const CNormalFileHandle& o) {
  if (this == &o) return *this;
  CFileHandle::operator=(o);
  m_stream = o.m_stream;
  m_search = nullptr;
  return *this;
}

CNormalFileHandle::~CNormalFileHandle() { delete m_search; }

void CNormalFileHandle::Duplicate(CFileHandle** out) {
  CNormalFileHandle* h = new CNormalFileHandle(NewHandleId());
  *h = *this;
  *out = h;
}

void CNormalFileHandle::CopyStateTo(CFileHandle* target) {
  if (!target) return;
  static_cast<CFileHandle&>(*target) = static_cast<const CFileHandle&>(*this);
  CNormalFileHandle* t = static_cast<CNormalFileHandle*>(target);
  t->m_stream = nullptr;
  end_search(t);
}

// --- paths --------------------------------------------------------------------

void CNormalFile::GetRootPath(const CPath& path, WStr& out) {
  out += path.drive();
  out += L"/";
}

void CNormalFile::MakeChildPath(CFileHandle* parent, const wchar_t* name, WStr& out) {
  if (!name || !*name) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  if (parent) {
    if (!IsContainedElementName(name)) FM_THROW(FILE_INVALIDPARAMETER_ERR);
    out += parent->m_path;
  }
  out += name;
}

void CNormalFile::MakeStreamPath(CFileHandle* parent, const wchar_t* name, WStr& out) {
  MakeChildPath(parent, name, out);
}

void CNormalFile::MakeStoragePath(CFileHandle* parent, const wchar_t* name, WStr& out) {
  MakeChildPath(parent, name, out);
  if (out.size() == 0 || out[int(out.size()) - 1] != L'/') out += L"/";
}

void CNormalFile::MakeFilePartPath(CFileHandle* parent, const wchar_t* name, WStr& out) {
  MakeStreamPath(parent, name, out);
}

// --- predicates ------------------------------------------------------------

bool CNormalFile::IsOpen(CFileHandle* h) { return stream_of(h) != nullptr; }

void CNormalFile::UnsupportedOperation() { FM_THROW(FILE_ACCESS_ERR); }

bool CNormalFile::IsExistingStream(const CPath& path) { return file_or_dir(U8(path.text()).c_str()) == 1; }

bool CNormalFile::IsExistingStorage(const CPath& path) {
  if (!*path.text()) return false;
  return file_or_dir(U8(path.text()).c_str()) == 2;
}

QORERR CNormalFile::CheckAccess(const CPath& path, unsigned flags) {
  U8 p(path.text());
  if (file_or_dir(p.c_str()) != 1) return FILE_NOTFOUND_ERR;
  if (flags == 0) return QOR_OK;
  int mode = -1;
  if ((flags & (FM_READ | FM_WRITE)) == FM_READ && !(flags & ~unsigned(FM_READ)))
    mode = R_OK;
  else if ((flags & (FM_READ | FM_WRITE)) == FM_WRITE && !(flags & ~unsigned(FM_WRITE)))
    mode = W_OK;
  else if (flags == (FM_READ | FM_WRITE))
    mode = R_OK | W_OK;
  if (mode < 0) {
    errno = EINVAL;
  } else if (sys_access(p.c_str(), mode) == 0) {
    return QOR_OK;
  }
  QORERR code = FILE_IO_ERR;
  ErrnoToFileError(errno, &code);
  return code;
}

// --- opening -------------------------------------------------------------------

void CNormalFile::OpenStream(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                             CFMError* error) {
  trace("CNormalFile::OpenStream()");
  char mode[8];
  int share = 0;
  FlagsToOpenMode(flags, mode, &share);
  WStr path;
  MakeStreamPath(parent, name, path);
  U8 u8(path.str());
  trace("_wfsopen(%s, %s, %d)", u8.c_str(), mode, share);
  FILE* f = sys_fopen(u8.c_str(), mode);
  if (f) {
    // A folder opens as a C stream here; it is no stream of ours.
    struct stat st;
    if (sys_fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      sys_fclose(f);
      f = nullptr;
      errno = EISDIR;
    }
  }
  if (!f) {
    int e = errno;
    error_line("%s", "_wfsopen error");
    errno = e;
    FM_THROW_ERRNO();
  }
  trace("_wfsopen OK");
  if (!*out) *out = new CNormalFileHandle(NewHandleId());
  static_cast<CNormalFileHandle*>(*out)->m_stream = f;
}

void CNormalFile::OpenStorage(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                              CFMError* error) {
  trace("CNormalFile::OpenStorage %d", int(flags));
  WStr folder;
  MakeChildPath(parent, name, folder);
  U8 u8(folder.str());
  if (flags & FM_CREATE) {
    trace("_wmkdir(%s)", u8.c_str());
    if (sys_mkdir(u8.c_str(), 0777) != 0) {
      int e = errno;
      error_line("_wmkdir error -- %s", u8.c_str());
      errno = e;
      FM_THROW_ERRNO();
    }
    trace("Sikerült megkreálni a foldert");
  } else if (flags & FM_CREATE_PATH) {
    trace("IsFileOrDir(%s)", u8.c_str());
    int what = file_or_dir(u8.c_str());
    if (what == 1) {
      trace("It is a file");
      FM_THROW(FILE_ALREADYEXIST_ERR);
    }
    if (what == 0) {
      trace("_wmkdir(%s)", u8.c_str());
      if (sys_mkdir(u8.c_str(), 0777) != 0 && errno != EEXIST) {
        int e = errno;
        error_line("CNormalFile::OpenStorage _wmkdir error -- %s", u8.c_str());
        const char* back = strrchr(u8.c_str(), '\\');
        if (back) trace("Parrent folder: %.*s", int(back - u8.c_str()), u8.c_str());
        errno = e;
        FM_THROW_ERRNO();
      }
    }
  } else {
    int what = file_or_dir(u8.c_str());
    if (what != 2) {
      errno = what == 0 ? ENOENT : ENOTDIR;
      FM_THROW_ERRNO();
    }
  }
  if (!*out) *out = new CNormalFileHandle(NewHandleId());
}

void CNormalFile::OpenPart(CPath& path, CPathPart* part, CFileHandle** handle, unsigned flags, CFMError* error) {
  if (!part || part->kind() == CPathPart::ROOT) return;
  if (part->kind() == CPathPart::DRIVE) {
    CNormalFileHandle* h = new CNormalFileHandle(NewHandleId());
    GetRootPath(path, h->m_path);
    h->m_kind = KIND_STORAGE;
    h->m_error = error;
    h->m_flags = flags;
    *handle = h;
    return;
  }
  try {
    OpenPart(path, part->parent_part(), handle, flags, error);
    unsigned partFlags = flags;
    if (path.IsLastPathPart(part) && (flags & FM_CREATE_PATH)) partFlags = (flags & ~unsigned(FM_CREATE_PATH)) | FM_CREATE;
    CFileHandle* current = *handle;
    CFileHandle* made = nullptr;
    switch (part->kind()) {
      case CPathPart::DIR: {
        // Folders on the way are created when missing and accepted when there.
        unsigned dirFlags = partFlags;
        if (!path.IsLastPathPart(part)) dirFlags = (flags & ~unsigned(FM_CREATE)) | FM_CREATE_PATH;
        WStr p;
        MakeStoragePath(current, part->name(), p);
        OpenStorage(current, part->name(), dirFlags, &made, error);
        made->m_path = p;
        made->m_kind = KIND_STORAGE;
        break;
      }
      case CPathPart::FILENAME: {
        WStr p;
        MakeFilePartPath(current, part->name(), p);
        OpenStream(current, part->name(), partFlags, &made, error);
        made->m_path = p;
        made->m_kind = KIND_STREAM;
        break;
      }
      default:
        FM_THROW(FILE_ERR);
    }
    made->m_error = error;
    made->m_flags = flags;
    if (current) current->AddChild(static_cast<CFMNode*>(made));
    *handle = made;
  } catch (...) {
    if (*handle) {
      try {
        Close(*handle);
      } catch (...) {
      }
      delete *handle;
      *handle = nullptr;
    }
    throw;
  }
}

void CNormalFile::OpenByPath(CFileHandle** out, const wchar_t* path, unsigned flags, CFMError* error) {
  if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  CPath p(path);
  p.BuildPathParts();
  if (flags & FM_CREATE_PATH) {
    CFileHandle* h = nullptr;
    OpenPart(p, p.current_part(), &h, flags, error);
    *out = h;
    return;
  }
  if ((p.kind() & PATH_KIND_MASK) != PATH_NORMAL) FM_THROW(FILE_SYNTAX_ERR);
  if (p.kind() & PATH_STORAGE) {
    WStr folder(path);
    if (folder.size() > 1 && folder[int(folder.size()) - 1] == L'/') folder.resize(folder.size() - 1);
    OpenStorage(nullptr, folder.str(), flags, out, error);
    (*out)->m_path = path;
    if ((*out)->m_path[int((*out)->m_path.size()) - 1] != L'/') (*out)->m_path += L"/";
    (*out)->m_error = error;
    (*out)->m_flags = flags;
    (*out)->m_kind = KIND_STORAGE;
  } else if (p.kind() & PATH_STREAM) {
    OpenStream(nullptr, path, flags, out, error);
    (*out)->m_path = path;
    (*out)->m_error = error;
    (*out)->m_flags = flags;
    (*out)->m_kind = KIND_STREAM;
  }
}

void CNormalFile::Close(CFileHandle* handle) {
  if (!handle) return;
  CNormalFileHandle* h = static_cast<CNormalFileHandle*>(handle);
  // Every step runs; the first failure is reported once all have.
  QORERR first = QOR_OK;
  end_search(h);
  if (h->m_stream) {
    FILE* f = h->m_stream;
    h->m_stream = nullptr;
    if (sys_fclose(f) != 0) {
      first = FILE_IO_ERR;
      ErrnoToFileError(errno, &first);
    }
  }
  if (CFileHandle* parent = h->parent_handle()) {
    try {
      Close(parent);
    } catch (CFMError& e) {
      if (first == QOR_OK) first = QORERR(e.GetErrCode());
    }
  }
  if (first != QOR_OK) FM_THROW(first);
}

// --- transfers ------------------------------------------------------------------

uint32_t CNormalFile::Read(CFileHandle* h, void* buffer, uint32_t count) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  CNormalFileHandle* nh = static_cast<CNormalFileHandle*>(h);
  if (nh->m_lastOp == 2 && sys_fseeko(f, 0, SEEK_CUR) != 0) FM_THROW_ERRNO();
  nh->m_lastOp = 1;
  clearerr(f);
  errno = 0;
  size_t n = sys_fread(buffer, 1, count, f);
  if (n < count && (ferror(f) || !feof(f))) {
    if (errno == 0) errno = EIO;
    FM_THROW_ERRNO();
  }
  return uint32_t(n);
}

namespace {

// A write that came short, or the simulated failure: recorded and thrown.
[[noreturn]] void write_failed(CFileHandle* h, int line) {
  QORERR code = FILE_IO_ERR;
  ErrnoToFileError(errno, &code);
  U8 name(h->m_path.str());
  _kQorSetError(code, 0, name.c_str(), 0, "CNormalFile", line);
  kQorSetGlobalIOError(code);
  ThrowFMError(code, "CNormalFile", line);
}

bool simulated_failure(unsigned writes) {
  int simulate = SimulateWriteError();
  return simulate >= 0 && writes >= unsigned(simulate);
}

}  // namespace

uint32_t CNormalFile::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  size_t written = 0;
  unsigned writes = g_writes.load(std::memory_order_relaxed);
  CNormalFileHandle* nh = static_cast<CNormalFileHandle*>(h);
  if (nh->m_lastOp == 1 && sys_fseeko(f, 0, SEEK_CUR) != 0) FM_THROW_ERRNO();
  nh->m_lastOp = 2;
  errno = 0;
  if (buffer) {
    written = sys_fwrite(buffer, 1, count, f);
    writes = g_writes.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  if (written >= count && !simulated_failure(writes)) return uint32_t(written);
  write_failed(h, __LINE__);
}

uint32_t CNormalFile::ReadAt(CFileHandle* h, void* buffer, uint32_t count, uint64_t pos) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  int fd = fileno(f);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = sys_pread(fd, static_cast<char*>(buffer) + done, count - done, off_t(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FM_THROW_ERRNO();
    if (n == 0) break;
    done += uint32_t(n);
  }
  return done;
}

uint32_t CNormalFile::WriteAt(CFileHandle* h, const void* buffer, uint32_t count, uint64_t pos) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  int fd = fileno(f);
  errno = 0;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = sys_pwrite(fd, static_cast<const char*>(buffer) + done, count - done, off_t(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += uint32_t(n);
  }
  unsigned writes = g_writes.fetch_add(1, std::memory_order_relaxed) + 1;
  if (done >= count && !simulated_failure(writes)) return done;
  write_failed(h, __LINE__);
}

uint64_t CNormalFile::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  int whence = origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
  if (sys_fseeko(f, off_t(offset), whence) != 0) FM_THROW_ERRNO();
  static_cast<CNormalFileHandle*>(h)->m_lastOp = 0;
  off_t pos = sys_ftello(f);
  if (pos < 0) FM_THROW_ERRNO();
  return uint64_t(pos);
}

uint64_t CNormalFile::Tell(CFileHandle* h) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  off_t pos = sys_ftello(f);
  if (pos < 0) FM_THROW_ERRNO();
  return uint64_t(pos);
}

void CNormalFile::CloneHandle(CFileHandle* h, CFileHandle** out) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  char mode[8];
  int share = 0;
  FlagsToOpenMode(h->m_flags & ~unsigned(FM_CREATE | FM_CREATE_PATH), mode, &share);
  uint64_t pos = Tell(h);
  if (sys_fflush(f) != 0) FM_THROW_ERRNO();
  U8 path(h->m_path.str());
  FILE* clone = sys_fopen(path.c_str(), mode);
  if (!clone) FM_THROW_ERRNO();
  if (sys_fseeko(clone, off_t(pos), SEEK_SET) != 0) {
    int e = errno;
    sys_fclose(clone);
    errno = e;
    FM_THROW_ERRNO();
  }
  CNormalFileHandle* n = new CNormalFileHandle(NewHandleId());
  h->CopyStateTo(n);
  n->m_stream = clone;
  n->m_error = nullptr;
  n->m_kind = KIND_STREAM;
  *out = n;
}

uint64_t CNormalFile::GetSize(CFileHandle* h) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  // The size counts what the C stream still holds.
  if (sys_fflush(f) != 0) FM_THROW_ERRNO();
  struct stat st;
  if (sys_fstat(fileno(f), &st) != 0) FM_THROW_ERRNO();
  return uint64_t(st.st_size);
}

void CNormalFile::Commit(CFileHandle* h) {
  if (h && (h->m_kind & 32)) return;
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  if (sys_fflush(f) != 0) FM_THROW_ERRNO();
}

uint64_t CNormalFile::SetSize(CFileHandle* h, uint64_t size) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  if (size > uint64_t(INT64_MAX)) FM_THROW(FILE_TOOLARGE_ERR);
  if (sys_fflush(f) != 0) FM_THROW_ERRNO();
  if (sys_ftruncate(fileno(f), off_t(size)) != 0) FM_THROW_ERRNO();
  off_t pos = sys_ftello(f);
  if (pos < 0 || uint64_t(pos) == size) return uint64_t(pos);
  return Seek(h, 0, 2);
}

void CNormalFile::LockRegion(CFileHandle* h, uint32_t timeoutMs) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  for (int k = 1; k <= 5; ++k) {
    uint64_t length = GetSize(h);
    if (_locking(fileno(f), 2, long(length)) == 0) {
      h->m_lock = LockRecord{0, length, h->m_id, 0};
      return;
    }
    int e = errno;
    g_sleep.load()(timeoutMs / unsigned((6 - k) * 1000));
    errno = e;
  }
  FM_THROW_ERRNO();
}

void CNormalFile::UnlockRegion(CFileHandle* h) {
  FILE* f = stream_of(h);
  if (!f) FM_THROW(FILE_INVALIDHANDLE_ERR);
  if (_locking(fileno(f), 0, long(h->m_lock.length)) != 0) FM_THROW_ERRNO();
}

// --- whole files and trees ---------------------------------------------------

namespace {

// Copies the open regular file `in` into `out` from their starts.
// Returns 0, or -1 with errno.
int copy_fd(int in, int out, off_t size) {
  off_t done = 0;
  bool ranges = true;
  while (ranges && done < size) {
    ssize_t n = sys_copy_file_range(in, nullptr, out, nullptr, size_t(size - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      ranges = false;
      break;
    }
    return -1;
  }
  if (done >= size && ranges) return 0;
  if (sys_lseek(in, done, SEEK_SET) < 0 || sys_lseek(out, done, SEEK_SET) < 0) return -1;
  static const size_t kChunk = 1 << 17;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = sys_read_full(in, buffer.data(), kChunk);
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (sys_write_full(out, buffer.data(), size_t(n)) < 0) return -1;
    if (size_t(n) < kChunk) return 0;
  }
}

// Copies the file `source` to `target`, overwriting an existing target in
// place. A target that is the source itself (any spelling, hard or symbolic
// link) is refused before anything is written (EEXIST reported as
// FILE_ACCESS_ERR by the caller through `self`); a final link at the target
// is not followed. A new target gets no more permission bits than the
// source and is removed again when the copy fails.
// Returns 0, or -1 with errno (and *self set for a self-copy).
int copy_one_file(const char* source, const char* target, bool* self, bool noFollow = false) {
  *self = false;
  // Without waiting: a source that is a pipe is refused, not waited on.
  int in = sys_open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (in < 0) return -1;
  struct stat sst;
  if (sys_fstat(in, &sst) != 0) {
    int e = errno;
    sys_close(in);
    errno = e;
    return -1;
  }
  if (!S_ISREG(sst.st_mode)) {
    sys_close(in);
    errno = S_ISDIR(sst.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // A new target cannot be the source; an existing one is checked by the
  // name (a link to the source) and by what was opened.
  bool created = true;
  int out = sys_open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, sst.st_mode & 0777);
  if (out < 0 && errno == EEXIST) {
    created = false;
    struct stat named;
    if (sys_stat(target, &named) == 0 && same_file(sst, named)) {
      sys_close(in);
      *self = true;
      errno = EEXIST;
      return -1;
    }
    out = sys_open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (out < 0) {
    int e = errno;
    sys_close(in);
    errno = e;
    return -1;
  }
  struct stat tst;
  int rc = created ? 0 : sys_fstat(out, &tst);
  if (rc == 0 && !created && same_file(sst, tst)) {
    sys_close(out);
    sys_close(in);
    *self = true;
    errno = EEXIST;
    return -1;
  }
  if (rc == 0 && !created && sys_ftruncate(out, 0) != 0) rc = -1;
  if (rc == 0) rc = copy_fd(in, out, sst.st_size);
  int e = errno;
  if (sys_close(out) != 0 && rc == 0) {
    rc = -1;
    e = errno;
  }
  sys_close(in);
  if (rc != 0 && created) sys_unlink(target);
  errno = e;
  return rc;
}

}  // namespace

void CNormalFile::CopyFile(const wchar_t* target, const wchar_t* source) {
  if (!target || !*target || !source || !*source) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  bool self = false;
  if (copy_one_file(U8(source).c_str(), U8(target).c_str(), &self) != 0)
    FM_THROW(self ? FILE_ACCESS_ERR : FILE_IO_ERR);
}

void CNormalFile::MoveFile(const wchar_t* target, const wchar_t* source) {
  if (!target || !*target || !source || !*source) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  U8 from(source), to(target);
  struct stat a, b;
  // Renaming a file onto another name of itself would leave it as it is or
  // replace it by a link to nothing.
  if (sys_stat(from.c_str(), &a) == 0 && sys_stat(to.c_str(), &b) == 0 && same_file(a, b)) FM_THROW(FILE_ACCESS_ERR);
  if (sys_rename(strip_slashes(from.c_str()).c_str(), strip_slashes(to.c_str()).c_str()) != 0) FM_THROW_ERRNO();
}

uint64_t CNormalFile::CopyStreamRange(CFileHandle* target, CFileHandle* source, uint64_t count) {
  FILE* in = stream_of(source);
  FILE* out = stream_of(target);
  if (!in || !out) FM_THROW(FILE_INVALIDHANDLE_ERR);
  if (sys_fflush(out) != 0) FM_THROW_ERRNO();
  off_t ip = sys_ftello(in), op = sys_ftello(out);
  if (ip < 0 || op < 0) FM_THROW_ERRNO();
  bool append = (target->m_flags & FM_APPEND) != 0;
  int ifd = fileno(in), ofd = fileno(out);
  uint64_t done = 0;
  int failure = 0;
  bool ranges = !append;
  while (ranges && done < count) {
    size_t want = size_t(std::min<uint64_t>(count - done, uint64_t(1) << 30));
    ssize_t n = sys_copy_file_range(ifd, &ip, ofd, &op, want);
    if (n > 0) {
      done += uint64_t(n);
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
      ranges = false;
    } else {
      failure = errno;
      break;
    }
  }
  if (!failure && !ranges && done < count) {
    static const size_t kChunk = 1 << 17;
    std::vector<char> buffer(kChunk);
    while (done < count) {
      size_t want = size_t(std::min<uint64_t>(count - done, kChunk));
      ssize_t n = sys_pread(ifd, buffer.data(), want, ip);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = errno;
        break;
      }
      if (n == 0) break;
      ssize_t w = 0;
      if (append) {
        w = sys_write_full(ofd, buffer.data(), size_t(n));
      } else {
        for (ssize_t put = 0; put < n;) {
          ssize_t k = sys_pwrite(ofd, buffer.data() + put, size_t(n - put), op + put);
          if (k < 0 && errno == EINTR) continue;
          if (k <= 0) {
            if (k == 0) errno = ENOSPC;
            w = -1;
            break;
          }
          put += k;
          w = put;
        }
      }
      if (w < 0) {
        failure = errno;
        break;
      }
      ip += n;
      op += n;
      done += uint64_t(n);
    }
  }
  // Both C streams continue where the copy ended.
  sys_fseeko(in, ip, SEEK_SET);
  if (append)
    sys_fseeko(out, 0, SEEK_END);
  else
    sys_fseeko(out, op, SEEK_SET);
  static_cast<CNormalFileHandle*>(source)->m_lastOp = 0;
  static_cast<CNormalFileHandle*>(target)->m_lastOp = 0;
  unsigned writes = g_writes.fetch_add(1, std::memory_order_relaxed) + 1;
  int simulate = SimulateWriteError();
  if (!failure && (simulate < 0 || writes < unsigned(simulate))) return done;
  QORERR code = FILE_IO_ERR;
  ErrnoToFileError(failure, &code);
  U8 name(target->m_path.str());
  _kQorSetError(code, 0, name.c_str(), 0, "CNormalFile", __LINE__);
  kQorSetGlobalIOError(code);
  FM_THROW(code);
}

bool CNormalFile::IsSameFile(const wchar_t* a, const wchar_t* b) {
  struct stat sa, sb;
  return sys_stat(U8(a).c_str(), &sa) == 0 && sys_stat(U8(b).c_str(), &sb) == 0 && same_file(sa, sb);
}

void CNormalFile::RemoveByPath(const wchar_t* path, CFMError* error, bool force) {
  if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  CPath p(path);
  if (p.kind() & PATH_STORAGE) {
    RemoveTree(path, error, force);
    return;
  }
  U8 u8(path);
  struct stat st;
  if (force && sys_lstat(u8.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
    sys_chmod(u8.c_str(), (st.st_mode & 07777) | S_IWUSR);
  if (sys_unlink(u8.c_str()) != 0 && errno != ENOENT) FM_THROW_ERRNO();
}

namespace {

bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Empties and removes the folder `name` of `parent` (a descriptor of the
// folder above). Returns 0, or -1 with errno. Links are unlinked, never
// followed; a mode is changed only on real files and folders of the tree.
int remove_tree_at(int parent, const char* name, bool force) {
  int fd = sys_openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (force) {
    struct stat st;
    if (sys_fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR)) sys_fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  }
  DIR* dir = sys_fdopendir(fd);
  if (!dir) {
    int e = errno;
    sys_close(fd);
    errno = e;
    return -1;
  }
  int rc = 0;
  std::vector<std::string> folders;
  errno = 0;
  while (struct dirent* e = sys_readdir(dir)) {
    if (is_dot(e->d_name)) continue;
    bool isDir = false;
    if (e->d_type == DT_DIR) {
      isDir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (sys_fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) isDir = S_ISDIR(st.st_mode);
    }
    if (isDir) {
      folders.push_back(e->d_name);
    } else if (sys_unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
      rc = -1;
      break;
    }
  }
  int saved = errno;
  for (size_t i = 0; rc == 0 && i < folders.size(); ++i)
    if (remove_tree_at(fd, folders[i].c_str(), force) != 0) {
      rc = -1;
      saved = errno;
    }
  sys_closedir(dir);
  if (rc == 0 && sys_unlinkat(parent, name, AT_REMOVEDIR) != 0) return -1;
  errno = saved;
  return rc;
}

}  // namespace

void CNormalFile::RemoveTree(const wchar_t* folder, CFMError* error, bool force) {
  if (!folder || !*folder) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  std::string path = strip_slashes(U8(folder).c_str());
  struct stat st;
  if (sys_lstat(path.c_str(), &st) != 0) FM_THROW_ERRNO();
  if (!S_ISDIR(st.st_mode)) {
    // A link named as a folder is removed itself, its target left alone.
    if (S_ISLNK(st.st_mode)) {
      if (sys_unlink(path.c_str()) != 0) FM_THROW_ERRNO();
      return;
    }
    errno = ENOTDIR;
    FM_THROW_ERRNO();
  }
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (is_dot(name.c_str())) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  int pfd = sys_open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) FM_THROW_ERRNO();
  int rc = remove_tree_at(pfd, name.c_str(), force);
  int e = errno;
  sys_close(pfd);
  errno = e;
  if (rc != 0) FM_THROW_ERRNO();
}

namespace {

// Copies the folder `source` into `target` (both without a final '/'),
// creating `target` when missing. Returns 0 or -1 with errno.
int copy_tree(const std::string& source, const std::string& target, bool* self) {
  struct stat sst;
  if (sys_lstat(source.c_str(), &sst) != 0) return -1;
  bool created = false;
  if (sys_mkdir(target.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return -1;
  } else {
    struct stat tst;
    if (sys_lstat(target.c_str(), &tst) != 0) return -1;
    if (!S_ISDIR(tst.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
  }
  int fd = sys_open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : sys_fdopendir(fd);
  if (!dir) {
    if (fd >= 0) sys_close(fd);
    return -1;
  }
  std::vector<std::pair<std::string, unsigned char>> names;
  while (struct dirent* e = sys_readdir(dir))
    if (!is_dot(e->d_name)) names.emplace_back(e->d_name, e->d_type);
  sys_closedir(dir);
  int rc = 0;
  for (const auto& entry : names) {
    const std::string& n = entry.first;
    std::string from = source + "/" + n, to = target + "/" + n;
    // The entry's type as the folder gives it, else as lstat does: never
    // what a link points to.
    unsigned char type = entry.second;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (sys_lstat(from.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        rc = -1;
        break;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      rc = copy_tree(from, to, self);
    } else if (type == DT_LNK) {
      // A link is copied as a link with the same text; what it points to
      // is neither read nor entered.
      char text[4096];
      ssize_t len = sys_readlink(from.c_str(), text, sizeof text - 1);
      if (len < 0) {
        rc = -1;
      } else {
        text[len] = 0;
        struct stat old;
        if (sys_lstat(to.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) sys_unlink(to.c_str());
        rc = sys_symlink(text, to.c_str());
      }
    } else if (type == DT_REG) {
      // Opened without following: an entry swapped for a link meanwhile is
      // not copied through.
      rc = copy_one_file(from.c_str(), to.c_str(), self, true);
    }
    if (rc != 0) break;
  }
  if (created) {
    int e = errno;
    sys_chmod(target.c_str(), sst.st_mode & 0777);
    errno = e;
  }
  return rc;
}

}  // namespace

void CNormalFile::CopyTree(const wchar_t* source, const wchar_t* target, CFMError* error) {
  if (!source || !*source || !target || !*target) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  std::string from = strip_slashes(U8(source).c_str()), to = strip_slashes(U8(target).c_str());
  // A copy into the folder itself or into a folder inside it would never end.
  char realFrom[PATH_MAX], realTo[PATH_MAX];
  if (!sys_realpath(from.c_str(), realFrom)) FM_THROW_ERRNO();
  if (sys_realpath(to.c_str(), realTo)) {
    size_t n = strlen(realFrom);
    if (strncmp(realFrom, realTo, n) == 0 && (realTo[n] == 0 || realTo[n] == '/' || n == 1))
      FM_THROW(FILE_ACCESS_ERR);
  }
  bool self = false;
  if (copy_tree(from, to, &self) != 0) {
    if (self) FM_THROW(FILE_ACCESS_ERR);
    FM_THROW(FILE_IO_ERR);
  }
}

void CNormalFile::CopyStorage(CFileHandle* target, CFileHandle* source) {
  if (!target || !source) FM_THROW(FILE_INVALIDHANDLE_ERR);
  CopyTree(source->m_path.str(), target->m_path.str(), source->m_error);
}

// --- elements of a storage ------------------------------------------------------

void CNormalFile::MoveElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                                const wchar_t* newName) {
  if (!source || !target) FM_THROW(FILE_INVALIDHANDLE_ERR);
  WStr from, to;
  MakeChildPath(source, name, from);
  MakeChildPath(target, newName, to);
  MoveFile(to.str(), from.str());
}

void CNormalFile::CopyElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                                const wchar_t* newName) {
  if (!source || !target) FM_THROW(FILE_INVALIDHANDLE_ERR);
  WStr from, to;
  MakeChildPath(source, name, from);
  MakeChildPath(target, newName, to);
  CopyFile(to.str(), from.str());
}

void CNormalFile::RenameElement(CFileHandle* storage, const wchar_t* oldName, const wchar_t* newName) {
  MoveElementTo(storage, oldName, storage, newName);
}

void CNormalFile::RemoveElement(CFileHandle* storage, const wchar_t* name, bool force) {
  if (!storage) FM_THROW(FILE_INVALIDHANDLE_ERR);
  WStr path;
  MakeChildPath(storage, name, path);
  CNormalFileHandle* h = static_cast<CNormalFileHandle*>(storage);
  end_search(h);
  FindList* list = find_start(U8(storage->m_path.str()).c_str(), U8(name).c_str());
  FindList::Entry e;
  bool any = list && list->next(&e);
  uint16_t type = any ? e.type : 0;
  delete list;
  if (!any) FM_THROW(FILE_IO_ERR);
  if (type == ELEMENT_STREAM) {
    U8 u8(path.str());
    std::string p = strip_slashes(u8.c_str());
    struct stat st;
    if (force && sys_lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      sys_chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
    if (sys_unlink(p.c_str()) != 0) FM_THROW(FILE_IO_ERR);
    return;
  }
  path += L"/";
  RemoveTree(path.str(), storage->m_error, force);
}

void CNormalFile::EnumFirstElement(CFileHandle* storage, const wchar_t* pattern, wchar_t* buffer, int units,
                                   uint16_t* type, bool* found) {
  if (!storage) FM_THROW(FILE_INVALIDHANDLE_ERR);
  CNormalFileHandle* h = static_cast<CNormalFileHandle*>(storage);
  end_search(h);
  if (!IsContainedElementName(pattern)) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  h->m_search = find_start(U8(storage->m_path.str()).c_str(), U8(pattern).c_str());
  EnumNextElement(storage, buffer, units, type, found);
}

void CNormalFile::EnumNextElement(CFileHandle* storage, wchar_t* buffer, int units, uint16_t* type, bool* found) {
  if (!storage) FM_THROW(FILE_INVALIDHANDLE_ERR);
  CNormalFileHandle* h = static_cast<CNormalFileHandle*>(storage);
  FindList::Entry e;
  bool any = h->m_search && h->m_search->next(&e);
  if (found) *found = any;
  if (!any) {
    end_search(h);
    return;
  }
  report(e, buffer, units, type, storage->m_error);
}

bool CNormalFile::IsExistingElement(CFileHandle* storage, const wchar_t* name) {
  if (!storage) FM_THROW(FILE_INVALIDHANDLE_ERR);
  if (!IsContainedElementName(name)) FM_THROW(FILE_INVALIDPARAMETER_ERR);
  FindList* list = find_start(U8(storage->m_path.str()).c_str(), U8(name).c_str());
  bool any = list != nullptr;
  delete list;
  return any;
}

}  // namespace fm
}  // namespace vostrel
