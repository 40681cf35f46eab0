// Qorfile.cpp (zip) - zip archives by name: the find functions, loading a
// member's contents, and zlib or gzip compression of memory blocks.
//
// The find functions trace through log module 6 under the file interface's
// source name; their exit lines go at level 6 whatever the result. Nothing
// here records errors with _kQorSetError. Passwords are passed on, never
// traced (only pointers are).
#include <string.h>
#include <zlib.h>

#include <new>

#include <time.h>

#include <vector>

#include "fileaccess/zip/zip_file_functions.h"
#include "fileaccess/zip/zip_find.h"
#include "runtime/trace.h"
#include "platform/syscalls.h"
#include "vostrel/conversion_holders.h"
#include "vostrel/fileaccess.h"
#include "vostrel/filefind.h"
#include "vostrel/files.h"
#include "vostrel/memory.h"
#include "vostrel/w32sys.h"
#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"
#include "vostrel/zip.h"

// One open archive and where the search stands in it. index is the caller's position, readerIndex
// the position of the minizip reader; they are kept apart because a lookup by name or offset moves
// the reader without moving the walk. path backs the strings handed to the caller, so those last
// only until the next search on the handle or its close. free_find releases zip and name.
struct ZipFindHandle {
  unzFile zip = nullptr;
  char* name = nullptr;
  buff_of<char> path;
  size_t prefixLength = 0;
  uint32_t count = 0;
  uint32_t index = 0;        // current member, from 1; 0 before the first
  uint32_t readerIndex = 0;  // the member the reader stands on; 0 when not tracked
};

