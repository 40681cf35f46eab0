// fm_hooks.h - the check and register hooks of storage and stream objects.
//
// Every stream and storage object owns one check-hook object and one
// register object and calls the matching hook first in its operations. The
// bodies here do nothing; the slots are where a stricter build would check
// access or track open elements.
#pragma once

#include "FileManager/CFile.h"

namespace vostrel {
namespace fm {

class FM_INTERNAL CCheckStream {
 public:
  virtual void CheckHandle(CFileHandle*, CFMError*) {}
  virtual ~CCheckStream() {}
  virtual void CheckReserved3() {}
  virtual void CheckOpen(const CPath&, unsigned, CFMError*) {}
  virtual void CheckCopyTo(CFileHandle*, CFileHandle*, CFMError*) {}
  virtual void CheckRead(CFileHandle*, CFMError*) {}
  virtual void CheckWrite(CFileHandle*, CFMError*) {}
  virtual void CheckSeek(CFileHandle*, CFMError*) {}
  virtual void CheckClone(CFileHandle*, CFMError*) {}
  virtual void CheckOpenAtOffset(CFileHandle*, CFMError*) {}
  virtual void CheckGetStorage(CFileHandle*, CFMError*) {}
  virtual void CheckCommit(CFileHandle*, CFMError*) {}
  virtual void CheckReserved12() {}
};

class FM_INTERNAL CCheckStorage {
 public:
  virtual void CheckHandle(CFileHandle*, CFMError*) {}
  virtual ~CCheckStorage() {}
  virtual void CheckReserved3() {}
  virtual void CheckOpenStream(CFileHandle*, const wchar_t*, unsigned, CFMError*) {}
  virtual void CheckOpenStorage(CFileHandle*, const wchar_t*, unsigned, CFMError*) {}
  virtual void CheckCopyTo(CFileHandle*, CFileHandle*, CFMError*) {}
  virtual void CheckElementTransfer(CFileHandle*, const wchar_t*, CFileHandle*, CFMError*) {}
  virtual void CheckRemoveElement(CFileHandle*, const wchar_t*, CFMError*) {}
  virtual void CheckRenameElement(CFileHandle*, const wchar_t*, CFMError*) {}
  virtual void CheckGetParentStorage(CFileHandle*, CFMError*) {}
};

class FM_INTERNAL CFMRegister {
 public:
  virtual ~CFMRegister() {}
  virtual void Register(CFileHandle*) {}
  virtual void Unregister(CFileHandle*) {}
};

}  // namespace fm
}  // namespace vostrel
