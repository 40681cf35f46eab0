// CFMStream.cpp - stream objects: throwing, code-returning and named streams.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <new>

#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "FileManager/fm_hooks.h"
#include "vostrel/crt.h"
#include "vostrel/filemanager.h"
#include "vostrel/strings_r.h"
#include "vostrel/wcs.h"

using namespace vostrel::fm;

#define FM_THROW(code) ThrowFMError((code), "CFMStream", __LINE__)

namespace {

// The live stream objects by number. Lookups that go on to use the object
// hold the lock until they are done with it, so it cannot be destroyed in
// between.
struct Registry {
  std::mutex lock;
  // The number given out last. Counting starts at 1, so GetStreamNumber can use 0 for "not
  // registered".
  unsigned last = 0;
  // The two maps mirror each other and change together under `lock`: byNumber serves
  // clone_registered, byObject serves removal and GetStreamNumber.
  std::map<unsigned, CFMStreamExcp*> byNumber;
  std::map<const CFMStreamExcp*, unsigned> byObject;
};
Registry& registry() {
  // Allocated on first use and not deleted, so stream objects destroyed while the program exits
  // still find it.
  static Registry* r = new Registry;
  return *r;
}

void registry_add(CFMStreamExcp* s) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  unsigned n = ++r.last;
  r.byNumber[n] = s;
  r.byObject[s] = n;
}

// Taking the lock makes a destructor wait until a clone running in clone_registered on another
// thread is done with the object.
void registry_remove(CFMStreamExcp* s) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byObject.find(s);
  if (it == r.byObject.end()) return;
  r.byNumber.erase(it->second);
  r.byObject.erase(it);
}

// Runs `f`; a CFMError passes on, any other exception becomes FILE_IO_ERR.
template <class F>
auto guarded(int line, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (CFMError&) {
    throw;
  } catch (...) {
    ThrowFMError(FILE_IO_ERR, "CFMStream", line);
  }
}
#define GUARD(...) guarded(__LINE__, [&]() __VA_ARGS__)

// A null text or a failed reservation gives an empty string with `ok` false. Callers have to test
// `ok`, since an empty input text also gives an empty string.
WStr utf8_to_wide(const char* s, bool* ok) {
  WStr w;
  *ok = false;
  if (!s) return w;
  int units = CountUtf8AsUtf16(s, -1);
  wchar_t* p = w.reserve_add(size_t(units));
  if (!p) return w;
  ConvertUtf8ToUtf16(s, -1, p, units, 1);
  w.added(nsWCrt_wcslen(p));
  *ok = true;
  return w;
}

// The caller owns the result. It starts without a CBuffer; only an open through the wrapper with
// FM_BUFFERED adds one.
CFMFileBuffered* new_wrapper(unsigned kind) {
  if ((kind & PATH_KIND_MASK) != PATH_NORMAL) FM_THROW(FILE_SYNTAX_ERR);
  return new CFMFileBuffered(&GlobalBackEnd());
}

}  // namespace

// --- construction ---------------------------------------------------------

CFMStreamExcp::CFMStreamExcp()
    : m_handle(nullptr), m_wrapper(nullptr), m_hooks(nullptr), m_register(nullptr), m_flags2(0x2000000) {
  // Registration belongs to the object, not to an open stream: the number stays the same across
  // Open and Close, and cloning a closed stream by number fails in need_open.
  registry_add(this);
}

// A delegating constructor's object is whole once the target constructor
// returns: a failing Open below runs the destructor.
CFMStreamExcp::CFMStreamExcp(wchar_t const* path, unsigned flags, unsigned flags2) : CFMStreamExcp() {
  Open(path, flags, flags2);
}

CFMStreamExcp::CFMStreamExcp(char const* path, unsigned flags, unsigned flags2) : CFMStreamExcp() {
  bool ok = false;
  WStr w = utf8_to_wide(path, &ok);
  // Unlike an empty path, which Open refuses with a CFMError, a null path gives a closed stream
  // and no exception.
  if (!ok) return;
  Open(w.str(), flags, flags2);
}