namespace vostrel {
namespace zip {
namespace {

constexpr const char kSrc[] = "Qorfile";
// Longer member names are cut to this many bytes in the reported path.
constexpr unsigned kMaxMemberName = 255;
constexpr unsigned kLoadStep = 2048;
constexpr unsigned kStreamStep = 16384;
constexpr size_t kInflateCall = 256 * 1024;

// Opens the archive and makes a handle that stands before the first member. *phFind is set only on
// success, so a caller that gets an error from here has nothing to close.
QORERR open_for_find(char const* zipname, ZipFindHandle** phFind) {
  *phFind = nullptr;
  if (!zipname) return FILE_OPEN_ERR;
  zlib_filefunc64_def table;
  fill_qorfile_filefunc64(&table);
  unzFile zf = unzOpen2_64(zipname, &table);
  if (!zf) return FILE_OPEN_ERR;
  ZipFindHandle* h = new (std::nothrow) ZipFindHandle;
  char* copy = D_rm_strdup(zipname);
  if (!h || !copy) {
    delete h;
    D_RmFree(copy);
    unzClose(zf);
    return FILE_OPEN_ERR;
  }
  h->zip = zf;
  h->name = copy;
  unz_global_info gi;
  // When the member count cannot be read it becomes 0: a walk then ends at its first step, while a
  // lookup by name still works.
  h->count = unzGetGlobalInfo(zf, &gi) == UNZ_OK ? uint32_t(gi.number_entry) : 0;
  *phFind = h;
  return QOR_OK;
}

// With a null member this steps to the next one, otherwise it looks the name up; both then build
// the archive path of the member the reader stands on. *ppFile is cleared first, so it stays null
// on every failure.
QORERR find_entry(TraceScope& trace, ZipFindHandle* h, char const* member, char const** ppFile) {
  if (ppFile) *ppFile = nullptr;
  if (!h) return FILE_NOMORE_WARN;
  if (!member) {
    if (h->index >= h->count) {
      // Parking the index one past the count makes the end stick: with 3 members the calls reach
      // 1, 2, 3, then 4, and each later call finds 4 >= 3 and sets 4 again.
      h->index = h->count + 1;
      return FILE_NOMORE_WARN;
    }
    ++h->index;
    // The reader can only step forward, so it starts again from the first member when its place is
    // unknown (0) or already beyond the wanted index.
    if (h->readerIndex == 0 || h->readerIndex > h->index) {
      if (unzGoToFirstFile(h->zip) != UNZ_OK) return FILE_READ_ERR;
      h->readerIndex = 1;
    }
    while (h->readerIndex < h->index) {
      if (unzGoToNextFile(h->zip) != UNZ_OK) return FILE_READ_ERR;
      ++h->readerIndex;
    }
  } else {
    if (h->index > h->count) return FILE_NOMORE_WARN;
    // Cleared before the lookup, since the reader's place is unknown afterwards whether or not the
    // name is found. index stays as it is, so a step after kQorZipFindThis gives the archive's
    // first member, not the one after the match.
    h->readerIndex = 0;
    if (unzLocateFile(h->zip, member, 2) != UNZ_OK) return FILE_READ_ERR;
  }
  char name[kMaxMemberName + 1];
  unz_file_info info;
  if (unzGetCurrentFileInfo(h->zip, &info, name, kMaxMemberName, nullptr, 0, nullptr, 0) != UNZ_OK)
    return FILE_READ_ERR;
  // The name is ended here by hand, at its real length or at 255 when it was cut.
  name[info.size_filename < kMaxMemberName ? info.size_filename : kMaxMemberName] = 0;
  // The path carries the member's offset and the length of the archive name, in the form
  // parse_archive_path reads. Member x.txt at offset 1234 of /a/b.zip gives
  // zip:1234#8:/a/b.zip/:/x.txt, with a prefixLength of 22. The stated length keeps the split
  // right even if the archive name itself contains "/:/".
  h->path.setf("zip:%Iu#%Iu:%s/:/", size_t(unzGetOffset(h->zip)), strlen(h->name), h->name);
  h->prefixLength = h->path.size();
  h->path.add(name);
  if (ppFile) *ppFile = h->path.str();
  if (trace.log()) trace.message(LOG_TRACE, "*ppFile=%s", h->path.str());
  return QOR_OK;
}

void free_find(ZipFindHandle* h) {
  unzClose(h->zip);
  D_RmFree(h->name);
  delete h;
}

// --- zipping files and folders ------------------------------------------------

constexpr unsigned kCopyStep = 16384;
// The high byte, 3, marks the entry as made on Unix, which is what lets readers take the upper
// half of the external attributes as a file mode; the low byte, 20, is format version 2.0.
constexpr unsigned long kVersionMadeBy = 0x314;
// Bit 11 of the general purpose flags: the member name is UTF-8.
constexpr unsigned long kUtf8NameFlag = 0x800;
// The upper 16 bits are the Unix mode 0x81A4, octal 100644: a regular file with permissions 0644.
// Every member gets this mode, whatever the source has.
constexpr unsigned long kRegularFile0644 = 0x81A40000u;

// Device and inode together identify a file however its path is spelled, which a comparison of
// path texts could not do.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

bool file_id(char const* path, FileId* id) {
  struct stat st;
  if (sys_stat(path, &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// The state shared by all members of one kQorZipZipW call. The archive, the buffer and the
// password are borrowed: kQorZipZipW closes and frees what it opened, not the job.
struct ZipJob {
  TraceScope& trace;
  zipFile zf;
  int level;
  char const* password;
  bool haveArchiveId;
  FileId archiveId;          // never zipped into itself
  std::vector<FileId> chain;  // folders from the start to where the walk stands
  unsigned char* copyBuffer;  // kCopyStep bytes
};

void word(ZipJob& job, char const* text) {
  if (job.trace.log()) job.trace.message(LOG_TRACE, "%s", text);
}

bool has_non_ascii(wchar_t const* s) {
  for (; *s; ++s)
    if (uint16_t(*s) >= 0x80) return true;
  return false;
}

// Sources that are not plain paths on disk, so zip_add_file does not ask for their modification
// time.
bool special_source(char const* path) {
  return strcmp(path, "-") == 0 || path[0] == '*' || strncmp(path, "zip:", 4) == 0 ||
         strncmp(path, "gzip:", 5) == 0;
}

// Adds one source as one member, named by innerName or else by the last component of the path.
// Once the member is open, every way out passes the zipCloseFileInZip below, and the first error
// is the one returned.
QORERR zip_add_file(ZipJob& job, wchar_t const* path, wchar_t const* innerName) {
  // A level outside 0 to 9 becomes -1, zlib's default level. Level 0 is passed on with method 0,
  // which stores the bytes without deflating them.
  int level = job.level > 9 || job.level < 0 ? -1 : job.level;
  buff_of<wchar_t> name;
  if (innerName && *innerName) {
    name.set(innerName);
  } else {
    name.set(path);
    name.remove_at(0, name.find_name());
  }
  // Zip member names use '/' between folders.
  for (size_t i = 0; i < name.size(); ++i)
    if (name[int(i)] == L'\\') name[int(i)] = L'/';
  if (job.trace.log()) job.trace.message(LOG_TRACE, "Name in ZIP: [%S]", name.str());

  Utf8Str pathU8(path, 2);
  time_t when = 0;
  if (!special_source(pathU8.str)) {
    buff_of<char> bare(pathU8.str);
    bare.remove_pathsep();
    stat_r st;
    if (statU8(bare.str(), &st) == 0) when = time_t(st.st_mtime_r);
  }
  // Special sources, files whose stat fails and files with a time of 0 all get the current time.
  if (when == 0) when = sys_time(nullptr);
  struct tm t;
  memset(&t, 0, sizeof t);
  localtime_s(&t, &when);
  zip_fileinfo zi;
  memset(&zi, 0, sizeof zi);
  // minizip counts months from 0 and accepts years since 1900, so the fields of struct tm go in
  // unchanged: 2024 is passed as 124.
  zi.tmz_date = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year};
  zi.external_fa = kRegularFile0644;

  Utf8Str nameU8(name.str(), 2);
  if (zipOpenNewFileInZip4_64(job.zf, nameU8.str, &zi, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED,
                              level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, job.password, 0, kVersionMadeBy,
                              has_non_ascii(name.str()) ? kUtf8NameFlag : 0, 0) != ZIP_OK) {
    word(job, "ZIP_CREATEFILE_ERR");
    return FILE_WRITE_ERR;
  }
  QORERR result = QOR_OK;
  FileApiHandle h = 0;
  QORERR opened = kQorOpenU8(pathU8.str, 2, &h, nullptr);
  // No early return here: the member is already open in the archive and still has to be closed.
  if (opened != QOR_OK) {
    word(job, "FILE_OPEN_ERR");
    result = opened;
  } else {
    word(job, "Ok");
    unsigned char* buf = job.copyBuffer;
    for (;;) {
      unsigned got = 0;
      QORERR r = kQorRead(h, buf, kCopyStep, &got);
      if (r != QOR_OK) {
        word(job, "FILE_READ_ERR");
        result = r;
        break;
      }
      // A successful read of no bytes is the end of the source.
      if (got == 0) break;
      if (zipWriteInFileInZip(job.zf, buf, got) != ZIP_OK) {
        word(job, "ZIP_WRITE_ERR");
        result = FILE_WRITE_ERR;
        break;
      }
    }
    kQorClose(h);
  }
  if (zipCloseFileInZip(job.zf) != ZIP_OK) {
    word(job, "ZIP_CLOSEFILE_ERR");
    // A failed close counts only if nothing failed before, so the caller sees the first cause.
    if (result == QOR_OK) result = FILE_WRITE_ERR;
  }
  return result;
}

// Walks a folder depth first and adds its files; folders get no member of their own, so an empty
// one leaves no trace. relative is one buffer shared by the whole recursion: it holds the member
// name prefix on entry and must hold the same text again on return.
QORERR zip_add_folder(ZipJob& job, wchar_t const* folder, buff_of<wchar_t>& relative) {
  FileId id;
  Utf8Str folderU8(folder, 2);
  if (file_id(folderU8.str, &id)) {
    for (const FileId& f : job.chain)
      if (f == id) return QOR_OK;  // a link back to a folder being walked
    job.chain.push_back(id);
  } else {
    // A folder without an identity still gets an entry, so that the pop_back at the end matches
    // one push on this path too.
    job.chain.push_back({0, 0});
  }
  buff_of<wchar_t> pattern;
  pattern.setf(L"%S%/*", folder);
  FileFindHandle* h = nullptr;
  wchar_t const* path = nullptr;
  unsigned isDir = 0;
  QORERR r = kQorFindFirstW(pattern.str(), &h, &path, &isDir);
  while (r == QOR_OK) {
    size_t keep = relative.size();
    relative.add(kQorFindFoundW(h));
    if (isDir) {
      if (job.trace.log()) job.trace.message(LOG_TRACE, "Dir  to zip: %S", path);
      relative.add(L"/");
      buff_of<wchar_t> sub(path);
      r = zip_add_folder(job, sub.str(), relative);
    } else {
      if (job.trace.log()) job.trace.message(LOG_TRACE, "File to zip: %S", path);
      Utf8Str pathU8(path, 2);
      FileId fid;
      if (job.haveArchiveId && file_id(pathU8.str, &fid) && fid == job.archiveId)
        r = QOR_OK;
      else
        r = zip_add_file(job, path, relative.str());
    }
    // Cuts the name back to this folder's prefix. From "pre/" the entry sub makes "pre/sub/" for
    // the recursion, its file a.txt makes "pre/sub/a.txt", and each level undoes just what it
    // added.
    relative.resize(keep);
    if (r != QOR_OK) break;
    r = kQorFindNextW(h, &path, &isDir);
  }
  if (h) kQorFindClose(h);
  job.chain.pop_back();
  // Running out of entries is the normal end of the walk; any other result stopped it early and is
  // passed up through all levels.
  return r == FILE_NOMORE_WARN ? QOR_OK : r;
}

}  // namespace

// Opens the archive with its reader on the member at a given directory offset, such as the one
// find_entry writes into its paths, ready for kQorZipLoadActFile. No path is built and the walk
// has not begun, so kQorZipFindNext would start at the first member. If only the offset is
// refused, *phFind still holds a handle to close.
QORERR zip_find_offset(char const* zipname, uint64_t offset, ZipFindHandle** phFind) {
  TraceScope trace(QORMOD_FILEMANAGER, "ZipFindOffset", kSrc, __LINE__);
  if (trace.log()) trace.enter("zipname=%s, offs=%Iu, phFind=%p", zipname, size_t(offset), phFind);
  QORERR r = open_for_find(zipname, phFind);
  if (r == QOR_OK && unzSetOffset64((*phFind)->zip, offset) != UNZ_OK) r = FILE_READ_ERR;
  return trace.exit(r, false);
}

}  // namespace zip
}  // namespace vostrel

using vostrel::TraceScope;
using namespace vostrel::zip;

extern "C" {

// Opens or creates the archive, adds one file or a whole folder tree, and closes it again. Once
// the archive is open, each way out closes it, and the final result is recorded with _kQorSetError
// if it is an error.
VOSTREL_API QORERR kQorZipZipW(wchar_t const* zipName, unsigned int mode, wchar_t const* fileName,
                               wchar_t const* interName, int level, char const* pWd) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorZipZip", kSrc, __LINE__);
  if (trace.log())
    trace.enter("zipName=%S, mode=%d, fileName=%S, interName=%S, level=%d, pWd=%p", zipName, int(mode), fileName,
                interName, level, pWd);
  if (!zipName || !fileName) {
    _kQorSetError(API_PARAMETER_ERR, 0, nullptr, 0, kSrc, __LINE__);
    return API_PARAMETER_ERR;
  }
  Utf8Str zipU8(zipName, 2);
  // An existing archive is extended only when bit 0x01 of mode is clear: mode 0 adds to it, mode 1
  // starts a new one. With no archive there, both create it.
  bool extend = !(mode & 0x01) && kQorAccessU8(zipU8.str, 0) == QOR_OK;
  int append = (extend ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE) | ((mode & 0x02) ? APPEND_STATUS_LOWERCASE : 0);
  zipFile zf = zipOpen64(zipU8.str, append);
  if (!zf) {
    if (trace.log()) trace.message(LOG_TRACE, "ZIP_CREATE_ERR");
    _kQorSetError(FILE_CREATE_ERR, 0, zipU8.str, 0, kSrc, __LINE__);
    return trace.exit(FILE_CREATE_ERR, false);
  }
  unsigned char* copyBuffer = static_cast<unsigned char*>(D_RmAlloc(kCopyStep));
  if (!copyBuffer) {
    zipClose(zf, nullptr);
    _kQorSetError(MEM_NOTENOUGH_ERR, 0, nullptr, 0, kSrc, __LINE__);
    return trace.exit(MEM_NOTENOUGH_ERR, false);
  }
  ZipJob job{trace, zf, level, pWd, false, {0, 0}, {}, copyBuffer};
  // Asked after zipOpen64, because a new archive has no identity before it exists. zip_add_folder
  // uses it to pass over the archive when it lies inside the folder being zipped.
  job.haveArchiveId = file_id(zipU8.str, &job.archiveId);

  buff_of<wchar_t> source(fileName);
  // Drops trailing separators but keeps a lone one: "dir//" becomes "dir", while "/" stays the
  // root folder.
  while (source.size() > 1 && (source[int(source.size() - 1)] == L'/' || source[int(source.size() - 1)] == L'\\'))
    source.resize(source.size() - 1);
  QORERR result;
  if (kQorIsFileOrDirW(source.str()) == 2) {
    // An inner name given for a folder is the prefix of every member's name.
    buff_of<wchar_t> relative;
    if (interName && *interName) {
      relative.set(interName);
      for (size_t i = 0; i < relative.size(); ++i)
        if (relative[int(i)] == L'\\') relative[int(i)] = L'/';
      relative.remove_pathsep();
      // The prefix ends in one '/' so that entry names can be appended directly; an inner name
      // that trims to nothing gives no prefix.
      if (relative.size()) relative.add(L"/");
    }
    result = zip_add_folder(job, source.str(), relative);
  } else {
    result = zip_add_file(job, source.str(), interName);
  }
  D_RmFree(copyBuffer);
  // zipClose writes the central directory, without which members cannot be listed, so it runs
  // after a failed member as well. Its own failure replaces any earlier result.
  if (zipClose(zf, nullptr) != ZIP_OK) {
    if (trace.log()) trace.message(LOG_TRACE, "ZIP_CLOSE_ERR");
    result = FILE_WRITE_ERR;
  }
  if (result != QOR_OK) _kQorSetError(result, 0, nullptr, 0, kSrc, __LINE__);
  return trace.exit(result, false);
}

VOSTREL_API QORERR kQorZipZipU8(char const* zipName, unsigned int mode, char const* fileName, char const* interName,
                                int level, char const* pWd) {
  Utf8toUtf16 zip(zipName), file(fileName), inner(interName);
  return kQorZipZipW(zip.str, mode, file.str, inner.str, level, pWd);
}

// Once the archive is open, *phFind holds a handle even if this returns an error or finds no
// member, as with an empty archive; the caller must then still close it.
VOSTREL_API QORERR kQorZipFindFirst(char const* zipname, ZipFindHandle** phFind, char const** ppFile) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorZipFindFirst", kSrc, __LINE__);
  if (trace.log()) trace.enter("zipname=%s, phFind=%p, ppFile=%p", zipname, phFind, ppFile);
  if (ppFile) *ppFile = nullptr;
  if (!phFind) return trace.exit(API_PARAMETER_ERR, false);
  QORERR r = open_for_find(zipname, phFind);
  if (r == QOR_OK) r = find_entry(trace, *phFind, nullptr, ppFile);
  return trace.exit(r, false);
}

VOSTREL_API QORERR kQorZipFindNext(ZipFindHandle* hFind, char const** ppFile) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorZipFindNext", kSrc, __LINE__);
  if (trace.log()) trace.enter("hFind=%p, ppFile=%p", hFind, ppFile);
  return trace.exit(find_entry(trace, hFind, nullptr, ppFile), false);
}

