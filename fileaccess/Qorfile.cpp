// Qorfile.cpp - the traced file functions by handle: open, read, write, seek,
// tell, commit, close, sizes, lines and the memory-file queries.
//
// Each function decides the kind of its entry in one order: memory file
// (the entry refers to a block), stream (stream flag), plain file (a C
// stream in the payload). Memory files run under the table's lock; plain
// files and streams run without it on the one thread that uses the handle.
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "fileaccess/archive_contents.h"
#include "fileaccess/open_file_table.h"
#include "fileaccess/stream_callbacks.h"
#include "platform/syscalls.h"
#include "platform/tree_removal.h"
#include "runtime/trace.h"
#include "vostrel/conversion_holders.h"
#include "vostrel/files.h"
#include "vostrel/crt.h"
#include "vostrel/filefind.h"
#include "vostrel/files.h"
#include "vostrel/findfile.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"

using namespace vostrel;

namespace vostrel {
// Serves files through handles that can stand for memory blocks, streams run by registered
// callbacks, or C streams, and handles removal, access checks and folder searches by name. An open
// call picks the kind from the form of the name and the callbacks' answer, fills a table entry and
// hands out its handle; later calls look the entry up again and pass it to the helper for its
// kind. An archive member is loaded at open and from then on is a memory file. The callback slots
// below are shared by all streams and looked up at the time of use, so an open stream starts to
// fail once its slot is emptied. A memory or plain handle opened at an offset counts its positions
// and sizes from the origin kept in its entry.
std::atomic<void*> g_streamCallbacks[kStreamSlots];
}  // namespace vostrel

namespace {

constexpr const char kSrc[] = "Qorfile";

// Records `code` with a text formatted from `fmt` (none when null).
QORERR record(QORERR code, int extra, int line, const char* fmt = nullptr, ...) {
  if (!fmt) return _kQorSetError(code, extra, nullptr, 0, kSrc, line);
  char* text = nullptr;
  va_list args;
  va_start(args, fmt);
  vasprintf_r(&text, fmt, args);
  va_end(args);
  _kQorSetError(code, extra, text, 0, kSrc, line);
  // The formatted text belongs to this function and is given back right after _kQorSetError
  // returns, so nothing may hold on to the pointer beyond that call.
  D_RmFree(text);
  return code;
}

// The failing exit line of a function without a trace scope.
QORERR failing_exit(const char* function, QORERR code, int line) {
  log_exit_line(log_module(QORMOD_KERNELAPI), function, code, log_failure_word(QORMOD_FILEMANAGER), kSrc, line);
  return code;
}

// An exit line at level 6 through module 6.
QORERR trace_exit(const char* function, QORERR code, int line) {
  log_exit_line(log_module(QORMOD_FILEMANAGER), function, code, LOG_TRACE, kSrc, line);
  return code;
}

void log6(int line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer of 512 bytes and hands the result over through "%s", so a percent
// sign inside a file name is not taken as a conversion a second time. Without a log module it
// returns before any formatting is done.
void log6(int line, const char* fmt, ...) {
  ILogModule* log = log_module(QORMOD_FILEMANAGER);
  if (!log) return;
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsprintf_r(text, sizeof text, fmt, args);
  va_end(args);
  log->Log(LOG_TRACE, kSrc, line, "%s", text);
}

const char* name_of(const FileTableEntry* e) { return e && e->name ? e->name : ""; }

// Holds the system's text for an error number in its own buffer, valid as long as the object
// lives. Callers copy errno into a local before they build one, because calls in between may
// change errno.
struct SystemText {
  char text[256];
  explicit SystemText(int err) { system_error_text(err, text, sizeof text); }
};

// Maps the numeric open mode to a C stream mode. Modes 4 and 6 give the same string, and a value
// without a case, such as 3, gives null, which kQorOpenU8 turns into FILE_SYNTAX_ERR even though 3
// passes its range check of 2 to 8.
const char* plain_mode_string(unsigned dwMode) {
  switch (dwMode) {
    case 2: return "rb";
    case 4:
    case 6: return "rb+";
    case 5: return "wb";
    case 7: return "wb+";
    case 8: return "a+";
    default: return nullptr;
  }
}

// --- plain-file streams -----------------------------------------------------

// A system call costs about as much as copying several KiB, so a file opened
// for reading only reads through a buffer of 64 KiB (the C library's own is
// one block, 4 KiB here): 16 times fewer calls for small and page-sized
// records. Writers keep the C library's buffer, which passes large writes
// straight to the system without first copying a whole buffer's worth.
// The buffer is the C heap's, like the stream itself, and goes after fclose.
constexpr size_t kStdioBuffer = 65536;

// The caller owns both results and has to hand them together to close_plain. `*buffer` stays null
// for a mode other than "rb", for a failed open, and when the larger buffer could not be had; the
// stream works in that last case too.
FILE* open_plain(const char* name, const char* mode, char** buffer) {
  *buffer = nullptr;
  FILE* fp = fopenU8(name, mode);
  if (!fp || strcmp(mode, "rb") != 0) return fp;
  char* b = static_cast<char*>(malloc(kStdioBuffer));
  // setvbuf has to come before the first transfer on the stream, so this is the one place where
  // the buffer can be exchanged.
  if (b && setvbuf(fp, b, _IOFBF, kStdioBuffer) == 0)
    *buffer = b;
  else
    free(b);  // the stream keeps the C library's buffer
  return fp;
}

// fclose may still use the buffer, so it is freed only afterwards. The result of fclose is kept,
// as it is the last chance to learn that buffered bytes did not reach the file.
int close_plain(FILE* fp, char* buffer) {
  const int rc = sys_fclose(fp);
  free(buffer);
  return rc;
}

// --- memory files -----------------------------------------------------------

// The data bytes of an entry from its origin.
uint64_t mem_length(const FileTableEntry& e, const MemBlock& b) {
  return b.length > e.origin ? b.length - e.origin : 0;
}

// Reopens the memory file of entry `h` with mode m: a further read handle
// while any entry of the block is open, else the entry itself. Returns the
// handle, or 0. Under the lock.
FileApiHandle reopen_mem_file(FileApiHandle h, unsigned m) {
  FileTableEntry& e = *file_entry(h);
  MemBlock* b = e.mem();
  if (b->openCount != 0) {
    // While another handle has the block open, a second one may only read; any other mode is
    // refused, so a new open cannot empty or rewrite data in use.
    if (m != 2) return 0;
    FileApiHandle nh = take_free_entry();
    if (!nh) return 0;
    FileTableEntry& n = *file_entry(nh);
    n.name = D_rm_strdup(e.name);
    if (!n.name) return 0;
    attach_block(n, b);
    // The extra handle gets an entry of its own on the same block, and kMemFreeOnClose makes
    // kQorClose drop that entry again. Its origin is 0, so it sees the whole block whatever the
    // origin of the entry that was found.
    n.mode = kMemFreeOnClose | kMemRead;
    n.origin = 0;
    n.cursor = 0;
    set_mem_open(n, true);
    return nh;
  }
  // Emptying the block here cannot cut data from under a reader, because this point is reached
  // only with an open count of 0. The block keeps its capacity for the writes that follow.
  if (m & kQorModeCreate) b->length = 0;
  e.mode = (m & kQorModeWrite) ? m : kMemRead;
  e.cursor = e.origin;
  set_mem_open(e, true);
  return h;
}

// Opens a name that starts with '*'. A block already in the table under that name is reopened;
// otherwise a create mode makes an empty block, and mode 2 works only for a name that itself
// describes caller memory. The table lock is held throughout, so no other thread can add the same
// name between the lookup and the new entry.
QORERR open_memory_file(TraceScope& trace, char const* name, unsigned dwMode, FileApiHandle* phLog) {
  TableLock lock;
  if (FileApiHandle h = find_mem_file(name)) {
    FileApiHandle nh = reopen_mem_file(h, dwMode);
    if (!nh) return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s", name);
    *phLog = nh;
    return trace.exit(QOR_OK, false);
  }
  unsigned long address = 0;
  unsigned int size = 0;
  // On success this fills in the address and size of memory that belongs to the caller. The answer
  // decides both branches below: a creating open refuses such a name, a reading open demands it.
  const bool view = is_mem_file_name_for_read(&address, &size, name);
  FileApiHandle h = take_free_entry();
  if (!h) return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i, Too many open files)", name, dwMode);
  FileTableEntry& e = *file_entry(h);
  if (dwMode != 2) {
    // A view name names caller memory: it is never created as a file.
    if (!(dwMode & kQorModeCreate) || view)
      return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i, Invalid access)", name, dwMode);
    e.name = D_rm_strdup(name);
    // A new file starts with an allocation of size 0 and capacity 0; mem_write grows it at the
    // first write. Until attach_new_block succeeds the allocation still belongs to this function,
    // hence the D_RmFree on the failure path.
    uint8_t* base = static_cast<uint8_t*>(D_RmAlloc(0));
    if (!e.name || !attach_new_block(e, base, 0, 0, false)) {
      D_RmFree(base);
      clear_entry(e);
      return record(trace.exit(FILE_MEM_ERR, true), 0, __LINE__, "%s", name);
    }
    e.mode = dwMode;
  } else {
    if (!view) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__, "%s (%i, No such file)", name, 2);
    e.name = D_rm_strdup(name);
    // The last argument marks the block as a view on memory owned by the caller, with the capacity
    // fixed at `size`. kQorSetFileSize therefore does not grow it, and kQorClose detaches it
    // whatever the mode flags say.
    if (!e.name || !attach_new_block(e, reinterpret_cast<uint8_t*>(address), size, size, true)) {
      clear_entry(e);
      return record(trace.exit(FILE_MEM_ERR, true), 0, __LINE__, "%s", name);
    }
    e.mode = kMemRead;
  }
  e.cursor = 0;
  set_mem_open(e, true);
  *phLog = h;
  return trace.exit(QOR_OK, false);
}

