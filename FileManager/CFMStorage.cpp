// CFMStorage.cpp - storage objects: open folders and the elements inside them.
#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "FileManager/fm_hooks.h"
#include "vostrel/crt.h"
#include "vostrel/filemanager.h"
#include "vostrel/wcs.h"

using namespace vostrel::fm;

#define FM_THROW(code) ThrowFMError((code), "CFMStorage", __LINE__)

namespace {

// Callers see CFMError only: a std::bad_alloc, say, leaves as FILE_IO_ERR with the line of the
// GUARD that caught it. The return type is that of `f`, so value-returning blocks can be wrapped
// too.
template <class F>
auto guarded(int line, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (CFMError&) {
    throw;
  } catch (...) {
    ThrowFMError(FILE_IO_ERR, "CFMStorage", line);
  }
}
// The block becomes a lambda that captures by reference: a `return` inside it ends the block only,
// which is why methods with a result write `return GUARD`.
#define GUARD(...) guarded(__LINE__, [&]() __VA_ARGS__)

void need_open(CFileHandle* h) {
  if (!h) FM_THROW(FILE_INVALIDHANDLE_ERR);
}

// `units` counts the terminator and must be at least 1; the callers test this. A longer name is
// cut: "folder" with units 4 gives "fol".
void copy_name(const wchar_t* text, wchar_t* buffer, int units) {
  size_t n = nsWCrt_wcslen(text);
  size_t c = n + 1 > size_t(units) ? size_t(units) - 1 : n;
  nsWCrt_wmemcpy(buffer, text, c);
  buffer[c] = 0;
}

}  // namespace

CFMStorageExcp::CFMStorageExcp()
    : m_handle(nullptr), m_wrapper(nullptr), m_hooks(nullptr), m_register(nullptr), m_flags2(0) {}

CFMStorageExcp::CFMStorageExcp(wchar_t const* path, unsigned flags, unsigned flags2) : CFMStorageExcp() {
  Open(path, flags, flags2);
}

CFMStorageExcp::CFMStorageExcp(char const* path, unsigned flags, unsigned flags2) : CFMStorageExcp() {
  // A null path, or no room for the converted text, leaves a closed storage instead of throwing.
  if (!path) return;
  int units = CountUtf8AsUtf16(path, -1);
  WStr w;
  wchar_t* p = w.reserve_add(size_t(units));
  if (!p) return;
  ConvertUtf8ToUtf16(path, -1, p, units, 1);
  w.added(nsWCrt_wcslen(p));
  Open(w.str(), flags, flags2);
}

// A copy is a second open of the same path, not a shared handle. The create flags are taken off so
// that copying does not ask for the folder to be made again. Copying a closed storage gives a
// closed one.
CFMStorageExcp::CFMStorageExcp(CFMStorageExcp const& other) : CFMStorageExcp() {
  if (!other.m_handle) return;
  GUARD({
    Prepare(other.m_flags2);
    CFileHandle* h = nullptr;
    m_wrapper->FileBufferedOpen(&h, other.m_handle->m_path.str(),
                                other.m_handle->m_flags & ~unsigned(FM_CREATE | FM_CREATE_PATH), &m_error);
    m_handle = h;
    m_register->Register(h);
  });
}

CFMStorageExcp::~CFMStorageExcp() {
  // Close can throw and a destructor must not, so a failure is dropped here; code that needs to
  // know calls Close itself first.
  try {
    Close();
  } catch (...) {
  }
  Finish();
  delete m_hooks;
  delete m_register;
}

// Expects no open handle, since the wrapper that would close it is replaced. Pointers are nulled
// between delete and new so that a failing new leaves none for the destructor to delete twice.
void CFMStorageExcp::Prepare(unsigned flags2) {
  Finish();
  m_wrapper = new CFMFileBuffered(&GlobalBackEnd());
  m_flags2 = flags2;
  delete m_hooks;
  m_hooks = nullptr;
  m_hooks = new CCheckStorage;
  delete m_register;
  m_register = nullptr;
  m_register = new CFMRegister;
}

// Only the wrapper goes: hooks and register stay until the next Prepare or the destructor.
void CFMStorageExcp::Finish() {
  delete m_wrapper;
  m_wrapper = nullptr;
}

// Leaves the storage closed but prepared, so that CFMStreamExcp::GetStorage can place a handle in
// it directly.
void CFMStorageExcp::Initialize(unsigned kind, unsigned flags2) {
  GUARD({
    Close();
    if ((kind & PATH_KIND_MASK) != PATH_NORMAL) FM_THROW(FILE_SYNTAX_ERR);
    Prepare(flags2);
  });
}