// The member name alone: the tail of the path last built, after "/:/". It points into the handle,
// so the next search overwrites it.
VOSTREL_API char const* kQorZipFindFound(ZipFindHandle* hFind) {
  if (!hFind) return nullptr;
  return hFind->path.str() + hFind->prefixLength;
}

// A null filename gives FILE_READ_ERR, but only after the archive was opened, so there is a handle
// to close in that case too.
VOSTREL_API QORERR kQorZipFindThis(char const* zipname, char const* filename, ZipFindHandle** phFind,
                                   char const** ppFile) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorZipFindThis", kSrc, __LINE__);
  if (trace.log())
    trace.enter("zipname=%s, filename=%s, phFind=%p, ppFile=%p", zipname, filename, phFind, ppFile);
  if (ppFile) *ppFile = nullptr;
  if (!phFind) return trace.exit(API_PARAMETER_ERR, false);
  QORERR r = open_for_find(zipname, phFind);
  if (r == QOR_OK) r = filename ? find_entry(trace, *phFind, filename, ppFile) : FILE_READ_ERR;
  return trace.exit(r, false);
}

VOSTREL_API QORERR kQorZipFindClose(ZipFindHandle* hFind) {
  TraceScope trace(QORMOD_FILEMANAGER, "kQorZipFindClose", kSrc, __LINE__);
  if (trace.log()) trace.enter("hFind=%p", hFind);
  if (!hFind) return trace.exit(FILE_NOMORE_WARN, true);
  free_find(hFind);
  return trace.exit(QOR_OK, false);
}

