// fileaccess.h - files by handle: plain files, memory files, views on caller
// memory, application-served streams and archive contents.
//
// A FileApiHandle names one entry of the process-wide open-file table: 1 to
// 511; 0 is no handle. Every open leaves 0 in the caller's handle when it
// fails. One handle is used by one thread at a time; different handles may be
// used on different threads at once, and two handles on one memory file may
// be used from two threads.
//
// Special names, understood by the open, access, remove and memory-pointer
// functions:
//   "*<address>,<size>"  read-only view of `size` bytes of caller memory (MemFileName)
//   "*<anything else>"   named memory file, created by an open with bit 0x01
//   "zip:[offset](:|#[length]:)<archive>/:/<member>"  a zip member, read only
//   "gzip:[digits]:<path>"  the decompressed contents of a gzip file, read only
#pragma once

#include <stdint.h>

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

typedef unsigned long FileApiHandle;
static_assert(sizeof(FileApiHandle) == 8, "FileApiHandle is 64 bits");

// Open modes (dwMode). For a plain file: 2 "rb", 4 and 6 "rb+", 5 "wb",
// 7 "wb+", 8 "a+" (reading starts at the end of the file); 3 and any other
// value are refused with FILE_SYNTAX_ERR. For a memory file the value is a
// set of bits: 0x01 create (empty the file), 0x02 may read, 0x04 may write.
enum : unsigned int {
  kQorModeCreate = 0x01,
  kQorModeRead = 0x02,
  kQorModeWrite = 0x04,
};

// The application's stream callbacks, in slot order. `handle` is the
// application's own 64-bit handle. Every callback is called without a lock
// of the file layer held, except close (held: the table's section).
typedef int (*RmStreamOpenCB)(char const* name, unsigned int dwMode, uint64_t* handle);
typedef int (*RmStreamReadCB)(uint64_t handle, void* buffer, unsigned int count, uint64_t* read);
typedef int (*RmStreamWriteCB)(uint64_t handle, void const* buffer, unsigned int count, uint64_t* written);
typedef int (*RmStreamTellCB)(uint64_t handle, int64_t* position);
typedef int (*RmStreamSeekCB)(uint64_t handle, int64_t offset, int origin, uint64_t* position);
typedef int (*RmStreamCloseCB)(uint64_t handle);
typedef int (*RmStreamAccessCB)(char const* name, int mode);
typedef int (*RmStreamCommitCB)(uint64_t handle);
typedef int (*RmStreamSetSizeCB)(uint64_t handle, int64_t size);
typedef int (*RmStreamIsStreamCB)(char const* name);

// The ten slots as RmSetStreamCB takes them.
struct RmStreamCallbacks {
  RmStreamOpenCB open;          // 0: 0 success, else an errno value; a handle left at -1 declines the name
  RmStreamReadCB read;          // 1: 0 success
  RmStreamWriteCB write;        // 2: 0 success
  RmStreamTellCB tell;          // 3: 0 success
  RmStreamSeekCB seek;          // 4: origin 0 start, 1 current, 2 end; 0 success
  RmStreamCloseCB close;        // 5: 0 success; otherwise the handle stays open
  RmStreamAccessCB access;      // 6: <0 no such name, 1 exists with that access, else not served
  RmStreamCommitCB commit;      // 7: 0 success
  RmStreamSetSizeCB setSize;    // 8: 0 success
  RmStreamIsStreamCB isStream;  // 9: non-zero when the application serves the name
};
static_assert(sizeof(RmStreamCallbacks) == 10 * sizeof(void*), "ten callback slots");

VOSTREL_BEGIN_C

// Opens `name` (UTF-8) with `dwMode` and stores the new handle in *phLog.
// `pWd` is the password of an encrypted zip member (may be null); it is
// never written to a log line or an error text. A null phLog gives
// API_PARAMETER_ERR. Failures are recorded in the thread's error state with
// the name, the mode and the system's error text.
VOSTREL_API QORERR kQorOpenU8(char const* name, unsigned int dwMode, FileApiHandle* phLog, char const* pWd);
// As kQorOpenU8 without a password, for a name in the current code page.
VOSTREL_API QORERR kQorOpenA(char const* name, unsigned int dwMode, FileApiHandle* phLog);
// As kQorOpenU8 without a password, for a 16-bit name.
VOSTREL_API QORERR kQorOpenW(wchar_t const* name, unsigned int dwMode, FileApiHandle* phLog);
// A second handle on an open file whose position 0 is hLog's current
// position. Memory files: read-only parents and dwMode 2 only; the new
// handle's data runs to the parent's data end.
VOSTREL_API QORERR kQorOpenAtOffset(FileApiHandle hLog, unsigned int dwMode, FileApiHandle* phLogNew);

// Copies the ten callbacks of `callbacks` (null slots count as not
// installed); null clears all ten. Returns 0. Entries open at the time keep
// their kind; a stream entry whose callback is gone fails with FILE_ERR.
VOSTREL_API int RmSetStreamCB(void* const* callbacks);
// 0 when the is-stream callback is installed and serves the UTF-8 form of
// `name`; FILE_ACCESS_ERR otherwise.
VOSTREL_API QORERR kQorIsStreamFile(wchar_t const* name);