CFMStreamExcp::CFMStreamExcp(CFMStreamExcp const& other) : CFMStreamExcp() {
  // The const is cast away because Clone first empties the source's window, which changes the
  // source. A closed source makes the constructor throw.
  const_cast<CFMStreamExcp&>(other).Clone(*this);
}

CFMStreamExcp& CFMStreamExcp::operator=(CFMStreamExcp& other) {
  if (&other != this) other.Clone(*this);
  return *this;
}

CFMStreamExcp::~CFMStreamExcp() {
  // Comes before Close, so that no other thread can find the object by number while it is being
  // taken apart.
  registry_remove(this);
  try {
    Close();
  } catch (...) {
  }
  delete m_handle;
  m_handle = nullptr;
  Finish();
}

// Unlike the storage's Finish, this drops hooks and register as well. They live and die with the
// wrapper, which lets need_open vouch for m_hooks by testing m_wrapper.
void CFMStreamExcp::Finish() {
  delete m_wrapper;
  delete m_hooks;
  delete m_register;
  m_wrapper = nullptr;
  m_hooks = nullptr;
  m_register = nullptr;
}

unsigned CFMStreamExcp::GetStreamNumber() const {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byObject.find(this);
  return it == r.byObject.end() ? 0 : it->second;
}

void CFMStreamExcp::Initialize(unsigned kind, unsigned flags2) {
  GUARD({
    Close();
    delete m_wrapper;
    m_wrapper = nullptr;
    try {
      // Wrapper, hooks and register are made as a set: if one allocation fails, Finish removes the
      // others, so a half-prepared stream does not remain.
      m_wrapper = new_wrapper(kind);
      m_flags2 = flags2;
      delete m_hooks;
      m_hooks = nullptr;
      m_hooks = new CCheckStream;
      delete m_register;
      m_register = nullptr;
      m_register = new CFMRegister;
    } catch (...) {
      Finish();
      throw;
    }
  });
}

// Takes ownership; Close or the destructor deletes the handle later. A handle already held is not
// released here, so Initialize, which closes it, has to run first.
void CFMStreamExcp::TakeHandle(CFileHandle* handle) {
  m_handle = handle;
  if (m_register) m_register->Register(handle);
}

// --- open and close -----------------------------------------------------------

namespace {

// Makes `target` a clone of the stream registered under `number`; the
// registry stays locked throughout. False when no stream has the number.
bool clone_registered(intptr_t number, CFMStreamExcp& target) {
  // std::mutex is not recursive: nothing that runs under Clone below may construct or destroy a
  // stream object on this thread, as that would lock the registry again.
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // The sign is tested before the cast, which would turn a negative number into a large unsigned
  // one.
  auto it = number > 0 ? r.byNumber.find(unsigned(number)) : r.byNumber.end();
  if (it == r.byNumber.end()) return false;
  CFMStreamExcp* source = it->second;
  // A stream asked to become itself counts as found and is left as it is.
  if (source != &target) source->Clone(target);
  return true;
}

}  // namespace

// Path errors are raised before Initialize, so they leave a stream that is already open untouched.
// CheckOpen can only run after Initialize, which makes the hooks, so a refusal there finds the
// earlier stream closed.
void CFMStreamExcp::Open(wchar_t const* path, unsigned flags, unsigned flags2) {
  GUARD({
    if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
    CPath parsed(path);
    WStr full;
    if (QORERR code = parsed.MakeFullPath(full)) FM_THROW(code);
    if (parsed.prefix()[0] == L'?') {
      // The path names a live stream object, not a file: the result is a clone of it, and `flags`
      // and `flags2` play no part.
      if (!clone_registered(parsed.handle_value(), *this)) FM_THROW(FILE_INVALIDHANDLE_ERR);
      return;
    }
    Initialize(parsed.kind(), flags2);
    m_hooks->CheckOpen(parsed, flags, &m_Error);
    CFileHandle* h = nullptr;
    m_wrapper->FileBufferedOpen(&h, full.str(), flags, &m_Error);
    TakeHandle(h);
  });
}