// The path is resolved before Close, so an empty or unresolvable one leaves the present folder
// open; a kind other than PATH_NORMAL is refused only after it. Prepare has to come before
// FileBufferedOpen, which runs on the new wrapper.
void CFMStorageExcp::Open(wchar_t const* path, unsigned flags, unsigned flags2) {
  GUARD({
    if (!path || !*path) FM_THROW(FILE_INVALIDPARAMETER_ERR);
    CPath parsed(path);
    WStr full;
    if (QORERR code = parsed.MakeFullPath(full)) FM_THROW(code);
    Close();
    if ((parsed.kind() & PATH_KIND_MASK) != PATH_NORMAL) FM_THROW(FILE_SYNTAX_ERR);
    Prepare(flags2);
    CFileHandle* h = nullptr;
    m_wrapper->FileBufferedOpen(&h, full.str(), flags, &m_error);
    m_handle = h;
    m_register->Register(h);
  });
}

void CFMStorageExcp::Close() {
  if (!m_handle) return;
  CFileHandle* h = m_handle;
  // Given up before the close is tried: if that throws, the handle is deleted below, and neither a
  // second Close nor the destructor meets it again.
  m_handle = nullptr;
  try {
    GUARD({
      if (m_wrapper)
        m_wrapper->FileBufferedClose(h);
      else
        GlobalBackEnd().Close(h);
      if (m_register) m_register->Unregister(h);
    });
  } catch (...) {
    Finish();
    delete h;
    throw;
  }
  Finish();
  delete h;
}

void CFMStorageExcp::CreateStream(wchar_t const* name, unsigned flags, CFMStreamExcp& stream, unsigned flags2) {
  OpenStream(name, flags | FM_CREATE, stream, flags2);
}

// Opens through the global back-end and not through a wrapper's open, so no CBuffer is made. The
// name is resolved and checked before stream.Initialize closes what `stream` held, so a refused
// name leaves that stream alone.
void CFMStorageExcp::OpenStream(wchar_t const* name, unsigned flags, CFMStreamExcp& stream, unsigned flags2) {
  GUARD({
    need_open(m_handle);
    WStr path;
    GlobalBackEnd().MakeFilePartPath(m_handle, name, path);
    m_hooks->CheckOpenStream(m_handle, name, flags, &m_error);
    stream.Initialize(PATH_NORMAL, flags2);
    CFileHandle* h = nullptr;
    GlobalBackEnd().OpenStream(m_handle, name, flags, &h, &m_error);
    h->m_path = path;
    h->m_error = &m_error;
    // A stream made here never has a cache, so its flags say so.
    h->m_flags = flags & ~unsigned(FM_BUFFERED);
    h->m_kind = (m_handle->m_kind & PATH_KIND_MASK) + 16;
    stream.TakeHandle(h);
  });
}

void CFMStorageExcp::CreateStorage(wchar_t const* name, unsigned flags, CFMStorageExcp& storage, unsigned flags2) {
  OpenStorage(name, flags | FM_CREATE, storage, flags2);
}

void CFMStorageExcp::OpenStorage(wchar_t const* name, unsigned flags, CFMStorageExcp& storage, unsigned flags2) {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckOpenStorage(m_handle, name, flags, &m_error);
    CFileHandle* h = nullptr;
    GlobalBackEnd().OpenStorage(m_handle, name, flags, &h, &m_error);
    try {
      // Until `storage` takes it, `h` has no other owner, so a failure in this block has to delete
      // it.
      h->m_path.reset();
      GlobalBackEnd().MakeStoragePath(m_handle, name, h->m_path);
      h->m_error = &m_error;
      h->m_flags = flags;
      h->m_kind = (m_handle->m_kind & PATH_KIND_MASK) + 32;
      // storage.Close() would otherwise delete the very handle the element is opened from.
      if (&storage == this) FM_THROW(FILE_INVALIDPARAMETER_ERR);
      // Close needs the old wrapper, which Prepare replaces, so the two cannot be swapped.
      storage.Close();
      storage.Prepare(flags2);
    } catch (...) {
      delete h;
      throw;
    }
    storage.m_handle = h;
    storage.m_register->Register(h);
  });
}

// need_open comes first because m_hooks is null until Prepare has run; the hook comes next so that
// a refusal stops the call before the back-end. The forwarding methods below rely on the same
// order.
void CFMStorageExcp::Commit() {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    GlobalBackEnd().Commit(m_handle);
  });
}

void CFMStorageExcp::Revert() {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    GlobalBackEnd().Revert(m_handle);
  });
}

// Both storages have to be open. The back-end takes the target first and the source second.
void CFMStorageExcp::CopyTo(CFMStorageExcp const& target) {
  GUARD({
    need_open(m_handle);
    need_open(target.m_handle);
    m_hooks->CheckCopyTo(m_handle, target.m_handle, &m_error);
    GlobalBackEnd().CopyStorage(target.m_handle, m_handle);
  });
}

void CFMStorageExcp::MoveElementTo(wchar_t const* name, CFMStorageExcp const& target, wchar_t const* newName) {
  GUARD({
    need_open(m_handle);
    need_open(target.m_handle);
    m_hooks->CheckElementTransfer(m_handle, name, target.m_handle, &m_error);
    GlobalBackEnd().MoveElementTo(m_handle, name, target.m_handle, newName);
  });
}

