// dir_search.cpp - FindFirstFile and _findfirst over one folder read, fnmatch and a sort.
#include "Toolib/dir_search.h"

#include <errno.h>
#include <fnmatch.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "Toolib/file_names.h"
#include "Toolib/module_names.h"
#include "platform/syscalls.h"
#include "vostrel/buff_of.h"
#include "vostrel/crt.h"
#include "vostrel/findfile.h"
#include "vostrel/strings_r.h"

namespace vostrel {

namespace {

// Closes the folder on every path out.
class DirectoryReader {
 public:
  // m_dir is null when the folder cannot be opened, so ok() has to be asked before next().
  explicit DirectoryReader(const char* folder) : m_dir(sys_opendir(folder)) {}
  ~DirectoryReader() {
    if (m_dir) sys_closedir(m_dir);
  }
  // A copy would close the same DIR a second time.
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  bool ok() const { return m_dir != nullptr; }
  struct dirent* next() { return sys_readdir(m_dir); }

 private:
  DIR* m_dir;
};

// Appends one record to m_text and notes where its path starts. For folder "/tmp" and name "a" in
// an empty list, the type byte is at 0, the path "/tmp/a" starts at offset 1 and its terminator is
// at 7; the next record's path then starts at 9. The type must stay directly in front of the path,
// because type_of() reads the byte before it.
void add_path(FindFileList& list, const char* folder, size_t folderLength, const char* name, unsigned char type) {
  list.m_text.push_back(char(type));
  list.m_offsets.push_back(uint32_t(list.m_text.size()));
  list.m_text.append(folder, folderLength);
  if (folderLength && folder[folderLength - 1] != '/') list.m_text.push_back('/');
  list.m_text.append(name);
  list.m_text.push_back('\0');
}

bool is_hidden(const char* name) { return name[0] == '.'; }

}  // namespace

// Tries the mapped pattern as a plain name first and reads the folder only when no such file
// exists. Wildcards work in the last component alone; the folder part is opened as written. The
// caller owns the returned list, which holds at least one path.
FindFileList* find_files(const char* pattern, bool mapNames) {
  if (!pattern) {
    errno = EINVAL;
    return nullptr;
  }
  char mapped[kNameBytes];
  if (mapNames) {
    if (!MapLibraryFileName(pattern, mapped, false)) return nullptr;
  } else {
    const size_t n = strlen(pattern);
    if (n >= size_t(kNameBytes)) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    memcpy(mapped, pattern, n + 1);
  }
  FindFileList* list = new (std::nothrow) FindFileList;
  if (!list) {
    errno = ENOMEM;
    return nullptr;
  }
  try {
    // An existing name is the whole result, even if it contains wildcard characters. Its path
    // starts at offset 1, behind the type byte.
    if (sys_access(mapped, F_OK) == 0) {
      list->m_text.push_back(char(DT_UNKNOWN));
      list->m_offsets.push_back(1);
      list->m_text.append(mapped, strlen(mapped) + 1);
      return list;
    }
    const char* name = find_name(mapped);
    const char* folder = mapped;
    size_t folderLength = size_t(name - mapped);
    if (folderLength > 1) --folderLength;  // the '/' before the name; "/" stays
    // A bare pattern searches the current folder, and "./" becomes part of each result: "*.txt"
    // can give "./a.txt".
    if (folderLength == 0) {
      folder = "./";
      folderLength = 2;
    }
    // The folder part inside `mapped` has no terminator of its own, so opening it needs a separate
    // string.
    std::string listed(folder, folderLength);
    if (listed.back() != '/') listed.push_back('/');
    DirectoryReader reader(listed.c_str());
    if (!reader.ok()) {
      delete list;
      return nullptr;
    }
    errno = 0;
    while (struct dirent* entry = reader.next()) {
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      // Case is ignored, as in Windows searches. FNM_PERIOD is not given, so "*" also matches
      // names that begin with a dot.
      if (fnmatch(name, n, FNM_PATHNAME | FNM_CASEFOLD) == 0) add_path(*list, folder, folderLength, n, entry->d_type);
    }
    // Taken after the last append, since growing m_text can move its bytes. The sort moves only
    // the offsets, and strcmp orders by byte value, so "B" comes before "a".
    const char* text = list->m_text.data();
    std::sort(list->m_offsets.begin(), list->m_offsets.end(),
              [text](uint32_t a, uint32_t b) { return strcmp(text + a, text + b) < 0; });
  } catch (...) {
    delete list;
    errno = ENOMEM;
    return nullptr;
  }
  if (list->m_offsets.empty()) {
    delete list;
    errno = ENOENT;
    return nullptr;
  }
  return list;
}

}  // namespace vostrel

using namespace vostrel;