// Appends the contents of the member the reader stands on to whatever contents already holds. On
// failure the bytes read so far stay in the buffer.
VOSTREL_API QORERR kQorZipLoadActFile(ZipFindHandle* hFind, buff_of<char>& contents, char const* password) {
  if (!hFind) return FILE_READ_ERR;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(hFind->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return FILE_READ_ERR;
  // A declared size the buffer cannot hold fails at once.
  size_t room = buff_of<char>::kMaxCapacity - 1 - contents.size();
  if (info.uncompressed_size >= room) return FILE_READ_ERR;
  if (unzOpenCurrentFilePassword(hFind->zip, password) != UNZ_OK) return FILE_READ_ERR;
  bool failed = false;
  for (;;) {
    // Grow by what was read so far (never by the declared size alone): a
    // small archive cannot make a large reservation.
    size_t step = contents.size() < kLoadStep ? kLoadStep : contents.size();
    // Limits the doubling to the declared size plus one read. For 5000 declared bytes and an empty
    // buffer the steps go 2048, 2048, 4096, under a limit of 7048. The extra 2048 leaves room for
    // the last read, which returns 0, and keeps each step large enough for a full read.
    if (step > info.uncompressed_size + kLoadStep) step = size_t(info.uncompressed_size) + kLoadStep;
    char* p = contents.capacity() - contents.size() > kLoadStep ? contents.reserve_add(kLoadStep)
                                                                 : contents.reserve_add(step);
    if (!p) {
      failed = true;
      break;
    }
    int n = unzReadCurrentFile(hFind->zip, p, kLoadStep);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    contents.added(size_t(n));
  }
  // minizip compares the checksum when a fully read member is closed. A wrong password shows up as
  // a mismatch, so that is reported as a password error, ahead of any read failure.
  int closed = unzCloseCurrentFile(hFind->zip);
  if (closed == UNZ_CRCERROR) return IMF_PASSWORD_ERR;
  return failed ? FILE_READ_ERR : QOR_OK;
}

VOSTREL_API QORERR kQorStreamUnZip(void const* data, unsigned int size, buff_of<char>& output) {
  return vostrel::zip::stream_unzip(data, size, output, 0);
}

}  // extern "C"

