// CFile.h - the file manager's back-end interface, its handles and its throw rule.
//
// Storage and stream objects reach files only through a CFMFile back-end;
// every open element is a CFileHandle made by the back-end, and every failure
// of a back-end is thrown as CFMError by ThrowFMError:
//   1. a CFMError gets the code;
//   2. when log module 6 has a logger, the object also gets the throw site's
//      unit and line and module 6, and a level-1 line " THROW (?)" is written
//      through module 6 with that unit and line;
//   3. a copy is thrown.
#pragma once

#include "FileManager/CPath.h"
#include "FileManager/fm_internal.h"
#include "vostrel/fmerror.h"

namespace vostrel {
namespace fm {

// Throws `code` by the rule above; `unit` is the throwing unit's name
// ("CFile", "CNormalFile", "CFMStream", ...).
[[noreturn]] FM_INTERNAL void ThrowFMError(QORERR code, const char* unit, int line);

// Handle kinds.
enum : uint32_t { KIND_STREAM = 17, KIND_STORAGE = 33 };
// Element types reported by enumeration.
enum : uint16_t { ELEMENT_STREAM = 16, ELEMENT_STORAGE = 32 };

// The lock record of a handle.
struct LockRecord {
  uint64_t offset;
  uint64_t length;
  uint32_t owner;
  uint64_t reserved;
};

// One open element. The parent link chains a handle to the handle of the
// storage that holds it when a path is opened part by part; destroying a
// handle destroys its parent chain.
class FM_INTERNAL CFileHandle : public CFMNode {
 public:
  CFileHandle();
  explicit CFileHandle(unsigned id);
  CFileHandle(const CFileHandle& other);
  // Every field but the id and the node links.
  CFileHandle& operator=(const CFileHandle& other);
  ~CFileHandle() override;
  bool operator==(const CFileHandle& o) const { return m_id == o.m_id; }
  bool operator!=(const CFileHandle& o) const { return m_id != o.m_id; }

  // A new handle, with a new id, on the same open element.
  virtual void Duplicate(CFileHandle** out) = 0;
  using CFMNode::AddChild;
  // Stores `child` under this handle's path and becomes its parent; a
  // handle keeps at most one child.
  virtual void AddChild(CFMNode* child);
  // Assigns this handle's state to `target` and clears the target's lock record.
  virtual void CopyStateTo(CFileHandle* target);

  unsigned m_id;
  WStr m_path;
  CFMError* m_error;
  uint32_t m_flags;
  uint32_t m_kind;
  LockRecord m_lock;
  uint64_t m_base;

  CFileHandle* parent_handle() const { return static_cast<CFileHandle*>(m_parent); }
};

// The back-end interface, in slot order. Paths and names are 16-bit texts.
class FM_INTERNAL CFMFile {
 public:
  virtual ~CFMFile() {}
  virtual unsigned GetName(CFileHandle* h, wchar_t* buffer, int units);
  virtual intptr_t ReservedSlot3(intptr_t value) { return value; }
  virtual void ReservedSlot4() {}
  // Copies up to `count` bytes from the source's position to the target's.
  virtual uint64_t CopyData(CFileHandle* target, CFileHandle* source, uint64_t count);
  // Replaces the target's contents by the source's; both end at the source's
  // former position.
  virtual void CopyContents(CFileHandle* target, CFileHandle* source);
  virtual void CopyFile(const wchar_t* target, const wchar_t* source);
  virtual void MoveFile(const wchar_t* target, const wchar_t* source);
  virtual bool IsOpen(CFileHandle* h) = 0;
  virtual void UnsupportedOperation() = 0;
  virtual bool IsExistingStream(const CPath& path) = 0;
  virtual QORERR CheckAccess(const CPath& path, unsigned flags) = 0;
  virtual void OpenByPath(CFileHandle** out, const wchar_t* path, unsigned flags, CFMError* error) = 0;
  virtual void Close(CFileHandle* h) = 0;
  virtual uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) = 0;
  virtual uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) = 0;
  virtual uint64_t Tell(CFileHandle* h) = 0;
  virtual void CloneHandle(CFileHandle* h, CFileHandle** out) = 0;
  virtual uint64_t GetSize(CFileHandle* h) = 0;
  virtual void Commit(CFileHandle* h) = 0;
  virtual void Revert(CFileHandle* h) = 0;
  virtual void LockRegion(CFileHandle* h, uint32_t timeoutMs) = 0;
  virtual void UnlockRegion(CFileHandle* h) = 0;
  virtual uint64_t SetSize(CFileHandle* h, uint64_t size) = 0;
  virtual void RemoveByPath(const wchar_t* path, CFMError* error, bool force) = 0;
  virtual void CopyStorage(CFileHandle* target, CFileHandle* source) = 0;
  virtual bool IsExistingStorage(const CPath& path) = 0;
  virtual void ReservedSlot29() = 0;
  virtual void OpenStream(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                          CFMError* error) = 0;
  virtual void OpenStorage(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                           CFMError* error) = 0;
  virtual void MoveElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                             const wchar_t* newName) = 0;
  virtual void CopyElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                             const wchar_t* newName) = 0;
  virtual void RemoveElement(CFileHandle* storage, const wchar_t* name, bool force) = 0;
  virtual void RenameElement(CFileHandle* storage, const wchar_t* oldName, const wchar_t* newName) = 0;
  virtual void EnumFirstElement(CFileHandle* storage, const wchar_t* pattern, wchar_t* buffer, int units,
                                uint16_t* type, bool* found) = 0;
  virtual void EnumNextElement(CFileHandle* storage, wchar_t* buffer, int units, uint16_t* type,
                               bool* found) = 0;
  virtual bool IsExistingElement(CFileHandle* storage, const wchar_t* name) = 0;
  virtual void GetRootPath(const CPath& path, WStr& out) = 0;
  virtual void MakeChildPath(CFileHandle* parent, const wchar_t* name, WStr& out) = 0;
  virtual void MakeStreamPath(CFileHandle* parent, const wchar_t* name, WStr& out) = 0;
  virtual void MakeStoragePath(CFileHandle* parent, const wchar_t* name, WStr& out) = 0;
  virtual void MakeFilePartPath(CFileHandle* parent, const wchar_t* name, WStr& out) = 0;
  virtual void ReservedSlot44() = 0;
};

// Copies `text` into `buffer` of `units` units, cut to units - 1 and
// terminated, and returns the units copied; units <= 0 copy nothing and
// return the text's length. A null buffer with units above 0 throws FILE_ERR.
FM_INTERNAL unsigned FMCopyToBuffer(const wchar_t* text, wchar_t* buffer, int units, CFMError* error);

}  // namespace fm
}  // namespace vostrel
