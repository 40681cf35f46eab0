// app_folders.cpp - library, executable and data folders: finding, caching, overrides.
#include "platform/app_folders.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <new>

#include "Toolib/critical_section.h"
#include "Toolib/native_handle.h"
#include "Toolib/port.h"
#include "platform/folder_hooks.h"
#include "platform/TempAndPath.h"
#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/files.h"
#include "vostrel/folders.h"
#include "vostrel/logmodule.h"
#include "vostrel/qorerr.h"
#include "vostrel/strings_r.h"

namespace vostrel {

namespace {

// Finds the library, data and executable folders on first use, keeps each as a narrow text with a
// wide twin, and hands out copies. The finders and the RmSet...Path overrides fill the same
// caches, and a narrow text that is not empty stops the search. The data search starts from the
// library folder, so a library override set before the first data lookup moves that search too,
// while a data folder already found stays. The caches are read and written under g_HandleLock; the
// change hook is called only after it is released.
constexpr const char kSrcFile[] = "app_folders";
constexpr int kErrorWord = log_failure_word(QORMOD_KERNEL);
constexpr int kExeBytes = 1024;

// Guarded by g_HandleLock. Each 16-bit text mirrors its narrow twin.
buff_of<char>* g_LibraryFolder = nullptr;
buff_of<wchar_t>* g_LibraryFolderW = nullptr;
buff_of<char>* g_DataFolder = nullptr;
buff_of<wchar_t>* g_DataFolderW = nullptr;
char g_ExePath[kExeBytes];
wchar_t g_ExePathW[kExeBytes];

std::atomic<PathChangedHook> g_pathChanged{nullptr};

void error_line(const char* text) {
  if (ILogModule* log = log_module(QORMOD_KERNELAPI)) log->Log(kErrorWord, kSrcFile, __LINE__, "%s", text);
}

// Allocates only what is missing, so a call after a failed one retries just the absent buffer. On
// false either pointer may still be null.
bool make_buffers(buff_of<char>*& narrow, buff_of<wchar_t>*& wide) {
  if (!narrow) narrow = new (std::nothrow) buff_of<char>();
  if (!wide) wide = new (std::nothrow) buff_of<wchar_t>();
  return narrow && wide;
}

void mirror(const buff_of<char>& narrow, buff_of<wchar_t>& wide) { wide.setf(L"%s", narrow.str()); }

// With g_HandleLock held.
void find_dll_dir_locked() {
  if (!make_buffers(g_LibraryFolder, g_LibraryFolderW) || g_LibraryFolder->size() != 0) return;
  buff_of<char>& folder = *g_LibraryFolder;
  Dl_info info = {};
  // Passing the address of a function in this module makes dladdr name the file that holds this
  // code, whichever program loaded it.
  if (sys_dladdr(reinterpret_cast<const void*>(&find_dll_dir_locked), &info) != 0 && info.dli_fname) {
    buff_of<char> file(info.dli_fname);
    file.remove_name();
    if (file.size() != 0) {
      if (char* resolved = sys_realpath(file.str(), nullptr)) {
        folder.set(resolved);
        free(resolved);
      }
    }
  }
  if (folder.size() == 0) {
    error_line("find_dll_dir fails, using cwd as a backup");
    char cwd[1024];
    // getcwd fails when the path and its terminator need more than 1024 bytes; "/" is then the
    // last resort.
    if (sys_getcwd(cwd, sizeof cwd)) {
      folder.set(cwd);
    } else {
      error_line("find_dll_dir fails, using '/' as a backup");
      folder.set("/");
    }
  }
  if (strcmp(folder.str(), "/") != 0) folder.close_path();
  mirror(folder, *g_LibraryFolderW);
}

// With g_HandleLock held.
void find_data_dir_locked() {
  if (!make_buffers(g_DataFolder, g_DataFolderW) || g_DataFolder->size() != 0) return;
  find_dll_dir_locked();
  buff_of<char> start;
  if (g_LibraryFolder) start.set(*g_LibraryFolder);
  static const char kLibraries[] = "/Libraries/";
  const size_t n = start.size();
  // The length 12 asks for at least one character before the 11 of "/Libraries/". Keeping n - 10
  // characters leaves the slash in front of the name: "/a/Libraries/" has 13, is cut to the 3 of
  // "/a/" and becomes "/a/Resources/".
  if (n >= 12 && memcmp(start.str() + n - 11, kLibraries, 11) == 0) {
    start.resize(n - 10);
    start.add("Resources/");
  }
  buff_of<char> found;
  ProbeDataFolder(start, "ErrMsg.txz", found);
  // The second file name is tried only when the first is in none of the four folders, so
  // ErrMsg.txz in the farthest folder wins over charsettable.chr in the nearest.
  if (found.size() == 0) ProbeDataFolder(start, "charsettable.chr", found);
  if (found.size() == 0) {
    found.set(start);
    error_line("find_data_dir fails, using library path as a backup");
  }
  if (ILogModule* log = log_module(QORMOD_KERNEL)) log->Log(LOG_TRACE, kSrcFile, __LINE__, "Data path: %s", found.str());
  g_DataFolder->set(found);
  mirror(*g_DataFolder, *g_DataFolderW);
}

// Sets the override under the lock: "%s%/" of the path, or "./".
void set_folder(buff_of<char>*& narrow, buff_of<wchar_t>*& wide, const char* path) {
  {
    CriticalSectionLock lock(&g_HandleLock);
    if (!make_buffers(narrow, wide)) return;
    if (!path || !*path) {
      // A null or empty path does not bring the search back: "./" is not empty, so the finders
      // leave it in place.
      narrow->set("./");
    } else {
      narrow->set(path);
      narrow->close_path();
    }
    mirror(*narrow, *wide);
  }
  // Called outside the lock's scope, so the hook does not run with g_HandleLock held by this
  // function. A failed allocation returns earlier and gives no notice.
  notify_path_changed();
}

inline void copy_text(char* buffer, int size, const char* text) { strcpy_r(buffer, size, text); }
inline void copy_text(wchar_t* buffer, int size, const wchar_t* text) { wcscpy_r(buffer, size, text); }

// The cache comes as a reference to the pointer because find() may be what allocates it; a pointer
// passed by value would still be null afterwards. If allocation failed, the caller gets empty text
// and QOR_OK.
template <class T>
QORERR copy_folder(void (*find)(), buff_of<T>* const& cache, T* buffer, int size) {
  if (!buffer) return API_PARAMETER_ERR;
  CriticalSectionLock lock(&g_HandleLock);
  find();
  static const T kEmpty[1] = {0};
  copy_text(buffer, size, cache ? cache->str() : kEmpty);
  return QOR_OK;
}

}  // namespace

void set_path_changed_hook(PathChangedHook hook) { g_pathChanged.store(hook, std::memory_order_release); }

void notify_path_changed() {
  // One load serves both the test and the call, so removing the hook in between cannot lead to a
  // call through null. A notice already under way may still call the removed hook.
  if (PathChangedHook hook = g_pathChanged.load(std::memory_order_acquire)) hook();
}

void library_folder(buff_of<char>& out) {
  CriticalSectionLock lock(&g_HandleLock);
  find_dll_dir_locked();
  if (g_LibraryFolder) out.set(*g_LibraryFolder);
}

void data_folder(buff_of<char>& out) {
  CriticalSectionLock lock(&g_HandleLock);
  find_data_dir_locked();
  if (g_DataFolder) out.set(*g_DataFolder);
}

const char* find_exe() {
  CriticalSectionLock lock(&g_HandleLock);
  if (g_ExePath[0]) return g_ExePath;
  // The path is read into a local buffer first, so a failed attempt leaves g_ExePath empty and the
  // next call tries again. Once filled, g_ExePath is not rewritten, which lets callers read the
  // returned pointer without the lock.
  char path[kExeBytes];
  if (port::executable_path(path, sizeof path) > 0) {
    memcpy(g_ExePath, path, sizeof path);
    if (ILogModule* log = log_module(QORMOD_KERNEL)) log->Log(LOG_TRACE, kSrcFile, __LINE__, "Exe name: %s", g_ExePath);
    ConvertUtf8ToUtf16(g_ExePath, -1, g_ExePathW, kExeBytes, 1);
    return g_ExePath;
  }
  error_line("find_exe fails, using './APP' as a backup");
  return "./APP";
}

bool TestFileInFolder(const char* folder, const char* name) {
  buff_of<char> full(folder);
  // An empty folder gets no slash, so the name is tested relative to the current directory and not
  // to the root.
  if (full.size() != 0) full.close_path();
  full.add(name);
  const bool found = is_file_or_dirU8(full.str()) != 0;
  if (ILogModule* log = log_module(QORMOD_KERNEL))
    log->Log(LOG_TRACE, kSrcFile, __LINE__, "Testing %s: %d", full.str(), found ? 1 : 0);
  return found;
}

// Tries start, then Data beside it, Data inside it and Data beside its parent. For "/opt/x/bin/"
// these are "/opt/x/bin/", "/opt/x/Data/", "/opt/x/bin/Data/" and "/opt/Data/". Since out is
// emptied first, start must not point into it.
void ProbeDataFolder(const char* start, const char* name, buff_of<char>& out) {
  out.reset();
  if (TestFileInFolder(start, name)) {
    out.set(start);
    return;
  }
  buff_of<char> parent(start);
  const bool hasParent = parent.remove_folder();
  if (hasParent) {
    parent.addf("Data%/");
    if (TestFileInFolder(parent, name)) {
      out.set(parent);
      return;
    }
  }
  buff_of<char> below;
  // No separator is put after start, so it has to end with '/' already.
  below.setf("%sData%/", start);
  if (TestFileInFolder(below, name)) {
    out.set(below);
    return;
  }
  buff_of<char> grandparent(start);
  if (grandparent.remove_folder() && grandparent.remove_folder()) {
    grandparent.addf("Data%/");
    if (TestFileInFolder(grandparent, name)) out.set(grandparent);
  }
}

void free_folder_caches() {
  CriticalSectionLock lock(&g_HandleLock);
  delete g_LibraryFolder;
  delete g_LibraryFolderW;
  delete g_DataFolder;
  delete g_DataFolderW;
  g_LibraryFolder = nullptr;
  g_LibraryFolderW = nullptr;
  g_DataFolder = nullptr;
  g_DataFolderW = nullptr;
}

}  // namespace vostrel