// Copies what is left up to the data end and moves the cursor by that amount. With 60 bytes left
// and 100 asked for, 60 are copied and the result is QOR_OK; at the end the count is 0, still with
// QOR_OK. The inner braces end the lock before the failure is traced and recorded.
__attribute__((noinline)) QORERR mem_read(FileTableEntry& e, unsigned char* buffer, unsigned n, unsigned* pRead) {
  {
    TransferLock lock;
    // The dispatcher looked at the block without a lock, so it is fetched again here: another
    // thread may have closed the entry in the meantime.
    MemBlock* b = e.mem();
    if (b && (e.mode & kMemRead)) {
      // The cursor can lie beyond the data end after another handle has shortened the block; the
      // comparison turns that into 0 bytes left instead of a huge unsigned difference.
      const uint64_t left = b->length > e.cursor ? b->length - e.cursor : 0;
      const unsigned count = left < n ? unsigned(left) : n;
      if (count) memcpy(buffer, b->base + e.cursor, count);
      e.cursor += count;
      if (pRead) *pRead = count;
      return QOR_OK;
    }
  }
  if (pRead) *pRead = 0;
  failing_exit("kQorRead", FILE_READ_ERR, __LINE__);
  return record(FILE_READ_ERR, 0, __LINE__, "%s", name_of(&e));
}

// Writes at the entry's cursor and extends the shared data length when the write ends beyond it.
// If the block cannot grow, nothing is copied, the cursor stays and the count is 0.
__attribute__((noinline)) QORERR mem_write(FileTableEntry& e, void const* buffer, unsigned n, unsigned* pWritten) {
  {
    TransferLock lock;
    MemBlock* b = e.mem();
    if (b && (e.mode & kMemWrite)) {
      const uint64_t pos = e.cursor;
      // The test is >= and not >, so an end that exactly meets the capacity also asks for growth:
      // with a capacity of 100, a cursor of 90 and 10 bytes, 90 + 10 >= 100 calls grow_mem_block.
      if (pos + n >= b->capacity && !grow_mem_block(*b, pos + n)) {
        if (pWritten) *pWritten = 0;
        return API_GPFAULT_ERR;
      }
      if (n) {
        // Bytes between the data end and a cursor beyond it read as zeros.
        if (pos > b->length) memset(b->base + b->length, 0, pos - b->length);
        memcpy(b->base + pos, buffer, n);
        e.cursor = pos + n;
        if (e.cursor > b->length) b->length = e.cursor;
      }
      if (pWritten) *pWritten = n;
      return QOR_OK;
    }
  }
  if (pWritten) *pWritten = 0;
  failing_exit("kQorWrite", FILE_WRITE_ERR, __LINE__);
  return record(FILE_WRITE_ERR, 0, __LINE__, "%s", name_of(&e));
}

// Works out the target relative to the origin and clamps it to the entry's data. With 60 bytes, a
// position of 50 and a step of +20, the target 70 becomes 60. Seeking past the end is thus no
// error here, but it also does not enlarge the file.
__attribute__((noinline)) QORERR mem_seek(FileTableEntry& e, int64_t offset, unsigned origin) {
  {
    TransferLock lock;
    MemBlock* b = e.mem();
    if (b && origin <= 2) {
      // The sums are done in 128 bits so that an extreme 64-bit offset added to the position or
      // length cannot overflow before the clamp.
      const __int128 length = __int128(mem_length(e, *b));
      const __int128 pos = __int128(e.cursor) - __int128(e.origin);
      __int128 target = offset;
      if (origin == 1) target += pos;
      if (origin == 2) target += length;
      if (target < 0) target = 0;
      if (target > length) target = length;
      e.cursor = e.origin + uint64_t(target);
      return QOR_OK;
    }
  }
  failing_exit("kQorSeek", FILE_SEEK_ERR, __LINE__);
  return record(FILE_SEEK_ERR, 0, __LINE__, "%s", name_of(&e));
}

// --- plain files ------------------------------------------------------------

// A change between reading and writing on an update stream needs a
// positioning call in between, or the C library may mix up its buffer.
inline void turn_to(FileTableEntry& e, FILE* fp, uint8_t op) {
  if (__builtin_expect(e.lastOp != op, 0)) {
    if (e.lastOp != kLastNone) sys_fseeko(fp, 0, SEEK_CUR);
    e.lastOp = op;
  }
}

// What to do after a C-library transfer that moved `moved` of the bytes it
// was given, `err` being errno right after it: 0 go on with the rest, 1 the
// end of the file, else the errno value of a failure.
int after_short_transfer(FILE* fp, size_t moved, int err) {
  const bool error = ferror(fp) != 0;
  if (!error && feof(fp)) return 1;
  if (err == EINTR) {
    clearerr(fp);
    return 0;
  }
  if (!error && moved != 0) return 0;  // cut short without an end or an error
  // An error flag, or nothing moved without one (which would loop for ever).
  return err > 0 ? err : EIO;
}

// Takes over after a short fread and repeats until the request is met, the file ends or an error
// remains. For 1000 bytes asked for and 600 left in the file, the count is 600 and the result
// QOR_OK, so callers have to look at the count to notice the end.
__attribute__((noinline)) QORERR plain_read_rest(FileTableEntry& e, FILE* fp, unsigned char* buffer, unsigned n,
                                                 size_t got, int err, unsigned* pRead) {
  unsigned total = unsigned(got);
  for (;;) {
    // The count is stored at the start of each pass, so a failure after some progress still tells
    // the caller how many bytes are in the buffer.
    if (pRead) *pRead = total;
    if (total == n) return QOR_OK;
    const int next = after_short_transfer(fp, got, err);
    if (next == 1) return QOR_OK;
    if (next != 0) {
      const QORERR code = file_errno_code(next, FILE_READ_ERR);
      trace_exit("kQorRead", code, __LINE__);
      SystemText text(next);
      return record(code, 0, __LINE__, "%s (%s)", name_of(&e), text.text);
    }
    // errno is cleared first because fread need not set it; otherwise an old value could be taken
    // for the cause of a new short read.
    errno = 0;
    got = sys_fread(buffer + total, 1, n - total, fp);
    err = errno;
    total += unsigned(got);
  }
}

// One C-library call for the whole request: splitting it costs a system
// call per piece and makes the C library copy through its buffer.
inline QORERR plain_read(FileTableEntry& e, FILE* fp, unsigned char* buffer, unsigned n, unsigned* pRead) {
  turn_to(e, fp, kLastRead);
  const size_t got = sys_fread(buffer, 1, n, fp);
  if (__builtin_expect(got == n, 1)) {
    if (pRead) *pRead = n;
    return QOR_OK;
  }
  return plain_read_rest(e, fp, buffer, n, got, errno, pRead);
}

// The counterpart of plain_read_rest for writing: it sends the remaining bytes from `p + total`
// and reports the number handed to the C library so far, also on failure. Those bytes may still
// sit in the stream's buffer; kQorCommit or kQorClose shows whether they got out.
__attribute__((noinline)) QORERR plain_write_rest(FileTableEntry& e, FILE* fp, const unsigned char* p, unsigned n,
                                                  size_t put, int err, unsigned* pWritten) {
  unsigned total = unsigned(put);
  for (;;) {
    if (pWritten) *pWritten = total;
    if (total == n) return QOR_OK;
    int next = after_short_transfer(fp, put, err);
    // An end-of-file flag can be left on an update stream by an earlier read. Here it must not
    // count as success, because bytes are still unwritten, so it becomes an errno value or EIO.
    if (next == 1) next = err > 0 ? err : EIO;  // no end of file when writing
    if (next != 0) {
      const QORERR code = file_errno_code(next, FILE_WRITE_ERR);
      SystemText text(next);
      return record(code, 0, __LINE__, "%s (%s)", name_of(&e), text.text);
    }
    errno = 0;
    put = sys_fwrite(p + total, 1, n - total, fp);
    err = errno;
    total += unsigned(put);
  }
}

inline QORERR plain_write(FileTableEntry& e, FILE* fp, void const* buffer, unsigned n, unsigned* pWritten) {
  turn_to(e, fp, kLastWrite);
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  const size_t put = sys_fwrite(p, 1, n, fp);
  if (__builtin_expect(put == n, 1)) {
    if (pWritten) *pWritten = n;
    return QOR_OK;
  }
  return plain_write_rest(e, fp, p, n, put, errno, pWritten);
}

// --- streams ------------------------------------------------------------------

QORERR stream_gone(const char* function, FileTableEntry& e, int line) {
  failing_exit(function, FILE_ERR, line);
  return record(FILE_ERR, 0, line, "%s", name_of(&e));
}