// Success or failure, the handle ends deleted, m_handle null and the helpers gone. A failed close
// therefore cannot be repeated, and a second call returns at once.
void CFMStreamExcp::Close() {
  if (!m_handle) return;
  GUARD({
    CFileHandle* h = m_handle;
    try {
      if (m_hooks) m_hooks->CheckHandle(h, &m_Error);
      if (m_wrapper) {
        m_wrapper->FileBufferedClose(h);
      } else {
        GlobalBackEnd().Close(h);
      }
      if (m_register) m_register->Unregister(h);
    } catch (...) {
      // Cleared before the exception leaves, or the destructor would delete the handle a second
      // time.
      m_handle = nullptr;
      delete h;
      Finish();
      throw;
    }
    m_handle = nullptr;
    delete h;
    Finish();
  });
}

// --- transfers --------------------------------------------------------------------

namespace {
// Both are tested because Initialize alone leaves a wrapper without a handle. It has to run before
// any use of m_hooks, which is null once the stream is closed.
inline void need_open(CFileHandle* h, CFMFileBuffered* w) {
  if (!h || !w) FM_THROW(FILE_INVALIDHANDLE_ERR);
}
}  // namespace

// The bytes are written into `buffer` in spite of its const, so it must point to writable memory.
// Fewer bytes than `count` can come back, and 0 at the end of the stream.
unsigned CFMStreamExcp::Read(void const* buffer, unsigned count) {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckRead(m_handle, &m_Error);
    return m_wrapper->FileBufferedRead(m_handle, const_cast<void*>(buffer), count);
  });
}

// The position counts from m_base, as in Seek. The stream stays behind the bytes read; the earlier
// position is not restored.
unsigned CFMStreamExcp::Read(void const* buffer, unsigned count, unsigned position) {
  Seek(long(position), 0);
  return Read(buffer, count);
}

unsigned CFMStreamExcp::Write(void const* buffer, unsigned count) {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckWrite(m_handle, &m_Error);
    return m_wrapper->FileBufferedWrite(m_handle, buffer, count);
  });
}

unsigned CFMStreamExcp::Write(void const* buffer, unsigned count, unsigned position) {
  Seek(long(position), 0);
  return Write(buffer, count);
}

// Callers count from m_base, the wrapper from the start of the file. With m_base 100, Seek(20, 0)
// goes to 120 and returns 20; from 130, Seek(-50, 1) aims at 80 and is refused before anything
// moves. For origin 2 the target is known only after the wrapper's seek, so that result is tested
// instead.
unsigned long CFMStreamExcp::Seek(long offset, unsigned origin) {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckSeek(m_handle, &m_Error);
    uint64_t base = m_handle->m_base;
    int64_t target = offset;
    unsigned how = origin;
    if (origin == 0) {
      target = int64_t(base) + offset;
    } else if (origin == 1) {
      // Computed here, so a position before the base is refused the same
      // way with and without a cache.
      int64_t now = int64_t(m_wrapper->FileBufferedTell(m_handle));
      target = now + offset;
      how = 0;
    }
    if (how == 0 && target < int64_t(base)) FM_THROW(FILE_IO_ERR);
    uint64_t p = m_wrapper->FileBufferedSeek(m_handle, target, how);
    if (p < base) FM_THROW(FILE_IO_ERR);
    return (unsigned long)(p - base);
  });
}

long CFMStreamExcp::Tell() {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    return long(m_wrapper->FileBufferedTell(m_handle) - m_handle->m_base);
  });
}

// Copies from the source's current position to the target's and moves both on. A stream copied to
// itself gives 0 before any check, open or not.
unsigned long CFMStreamExcp::CopyTo(CFMStreamExcp& target, unsigned long count) {
  if (&target == this) return 0;
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckCopyTo(m_handle, target.m_handle, &m_Error);
    return (unsigned long)CopyStreamData(target, *this, count);
  });
}