using namespace vostrel;

namespace {

void find_dll_dir() { find_dll_dir_locked(); }
void find_data_dir() { find_data_dir_locked(); }

// The executable's folder: its path cut after the last '/'.
template <class T>
void cut_after_slash(T* buffer, int size) {
  if (size < 1) return;
  T* slash = nullptr;
  for (T* p = buffer; *p; ++p)
    if (*p == '/') slash = p;
  if (slash) slash[1] = 0;
}

}  // namespace

QORERR RmGetDllPath(char* buffer, int size) { return copy_folder(find_dll_dir, g_LibraryFolder, buffer, size); }
QORERR RmGetDllPathW(wchar_t* buffer, int size) { return copy_folder(find_dll_dir, g_LibraryFolderW, buffer, size); }
QORERR RmGetDataPath(char* buffer, int size) { return copy_folder(find_data_dir, g_DataFolder, buffer, size); }
QORERR RmGetDataPathW(wchar_t* buffer, int size) { return copy_folder(find_data_dir, g_DataFolderW, buffer, size); }

QORERR RmGetExePath(char* buffer, int size) {
  // The folder is cut in a copy, so a short buffer gets the beginning of
  // the folder, not of the whole path.
  char folder[kExeBytes];
  strcpy_r(folder, sizeof folder, find_exe());
  cut_after_slash(folder, int(sizeof folder));
  strcpy_r(buffer, size, folder);
  return QOR_OK;
}