// The count is set to 0 before anything can fail, so a missing callback or a failed read reports
// no bytes. An exception from the callback is turned into -1 here and does not pass through to the
// caller.
__attribute__((noinline)) QORERR stream_read(FileTableEntry& e, unsigned char* buffer, unsigned n, unsigned* pRead) {
  auto cb = stream_callback<RmStreamReadCB>(kStreamRead);
  if (pRead) *pRead = 0;
  if (!cb) return stream_gone("kQorRead", e, __LINE__);
  log6(__LINE__, "rread_file(%u): ", n);
  int rc = 0;
  uint64_t count = 0;
  // A request for 0 bytes does not reach the callback and succeeds with a count of 0.
  if (n != 0) {
    try {
      rc = cb(e.payload.load(std::memory_order_relaxed), buffer, n, &count);
    } catch (...) {
      rc = -1;
    }
  }
  log6(__LINE__, "%zi, %zi", ssize_t(rc), ssize_t(count));
  if (rc == 0) {
    // The callback cannot hand out more than was asked for.
    if (pRead) *pRead = unsigned(count < n ? count : n);
    return QOR_OK;
  }
  failing_exit("kQorRead", FILE_READ_ERR, __LINE__);
  return record(FILE_READ_ERR, rc, __LINE__, "%s", name_of(&e));
}

// Unlike stream_read this calls the callback for 0 bytes too. The callback's own result is
// recorded as the extra error value, while the caller gets FILE_WRITE_ERR; a reported count above
// `n` is cut to `n`.
__attribute__((noinline)) QORERR stream_write(FileTableEntry& e, void const* buffer, unsigned n, unsigned* pWritten) {
  auto cb = stream_callback<RmStreamWriteCB>(kStreamWrite);
  if (pWritten) *pWritten = 0;
  if (!cb) return stream_gone("kQorWrite", e, __LINE__);
  log6(__LINE__, "rwrite_stream: ");
  int rc;
  uint64_t count = 0;
  try {
    rc = cb(e.payload.load(std::memory_order_relaxed), buffer, n, &count);
  } catch (...) {
    rc = -1;
  }
  log6(__LINE__, "%i", int(count));
  if (rc == 0) {
    if (pWritten) *pWritten = unsigned(count < n ? count : n);
    return QOR_OK;
  }
  failing_exit("kQorWrite", FILE_WRITE_ERR, __LINE__);
  return record(FILE_WRITE_ERR, rc, __LINE__, "%s", name_of(&e));
}

// Passes offset and origin on unchanged: unlike memory and plain files, no origin of the entry is
// added. The position the callback reports back is not used.
__attribute__((noinline)) QORERR stream_seek(FileTableEntry& e, int64_t offset, unsigned origin) {
  auto cb = stream_callback<RmStreamSeekCB>(kStreamSeek);
  if (!cb) return stream_gone("kQorSeek", e, __LINE__);
  log6(__LINE__, "rseek_stream: ");
  int rc;
  uint64_t position = 0;
  try {
    rc = cb(e.payload.load(std::memory_order_relaxed), offset, int(origin), &position);
  } catch (...) {
    rc = -1;
  }
  log6(__LINE__, "%i", rc);
  if (rc == 0) return QOR_OK;
  failing_exit("kQorSeek", FILE_SEEK_ERR, __LINE__);
  return record(FILE_SEEK_ERR, 0, __LINE__, "%s", name_of(&e));
}

// Gives the position as the callback reports it, without taking off the entry's origin. `*pPos` is
// left untouched on failure, so callers have to check the result first.
__attribute__((noinline)) QORERR stream_tell(FileTableEntry& e, int64_t* pPos) {
  auto cb = stream_callback<RmStreamTellCB>(kStreamTell);
  if (!cb) return stream_gone("kQorTell", e, __LINE__);
  log6(__LINE__, "rtell_stream: ");
  int rc;
  int64_t position = 0;
  try {
    rc = cb(e.payload.load(std::memory_order_relaxed), &position);
  } catch (...) {
    rc = -1;
  }
  if (rc == 0) {
    if (pPos) *pPos = position;
    log6(__LINE__, "%i", int(position));
    return QOR_OK;
  }
  failing_exit("kQorTell", FILE_SEEK_ERR, __LINE__);
  return record(FILE_SEEK_ERR, 0, __LINE__, "%s", name_of(&e));
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

QORERR kQorOpenU8(char const* name, unsigned int dwMode, FileApiHandle* phLog, char const* pWd) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorOpen", kSrc, __LINE__);
  if (phLog) *phLog = 0;
  // The password is traced as a pointer only.
  if (trace.log()) trace.enter("szFilename=%s, dwMode=%i, phLog=%p, pWd=%p", name, dwMode, phLog, pWd);
  if (!phLog) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  if (!name) return record(trace.exit_ok(API_PARAMETER_ERR), 5, __LINE__);

  if (name[0] == '*') return open_memory_file(trace, name, dwMode, phLog);

  if (RmStreamOpenCB streamOpen = stream_open_cb()) {
    bool locked = false;
    try {
      trace.message(LOG_TRACE, "ropen_stream: ");
      char* copy = D_rm_strdup(name);
      // The handle is preset to -1 as the sign for "not mine". If the callback leaves or sets it
      // so, or the name could not be copied, the return code does not matter and the open goes on
      // below as if no callback were set.
      uint64_t handle = uint64_t(-1);
      int rc = copy ? streamOpen(copy, dwMode, &handle) : ENOMEM;
      D_RmFree(copy);
      if (handle == uint64_t(-1)) {
        trace.message(LOG_TRACE, "not handled by ropen_stream");
      } else if (rc == 0) {
        kQorEnterCS(table_section());
        // Tells the catch block whether the table section is held. It is cleared before each
        // normal leave, so the section is left exactly once whether or not something throws in
        // between.
        locked = true;
        FileApiHandle h = take_free_entry();
        FileTableEntry* e = h ? file_entry(h) : nullptr;
        if (e) e->name = D_rm_strdup(name);
        if (!e || !e->name) {
          if (e) clear_entry(*e);
          // The callback has already opened its stream, so without a table entry the stream must
          // be closed here; no handle exists through which the caller could do it.
          if (auto close = stream_callback<RmStreamCloseCB>(kStreamClose)) close(handle);
          locked = false;
          kQorLeaveCS(table_section());
          return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i, Too many opened)", name, dwMode);
        }
        e->payload.store(handle, std::memory_order_relaxed);
        e->stream = 1;
        e->mode = dwMode;
        locked = false;
        kQorLeaveCS(table_section());
        *phLog = h;
        trace.message(LOG_TRACE, "hLog: %d", int(h));
        return trace.exit(QOR_OK, false);
      } else {
        // A real handle together with a non-zero code means the callback took the name but failed.
        // The open then ends with an error and does not try the file system.
        const QORERR code = file_errno_code(rc, FILE_OPEN_ERR);
        return record(trace.exit(code, true), rc, __LINE__, "%s (%i)", name, dwMode);
      }
    } catch (...) {
      if (locked) kQorLeaveCS(table_section());
    }
  }

  // The mode range is checked only here, so memory files and stream callbacks have already seen
  // the raw value and apply rules of their own.
  if (dwMode < 2 || dwMode > 8) return record(trace.exit_ok(FILE_SYNTAX_ERR), 0, __LINE__, "%s", name);

  size_t start = 0, length = 0;
  uint64_t offset = 0;
  // Archive members can only be read. With another mode the name is not parsed and goes on to the
  // ordinary open below.
  if (dwMode == 2 && parse_archive_path(name, &start, &length, &offset)) {
    {
      TableLock lock;
      FileApiHandle h = find_mem_file(name);
      // Finding the name in the table is not enough: archive_contents_reusable, which also gets
      // the password, must agree before loaded contents are shared. Otherwise the member is loaded
      // afresh.
      if (h && vostrel::archive_contents_reusable(name, pWd)) {
        FileApiHandle nh = reopen_mem_file(h, 2);
        if (!nh) return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s", name);
        *phLog = nh;
        return trace.exit(QOR_OK, false);
      }
    }
    uint8_t* data = nullptr;
    uint64_t size = 0;
    // Loading runs between the two lock scopes, so other threads can go on using the table
    // meanwhile. `data` starts as null and is freed on a failed load as well.
    if (vostrel::load_archive_contents(name, start, length, offset, pWd, &data, &size) != QOR_OK) {
      D_RmFree(data);
      return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s", name);
    }
    TableLock lock;
    FileApiHandle h = take_free_entry();
    FileTableEntry* e = h ? file_entry(h) : nullptr;
    if (e) e->name = D_rm_strdup(name);
    // From a successful attach_new_block on, the block owns `data`. On failure it is still this
    // function's, so the entry is cleared and the data freed separately.
    if (!e || !e->name || !attach_new_block(*e, data, size, size, false)) {
      if (e) clear_entry(*e);
      D_RmFree(data);
      return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s", name);
    }
    // The flag makes the contents go away with the last close, unless kQorMakePermanent removes it
    // while the handle is open.
    e->mode = kMemFreeOnClose | kMemRead;
    set_mem_open(*e, true);
    *phLog = h;
    return trace.exit(QOR_OK, false);
  }

  const char* modeString = plain_mode_string(dwMode);
  if (!modeString) return record(trace.exit_ok(FILE_SYNTAX_ERR), 0, __LINE__, "%s", name);
  char* buffer = nullptr;
  FILE* fp = open_plain(name, modeString, &buffer);
  if (!fp) {
    // errno is taken first, since formatting the system text and tracing may change it.
    const int err = errno;
    SystemText text(err);
    return record(trace.exit(file_errno_code(err, FILE_OPEN_ERR), true), 0, __LINE__, "%s (%s, %s)", name,
                  modeString, text.text);
  }
  // Reading an "a+" stream starts at the end of the file.
  if (dwMode == 8) sys_fseeko(fp, 0, SEEK_END);
  {
    TableLock lock;
    FileApiHandle h = take_free_entry();
    FileTableEntry* e = h ? file_entry(h) : nullptr;
    if (e) e->name = D_rm_strdup(name);
    if (e && e->name) {
      e->payload.store(reinterpret_cast<uint64_t>(fp), std::memory_order_relaxed);
      e->stdioBuffer = buffer;
      e->mode = dwMode;
      *phLog = h;
      return trace.exit(QOR_OK, false);
    }
    if (e) clear_entry(*e);
  }
  // No table entry could be had, so the stream and its buffer are closed here, after the lock
  // scope has ended.
  close_plain(fp, buffer);
  return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%s, Too many open files)", name, modeString);
}

