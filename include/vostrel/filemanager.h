// filemanager.h - the file manager: stream and storage objects and path utilities.
//
// A storage is a folder, a stream a file, both named by file-manager paths:
// an operating-system path ("/a/b/c.txt"; a folder path ends in '/'),
// optionally followed by '|'-separated components inside the file (no
// back-end serves those here), or "?N", the live stream object number N.
// Names joined to a storage never climb above it: empty names and names whose
// ".." components leave the storage are refused with FILE_INVALIDPARAMETER_ERR.
//
// Classes whose names end in Excp throw CFMError; CFMStream, CFMNamedStream
// (their Open and Close) and CFMUtil return result codes. One object is used
// by one thread at a time.
#pragma once

#include "vostrel/fmerror.h"
#include "vostrel/types.h"

namespace vostrel {
namespace fm {
class CFileHandle;
class CFMFileBuffered;
class CCheckStream;
class CCheckStorage;
class CFMRegister;
class CPath;
}  // namespace fm
}  // namespace vostrel

class CFMStorageExcp;

// An open file. Operations on a closed object throw FILE_INVALIDHANDLE_ERR.
class VOSTREL_API CFMStreamExcp {
 public:
  CFMStreamExcp();
  CFMStreamExcp(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  // A path that is not UTF-8 leaves the object closed without an error.
  CFMStreamExcp(char const* path, unsigned flags, unsigned flags2 = 0x2000000);
  // Both make this object a clone of `other` (see Clone).
  CFMStreamExcp(CFMStreamExcp const& other);
  CFMStreamExcp& operator=(CFMStreamExcp& other);
  // Closes an open stream, swallowing failures.
  virtual ~CFMStreamExcp();

  // Opens `path` (made absolute against the current folder) with the open
  // flags; "?N" makes this object a clone of the live stream N.
  void Open(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  // Closes an open stream and prepares a new wrapper for a path of `kind`.
  void Initialize(unsigned kind, unsigned flags2);
  // Flushes and closes; the object is closed afterwards even when a step failed.
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }
  void WriteLog(char const*) {}
  virtual void Finish();

  // Read fills `buffer` although it is declared const.
  unsigned Read(void const* buffer, unsigned count);
  unsigned Read(void const* buffer, unsigned count, unsigned position);
  unsigned Write(void const* buffer, unsigned count);
  unsigned Write(void const* buffer, unsigned count, unsigned position);
  // Origin 0 start, 1 current, 2 end. Positions count from the stream's base
  // (see OpenAtOffset); a position before it throws FILE_IO_ERR.
  unsigned long Seek(long offset, unsigned origin);
  long Tell();
  // Up to `count` bytes from this position to the target's; 0 onto itself.
  unsigned long CopyTo(CFMStreamExcp& target, unsigned long count);
  // Writes the whole stream to `path` (appending to an existing file when
  // `append`, else creating or truncating it and missing folders); the
  // position is kept. A target that is this file (any spelling, any link)
  // throws FILE_ACCESS_ERR. `flags` is not used. Returns the bytes copied.
  unsigned Copy(wchar_t const* path, unsigned flags, bool append);
  void Commit();
  void Revert();
  // The file's size, bytes still in the window cache included.
  unsigned long GetStreamSize();
  void SetStreamSize(unsigned long size);
  // Result codes, never thrown: FILE_TOOLARGE_ERR for a null buffer or
  // units <= 0; the name is cut to units - 1.
  virtual QORERR GetStreamName(char* buffer, int units);
  virtual QORERR GetStreamName(wchar_t* buffer, int units);
  unsigned GetStreamType(unsigned& type);
  // Opens the folder that holds this file into `storage`.
  void GetStorage(CFMStorageExcp& storage);
  // Reopens this file into `target` at the same logical position (a dirty
  // cache is written first); the clone has no cache.
  void Clone(CFMStreamExcp& target);
  // As Clone; positions of the target then count from this position.
  void OpenAtOffset(CFMStreamExcp& target);
  // The number N under which "?N" names this object.
  unsigned GetStreamNumber() const;

  CFMError m_Error;

 protected:
  friend class CFMStorageExcp;
  void TakeHandle(vostrel::fm::CFileHandle* handle);

  vostrel::fm::CFileHandle* m_handle;
  vostrel::fm::CFMFileBuffered* m_wrapper;
  vostrel::fm::CCheckStream* m_hooks;
  vostrel::fm::CFMRegister* m_register;
  unsigned m_flags2;
};

static_assert(sizeof(CFMStreamExcp) == 96, "CFMStreamExcp layout is ABI");

// A stream whose constructors, Open and Close return codes: the first
// failure stays in m_Error until GetLastErrorId collects it.
class VOSTREL_API CFMStream : public CFMStreamExcp {
 public:
  CFMStream();
  CFMStream(char const* path, unsigned flags, unsigned flags2 = 0x2000000);
  CFMStream(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  QORERR Open(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  QORERR Open(char const* path, unsigned flags, unsigned flags2 = 0x2000000);
  using CFMStreamExcp::IsOpen;
  QORERR IsOpen(bool& open);
  virtual QORERR Close();
};

// A stream that keeps its full path and open flags and opens and closes
// again and again.
class VOSTREL_API CFMNamedStream : public CFMStream {
 public:
  // Failures of Initialize pass on.
  CFMNamedStream(char const* path, unsigned flags, unsigned flags2 = 0x2000000);
  CFMNamedStream(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  ~CFMNamedStream() override;
  // Stores the path and flags; opens nothing, except that "?N" makes this
  // object a clone of the live stream N (FILE_SYNTAX_ERR when there is none).
  void Initialize(wchar_t const* path, unsigned flags, unsigned flags2);
  // Non-zero arguments replace the stored flags and the second flag word.
  QORERR Open(unsigned flags = 0, unsigned flags2 = 0);
  QORERR Close() override;
  // The stored full path, open or not.
  QORERR GetStreamName(wchar_t* buffer, int units) override;
  using CFMStreamExcp::GetStreamName;

 private:
  void InitializeOrRelease(wchar_t const* path, unsigned flags, unsigned flags2);

  vostrel::fm::CPath* m_path;
  unsigned m_openFlags;
};

// An open folder and the elements inside it.
class VOSTREL_API CFMStorageExcp {
 public:
  CFMStorageExcp();
  CFMStorageExcp(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  CFMStorageExcp(char const* path, unsigned flags, unsigned flags2 = 0x2000000);
  CFMStorageExcp(CFMStorageExcp const& other);
  CFMStorageExcp& operator=(CFMStorageExcp const&) = delete;
  virtual ~CFMStorageExcp();

  // A folder path ends in '/': with FM_CREATE it is created and must not
  // exist; with FM_CREATE_PATH missing folders are created; else it must exist.
  void Open(wchar_t const* path, unsigned flags, unsigned flags2 = 0x2000000);
  void Initialize(unsigned kind, unsigned flags2);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }
  void WriteLog(char const*) {}
  void* GetIPropertySetStorage() { return nullptr; }
  void Finish();
  QORERR nsW32_GetLastError() const { return QORERR(m_error.GetErrCode()); }

  void CreateStream(wchar_t const* name, unsigned flags, CFMStreamExcp& stream, unsigned flags2 = 0x2000000);
  void OpenStream(wchar_t const* name, unsigned flags, CFMStreamExcp& stream, unsigned flags2 = 0x2000000);
  void CreateStorage(wchar_t const* name, unsigned flags, CFMStorageExcp& storage, unsigned flags2 = 0x2000000);
  void OpenStorage(wchar_t const* name, unsigned flags, CFMStorageExcp& storage, unsigned flags2 = 0x2000000);
  void Commit();
  void Revert();
  // Copies this folder's tree into the target's, creating missing folders;
  // links are copied as links. A target inside this folder throws
  // FILE_ACCESS_ERR.
  void CopyTo(CFMStorageExcp const& target);
  void MoveElementTo(wchar_t const* name, CFMStorageExcp const& target, wchar_t const* newName);
  void CopyElementTo(wchar_t const* name, CFMStorageExcp const& target, wchar_t const* newName);
  // A file, or a folder with everything in it; links are removed, never
  // followed. `force` makes read-only files and folders writable first.
  void RemoveElement(wchar_t const* name, bool force);
  void RenameElement(wchar_t const* oldName, wchar_t const* newName);
  // Types: 17 stream, 33 storage ("." and ".." never appear; a link is a
  // stream). Return the low bits of the storage's kind (1).
  unsigned short EnumFirstElement(wchar_t const* pattern, wchar_t* buffer, int units, unsigned short& type,
                                  bool& found);
  unsigned short EnumNextElement(wchar_t* buffer, int units, unsigned short& type, bool& found);
  bool IsExistingElement(wchar_t const* name);
  void GetStorageName(wchar_t* buffer, int units);
  void GetRelativeStorageName(wchar_t const* name, wchar_t* buffer, int units);
  void GetParentStorage(CFMStorageExcp& parent);
  unsigned short GetStorageType(unsigned short& type);

 private:
  friend class CFMStreamExcp;
  void Prepare(unsigned flags2);

  CFMError m_error;
  vostrel::fm::CFileHandle* m_handle;
  vostrel::fm::CFMFileBuffered* m_wrapper;
  vostrel::fm::CCheckStorage* m_hooks;
  vostrel::fm::CFMRegister* m_register;
  unsigned m_flags2;
};

static_assert(sizeof(CFMStorageExcp) == 96, "CFMStorageExcp layout is ABI");

// Path utilities. Every function returns 0 or a result code and never throws.
// Parts of a path, in order: drive, folder, file name, extension, inner
// storage path, stream name, stream extension.
class VOSTREL_API CFMUtil {
 public:
  static QORERR MakePath(wchar_t* buffer, int units, wchar_t const** parts);
  static QORERR MakePath(char* buffer, int units, char const** parts);
  static QORERR SplitPath(wchar_t const* path, wchar_t** parts, int* sizes);
  static QORERR SplitPath(char const* path, char** parts, int* sizes);
  static QORERR MakePathFrom3(wchar_t* buffer, int units, wchar_t const** parts);
  static QORERR MakePathFrom3(char* buffer, int units, char const** parts);
  static QORERR SplitPathInto3(wchar_t const* path, wchar_t** parts, int* sizes);
  static QORERR SplitPathInto3(char const* path, char** parts, int* sizes);
  static QORERR GetFullPathFromRelative(wchar_t const* path, wchar_t* buffer, int units);
  static QORERR GetFullPathFromRelative(wchar_t const* base, wchar_t const* relative, wchar_t* buffer, int units);
  static QORERR GetRelativePath(wchar_t const* base, wchar_t const* path, wchar_t* buffer, int units);
  static QORERR GetTempStreamName(wchar_t* buffer, int units);
  static QORERR GetTempStorageName(wchar_t* buffer, int units);
  static QORERR IsExistingStream(wchar_t const* path, bool& exists);
  static QORERR IsExistingStorage(wchar_t const* path, bool& exists);
  static QORERR IsItCompoundStorage(wchar_t const* path, bool& compound);
  static QORERR RemoveStream(wchar_t const* path, bool force);
  static QORERR RemoveStorage(wchar_t const* path, bool force);
  static QORERR CopyStream(wchar_t const* target, wchar_t const* source, unsigned flags, bool append);
  static QORERR MoveStream(wchar_t const* target, wchar_t const* source);
};

VOSTREL_BEGIN_C
// Sets the stored limit of open C streams to 2,048; returns 0. The argument
// is not used.
VOSTREL_API int InitFileManager(bool);
// Returns 0.
VOSTREL_API int QuitFileManager();
VOSTREL_END_C