namespace {

// Builds the Windows bits from the owner's write bit (0200), the file type bits (0xF000, where
// 0x4000 is a directory) and a leading dot in the name. Without a status only the hidden bit can
// be set. `normal` decides whether a file with no bits gets FILE_ATTRIBUTE_NORMAL or 0.
DWORD attributes(const char* name, bool haveStatus, uint16_t mode, bool normal) {
  DWORD a = 0;
  if (haveStatus && (mode & 0200) == 0) a |= FILE_ATTRIBUTE_READONLY;
  if (haveStatus && (mode & 0xF000) == 0x4000) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (is_hidden(name)) a |= FILE_ATTRIBUTE_HIDDEN;
  if (normal && a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return a;
}

void fill(const char* path, WIN32_FIND_DATAA* data) {
  // Cleared first, so a file whose status cannot be read still gives its name, with a size of 0.
  memset(data, 0, sizeof *data);
  const char* name = find_name(path);
  strcpy_r(data->cFileName, sizeof data->cFileName, name);
  stat_r st;
  const bool have = statU8(path, &st) == 0;
  data->dwFileAttributes = attributes(name, have, have ? st.st_mode : 0, true);
  if (have) {
    // The 64-bit size is split in two: 0x140000000 bytes give high 1 and low 0x40000000.
    data->nFileSizeHigh = DWORD(st.st_size >> 32);
    data->nFileSizeLow = DWORD(st.st_size);
  }
}

void fill(const char* path, struct _finddata_t* data) {
  memset(data, 0, sizeof *data);
  const char* name = find_name(path);
  strcpy_r(data->name, sizeof data->name, name);
  stat_r st;
  const bool have = statU8(path, &st) == 0;
  data->attrib = attributes(name, have, have ? st.st_mode : 0, false);
  if (have) {
    data->time_create = st.st_ctime_r;
    data->time_access = st.st_atime_r;
    data->time_write = st.st_mtime_r;
    data->size = int64_t(int32_t(uint32_t(st.st_size)));
  }
}

// Attributes, sizes and name of the narrow record into the W record.
void widen(const WIN32_FIND_DATAA& narrow, WIN32_FIND_DATAW* data) {
  data->dwFileAttributes = narrow.dwFileAttributes;
  data->nFileSizeHigh = narrow.nFileSizeHigh;
  data->nFileSizeLow = narrow.nFileSizeLow;
  ConvertUtf8ToUtf16(narrow.cFileName, -1, data->cFileName, 1024, 1);
}

}  // namespace

HANDLE nsW32_FindFirstFileA(char const* pattern, WIN32_FIND_DATAA* data) {
  FindFileList* list = find_files(pattern, true);
  if (!list) return INVALID_HANDLE_VALUE;
  // The first next() cannot be null, because find_files returns null rather than an empty list.
  // The handle then owns the list until nsW32_FindClose deletes it.
  fill(list->next(), data);
  return to_handle(list);
}

HANDLE nsW32_FindFirstFileW(wchar_t const* pattern, WIN32_FIND_DATAW* data) {
  char converted[kNameBytes];
  WIN32_FIND_DATAA narrow;
  memset(&narrow, 0, sizeof narrow);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (utf8_name(pattern, converted, kNameBytes)) h = nsW32_FindFirstFileA(converted, &narrow);
  // Runs after a failed search too; `narrow` was zeroed above, so the caller then gets a cleared
  // record.
  if (data) widen(narrow, data);
  return h;
}

HANDLE nsW32_FindFirstFileExW(wchar_t const* pattern, int, WIN32_FIND_DATAW* data, int, void*, DWORD) {
  return nsW32_FindFirstFileW(pattern, data);
}

BOOL nsW32_FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  FindFileList* list = find_list(search);
  if (!list) return FALSE;
  const char* path = list->next();
  if (!path) {
    errno = ENOENT;
    return FALSE;
  }
  fill(path, data);
  return TRUE;
}

BOOL nsW32_FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAA narrow;
  memset(&narrow, 0, sizeof narrow);
  const BOOL found = nsW32_FindNextFileA(search, &narrow);
  if (found) {
    widen(narrow, data);
  } else if (find_list(search)) {
    data->dwFileAttributes = 0;
    data->nFileSizeHigh = 0;
    data->nFileSizeLow = 0;
    data->cFileName[0] = 0;
  }
  return found;
}

BOOL nsW32_FindClose(HANDLE search) {
  // The tag check in find_list keeps handles of other kinds from being deleted here.
  FindFileList* list = find_list(search);
  if (!list) return FALSE;
  delete list;
  return TRUE;
}

intptr_t nsWCrt_findfirst(char const* pattern, struct _finddata_t* data) {
  FindFileList* list = find_files(pattern, true);
  if (!list) return -1;
  fill(list->next(), data);
  return reinterpret_cast<intptr_t>(to_handle(list));
}

int nsWCrt_findnext(intptr_t search, struct _finddata_t* data) {
  FindFileList* list = find_list(reinterpret_cast<HANDLE>(search));
  if (!list) return -1;
  const char* path = list->next();
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  fill(path, data);
  return 0;
}

int nsWCrt_findclose(intptr_t search) {
  if (search == -1) return 0;
  if (FindFileList* list = find_list(reinterpret_cast<HANDLE>(search))) delete list;
  return 1;
}

namespace {

void widen(const struct _finddata_t& narrow, struct _wfinddata_t* data) {
  data->attrib = narrow.attrib;
  data->time_create = narrow.time_create;
  data->time_access = narrow.time_access;
  data->time_write = narrow.time_write;
  data->size = narrow.size;
  ConvertUtf8ToUtf16(narrow.name, -1, data->name, 1024, 1);
}

}  // namespace

intptr_t wfindfirst(wchar_t const* pattern, struct _wfinddata_t* data) {
  char converted[kNameBytes];
  if (!utf8_name(pattern, converted, kNameBytes)) return -1;
  struct _finddata_t narrow;
  intptr_t h = nsWCrt_findfirst(converted, &narrow);
  // Unlike the FindFirstFileW path, a failed search leaves `data` as it was, since `narrow` is
  // filled only on success.
  if (h != -1 && data) widen(narrow, data);
  return h;
}

int wfindnext(intptr_t search, struct _wfinddata_t* data) {
  struct _finddata_t narrow;
  if (nsWCrt_findnext(search, &narrow) != 0) return -1;
  if (data) widen(narrow, data);
  return 0;
}