// Copies the file from its very start, whatever m_base or the position is, and then puts the
// position back. `append` counts only when the target exists; otherwise the target is opened with
// FM_CREATE_PATH. The position is saved as the wrapper's own figure, so no base has to be added
// when it is restored.
unsigned CFMStreamExcp::Copy(wchar_t const* path, unsigned, bool append) {
  return GUARD({
    if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
    CPath parsed(path);
    WStr full;
    if (QORERR code = parsed.MakeFullPath(full)) FM_THROW(code);
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    // The target is opened part by part along its normal text, so that text
    // is what must not be this file.
    WStr normal;
    {
      CPath target(full.str());
      target.GetNormalizedPathText(normal);
    }
    if (nsWCrt_wcscmp(full.str(), m_handle->m_path.str()) == 0 ||
        GlobalBackEnd().IsSameFile(full.str(), m_handle->m_path.str()) ||
        GlobalBackEnd().IsSameFile(normal.str(), m_handle->m_path.str()))
      FM_THROW(FILE_ACCESS_ERR);
    bool exists = false;
    if (QORERR code = CFMUtil::IsExistingStream(full.str(), exists)) FM_THROW(code);
    unsigned flags = (exists && append) ? (FM_RDWR | FM_APPEND | FM_SHARE_EXCLUSIVE)
                                        : (FM_RDWR | FM_CREATE_PATH | FM_SHARE_EXCLUSIVE);
    CFMStreamExcp target(full.str(), flags, 0x2000000);
    uint64_t pos = m_wrapper->FileBufferedTell(m_handle);
    m_wrapper->FileBufferedSeek(m_handle, 0, 0);
    uint64_t copied = 0;
    try {
      // The whole file goes inside the system; what the window held was
      // written first.
      m_wrapper->FileBufferedSync(m_handle);
      // CopyStreamRange moves the back-end without the window's knowledge. Whether it succeeds or
      // throws, the remembered position and size have to be forgotten before the wrapper seeks
      // again, or BufferSeekTo could skip a seek that is needed.
      try {
        copied = GlobalBackEnd().CopyStreamRange(target.m_handle, m_handle, 0x7FFFFFFFFFFFFFFFull);
      } catch (...) {
        m_wrapper->FileBufferedForget();
        throw;
      }
      m_wrapper->FileBufferedForget();
      // Closed inside the try so that a failing close is reported; the destructor would swallow
      // it.
      target.Close();
    } catch (...) {
      m_wrapper->FileBufferedSeek(m_handle, int64_t(pos), 0);
      throw;
    }
    m_wrapper->FileBufferedSeek(m_handle, int64_t(pos), 0);
    return unsigned(copied);
  });
}

void CFMStreamExcp::Commit() {
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckCommit(m_handle, &m_Error);
    m_wrapper->FileBufferedCommit(m_handle);
  });
}

void CFMStreamExcp::Revert() {
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    m_wrapper->FileBufferedRevert(m_handle);
  });
}

// Counts from the start of the file, not from m_base, and flushes nothing. With 100 bytes in the
// file and a dirty window from 90 to 130, the answer is 130.
unsigned long CFMStreamExcp::GetStreamSize() {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    uint64_t size = m_wrapper->backEnd()->GetSize(m_handle);
    // Bytes written into the window but not yet flushed count too.
    if (CBuffer* b = m_wrapper->buffer())
      if (b->valid && b->dirty && b->end > size) size = b->end;
    return (unsigned long)size;
  });
}

void CFMStreamExcp::SetStreamSize(unsigned long size) {
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    m_wrapper->FileBufferedSetSize(m_handle, size);
  });
}

// Reports by code instead of throwing. The stream is checked before the buffer, so a closed stream
// gives FILE_INVALIDHANDLE_ERR even when the buffer is null.
QORERR CFMStreamExcp::GetStreamName(wchar_t* buffer, int units) {
  try {
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    if (!buffer || units <= 0) return FILE_TOOLARGE_ERR;
    m_wrapper->backEnd()->GetName(m_handle, buffer, units);
    return QOR_OK;
  } catch (CFMError& e) {
    return QORERR(e.GetErrCode());
  } catch (...) {
    return FILE_IO_ERR;
  }
}