QORERR kQorOpenA(char const* name, unsigned int dwMode, FileApiHandle* phLog) {
  Utf8Str utf8(name, 1);
  // A null result for a name that was given means the conversion failed. A null name itself is
  // passed on, so that kQorOpenU8 reports it as a parameter error.
  if (name && !utf8.str) {
    if (phLog) *phLog = 0;
    return record(FILE_MEM_ERR, 0, __LINE__);
  }
  return kQorOpenU8(utf8.str, dwMode, phLog, nullptr);
}

QORERR kQorOpenW(wchar_t const* name, unsigned int dwMode, FileApiHandle* phLog) {
  Utf8Str utf8(name, 2);
  if (name && !utf8.str) {
    if (phLog) *phLog = 0;
    return record(FILE_MEM_ERR, 0, __LINE__);
  }
  return kQorOpenU8(utf8.str, dwMode, phLog, nullptr);
}

// Opens the parent's file a second time so that position 0 of the new handle is where the parent
// stands now. Memory files share the parent's block; streams and plain files are opened again by
// name and moved to the parent's position. The parent's data must be flushed or committed before
// that, or the second handle would miss it.
QORERR kQorOpenAtOffset(FileApiHandle hLog, unsigned int dwMode, FileApiHandle* phLogNew) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorOpenAtOffset", kSrc, __LINE__);
  if (phLogNew) *phLogNew = 0;
  if (trace.log()) trace.enter("hLog=%p, dwMode=%i, phLogNew=%p", (void*)hLog, dwMode, phLogNew);
  if (!phLogNew || hLog == 0) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  FileTableEntry* parent = file_entry(hLog);
  if (!parent) return API_PARAMETER_ERR;

  if (parent->mem()) {
    TableLock lock;
    MemBlock* b = parent->mem();
    if (!b) return API_PARAMETER_ERR;
    // A further view on the block is given only for reading, and only if the parent itself is open
    // for reading and not for writing.
    if (dwMode != 2 || (parent->mode & (kMemRead | kMemWrite)) != kMemRead)
      return record(trace.exit(FILE_NOT_IMPLEMENTED_ERR, true), 0, __LINE__, "%s (%i)", name_of(parent), dwMode);
    FileApiHandle h = take_free_entry();
    FileTableEntry* e = h ? file_entry(h) : nullptr;
    if (e) e->name = D_rm_strdup(parent->name);
    if (!e || !e->name) {
      if (e) clear_entry(*e);
      return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i: Too many open files)", name_of(parent), 2);
    }
    attach_block(*e, b);
    e->mode = kMemFreeOnClose | kMemRead;
    // Position 0 of the new handle is the parent's position; its data runs
    // to the parent's data end.
    e->origin = parent->cursor;
    e->cursor = parent->cursor;
    set_mem_open(*e, true);
    *phLogNew = h;
    return trace.exit(QOR_OK, false);
  }

  if (parent->stream) {
    auto streamOpen = stream_open_cb();
    auto commit = stream_callback<RmStreamCommitCB>(kStreamCommit);
    auto tell = stream_callback<RmStreamTellCB>(kStreamTell);
    auto seek = stream_callback<RmStreamSeekCB>(kStreamSeek);
    auto close = stream_callback<RmStreamCloseCB>(kStreamClose);
    if (!streamOpen || !tell || !seek)
      return record(trace.exit(FILE_NOT_IMPLEMENTED_ERR, true), 0, __LINE__, "%s (%i)", name_of(parent), dwMode);
    const uint64_t parentHandle = parent->payload.load(std::memory_order_relaxed);
    uint64_t handle = 0;
    int rc;
    try {
      // Commit is optional, but if it is registered and fails the open is refused, before a second
      // stream exists that would need closing.
      if (commit && commit(parentHandle) != 0)
        return record(trace.exit(FILE_NOT_IMPLEMENTED_ERR, true), 0, __LINE__, "%s (%i)", name_of(parent), dwMode);
      rc = streamOpen(parent->name, dwMode, &handle);
    } catch (...) {
      rc = -1;
    }
    if (rc != 0 || handle == uint64_t(-1))
      return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i)", name_of(parent), dwMode);
    // Closes the second stream on the failure paths after it was opened. An exception from the
    // close callback is swallowed, so the caller still receives the error that led here.
    auto give_back = [&] {
      try {
        if (close) close(handle);
      } catch (...) {
      }
    };
    int64_t position = 0;
    try {
      rc = tell(parentHandle, &position);
    } catch (...) {
      rc = -1;
    }
    if (rc != 0 || position == -1) {
      give_back();
      return trace.exit(FILE_ERR, true);
    }
    uint64_t reached = 0;
    try {
      rc = seek(handle, position, 0, &reached);
    } catch (...) {
      rc = -1;
    }
    if (rc != 0) {
      give_back();
      return record(trace.exit(FILE_SEEK_ERR, true), 0, __LINE__, "%s", name_of(parent));
    }
    {
      TableLock lock;
      FileApiHandle h = take_free_entry();
      FileTableEntry* e = h ? file_entry(h) : nullptr;
      if (e) e->name = D_rm_strdup(parent->name);
      if (e && e->name) {
        e->payload.store(handle, std::memory_order_relaxed);
        e->stream = 1;
        e->mode = dwMode;
        e->origin = uint64_t(position);
        *phLogNew = h;
        trace.message(LOG_TRACE, "pos: %d", int(position));
        return trace.exit(QOR_OK, false);
      }
      if (e) clear_entry(*e);
    }
    give_back();
    return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%i; Too many opened)", name_of(parent), dwMode);
  }

  FILE* pfp = parent->file();
  if (!pfp) return API_PARAMETER_ERR;
  const char* modeString = dwMode == 2 ? "rb" : dwMode == 4 || dwMode == 6 ? "rb+" : dwMode == 5 ? "wb" : dwMode == 7 ? "wb+" : nullptr;
  if (!modeString) return record(trace.exit_ok(FILE_SYNTAX_ERR), 0, __LINE__, "%s", name_of(parent));
  // The new stream has a buffer of its own and sees only what has reached the system, so bytes
  // waiting in the parent's buffer are pushed out first.
  sys_fflush(pfp);
  char* buffer = nullptr;
  FILE* fp = open_plain(parent->name, modeString, &buffer);
  if (!fp) {
    const int err = errno;
    SystemText text(err);
    return record(trace.exit(file_errno_code(err, FILE_OPEN_ERR), true), 0, __LINE__, "%s (%s; %s)", name_of(parent),
                  modeString, text.text);
  }
  // This is the absolute file position, not the parent's own relative one, so offsets nest. If the
  // parent has origin 100 and stands at its position 20, ftello gives 120 and the new origin is
  // 120.
  const off_t position = sys_ftello(pfp);
  if (position == -1) {
    close_plain(fp, buffer);
    return trace.exit(FILE_ERR, true);
  }
  if (sys_fseeko(fp, position, SEEK_SET) != 0) {
    close_plain(fp, buffer);
    return record(trace.exit(FILE_SEEK_ERR, true), 0, __LINE__, "%s", name_of(parent));
  }
  {
    TableLock lock;
    FileApiHandle h = take_free_entry();
    FileTableEntry* e = h ? file_entry(h) : nullptr;
    if (e) e->name = D_rm_strdup(parent->name);
    if (e && e->name) {
      e->payload.store(reinterpret_cast<uint64_t>(fp), std::memory_order_relaxed);
      e->stdioBuffer = buffer;
      e->mode = dwMode;
      e->origin = uint64_t(position);
      *phLogNew = h;
      return trace.exit(QOR_OK, false);
    }
    if (e) clear_entry(*e);
  }
  close_plain(fp, buffer);
  return record(trace.exit(FILE_OPEN_ERR, true), 0, __LINE__, "%s (%s; Too many open files)", name_of(parent),
                modeString);
}

// `callbacks` must point to kStreamSlots entries, in slot order; null empties all slots. The slots
// are stored one after the other and not as a set, so a thread that uses a stream meanwhile can
// meet old and new callbacks side by side.
int RmSetStreamCB(void* const* callbacks) {
  for (unsigned i = 0; i < kStreamSlots; ++i)
    g_streamCallbacks[i].store(callbacks ? callbacks[i] : nullptr, std::memory_order_release);
  return 0;
}

// Without a callback or name, after a failed conversion or when the callback throws, the answer is
// FILE_ACCESS_ERR, the same as a plain "no".
QORERR kQorIsStreamFile(wchar_t const* name) {
  RmStreamIsStreamCB cb = stream_is_stream_cb();
  if (!cb || !name) return FILE_ACCESS_ERR;
  Utf8Str utf8(name, 2);
  if (!utf8.str) return FILE_ACCESS_ERR;
  try {
    return cb(utf8.str) != 0 ? QOR_OK : FILE_ACCESS_ERR;
  } catch (...) {
    return FILE_ACCESS_ERR;
  }
}

// ---------------------------------------------------------------------------
// Transfers

