// CNormalFile.h - the operating-system back-end: folders are storages, files streams.
//
// Every call to the system goes through the library's system-call seam. Trees
// are walked with lstat: a symbolic link is an element of its own, never the
// folder or file it points to, so removal unlinks the link and copying
// recreates it; nothing outside the tree is read, changed or removed.
#pragma once

#include <stdio.h>

#include "FileManager/CFile.h"

namespace vostrel {
namespace fm {

class FindList;

class FM_INTERNAL CNormalFileHandle : public CFileHandle {
 public:
  CNormalFileHandle() : m_stream(nullptr), m_search(nullptr) {}
  explicit CNormalFileHandle(unsigned id) : CFileHandle(id), m_stream(nullptr), m_search(nullptr) {}
  CNormalFileHandle(const CNormalFileHandle& o);
  // CFileHandle's assignment (own id kept), the stream copied, no search.
  CNormalFileHandle& operator=(const CNormalFileHandle& o);
  // Neither the stream nor a pending search is released here: Close does it.
  ~CNormalFileHandle() override;
  bool operator==(const CNormalFileHandle& o) const { return m_id == o.m_id && m_stream == o.m_stream; }
  bool operator!=(const CNormalFileHandle& o) const { return !(*this == o); }

  void Duplicate(CFileHandle** out) override;
  using CFileHandle::AddChild;
  void CopyStateTo(CFileHandle* target) override;

  FILE* m_stream;
  FindList* m_search;
  // The C stream's last transfer (1 read, 2 write, 0 none or a seek since):
  // switching direction goes through a seek, as C streams require.
  int m_lastOp = 0;
};

// The flags' mode text ("r", "r+", "w+", "a+", each followed by "b", or "b"
// alone) and share code.
FM_INTERNAL void FlagsToOpenMode(unsigned flags, char* mode, int* share);
// Replaces `code` by the file manager's code for `error` where there is one.
FM_INTERNAL void ErrnoToFileError(int error, QORERR* code);

// Sleeps between two lock tries; tests put a recorder here.
typedef void (*FMSleepFn)(unsigned seconds);
FM_INTERNAL FMSleepFn SetLockSleepForTests(FMSleepFn fn);

class FM_INTERNAL CNormalFile : public CFMFile {
 public:
  void CopyFile(const wchar_t* target, const wchar_t* source) override;
  void MoveFile(const wchar_t* target, const wchar_t* source) override;
  bool IsOpen(CFileHandle* h) override;
  void UnsupportedOperation() override;
  bool IsExistingStream(const CPath& path) override;
  QORERR CheckAccess(const CPath& path, unsigned flags) override;
  void OpenByPath(CFileHandle** out, const wchar_t* path, unsigned flags, CFMError* error) override;
  void Close(CFileHandle* h) override;
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override;
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override;
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) override;
  uint64_t Tell(CFileHandle* h) override;
  void CloneHandle(CFileHandle* h, CFileHandle** out) override;
  uint64_t GetSize(CFileHandle* h) override;
  void Commit(CFileHandle* h) override;
  void Revert(CFileHandle*) override {}
  void LockRegion(CFileHandle* h, uint32_t timeoutMs) override;
  void UnlockRegion(CFileHandle* h) override;
  uint64_t SetSize(CFileHandle* h, uint64_t size) override;
  void RemoveByPath(const wchar_t* path, CFMError* error, bool force) override;
  void CopyStorage(CFileHandle* target, CFileHandle* source) override;
  bool IsExistingStorage(const CPath& path) override;
  void ReservedSlot29() override {}
  void OpenStream(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                  CFMError* error) override;
  void OpenStorage(CFileHandle* parent, const wchar_t* name, unsigned flags, CFileHandle** out,
                   CFMError* error) override;
  void MoveElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                     const wchar_t* newName) override;
  void CopyElementTo(CFileHandle* source, const wchar_t* name, CFileHandle* target,
                     const wchar_t* newName) override;
  void RemoveElement(CFileHandle* storage, const wchar_t* name, bool force) override;
  void RenameElement(CFileHandle* storage, const wchar_t* oldName, const wchar_t* newName) override;
  void EnumFirstElement(CFileHandle* storage, const wchar_t* pattern, wchar_t* buffer, int units,
                        uint16_t* type, bool* found) override;
  void EnumNextElement(CFileHandle* storage, wchar_t* buffer, int units, uint16_t* type,
                       bool* found) override;
  bool IsExistingElement(CFileHandle* storage, const wchar_t* name) override;
  void GetRootPath(const CPath& path, WStr& out) override;
  // The four path makers refuse (FILE_INVALIDPARAMETER_ERR) a name that is
  // empty or climbs above `parent`, whenever there is a parent.
  void MakeChildPath(CFileHandle* parent, const wchar_t* name, WStr& out) override;
  void MakeStreamPath(CFileHandle* parent, const wchar_t* name, WStr& out) override;
  void MakeStoragePath(CFileHandle* parent, const wchar_t* name, WStr& out) override;
  void MakeFilePartPath(CFileHandle* parent, const wchar_t* name, WStr& out) override;
  void ReservedSlot44() override {}
  virtual void ReservedSlot45() {}
  // Opens the chain from the root down to `part`, one handle per part.
  virtual void OpenPart(CPath& path, CPathPart* part, CFileHandle** handle, unsigned flags, CFMError* error);
  virtual void ReservedSlot47() {}

  // Transfers at a position of a stream whose C stream keeps no buffer (the
  // window cache's streams), leaving the stream's own position alone. Errors,
  // the write counter and the simulated write failure are as for Read and
  // Write.
  uint32_t ReadAt(CFileHandle* h, void* buffer, uint32_t count, uint64_t pos);
  uint32_t WriteAt(CFileHandle* h, const void* buffer, uint32_t count, uint64_t pos);
  // Copies up to `count` bytes from the source stream's position to the
  // target's inside the system (copy_file_range where it can), moving both
  // positions past the bytes copied. Counts as one write for the write
  // counter and its simulated failure. Returns the bytes copied.
  uint64_t CopyStreamRange(CFileHandle* target, CFileHandle* source, uint64_t count);
  // Whether the two paths name one file (same device and inode, links
  // followed); false when either cannot be examined.
  bool IsSameFile(const wchar_t* a, const wchar_t* b);
  // Removes a folder (path ending in '/') with everything in it.
  void RemoveTree(const wchar_t* folder, CFMError* error, bool force);
  // Copies the tree of `source` into `target` (both ending in '/'),
  // creating missing folders.
  void CopyTree(const wchar_t* source, const wchar_t* target, CFMError* error);
};

// The process-wide count of writes that reached the system.
FM_INTERNAL unsigned WriteCount();

}  // namespace fm
}  // namespace vostrel