QORERR CFMStreamExcp::GetStreamName(char* buffer, int units) {
  wchar_t* wide = static_cast<wchar_t*>(malloc(4096 * sizeof(wchar_t)));
  if (!wide) return FILE_IO_ERR;
  QORERR code = GetStreamName(wide, 4096);
  if (code == QOR_OK) {
    size_t n = nsWCrt_wcslen(wide);
    // One UTF-16 unit needs at most 3 bytes of UTF-8, since a surrogate pair takes 4 bytes for two
    // units. A name of 10 units thus gets 31 bytes, terminator included.
    char* u8 = static_cast<char*>(malloc(n * 3 + 1));
    if (!u8 || ConvertUtf16ToUtf8(wide, -1, u8, int(n * 3 + 1), 1) != 0) {
      code = FILE_SYNTAX_ERR;
    } else if (!buffer || units <= 0) {
      code = FILE_TOOLARGE_ERR;
    } else {
      strcpy_r(buffer, units, u8);
    }
    free(u8);
  }
  free(wide);
  return code;
}

unsigned CFMStreamExcp::GetStreamType(unsigned& type) {
  return GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckHandle(m_handle, &m_Error);
    type = m_handle->m_kind;
    return type;
  });
}

// A stream with a parent handle gives the storage a duplicate of that handle; without one, the
// folder is found from the path text and opened afresh.
void CFMStreamExcp::GetStorage(CFMStorageExcp& storage) {
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckGetStorage(m_handle, &m_Error);
    unsigned flags = m_handle->m_flags & ~unsigned(FM_CREATE | FM_CREATE_PATH);
    if (CFileHandle* parent = m_handle->parent_handle()) {
      // Closes what `storage` held and makes the register that is used a few lines below.
      storage.Initialize(parent->m_kind, m_flags2);
      CFileHandle* dup = nullptr;
      parent->Duplicate(&dup);
      // The duplicate carries the parent's flags; without this it would still ask for creation
      // although it stands for an existing folder.
      dup->m_flags &= ~unsigned(FM_CREATE | FM_CREATE_PATH);
      storage.m_handle = dup;
      storage.m_register->Register(dup);
      return;
    }
    CPath p(m_handle->m_path.str());
    WStr folder;
    p.GetParentPathText(folder);
    storage.Open(folder.str(), flags, 0x2000000);
  });
}

// The window is handed over first because the back-end's position is what CloneHandle can see. The
// clone is made before target.Initialize closes the target's old stream, so a failed clone leaves
// the target alone. The target gets a fresh wrapper with no CBuffer, so its transfers go straight
// to the back-end.
void CFMStreamExcp::Clone(CFMStreamExcp& target) {
  if (&target == this) return;
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckClone(m_handle, &m_Error);
    m_wrapper->FileBufferedSync(m_handle);
    CFileHandle* h = nullptr;
    m_wrapper->backEnd()->CloneHandle(m_handle, &h);
    try {
      h->m_error = &target.m_Error;
      target.Initialize(m_handle->m_kind, m_flags2);
    } catch (...) {
      // The clone has no owner yet, so it is closed and deleted here. An error from that close is
      // dropped in favour of the one that led here.
      try {
        GlobalBackEnd().Close(h);
      } catch (...) {
      }
      delete h;
      throw;
    }
    target.TakeHandle(h);
  });
}

// Works like Clone, but the target then counts positions from where this stream stands. Made at
// file position 500, the target has base 500 and its Seek(20, 0) goes to 520; a further one made
// there has base 520, not 20.
void CFMStreamExcp::OpenAtOffset(CFMStreamExcp& target) {
  if (&target == this) return;
  GUARD({
    need_open(m_handle, m_wrapper);
    m_hooks->CheckOpenAtOffset(m_handle, &m_Error);
    m_wrapper->FileBufferedSync(m_handle);
    uint64_t at = m_wrapper->FileBufferedTell(m_handle);
    CFileHandle* h = nullptr;
    m_wrapper->backEnd()->CloneHandle(m_handle, &h);
    try {
      h->m_error = &target.m_Error;
      target.Initialize(m_handle->m_kind, m_flags2);
    } catch (...) {
      try {
        GlobalBackEnd().Close(h);
      } catch (...) {
      }
      delete h;
      throw;
    }
    // The base is the file position itself, so a target made from a target
    // counts from where it was made, too.
    h->m_base = at;
    target.TakeHandle(h);
  });
}

// --- CFMStream ------------------------------------------------------------------