QORERR kQorRead(FileApiHandle hLog, unsigned char* buffer, unsigned int count, unsigned int* pRead) {
  FileTableEntry* e = file_entry(hLog);
  if (__builtin_expect(e != nullptr, 1)) {
    if (e->mem()) return mem_read(*e, buffer, count, pRead);
    if (e->stream) return stream_read(*e, buffer, count, pRead);
    if (FILE* fp = e->file()) return plain_read(*e, fp, buffer, count, pRead);
  }
  if (pRead) *pRead = 0;
  // Handle 0 is traced and recorded as an error, while another handle without a usable entry gets
  // the same code back silently. The write, seek and tell functions below follow the same pattern.
  if (hLog == 0) return record(failing_exit("kQorRead", API_PARAMETER_ERR, __LINE__), 0, __LINE__);
  return API_PARAMETER_ERR;
}

QORERR kQorWrite(FileApiHandle hLog, void const* buffer, unsigned int count, unsigned int* pWritten) {
  FileTableEntry* e = file_entry(hLog);
  if (__builtin_expect(e != nullptr, 1)) {
    if (e->mem()) return mem_write(*e, buffer, count, pWritten);
    if (e->stream) return stream_write(*e, buffer, count, pWritten);
    if (FILE* fp = e->file()) return plain_write(*e, fp, buffer, count, pWritten);
  }
  if (pWritten) *pWritten = 0;
  if (hLog == 0) return record(failing_exit("kQorWrite", API_PARAMETER_ERR, __LINE__), 0, __LINE__);
  return API_PARAMETER_ERR;
}

// The unnamed pointer is ignored; the call is a plain kQorRead. The same holds for the write twin
// below.
QORERR kQorReadControlled(FileApiHandle hLog, unsigned char* buffer, unsigned int count, void*, unsigned int* pRead) {
  return kQorRead(hLog, buffer, count, pRead);
}

QORERR kQorWriteControlled(FileApiHandle hLog, void const* buffer, unsigned int count, void*,
                           unsigned int* pWritten) {
  return kQorWrite(hLog, buffer, count, pWritten);
}

QORERR kQorSeek(FileApiHandle hLog, int64_t offset, unsigned int origin) {
  FileTableEntry* e = file_entry(hLog);
  if (e) {
    if (e->mem()) return mem_seek(*e, offset, origin);
    if (e->stream) return stream_seek(*e, offset, origin);
    if (FILE* fp = e->file()) {
      // fseeko is itself the positioning call that turn_to would make, so the next transfer may go
      // either way without another one.
      e->lastOp = kLastNone;
      int64_t target = offset;
      // Only a position counted from the start needs the entry's origin: with origin 120 an offset
      // of 10 goes to 130. Offsets from the current position or the end are passed on as they are.
      // A sum that would overflow is pinned to INT64_MAX, which leaves it to fseeko to accept or
      // refuse it.
      if (origin == 0 && __builtin_add_overflow(offset, int64_t(e->origin), &target)) target = INT64_MAX;
      if (origin <= 2 && sys_fseeko(fp, off_t(target), int(origin)) == 0) return QOR_OK;
      // For an origin above 2 fseeko was not called and errno says nothing about this request, so
      // EINVAL stands in for it.
      const int err = origin <= 2 ? errno : EINVAL;
      failing_exit("kQorSeek", FILE_SEEK_ERR, __LINE__);
      SystemText text(err);
      return record(FILE_SEEK_ERR, 0, __LINE__, "%s (%s)", name_of(e), text.text);
    }
  }
  if (hLog == 0) return record(failing_exit("kQorSeek", API_PARAMETER_ERR, __LINE__), 0, __LINE__);
  return API_PARAMETER_ERR;
}

QORERR kQorTell(FileApiHandle hLog, int64_t* pPos) {
  FileTableEntry* e = file_entry(hLog);
  if (e) {
    if (e->mem()) {
      TransferLock lock;
      // The first test chose the branch without a lock; the second one, under the lock, makes sure
      // the block is still attached while cursor and origin are read together.
      if (e->mem()) {
        if (pPos) *pPos = int64_t(e->cursor - e->origin);
        return QOR_OK;
      }
    }
    if (e->stream) return stream_tell(*e, pPos);
    if (FILE* fp = e->file()) {
      const off_t position = sys_ftello(fp);
      if (position != -1) {
        // The reverse of the sum in kQorSeek: file position 130 with origin 120 is reported as 10.
        if (pPos) *pPos = int64_t(position) - int64_t(e->origin);
        return QOR_OK;
      }
      const int err = errno;
      failing_exit("kQorTell", FILE_ERR, __LINE__);
      SystemText text(err);
      return record(FILE_ERR, 0, __LINE__, "%s (%s)", name_of(e), text.text);
    }
  }
  if (hLog == 0) return record(failing_exit("kQorTell", API_PARAMETER_ERR, __LINE__), 0, __LINE__);
  return API_PARAMETER_ERR;
}

QORERR kQorCommit(FileApiHandle hLog) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorCommit", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p", (void*)hLog);
  if (hLog == 0) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  FileTableEntry* e = file_entry(hLog);
  // Memory files have no buffer between a write and the block, so there is nothing to push out.
  if (e && e->mem()) return trace.exit_ok(QOR_OK);
  if (e && e->stream) {
    auto cb = stream_callback<RmStreamCommitCB>(kStreamCommit);
    // The preset of -1 makes a missing commit callback count as a failure, the same as one that
    // throws or returns non-zero.
    int rc = -1;
    try {
      if (cb) rc = cb(e->payload.load(std::memory_order_relaxed));
    } catch (...) {
      rc = -1;
    }
    return trace.exit_ok(rc == 0 ? QOR_OK : FILE_NOTFOUND_ERR);
  }
  FILE* fp = e ? e->file() : nullptr;
  if (!fp) return API_PARAMETER_ERR;
  e->lastOp = kLastNone;
  if (sys_fflush(fp) != 0) {
    // Bytes the C library could not hand to the system are lost: say so.
    const int err = errno;
    SystemText text(err);
    return record(trace.exit_ok(file_errno_code(err, FILE_WRITE_ERR)), 0, __LINE__, "%s (%s)", name_of(e), text.text);
  }
  return trace.exit_ok(QOR_OK);
}

// Handle 0 closes successfully without doing anything. For a memory file the close may leave the
// entry in the table, so the name can be opened again; a stream leaves the table only if its
// callback agrees; a plain file leaves it in any case, even when its last bytes cannot be written.
QORERR kQorClose(FileApiHandle hLog) {
  if (hLog == 0) return QOR_OK;
  FileTableEntry* e = file_entry(hLog);
  if (!e) return API_PARAMETER_ERR;
  TraceScope trace(QORMOD_FILEMANAGER, "kQorClose", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p", (void*)hLog);

  if (e->mem()) {
    TableLock lock;
    MemBlock* b = e->mem();
    if (b) {
      D_RmFree(e->carry);
      e->carry = nullptr;
      // An entry that outlives its close can be closed again: the second call finds it not open
      // and changes no open count.
      if (!e->memOpen) return trace.exit_ok(QOR_OK);
      set_mem_open(*e, false);
      e->cursor = e->origin;
      // Views and free-on-close entries that were not created by a writing open are detached and
      // cleared. Other entries stay with their block, closed and rewound to the origin, for
      // find_mem_file to find at the next open.
      if (b->view || ((e->mode & kMemFreeOnClose) && !(e->mode & kMemCreated))) {
        detach_block(*e, true);
        clear_entry(*e);
      }
      return trace.exit_ok(QOR_OK);
    }
  }
  if (e->stream) {
    auto cb = stream_callback<RmStreamCloseCB>(kStreamClose);
    if (!cb) return trace.exit_ok(FILE_ERR);
    char* name = D_rm_strdup(e->name);
    QORERR code;
    int rc = 0;
    bool threw = false;
    {
      TableLock lock;
      trace.message(LOG_TRACE, "rclose_stream: ");
      try {
        rc = cb(e->payload.load(std::memory_order_relaxed));
      } catch (...) {
        threw = true;
      }
      if (!threw) trace.message(LOG_TRACE, "%i", rc);
      if (threw) {
        code = API_GPFAULT_ERR;
      } else if (rc == 0) {
        // The entry is cleared only after the callback reported success. On a non-zero result or
        // an exception it stays, so the handle still refers to the stream.
        clear_entry(*e);
        code = QOR_OK;
      } else {
        code = FILE_ACCESS_ERR;
      }
      trace.exit_ok(code);
    }
    if (code != QOR_OK) record(code, threw ? 0 : rc, __LINE__, "%s", name ? name : "");
    D_RmFree(name);
    return code;
  }
  FILE* fp = nullptr;
  char* name = nullptr;
  char* buffer = nullptr;
  {
    TableLock lock;
    fp = e->file();
    if (fp) {
      // Name and buffer are taken out of the entry before it is cleared: the buffer must last
      // until fclose is done and the name until a failure has been recorded. Both are released
      // further down, by close_plain and D_RmFree.
      name = e->name;
      buffer = e->stdioBuffer;
      e->name = nullptr;
      clear_entry(*e);
    } else {
      D_RmFree(e->carry);
      e->carry = nullptr;
    }
  }
  if (!fp) return API_PARAMETER_ERR;
  // The stream leaves the table first, so closing it needs no lock; its last
  // buffered bytes may still fail to reach the file, which the caller learns.
  QORERR code = QOR_OK;
  if (close_plain(fp, buffer) != 0) {
    const int err = errno;
    SystemText text(err);
    code = file_errno_code(err, FILE_WRITE_ERR);
    record(code, 0, __LINE__, "%s (%s)", name ? name : "", text.text);
  }
  D_RmFree(name);
  return trace.exit_ok(code);
}

// ---------------------------------------------------------------------------
// Sizes, lines and memory-file queries

bool QorEOF(unsigned long hLog) {
  if (hLog == 0) return true;
  int64_t pos = 0;
  if (kQorTell(hLog, &pos) != QOR_OK) return true;
  uint64_t size = 0;
  kQorGetFileSize(hLog, &size);
  return uint64_t(pos) == size;
}

// A memory file knows its length; for the other kinds the size is measured by seeking to the end,
// asking for the position and seeking back. The handle is moved meanwhile, so no other thread may
// use it. With origin 100 in a plain file of 250 bytes the result is 150.
QORERR kQorGetFileSize(FileApiHandle hLog, uint64_t* pSize) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorGetFileSize", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p, pSize=%p", (void*)hLog, pSize);
  if (hLog == 0) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  FileTableEntry* e = file_entry(hLog);
  if (e && e->mem()) {
    TableLock lock;
    if (MemBlock* b = e->mem()) {
      if (pSize) *pSize = mem_length(*e, *b);
      return trace.exit_ok(QOR_OK);
    }
  }
  if (!e || (!e->stream && !e->file())) return record(API_PARAMETER_ERR, 0, __LINE__, e ? "%s" : nullptr, name_of(e));
  int64_t here = 0, end = 0;
  QORERR code = kQorTell(hLog, &here);
  if (code == QOR_OK) code = kQorSeek(hLog, 0, 2);
  if (code == QOR_OK) {
    code = kQorTell(hLog, &end);
    // The old position is restored even if the second kQorTell failed, and `code` keeps the result
    // of that call.
    kQorSeek(hLog, here, 0);
    if (code == QOR_OK && pSize) *pSize = uint64_t(end);
  }
  return trace.exit_ok(code);
}