namespace vostrel {
namespace zip {

namespace {

// Presents one memory block as an input source for inflate_input; given makes the second request
// report the end.
struct BlockInput {
  const uint8_t* data;
  unsigned size;
  bool given;
};

// Returning false means the end of the input. The error flag is left alone, since a memory block
// cannot fail to be read.
bool next_block(void* ctx, const uint8_t** data, unsigned* size, bool*) {
  BlockInput* in = static_cast<BlockInput*>(ctx);
  if (in->given) return false;
  in->given = true;
  *data = in->data;
  *size = in->size;
  return true;
}

}  // namespace

// Inflates the blocks that next delivers and appends the result to output. Each failure inside the
// loop leaves by break, so inflateEnd runs; what was decoded up to then stays in output.
QORERR inflate_input(InputFn next, void* ctx, uint64_t inputSize, buff_of<char>& output, size_t sizeHint) {
  // Deflate expands at most about 1032 times: a hint beyond that is not believed.
  if (sizeHint > inputSize * 1032u + 64) sizeHint = size_t(inputSize * 1032u + 64);
  if (sizeHint > 0x40000000u) sizeHint = 0x40000000u;
  // Only a head start: the result is ignored, because the loop reserves its own room and reports a
  // shortage there.
  if (sizeHint > kStreamStep) output.reserve_add(sizeHint);
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  // 15 is the largest window, and adding 32 makes zlib detect a zlib or gzip header by itself.
  int r = inflateInit2(&zs, 15 + 32);
  if (r == Z_MEM_ERROR) return MEM_NOTENOUGH_ERR;
  if (r != Z_OK) return IMF_COMP_ERR;
  QORERR result = QOR_OK;
  bool inputEnded = false;
  // Refills the input, passing over empty blocks. It returns false only for a read error; a plain
  // end returns true with avail_in still 0, and the loop decides whether the stream was complete.
  auto fetch = [&]() -> bool {
    const uint8_t* data = nullptr;
    unsigned size = 0;
    bool error = false;
    while (!inputEnded && zs.avail_in == 0) {
      if (!next(ctx, &data, &size, &error)) {
        inputEnded = true;
        if (error) return false;
      } else {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = size;
      }
    }
    return true;
  };
  for (;;) {
    if (zs.avail_in == 0 && !fetch()) {
      result = IMF_COMP_ERR;
      break;
    }
    // The output grows by half of itself, so a large result costs few copies.
    size_t step = output.size() / 2 > kStreamStep ? output.size() / 2 : kStreamStep;
    size_t room = output.capacity() - output.size() - 1;
    if (room > step) step = room;
    if (step > 0x40000000u) step = 0x40000000u;
    char* p = output.reserve_add(step);
    // When the large step cannot be had, a small one may still fit, so memory counts as exhausted
    // only after that fails too.
    if (!p && step > kStreamStep) p = output.reserve_add(step = kStreamStep);
    if (!p) {
      result = MEM_NOTENOUGH_ERR;
      break;
    }
    // zlib checks the bytes of each call after writing them: calls of a
    // cache's size keep that check on bytes still in the cache.
    if (step > kInflateCall) step = kInflateCall;
    zs.next_out = reinterpret_cast<Bytef*>(p);
    zs.avail_out = unsigned(step);
    r = inflate(&zs, Z_NO_FLUSH);
    output.added(step - zs.avail_out);
    if (r == Z_STREAM_END) {
      // Several gzip members one after the other, as cat a.gz b.gz makes.
      if (zs.avail_in == 0 && !fetch()) {
        result = IMF_COMP_ERR;
        break;
      }
      // A lone 0x1f at the end of a block is accepted as a new member, as its second byte can only
      // come with the next block; inflate then checks the header. Other bytes after the stream are
      // ignored and the result is success.
      if (zs.avail_in >= 1 && zs.next_in[0] == 0x1f && (zs.avail_in == 1 || zs.next_in[1] == 0x8b) &&
          inflateReset(&zs) == Z_OK)
        continue;
      break;
    }
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on with more
    // input or room.
    if (r != Z_OK && r != Z_BUF_ERROR) {
      result = r == Z_MEM_ERROR ? MEM_NOTENOUGH_ERR : IMF_COMP_ERR;
      break;
    }
    // Output space left over shows that inflate was not held up by a full buffer. With no input to
    // come either, the stream can't be finished; an empty input ends here as well.
    if (zs.avail_out != 0 && zs.avail_in == 0 && inputEnded) {
      result = IMF_COMP_ERR;  // the input ends inside the stream
      break;
    }
  }
  inflateEnd(&zs);
  return result;
}

QORERR stream_unzip(void const* data, unsigned int size, buff_of<char>& output, size_t sizeHint) {
  BlockInput in{static_cast<const uint8_t*>(data), size, false};
  return inflate_input(next_block, &in, size, output, sizeHint);
}

}  // namespace zip
}  // namespace vostrel