CFMStream::CFMStream() {}

// The returned code is dropped, so a failed open does not throw here: it shows in m_Error and
// through IsOpen.
CFMStream::CFMStream(char const* path, unsigned flags, unsigned flags2) { Open(path, flags, flags2); }

CFMStream::CFMStream(wchar_t const* path, unsigned flags, unsigned flags2) { Open(path, flags, flags2); }

QORERR CFMStream::Open(wchar_t const* path, unsigned flags, unsigned flags2) {
  try {
    CFMStreamExcp::Open(path, flags, flags2);
    return QOR_OK;
  } catch (CFMError& e) {
    // SetError keeps an error that is already recorded, so m_Error can hold an older failure than
    // the code returned here.
    m_Error.SetError(e);
    return QORERR(e.GetErrCode());
  } catch (...) {
    m_Error.SetError("CFMStream::Open", _FM_ERROR(FILE_OPEN_ERR));
    return FILE_OPEN_ERR;
  }
}

QORERR CFMStream::Open(char const* path, unsigned flags, unsigned flags2) {
  bool ok = false;
  WStr w = utf8_to_wide(path, &ok);
  // A null path ends here too, with FILE_OPEN_ERR rather than the FILE_INVALIDPARAMETER_ERR that
  // an empty one gets.
  if (!ok) {
    m_Error.SetError("CFMStream::Open", _FM_ERROR(FILE_OPEN_ERR));
    return FILE_OPEN_ERR;
  }
  return Open(w.str(), flags, flags2);
}

QORERR CFMStream::IsOpen(bool& open) {
  open = m_handle != nullptr;
  return QOR_OK;
}

QORERR CFMStream::Close() {
  try {
    CFMStreamExcp::Close();
    return QOR_OK;
  } catch (CFMError& e) {
    m_Error.SetError(e);
    return QORERR(e.GetErrCode());
  } catch (...) {
    m_Error.SetError("CFMStream::Close", _FM_ERROR(FILE_IO_ERR));
    return FILE_IO_ERR;
  }
}

// --- CFMNamedStream -------------------------------------------------------------

CFMNamedStream::CFMNamedStream(char const* path, unsigned flags, unsigned flags2) : m_path(nullptr), m_openFlags(0) {
  bool ok = false;
  WStr w = utf8_to_wide(path, &ok);
  // If the text cannot be converted, m_path stays null and a later Open returns
  // FILE_INVALIDPARAMETER_ERR.
  if (ok) InitializeOrRelease(w.str(), flags, flags2);
}

CFMNamedStream::CFMNamedStream(wchar_t const* path, unsigned flags, unsigned flags2)
    : m_path(nullptr), m_openFlags(0) {
  InitializeOrRelease(path, flags, flags2);
}

// A constructor whose Initialize fails never reaches the destructor: the
// stored path goes here before the failure passes on.
void CFMNamedStream::InitializeOrRelease(wchar_t const* path, unsigned flags, unsigned flags2) {
  try {
    Initialize(path, flags, flags2);
  } catch (...) {
    delete m_path;
    m_path = nullptr;
    throw;
  }
}

// Close reports by code, which is dropped here. Wrapper, hooks and register are left to the base
// destructor.
CFMNamedStream::~CFMNamedStream() {
  Close();
  delete m_path;
  m_path = nullptr;
}

// Stores the path and flags and prepares the helpers, but opens no file; Open does that later. A
// path with the `?` prefix is the exception: it clones the live stream at once, so the object is
// open when this returns.
void CFMNamedStream::Initialize(wchar_t const* path, unsigned flags, unsigned flags2) {
  GUARD({
    if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
    CPath* parsed = new CPath(path);
    WStr full;
    if (QORERR code = parsed->MakeFullPath(full)) {
      // Until m_path takes it, `parsed` has no owner and has to be deleted before the throw.
      delete parsed;
      FM_THROW(code);
    }
    delete m_path;
    m_path = parsed;
    if (parsed->prefix()[0] == L'?') {
      if (!clone_registered(parsed->handle_value(), *this)) FM_THROW(FILE_SYNTAX_ERR);
      return;
    }
    CFMStreamExcp::Initialize(parsed->kind(), flags2);
    m_openFlags = flags;
  });
}