// The size counts from the handle's origin for memory and plain files; a stream callback gets the
// raw value, -1 included. Shortening a memory file does not touch the cursors of handles on the
// same block: mem_read then finds nothing left, and mem_write fills the gap with zeros.
QORERR kQorSetFileSize(FileApiHandle hLog, int64_t size) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorSetFileSize", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p, pSize=%I64i", (void*)hLog, size);
  if (hLog == 0) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  FileTableEntry* e = file_entry(hLog);
  if (e && e->mem()) {
    TableLock lock;
    if (MemBlock* b = e->mem()) {
      // The new data end, from the block's start; -1 is the current position.
      uint64_t end = size == -1 ? e->cursor : size < 0 ? e->origin : e->origin + uint64_t(size);
      if (end < e->origin) end = e->origin;
      // Caller memory cannot be reallocated, so a larger size is cut to the view's capacity and
      // the call still succeeds.
      if (b->view) {
        if (end > b->capacity) end = b->capacity;
      } else if (end > b->length) {
        if (end >= b->capacity && !grow_mem_block(*b, end)) return trace.exit_ok(FILE_MEM_ERR);
        // Grown space may hold old bytes, for instance from before an earlier cut, so it is zeroed
        // before the length makes it readable.
        memset(b->base + b->length, 0, end - b->length);
      }
      b->length = end;
      return trace.exit_ok(QOR_OK);
    }
  }
  if (e && e->stream) {
    auto cb = stream_callback<RmStreamSetSizeCB>(kStreamSetSize);
    int rc = -1;
    try {
      if (cb) rc = cb(e->payload.load(std::memory_order_relaxed), size);
    } catch (...) {
      rc = -1;
    }
    return rc == 0 ? QOR_OK : FILE_WRITE_ERR;
  }
  FILE* fp = e ? e->file() : nullptr;
  if (!fp) return API_PARAMETER_ERR;
  QORERR code = QOR_OK;
  if (size == -1) {
    int64_t here = 0;
    code = kQorTell(hLog, &here);
    size = here;
  }
  e->lastOp = kLastNone;
  // Bytes still in the C library's buffer must land before the cut.
  int64_t target = 0;
  // A size of 50 on a handle with origin 120 cuts the file at 170. A size still negative here, or
  // a sum beyond 64 bits, is refused before the file is touched.
  if (size < 0 || __builtin_add_overflow(size, int64_t(e->origin), &target)) {
    code = FILE_WRITE_ERR;
  } else if (sys_fflush(fp) != 0 || sys_ftruncate(fileno(fp), off_t(target)) != 0) {
    code = file_errno_code(errno, FILE_WRITE_ERR);
  }
  return trace.exit_ok(code);
}

QORERR kQorWriteString(FileApiHandle hLog, char const* text) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorWriteString", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p, pStr=%s", (void*)hLog, text);
  unsigned written = 0;
  // A null text counts as length 0. The terminating NUL is not written, and a text too long for
  // the 32-bit count of kQorWrite is refused instead of being cut.
  const size_t n = text ? strlen(text) : 0;
  if (n > UINT32_MAX) return trace.exit_ok(record(FILE_WRITE_ERR, 0, __LINE__));
  return trace.exit_ok(kQorWrite(hLog, text, unsigned(n), &written));
}

// Reads in chunks of 256 bytes until a newline turns up and keeps what follows it in the entry's
// `carry` for the next call. The handle's position is therefore usually beyond the line returned.
// A last line without a newline is returned as it is; when no text is left the result is
// FILE_NOMORE_WARN.
QORERR kQorReadLine(FileApiHandle hLog, buff_of<char>& line) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorReadLine", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p", (void*)hLog);
  line.reset();
  if (hLog > kMaxFileHandle) return trace.exit_ok(FILE_NOMORE_WARN);
  FileTableEntry* e = file_entry(hLog);
  // 256 bytes of a chunk plus one for the NUL that is set behind them.
  char work[257];
  size_t have = 0;
  if (e) {
    char* carry = nullptr;
    if (e->mem()) {
      TableLock lock;
      carry = e->carry;
      // The carry is taken out of the entry, so this call owns it and frees it after copying. For
      // a memory file that happens under the lock, because kQorClose may free the carry from
      // another thread.
      e->carry = nullptr;
    } else {
      carry = e->carry;
      e->carry = nullptr;
    }
    if (carry) {
      have = strlen(carry);
      if (have > 256) have = 256;  // carries are at most 255 bytes
      memcpy(work, carry, have);
      D_RmFree(carry);
    }
  }
  QORERR code = QOR_OK;
  for (;;) {
    if (have) {
      if (const char* nl = static_cast<const char*>(memchr(work, '\n', have))) {
        const size_t take = size_t(nl - work) + 1;
        line.add(work, take);
        // Example: a chunk "ab\ncd" has take = 3 and have = 5, so "ab\n" is returned and "cd" is
        // carried. At least the newline is used up, which is why a carry from a 256-byte chunk has
        // 255 bytes at most.
        if (take < have && work[take] != 0) {
          work[have] = 0;
          char* rest = D_rm_strdup(work + take);
          if (e && e->mem()) {
            TableLock lock;
            e->carry = rest;
          } else if (e) {
            e->carry = rest;
          } else {
            D_RmFree(rest);
          }
        }
        break;
      }
      line.add(work, have);
    }
    unsigned got = 0;
    code = kQorRead(hLog, reinterpret_cast<unsigned char*>(work), 256, &got);
    if (code != QOR_OK) {
      trace.message(LOG_TRACE, "FILE_READ_ERR");
      break;
    }
    if (got == 0) break;
    work[got] = 0;
    // Text stops at a NUL byte, as the carried rest does.
    have = strnlen(work, got);
    // A chunk that starts with a NUL byte ends the line here, just like the end of the file.
    if (have == 0) break;
  }
  if (line.size() == 0) return trace.exit_ok(FILE_NOMORE_WARN);
  size_t n = line.size();
  // Turns carriage returns before the newline into a plain newline, however many there are:
  // "a\r\r\n" has n = 4, k moves from 3 down to 1, and the line becomes "a\n". Carriage returns
  // elsewhere in the line are kept.
  if (n > 1 && line[int(n - 1)] == '\n' && line[int(n - 2)] == '\r') {
    size_t k = n - 1;
    while (k > 0 && line[int(k - 1)] == '\r') --k;
    line[int(k)] = '\n';
    line.set(line.str(), k + 1);
  }
  return trace.exit_ok(code);
}

// Switches the flag that kQorClose consults: while it is cleared, a memory file other than a view
// stays in the table after closing and can be opened again by name.
QORERR kQorMakePermanent(unsigned long hLog, int permanent) {
  FileTableEntry* e = file_entry(hLog);
  if (!e) return FILE_ERR;
  TableLock lock;
  if (!e->mem()) return FILE_ERR;
  if (permanent)
    e->mode &= ~uint32_t(kMemFreeOnClose);
  else
    e->mode |= kMemFreeOnClose;
  return QOR_OK;
}

QORERR kQorIsMemFile(unsigned long hLog) {
  FileTableEntry* e = file_entry(hLog);
  return e && e->mem() ? QOR_OK : FILE_ERR;
}

