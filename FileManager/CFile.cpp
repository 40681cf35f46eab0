// CFile.cpp - the back-end interface's own bodies, file handles and the throw rule.
#include "FileManager/CFile.h"

#include "vostrel/logmodule.h"
#include "vostrel/wcs.h"

namespace vostrel {
namespace fm {

void ThrowFMError(QORERR code, const char* unit, int line) {
  CFMError error;
  error.SetErrCode(int(code));
  if (ILogModule* log = log_module(QORMOD_FILEMANAGER)) {
    error.SetErrCode(int(code));
    error.SetModulInfo(unit, line, QORMOD_FILEMANAGER);
    log->Log(LOG_FATAL, unit, line, " THROW (?)");
  }
  throw CFMError(error);
}

unsigned FMCopyToBuffer(const wchar_t* text, wchar_t* buffer, int units, CFMError*) {
  if (!text) text = L"";
  size_t n = nsWCrt_wcslen(text);
  if (units <= 0) return unsigned(n);
  size_t c = n + 1 > size_t(units) ? size_t(units) - 1 : n;
  if (!buffer) ThrowFMError(FILE_ERR, "CFile", __LINE__);
  nsWCrt_wmemcpy(buffer, text, c);
  buffer[c] = 0;
  return unsigned(c);
}

// --- CFileHandle ----------------------------------------------------------

CFileHandle::CFileHandle() : CFileHandle(0xFFFFFFFFu) {}

CFileHandle::CFileHandle(unsigned id)
    : m_id(id), m_error(nullptr), m_flags(0), m_kind(0), m_lock{0, 0, 0, 0}, m_base(0) {}

CFileHandle::CFileHandle(const CFileHandle& o)
    : CFMNode(o),
      m_id(o.m_id),
      m_path(o.m_path),
      m_error(o.m_error),
      m_flags(o.m_flags),
      m_kind(o.m_kind),
      m_lock(o.m_lock),
      m_base(o.m_base) {}

CFileHandle& CFileHandle::operator=(const CFileHandle& o) {
  if (this == &o) return *this;
  m_path = o.m_path;
  m_error = o.m_error;
  m_flags = o.m_flags;
  m_kind = o.m_kind;
  m_lock = o.m_lock;
  m_base = o.m_base;
  return *this;
}

CFileHandle::~CFileHandle() {
  m_path.reset();
  // The child map holds this handle's child, which owns this handle through
  // its parent link; only the parent chain is owned here.
  m_children.clear();
  CFileHandle* parent = parent_handle();
  m_parent = nullptr;
  if (parent) {
    parent->m_children.clear();
    delete parent;
  }
}

void CFileHandle::AddChild(CFMNode* child) {
  // The child owns this handle (as its parent), not the other way round:
  // a replaced child is forgotten here, never deleted.
  m_children.clear();
  m_iter = m_children.end();
  m_children.emplace(CKey(m_path.str()), child);
  if (child) child->set_parent(this);
}

void CFileHandle::CopyStateTo(CFileHandle* target) {
  if (!target) return;
  *target = *this;
  target->m_lock = LockRecord{0, 0, 0, 0};
}

// --- CFMFile defaults ------------------------------------------------------

unsigned CFMFile::GetName(CFileHandle* h, wchar_t* buffer, int units) {
  if (!h) ThrowFMError(FILE_INVALIDHANDLE_ERR, "CFile", __LINE__);
  return FMCopyToBuffer(h->m_path.str(), buffer, units, h->m_error);
}

uint64_t CFMFile::CopyData(CFileHandle* target, CFileHandle* source, uint64_t count) {
  unsigned char chunk[1024] = {};
  if (count == 0) return 0;
  uint32_t got = Read(source, chunk, uint32_t(count < sizeof chunk ? count : sizeof chunk));
  uint64_t total = 0;
  while (got != 0) {
    uint32_t put = Write(target, chunk, got);
    if (put < got) Seek(source, -int64_t(got - put), 1);
    count -= put;
    total += put;
    if (count == 0) break;
    got = Read(source, chunk, uint32_t(count < sizeof chunk ? count : sizeof chunk));
  }
  return total;
}

void CFMFile::CopyContents(CFileHandle* target, CFileHandle* source) {
  SetSize(target, 0);
  uint64_t pos = Tell(source);
  Seek(source, 0, 0);
  CopyData(target, source, 0x7FFFFFFFFFFFFFFFull);
  Seek(source, int64_t(pos), 0);
  Seek(target, int64_t(pos), 0);
}

void CFMFile::CopyFile(const wchar_t* target, const wchar_t* source) {
  CFileHandle* src = nullptr;
  CFileHandle* dst = nullptr;
  const unsigned flags = FM_RDWR | FM_DIRECT | FM_SHARE_EXCLUSIVE;
  try {
    OpenByPath(&src, source, flags, nullptr);
    OpenByPath(&dst, target, flags, nullptr);
    CopyContents(dst, src);
    Close(src);
    Close(dst);
  } catch (...) {
    // Handles that were made are released too, not only destroyed.
    for (CFileHandle* h : {src, dst}) {
      try {
        if (h && IsOpen(h)) Close(h);
      } catch (...) {
      }
      delete h;
    }
    throw;
  }
  delete src;
  delete dst;
}

void CFMFile::MoveFile(const wchar_t* target, const wchar_t* source) {
  CopyFile(target, source);
  RemoveByPath(source, nullptr, false);
}

}  // namespace fm
}  // namespace vostrel