// Zero arguments mean "as before": flags 0 reuses m_openFlags, and flags2 0 keeps the present
// wrapper if there is one. A non-zero flags2 goes through Initialize, which closes an open stream
// first; with flags2 0 an open stream gives FILE_OPEN_ERR.
QORERR CFMNamedStream::Open(unsigned flags, unsigned flags2) {
  try {
    GUARD({
      if (!m_path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
      if (m_path->prefix()[0] == L'?') {
        if (!clone_registered(m_path->handle_value(), *this)) FM_THROW(FILE_SYNTAX_ERR);
        return;
      }
      if (flags) m_openFlags = flags;
      if (flags2 || !m_wrapper) {
        if (flags2) m_flags2 = flags2;
        CFMStreamExcp::Initialize(m_path->kind(), m_flags2);
      }
      if (m_handle) FM_THROW(FILE_OPEN_ERR);
      m_hooks->CheckOpen(*m_path, m_openFlags, &m_Error);
      CFileHandle* h = nullptr;
      m_wrapper->FileBufferedOpen(&h, m_path->text(), m_openFlags, &m_Error);
      TakeHandle(h);
    });
    return QOR_OK;
  } catch (CFMError& e) {
    m_Error.SetError(e);
    return QORERR(e.GetErrCode());
  }
}

// Unlike CFMStreamExcp::Close, this keeps wrapper, hooks and register, so that Open(0, 0) can open
// the stored path again. The handle is deleted even when closing fails, and the code tells of the
// failure.
QORERR CFMNamedStream::Close() {
  if (!m_handle) return QOR_OK;
  CFileHandle* h = m_handle;
  QORERR code = QOR_OK;
  try {
    GUARD({
      if (m_hooks) m_hooks->CheckHandle(h, &m_Error);
      if (m_wrapper)
        m_wrapper->FileBufferedClose(h);
      else
        GlobalBackEnd().Close(h);
      if (m_register) m_register->Unregister(h);
    });
  } catch (CFMError& e) {
    m_Error.SetError(e);
    code = QORERR(e.GetErrCode());
  }
  m_handle = nullptr;
  delete h;
  return code;
}

// Returns the stored path, so it works while the stream is closed; with no path the name is empty.
// Every failure, a CFMError included, becomes FILE_IO_ERR.
QORERR CFMNamedStream::GetStreamName(wchar_t* buffer, int units) {
  try {
    FMCopyToBuffer(m_path ? m_path->text() : L"", buffer, units, &m_Error);
    return QOR_OK;
  } catch (...) {
    return FILE_IO_ERR;
  }
}

// --- copy helpers -------------------------------------------------------------

namespace vostrel {
namespace fm {

// Copies until `count` is used up or the source gives no more bytes: 2500 bytes go as 1024, 1024
// and 452.
uint64_t CopyStreamData(::CFMStreamExcp& target, ::CFMStreamExcp& source, uint64_t count) {
  unsigned char chunk[1024] = {};
  uint64_t total = 0;
  while (count != 0) {
    unsigned want = unsigned(count < sizeof chunk ? count : sizeof chunk);
    unsigned got = source.Read(chunk, want);
    if (got == 0) break;
    unsigned put = target.Write(chunk, got);
    // Keeps the source in step with what the target took: with 1024 bytes read and 1000 written,
    // it goes back 24, and the next round reads those again.
    if (put < got) source.Seek(-long(got - put), 1);
    count -= put;
    total += put;
  }
  return total;
}

// The target is emptied before the first read, so it must not be the same file as the source. The
// huge count means "until the source ends". Both streams finish at the position the source had on
// entry.
void CopyStreamContents(::CFMStreamExcp& target, ::CFMStreamExcp& source) {
  target.SetStreamSize(0);
  long pos = source.Tell();
  source.Seek(0, 0);
  CopyStreamData(target, source, 0x7FFFFFFFFFFFFFFFull);
  source.Seek(pos, 0);
  target.Seek(pos, 0);
}

}  // namespace fm
}  // namespace vostrel
