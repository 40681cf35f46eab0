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

#include "fileaccess/zip/zip_file_functions.h"
#include "fileaccess/zip/zip_find.h"
#include "runtime/trace.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"
#include "vostrel/zip.h"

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
constexpr unsigned kMaxMemberName = 255;
constexpr unsigned kLoadStep = 2048;
constexpr unsigned kStreamStep = 16384;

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
  h->count = unzGetGlobalInfo(zf, &gi) == UNZ_OK ? uint32_t(gi.number_entry) : 0;
  *phFind = h;
  return QOR_OK;
}

QORERR find_entry(TraceScope& trace, ZipFindHandle* h, char const* member, char const** ppFile) {
  if (ppFile) *ppFile = nullptr;
  if (!h) return FILE_NOMORE_WARN;
  if (!member) {
    if (h->index >= h->count) {
      h->index = h->count + 1;
      return FILE_NOMORE_WARN;
    }
    ++h->index;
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
    h->readerIndex = 0;
    if (unzLocateFile(h->zip, member, 2) != UNZ_OK) return FILE_READ_ERR;
  }
  char name[kMaxMemberName + 1];
  unz_file_info info;
  if (unzGetCurrentFileInfo(h->zip, &info, name, kMaxMemberName, nullptr, 0, nullptr, 0) != UNZ_OK)
    return FILE_READ_ERR;
  name[info.size_filename < kMaxMemberName ? info.size_filename : kMaxMemberName] = 0;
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

}  // namespace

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

VOSTREL_API char const* kQorZipFindFound(ZipFindHandle* hFind) {
  if (!hFind) return nullptr;
  return hFind->path.str() + hFind->prefixLength;
}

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
  int closed = unzCloseCurrentFile(hFind->zip);
  if (closed == UNZ_CRCERROR) return IMF_PASSWORD_ERR;
  return failed ? FILE_READ_ERR : QOR_OK;
}

VOSTREL_API QORERR kQorStreamUnZip(void const* data, unsigned int size, buff_of<char>& output) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  int r = inflateInit2(&zs, 15 + 32);
  if (r == Z_MEM_ERROR) return MEM_NOTENOUGH_ERR;
  if (r != Z_OK) return IMF_COMP_ERR;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = size;
  QORERR result = QOR_OK;
  for (;;) {
    // The output grows by half of itself, so a large result costs few copies.
    size_t step = output.size() / 2 > kStreamStep ? output.size() / 2 : kStreamStep;
    if (step > 0x40000000u) step = 0x40000000u;
    char* p = output.reserve_add(step);
    if (!p && step > kStreamStep) p = output.reserve_add(step = kStreamStep);
    if (!p) {
      result = MEM_NOTENOUGH_ERR;
      break;
    }
    zs.next_out = reinterpret_cast<Bytef*>(p);
    zs.avail_out = unsigned(step);
    r = inflate(&zs, Z_NO_FLUSH);
    output.added(step - zs.avail_out);
    if (r == Z_STREAM_END) {
      // Several gzip members one after the other, as cat a.gz b.gz makes.
      if (zs.avail_in >= 2 && zs.next_in[0] == 0x1f && zs.next_in[1] == 0x8b && inflateReset(&zs) == Z_OK)
        continue;
      break;
    }
    if (r == Z_BUF_ERROR && zs.avail_in == 0) {
      result = IMF_COMP_ERR;  // the input ends inside the stream
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      result = r == Z_MEM_ERROR ? MEM_NOTENOUGH_ERR : IMF_COMP_ERR;
      break;
    }
  }
  inflateEnd(&zs);
  return result;
}

VOSTREL_API QORERR kQorStreamZip(void const* data, unsigned int size, buff_of<char>& output, int gzip, int level) {
  if (level < -1 || level > 9) return API_PARAMETER_ERR;
  z_stream zs;
  memset(&zs, 0, sizeof zs);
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
    bound = kStreamStep;
  }
  deflateEnd(&zs);
  if (result != QOR_OK) output.resize(start);
  return result;
}

}  // extern "C"