// Finds a memory file by name without opening it and changes no open count. Pointer and length
// describe the whole block, and the pointer is the block's own storage, not a copy.
QORERR kQorGetMemFilePtr(char const* name, unsigned char** ptMem, unsigned long* pdwLength) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorGetMemFilePtr", kSrc, __LINE__);
  if (trace.log()) trace.enter("szFilename=%s, ptMem=%p, pdwLength=%p", name, ptMem, pdwLength);
  QORERR code = FILE_ACCESS_ERR;
  if (name) {
    TableLock lock;
    if (FileApiHandle h = find_mem_file(name)) {
      MemBlock* b = file_entry(h)->mem();
      if (ptMem) *ptMem = b->base;
      if (pdwLength) *pdwLength = b->length;
      code = QOR_OK;
    }
  }
  return trace.exit(code, true);
}

// Gives the start and length of the whole block even for a handle opened at an offset: the origin
// is not added, unlike in kQorTell and kQorGetFileSize.
QORERR kQorGetMemFilePtr(unsigned long hLog, unsigned char** ptMem, unsigned long* pdwLength) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorGetMemFilePtr", kSrc, __LINE__);
  if (trace.log()) trace.enter("hLog=%p, ptMem=%p, pdwLength=%p", (void*)hLog, ptMem, pdwLength);
  if (hLog == 0) return record(trace.exit(API_PARAMETER_ERR, true), 0, __LINE__);
  FileTableEntry* e = file_entry(hLog);
  if (e && e->mem()) {
    TableLock lock;
    if (MemBlock* b = e->mem()) {
      if (ptMem) *ptMem = b->base;
      if (pdwLength) *pdwLength = b->length;
      return trace.exit(QOR_OK, false);
    }
  }
  return trace.exit(FILE_ACCESS_ERR, true);
}

QORERR kQorSetPagesToSaveArray(int* pSavePages) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorSetPagesToSaveArray", kSrc, __LINE__);
  if (trace.log()) trace.enter("pSavePages=%p", pSavePages);
  return trace.exit(API_NOT_AVAILABLE_ERR, true);
}

// --- file-system functions by name ------------------------------------------
//
// Removal by name never acts on another name than the one given: a name that
// does not come back unchanged from its 16-bit form (bytes that are not
// UTF-8, or too long for the layer's buffers) is refused.

namespace {

// The 16-bit form of a UTF-8 name, or false when it would not name the same file.
bool exact_wide_name(char const* name, wchar_t* out) {
  if (ConvertUtf8ToUtf16(name, -1, out, 1025, 1) != 0) return false;
  char back[1025];
  return ConvertUtf16ToUtf8(out, -1, back, sizeof back, 1) == 0 && strcmp(back, name) == 0;
}

bool has_wildcard(char const* name) { return strpbrk(name, "*?") != nullptr; }

bool is_archive_name(char const* name) {
  size_t start, length;
  uint64_t offset;
  return parse_archive_path(name, &start, &length, &offset);
}

// Only logs the paths that could not be removed. Whether the removal as a whole succeeded comes
// from the result of remove_folder_contents.
class RemoveReport : public RemovalReport {
 public:
  void not_deleted(const char* path) override { log6(__LINE__, "could not delete: %s", path); }
  void not_removed(const char* path) override { log6(__LINE__, "could not remove: %s", path); }
};

// Memory and archive names go to remove_mem_files before the exact-name check, as they name table
// entries and not files on disk. The rest is a pattern, a folder or a single file, tested in that
// order.
QORERR remove_by_name(char const* name, uint64_t* pBlock, uint64_t* pSize) {
  if (name[0] == '*' || is_archive_name(name)) {
    try {
      return remove_mem_files(name, pBlock, pSize);
    } catch (...) {
      return API_GPFAULT_ERR;
    }
  }
  wchar_t wide[1025];
  if (!exact_wide_name(name, wide)) return FILE_REMOVE_ERR;
  if (has_wildcard(name)) {
    QORERR result = QOR_OK;
    FileFindHandle* find = nullptr;
    wchar_t const* path = nullptr;
    // The null last argument makes the search skip folders, so a pattern removes files only.
    // `path` lies inside the find handle and changes with the next step, so it is used before
    // moving on. A file that cannot be deleted does not stop the loop but makes the final result
    // FILE_REMOVE_ERR; a pattern without matches gives QOR_OK.
    for (QORERR rc = kQorFindFirstW(wide, &find, &path, nullptr); rc == QOR_OK;
         rc = kQorFindNextW(find, &path, nullptr)) {
      if (!nsW32_DeleteFileW(path)) {
        Utf8Str text(path, 2);
        log6(__LINE__, "could not delete: %s", text.str);
        result = FILE_REMOVE_ERR;
      }
    }
    if (find) kQorFindClose(find);
    return result;
  }
  stat_r st;
  // lstat describes a link itself and not its target, which is what keeps links to folders out of
  // this branch.
  if (lstatU8(name, &st) == 0 && (st.st_mode & 0xF000) == 0x4000) {
    // A folder: its contents first, links removed and never entered, then
    // the folder. A link to a folder is no folder: it goes below, as a file.
    RemoveReport report;
    if (!remove_folder_contents(name, &report, true)) return FILE_REMOVE_ERR;
    if (!nsW32_RemoveDirectoryW(wide)) {
      log6(__LINE__, "could not remove: %s", name);
      return FILE_REMOVE_ERR;
    }
    return QOR_OK;
  }
  if (!nsW32_DeleteFileW(wide)) {
    log6(__LINE__, "could not delete: %s", name);
    return FILE_REMOVE_ERR;
  }
  return QOR_OK;
}

QORERR access_by_name(char const* name, unsigned int mode) {
  if (name[0] == '*') {
    unsigned long address;
    unsigned int size;
    if (is_mem_file_name_for_read(&address, &size, name)) return QOR_OK;
    return mem_file_exists(name) ? QOR_OK : FILE_NOTFOUND_ERR;
  }
  // A negative answer means not found and 1 means accessible; any other value leaves the decision
  // to the tests below.
  if (RmStreamAccessCB callback = stream_access_cb()) {
    log6(__LINE__, "raccess_stream: ");
    int answer = callback(name, int(mode));
    log6(__LINE__, "%i", answer);
    if (answer < 0) return FILE_NOTFOUND_ERR;
    if (answer == 1) return QOR_OK;
  }
  // For an archive name the answer rests on its form and the mode alone: modes 0 and 4 succeed,
  // others are denied, in line with kQorOpenU8 reading archive members in mode 2 only.
  if (is_archive_name(name)) return (mode == 0 || mode == 4) ? QOR_OK : FILE_ACCESS_ERR;
  wchar_t wide[1025];
  if (ConvertUtf8ToUtf16(name, -1, wide, 1025, 1) != 0) return FILE_NOTFOUND_ERR;
  if (nsWCrt_waccess(wide, int(mode)) == 0) return QOR_OK;
  const int err = errno;
  QORERR code = FILE_NOTFOUND_ERR;
  if (err == ENOMEM) code = FILE_MEM_ERR;
  if (err == EACCES) code = FILE_ACCESS_ERR;
  if (err == ENOSPC) code = FILE_DISKFULL_ERR;
  SystemText why(err);
  log6(__LINE__, "%s (%i, %s)", name, int(mode), why.text);
  // A missing or forbidden file is an ordinary answer to this question, so only other causes are
  // recorded as errors; the log line above is written for all of them.
  if (err != ENOENT && err != EACCES) record(code, 0, __LINE__, "%s (%i, %s)", name, int(mode), why.text);
  return code;
}

}  // namespace

// Both counters are zeroed first and passed on only for memory and archive names, so they stay 0
// after a file or folder on disk is removed.
QORERR kQorRemoveU8(char const* name, uint64_t* pBlock, uint64_t* pSize) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorRemove", kSrc, __LINE__);
  if (trace.log()) trace.enter("pFile=%s", name ? name : "");
  if (pBlock) *pBlock = 0;
  if (pSize) *pSize = 0;
  const QORERR result = name ? remove_by_name(name, pBlock, pSize) : FILE_REMOVE_ERR;
  return trace_exit("kQorRemove", result, __LINE__);
}

QORERR kQorRemoveA(char const* name, uint64_t* pBlock, uint64_t* pSize) {
  if (!name) return kQorRemoveU8(nullptr, pBlock, pSize);
  Utf8Str text(name, 1);
  return kQorRemoveU8(text.str, pBlock, pSize);
}

QORERR kQorRemoveW(wchar_t const* name, uint64_t* pBlock, uint64_t* pSize) {
  if (!name) return kQorRemoveU8(nullptr, pBlock, pSize);
  char converted[1025];
  // A name that does not fit into 1025 bytes of UTF-8 is refused here, and the counters are zeroed
  // by hand because kQorRemoveU8 is not reached.
  if (ConvertUtf16ToUtf8(name, -1, converted, sizeof converted, 1) != 0) {
    if (pBlock) *pBlock = 0;
    if (pSize) *pSize = 0;
    return FILE_REMOVE_ERR;
  }
  return kQorRemoveU8(converted, pBlock, pSize);
}

// Deletes one file by its exact name. Unlike kQorRemoveU8 it does not look at memory files,
// archives, patterns or folders.
QORERR kQorDeleteU8(char const* name) {
  wchar_t wide[1025];
  if (!name || !exact_wide_name(name, wide)) return FILE_REMOVE_ERR;
  if (nsW32_DeleteFileW(wide)) return QOR_OK;
  log6(__LINE__, "could not delete: %s", name);
  return FILE_REMOVE_ERR;
}

QORERR kQorDeleteW(wchar_t const* name) {
  if (!name) return FILE_REMOVE_ERR;
  if (nsW32_DeleteFileW(name)) return QOR_OK;
  Utf8Str text(name, 2);
  log6(__LINE__, "could not delete: %s", text.str ? text.str : "");
  return FILE_REMOVE_ERR;
}