// The byte count is the source's size when the copy starts. Both streams are closed explicitly
// because their destructors swallow a failed close, which would then go unreported.
void CFMStorageExcp::CopyElementTo(wchar_t const* name, CFMStorageExcp const& target, wchar_t const* newName) {
  GUARD({
    need_open(m_handle);
    need_open(target.m_handle);
    m_hooks->CheckElementTransfer(m_handle, name, target.m_handle, &m_error);
    // Only files are copied; the copy is refused when it is the file itself
    // (any spelling, any link) before the target is truncated.
    WStr from, to;
    GlobalBackEnd().MakeChildPath(m_handle, name, from);
    GlobalBackEnd().MakeChildPath(target.m_handle, newName, to);
    if (GlobalBackEnd().IsSameFile(from.str(), to.str())) FM_THROW(FILE_ACCESS_ERR);
    CFMStreamExcp source;
    OpenStream(name, FM_READ | FM_DIRECT | FM_SHARE_EXCLUSIVE, source, 0x2000000);
    CFMStreamExcp copy;
    const_cast<CFMStorageExcp&>(target).CreateStream(newName, FM_RDWR | FM_DIRECT | FM_SHARE_EXCLUSIVE, copy,
                                                      0x2000000);
    source.CopyTo(copy, source.GetStreamSize());
    copy.Close();
    source.Close();
  });
}

void CFMStorageExcp::RemoveElement(wchar_t const* name, bool force) {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckRemoveElement(m_handle, name, &m_error);
    GlobalBackEnd().RemoveElement(m_handle, name, force);
  });
}

void CFMStorageExcp::RenameElement(wchar_t const* oldName, wchar_t const* newName) {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckRenameElement(m_handle, oldName, &m_error);
    GlobalBackEnd().RenameElement(m_handle, oldName, newName);
  });
}

// `type` is written only when something was found, and joins the element's own bits with the
// storage's path kind. The result is that path kind alone, found or not.
unsigned short CFMStorageExcp::EnumFirstElement(wchar_t const* pattern, wchar_t* buffer, int units,
                                                unsigned short& type, bool& found) {
  return GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    uint16_t t = 0;
    GlobalBackEnd().EnumFirstElement(m_handle, pattern, buffer, units, &t, &found);
    unsigned short low = (unsigned short)(m_handle->m_kind & PATH_KIND_MASK);
    if (found) type = (unsigned short)(t | low);
    return low;
  });
}

// No pattern is passed, only the handle that EnumFirstElement was given, so that call has to come
// first.
unsigned short CFMStorageExcp::EnumNextElement(wchar_t* buffer, int units, unsigned short& type, bool& found) {
  return GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    uint16_t t = 0;
    GlobalBackEnd().EnumNextElement(m_handle, buffer, units, &t, &found);
    unsigned short low = (unsigned short)(m_handle->m_kind & PATH_KIND_MASK);
    if (found) type = (unsigned short)(t | low);
    return low;
  });
}

bool CFMStorageExcp::IsExistingElement(wchar_t const* name) {
  return GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    return GlobalBackEnd().IsExistingElement(m_handle, name);
  });
}

// The buffer is tested before anything else because copy_name writes at least a terminator. A name
// that does not fit is cut without an error.
void CFMStorageExcp::GetStorageName(wchar_t* buffer, int units) {
  GUARD({
    if (!buffer || units <= 0) FM_THROW(FILE_TOOLARGE_ERR);
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    copy_name(m_handle->m_path.str(), buffer, units);
  });
}

// MakeStoragePath also serves OpenStorage, so the text is the path an element opened under `name`
// would carry.
void CFMStorageExcp::GetRelativeStorageName(wchar_t const* name, wchar_t* buffer, int units) {
  GUARD({
    if (!buffer || units <= 0) FM_THROW(FILE_TOOLARGE_ERR);
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    WStr path;
    GlobalBackEnd().MakeStoragePath(m_handle, name, path);
    copy_name(path.str(), buffer, units);
  });
}

// The parent comes from the path text, not from a stored link; a path without one gives
// FILE_NOTFOUND_ERR. Text and flags are copied out before parent.Open closes whatever `parent`
// held. The create flags go because the folder is to be found, not made.
void CFMStorageExcp::GetParentStorage(CFMStorageExcp& parent) {
  GUARD({
    need_open(m_handle);
    m_hooks->CheckGetParentStorage(m_handle, &m_error);
    CPath p(m_handle->m_path.str());
    WStr folder;
    p.GetParentPathText(folder);
    if (folder.size() == 0) FM_THROW(FILE_NOTFOUND_ERR);
    unsigned flags = m_handle->m_flags & ~unsigned(FM_CREATE | FM_CREATE_PATH);
    parent.Open(folder.str(), flags, 0x2000000);
  });
}

// Unlike the enumeration calls, this does not mask the kind: the 32 that OpenStorage adds is
// included.
unsigned short CFMStorageExcp::GetStorageType(unsigned short& type) {
  return GUARD({
    need_open(m_handle);
    m_hooks->CheckHandle(m_handle, &m_error);
    type = (unsigned short)m_handle->m_kind;
    return type;
  });
}