extern "C" {

// Compresses one block and appends it to output as a gzip stream if gzip is nonzero, else as a
// zlib stream. Levels run from 0 to 9, with -1 for zlib's default.
VOSTREL_API QORERR kQorStreamZip(void const* data, unsigned int size, buff_of<char>& output, int gzip, int level) {
  if (level < -1 || level > 9) return API_PARAMETER_ERR;
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  // Window bits of 15 give a zlib wrapper; 31 is 15 + 16, which selects gzip.
  int r = deflateInit2(&zs, level, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  if (r == Z_MEM_ERROR) return MEM_NOTENOUGH_ERR;
  if (r != Z_OK) return API_PARAMETER_ERR;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = size;
  size_t start = output.size();
  QORERR result = QOR_OK;
  // Room for the whole bound at once: one deflate call does the work.
  size_t bound = deflateBound(&zs, size);
  for (;;) {
    size_t step = bound > kStreamStep ? bound : kStreamStep;
    char* p = output.reserve_add(step);
    if (!p) {
      result = MEM_NOTENOUGH_ERR;
      break;
    }
    // avail_out is a 32-bit count, so a larger reservation is offered to zlib only in part.
    unsigned avail = step > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(step);
    zs.next_out = reinterpret_cast<Bytef*>(p);
    zs.avail_out = avail;
    r = deflate(&zs, Z_FINISH);
    output.added(avail - zs.avail_out);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      result = MEM_NOTENOUGH_ERR;
      break;
    }
    // Reached only when deflate filled its room before the end; the rest follows in small steps.
    bound = kStreamStep;
  }
  deflateEnd(&zs);
  // On failure the output is cut back to its earlier length, so the caller's own bytes remain
  // without a partial stream behind them.
  if (result != QOR_OK) output.resize(start);
  return result;
}

}  // extern "C"