QORERR kQorRmdirW(wchar_t const* name) {
  if (!name) return FILE_REMOVE_ERR;
  if (nsW32_RemoveDirectoryW(name)) return QOR_OK;
  Utf8Str text(name, 2);
  log6(__LINE__, "could not remove: %s", text.str ? text.str : "");
  return FILE_REMOVE_ERR;
}

QORERR kQorRmdirU8(char const* name) {
  wchar_t wide[1025];
  if (!name || !exact_wide_name(name, wide)) return FILE_REMOVE_ERR;
  return kQorRmdirW(wide);
}

QORERR kQorAccessU8(char const* name, unsigned int mode) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorAccess", kSrc, __LINE__);
  if (trace.log()) trace.enter("pFile=%s, Acc=%i", name ? name : "", int(mode));
  if (!name) return QOR_OK;
  return trace_exit("kQorAccess", access_by_name(name, mode), __LINE__);
}

QORERR kQorAccessA(char const* name, unsigned int mode) {
  if (!name) return kQorAccessU8(nullptr, mode);
  Utf8Str text(name, 1);
  return kQorAccessU8(text.str, mode);
}

QORERR kQorAccessW(wchar_t const* name, unsigned int mode) {
  if (!name) return kQorAccessU8(nullptr, mode);
  Utf8Str text(name, 2);
  return kQorAccessU8(text.str, mode);
}

QORERR kQorMkdirU8(char const* name) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorMkdir", kSrc, __LINE__);
  if (trace.log()) trace.enter("pFile=%s", name ? name : "");
  if (!name) return QOR_OK;
  wchar_t wide[1025];
  if (ConvertUtf8ToUtf16(name, -1, wide, 1024, 1) != 0) return FILE_NOTFOUND_ERR;
  return trace_exit("kQorMkdir", nsWCrt_wmkdir(wide) == 0 ? QOR_OK : FILE_CREATE_ERR, __LINE__);
}

QORERR kQorSetReadOnlyU8(char const* name) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorSetReadonly", kSrc, __LINE__);
  if (trace.log()) trace.enter("pFile=%s", name ? name : "");
  wchar_t wide[1025];
  if (!name || ConvertUtf8ToUtf16(name, -1, wide, 1025, 1) != 0) return FILE_NOTFOUND_ERR;
  return trace_exit("kQorSetReadonly", nsWCrt_wchmod(wide, 0x0100) == 0 ? QOR_OK : FILE_NOTFOUND_ERR, __LINE__);
}

int kQorIsFileOrDirU8(char const* name) {
  if (!name) return 0;
  // Memory and archive names have no entry in the file system, so they are answered through
  // kQorAccessU8 with mode 0 as 1 or 0. Other names return whatever is_file_or_dirU8 gives.
  if (name[0] == '*' || strncmp(name, "zip:", 4) == 0 || strncmp(name, "gzip:", 5) == 0)
    return kQorAccessU8(name, 0) == QOR_OK ? 1 : 0;
  return is_file_or_dirU8(name);
}

int kQorIsFileOrDirW(wchar_t const* name) {
  if (!name) return 0;
  Utf8Str text(name, 2);
  return text.str ? kQorIsFileOrDirU8(text.str) : 0;
}

// --- the flat search ------------------------------------------------------------

struct FileFindHandle {
  HANDLE native = INVALID_HANDLE_VALUE;
  buff_of<wchar_t> path;  // the pattern's folder part, then the name found last
  // The length to which `path` is cut back before the next name is added.
  size_t folderLength = 0;
  // Holds the UTF-8 form of the name found last for kQorFindFirst and kQorFindNext, whose callers
  // get a pointer into it.
  Utf8Str utf8{nullptr, 0};
};

namespace {

// Matches exactly "." and ".."; names such as ".a" or "..a" are ordinary entries.
bool dot_name(const wchar_t* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Cuts `path` back to the folder part and appends the new name, so with the folder "d/" a find of
// "x" gives "d/x". The name is joined without a separator, so the folder part must end in one. The
// pointer handed out is the handle's own and holds until the next step or the close.
QORERR found_entry(TraceScope& trace, FileFindHandle* h, const WIN32_FIND_DATAW& data, wchar_t const** ppFile) {
  h->path.resize(h->folderLength);
  h->path.add(data.cFileName);
  if (ppFile) *ppFile = h->path.str();
  if (trace.log()) trace.message(LOG_TRACE, "*ppFile=%S", h->path.str());
  return QOR_OK;
}

QORERR find_next(TraceScope& trace, FileFindHandle* h, wchar_t const** ppFile, unsigned int* pbDir) {
  if (ppFile) *ppFile = nullptr;
  if (!h) return FILE_NOMORE_WARN;
  WIN32_FIND_DATAW data;
  for (;;) {
    if (!nsW32_FindNextFileW(h->native, &data)) return FILE_NOMORE_WARN;
    if (dot_name(data.cFileName)) continue;
    // A caller that passes `pbDir` gets files and folders and is told which is which; without it
    // folders are passed over and only files are returned.
    if (pbDir) {
      *pbDir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      break;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) break;
  }
  return found_entry(trace, h, data, ppFile);
}

}  // namespace

// Starts a search and delivers the first match at once. The handle is null on every failing
// return, so kQorFindClose is due only after QOR_OK.
QORERR kQorFindFirstW(wchar_t const* pattern, FileFindHandle** phFind, wchar_t const** ppFile, unsigned int* pbDir) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorFindFirst", kSrc, __LINE__);
  if (trace.log()) trace.enter("pPath=%S, phFind=%p, ppFile=%p, pbDir=%p", pattern ? pattern : L"", phFind, ppFile, pbDir);
  if (phFind) *phFind = nullptr;
  if (ppFile) *ppFile = nullptr;
  if (!pattern || !phFind) return trace_exit("kQorFindFirst", FILE_NOMORE_WARN, __LINE__);
  FileFindHandle* h = new (std::nothrow) FileFindHandle;
  if (!h) return trace_exit("kQorFindFirst", FILE_NOMORE_WARN, __LINE__);
  h->path.set(pattern);
  h->path.remove_name();
  h->folderLength = h->path.size();
  WIN32_FIND_DATAW data;
  h->native = nsW32_FindFirstFileExW(pattern, 0, &data, 0, nullptr, 0);
  if (h->native == INVALID_HANDLE_VALUE) {
    delete h;
    return trace_exit("kQorFindFirst", FILE_NOMORE_WARN, __LINE__);
  }
  *phFind = h;
  const bool dot = dot_name(data.cFileName);
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (pbDir && !dot) *pbDir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  QORERR result;
  // The system's first entry may be one the caller must not see, "." or "..", or a folder when
  // `pbDir` is null. The search then moves on with find_next, which applies the same rules.
  if ((folder && !pbDir) || dot) {
    result = find_next(trace, h, ppFile, pbDir);
    if (result == FILE_NOMORE_WARN) {
      // Nothing after the skipped entry: the handle goes and stays null.
      nsW32_FindClose(h->native);
      delete h;
      *phFind = nullptr;
    }
  } else {
    result = found_entry(trace, h, data, ppFile);
  }
  return trace_exit("kQorFindFirst", result, __LINE__);
}

QORERR kQorFindNextW(FileFindHandle* hFind, wchar_t const** ppFile, unsigned int* pbDir) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorFindNext", kSrc, __LINE__);
  if (trace.log()) trace.enter("hFind=%p, ppFile=%p, pbDir=%p", hFind, ppFile, pbDir);
  return trace_exit("kQorFindNext", find_next(trace, hFind, ppFile, pbDir), __LINE__);
}

// Returns just the name behind the folder part, as a pointer into the same buffer that the search
// functions return, so it changes with the next step too.
wchar_t const* kQorFindFoundW(FileFindHandle* hFind) {
  return hFind ? hFind->path.str() + hFind->folderLength : nullptr;
}

QORERR kQorFindClose(FileFindHandle* hFind) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorFindClose", kSrc, __LINE__);
  if (trace.log()) trace.enter("hFind=%p", hFind);
  if (!hFind) return failing_exit("kQorFindClose", FILE_NOMORE_WARN, __LINE__);
  nsW32_FindClose(hFind->native);
  delete hFind;
  return trace_exit("kQorFindClose", QOR_OK, __LINE__);
}

QORERR kQorFindFirst(char const* pattern, FileFindHandle** phFind, char const** ppFile, unsigned int* pbDir) {
  if (ppFile) *ppFile = nullptr;
  wchar_t wide[1025];
  if (!pattern || ConvertUtf8ToUtf16(pattern, -1, wide, 1025, 1) != 0) {
    if (phFind) *phFind = nullptr;
    return FILE_NOMORE_WARN;
  }
  wchar_t const* path = nullptr;
  QORERR rc = kQorFindFirstW(wide, phFind, &path, pbDir);
  // `phFind` needs no test here: kQorFindFirstW fails when it is null, so QOR_OK implies a valid
  // handle.
  if (rc == QOR_OK && ppFile) {
    (*phFind)->utf8.set(path);
    *ppFile = (*phFind)->utf8.str;
  }
  return rc;
}

QORERR kQorFindNext(FileFindHandle* hFind, char const** ppFile, unsigned int* pbDir) {
  if (ppFile) *ppFile = nullptr;
  wchar_t const* path = nullptr;
  QORERR rc = kQorFindNextW(hFind, &path, pbDir);
  if (rc == QOR_OK && ppFile) {
    hFind->utf8.set(path);
    *ppFile = hFind->utf8.str;
  }
  return rc;
}