QORERR RmGetExePathW(wchar_t* buffer, int size) {
  wchar_t folder[kExeBytes];
  // Called for its side effect of filling g_ExePathW; the wide text stays empty if the path was
  // not found, which selects the backup below.
  find_exe();
  {
    CriticalSectionLock lock(&g_HandleLock);
    memcpy(folder, g_ExePathW, sizeof folder);
  }
  if (folder[0] == 0) {
    error_line("find_exeW fails, using './APP' as a backup");
    static const wchar_t kBackup[] = L"./APP";
    memcpy(folder, kBackup, sizeof kBackup);
  }
  cut_after_slash(folder, kExeBytes);
  wcscpy_r(buffer, size, folder);
  return QOR_OK;
}

void RmSetLibraryPath(char const* path) { set_folder(g_LibraryFolder, g_LibraryFolderW, path); }
void RmSetDataPath(char const* path) { set_folder(g_DataFolder, g_DataFolderW, path); }

#ifdef VOSTREL_TEST_HOOKS
void vostrel_forget_folders(void) {
  vostrel::forget_home_path();
  CriticalSectionLock lock(&g_HandleLock);
  // The buffers are emptied, not freed: an empty text is what makes the finders search again.
  // Overrides are forgotten too, but the executable path stays.
  for (buff_of<char>* folder : {g_LibraryFolder, g_DataFolder})
    if (folder) folder->reset();
  for (buff_of<wchar_t>* folder : {g_LibraryFolderW, g_DataFolderW})
    if (folder) folder->reset();
}
#endif