// Reads up to `count` bytes; *pRead is what was read. A short count at the
// end of the file is no error.
VOSTREL_API QORERR kQorRead(FileApiHandle hLog, unsigned char* buffer, unsigned int count, unsigned int* pRead);
// Writes `count` bytes; *pWritten is what was written (all of them on success).
VOSTREL_API QORERR kQorWrite(FileApiHandle hLog, void const* buffer, unsigned int count, unsigned int* pWritten);
// As kQorRead / kQorWrite; `control` is ignored.
VOSTREL_API QORERR kQorReadControlled(FileApiHandle hLog, unsigned char* buffer, unsigned int count, void* control,
                                      unsigned int* pRead);
VOSTREL_API QORERR kQorWriteControlled(FileApiHandle hLog, void const* buffer, unsigned int count, void* control,
                                       unsigned int* pWritten);
// origin 0 start, 1 current, 2 end. Memory files clamp the target to the data.
VOSTREL_API QORERR kQorSeek(FileApiHandle hLog, int64_t offset, unsigned int origin);
VOSTREL_API QORERR kQorTell(FileApiHandle hLog, int64_t* pPos);
VOSTREL_API QORERR kQorCommit(FileApiHandle hLog);
// Handle 0 is QOR_OK. A named memory file stays in the table after its last
// close, found again by its name, unless it was opened to be freed.
VOSTREL_API QORERR kQorClose(FileApiHandle hLog);
VOSTREL_API QORERR kQorGetFileSize(FileApiHandle hLog, uint64_t* pSize);
// size -1: the current position.
VOSTREL_API QORERR kQorSetFileSize(FileApiHandle hLog, int64_t size);
// kQorWrite of the text's bytes without the terminator.
VOSTREL_API QORERR kQorWriteString(FileApiHandle hLog, char const* text);
// Non-zero `permanent` keeps a memory file's block in the table after the
// close; 0 frees it with the last close. FILE_ERR for other handles.
VOSTREL_API QORERR kQorMakePermanent(unsigned long hLog, int permanent);
// QOR_OK when the handle is a memory file, else FILE_ERR.
VOSTREL_API QORERR kQorIsMemFile(unsigned long hLog);
// Always API_NOT_AVAILABLE_ERR.
VOSTREL_API QORERR kQorSetPagesToSaveArray(int* pSavePages);

VOSTREL_END_C

// True when the position equals the size, or when the position cannot be told.
VOSTREL_API bool QorEOF(unsigned long hLog);
// One line with its '\n' (a run of '\r' before it removed); QOR_OK,
// FILE_NOMORE_WARN when nothing is left, or a read error.
VOSTREL_API QORERR kQorReadLine(FileApiHandle hLog, buff_of<char>& line);
// The block of a memory file (by name or by handle) and its data size from
// the block's start. The pointer stays valid until the file is written to,
// resized, removed or freed.
VOSTREL_API QORERR kQorGetMemFilePtr(char const* name, unsigned char** ptMem, unsigned long* pdwLength);
VOSTREL_API QORERR kQorGetMemFilePtr(unsigned long hLog, unsigned char** ptMem, unsigned long* pdwLength);

// --- special names and path text -------------------------------------------

// True when the text begins with '/'.
VOSTREL_API bool isAbsolutePath(char const* path);
VOSTREL_API bool isAbsolutePath(wchar_t const* path);
// False for empty text, absolute paths and special names; true otherwise.
VOSTREL_API bool isRelativePath(char const* path);
VOSTREL_API bool isRelativePath(wchar_t const* path);
// True when the text begins with '*', "zip:" or "gzip:".
VOSTREL_API bool isQorSpecialPath(char const* path);
VOSTREL_API bool isQorSpecialPath(wchar_t const* path);
// Whether `name` is a view name "*<address>,<size>": non-zero address and
// size, digits only, no wrap of address + size. Stores both when it is.
VOSTREL_API bool is_mem_file_name_for_read(unsigned long* address, unsigned int* size, char const* name);
// The view name of `size` bytes at `address`.
VOSTREL_API buff_of<char> MemFileName(void const* address, unsigned int size);
// A pointer into `path`: past `base` and the '/' characters after it when
// `path` lies inside the folder `base`; else the final name of `path`.
VOSTREL_API char const* RelativePathTo(char const* base, char const* path);

// Holds one block of the library's allocator and frees it when destroyed.
// It saves and changes no directory.
class VOSTREL_API SaveCWD {
 public:
  SaveCWD() : m_saved(nullptr) {}
  ~SaveCWD();
  SaveCWD(const SaveCWD&) = delete;
  SaveCWD& operator=(const SaveCWD&) = delete;

  char* m_saved;
};
static_assert(sizeof(SaveCWD) == sizeof(void*), "SaveCWD layout is ABI");
