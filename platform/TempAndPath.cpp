// TempAndPath.cpp - folder services: names, home and temporary folders, the
// per-process and per-user folders, and removal of a folder's contents.
//
// The temporary tree lies under a base that every user may write (/tmp), so
// each of its components is made 0700 and used only after lstat shows a
// real folder of the effective user that no one else may write; a component
// that fails the check is replaced by a private mkdtemp folder under the
// same base. Nothing here changes the process's file-creation mask.
//
// g_folderLock guards the names, the overrides, the caches and the
// stand-in folders; it is never held while a folder is made or removed.
#include "platform/TempAndPath.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Toolib/file_names.h"
#include "platform/folder_hooks.h"
#include "platform/syscalls.h"
#include "platform/tree_removal.h"
#include "vostrel/conversion_holders.h"
#include "vostrel/crt.h"
#include "vostrel/folders.h"
#include "vostrel/logmodule.h"
#include "vostrel/printf_r.h"
#include "vostrel/qorerr.h"
#include "vostrel/strings_r.h"

namespace vostrel {

namespace {

constexpr const char kSrcFile[] = "TempAndPath";
constexpr const char kDefaultCompany[] = "Quillbox";
constexpr const char kDefaultApp[] = "TVAX-22.1";
constexpr int kErrorWord = 0x30302;  // error, shown under module 3

std::mutex g_folderLock;
char g_CompanyName[64] = "Quillbox";
char g_AppName[64] = "TVAX-22.1";
buff_of<char>* g_SandboxHomePath = nullptr;
buff_of<char>* g_SandboxTempPath = nullptr;
buff_of<char>* HomePathCache = nullptr;
buff_of<char>* TempBaseCache = nullptr;
// The stand-ins of unsafe folders, by the folder they stand in for.
buff_of<char>* g_TempStandInFor = nullptr;
buff_of<char>* g_TempStandIn = nullptr;
buff_of<char>* g_ProcStandInFor = nullptr;
buff_of<char>* g_ProcStandIn = nullptr;
std::atomic<bool> g_ProcessTempCreated{false};
// Every per-process folder handed out, for removal at unload even when the
// names changed since.
std::vector<std::string>* g_ProcessFolders = nullptr;

void vline(int module, int word, int srcLine, const char* fmt, va_list args) {
  if (ILogModule* log = log_module(module)) log->LogV("", 0, "", fmt, args, "", word, kSrcFile, srcLine);
}

void trace_line(int srcLine, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vline(QORMOD_KERNEL, LOG_TRACE, srcLine, fmt, args);
  va_end(args);
}

void error_line(int srcLine, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vline(QORMOD_KERNELAPI, kErrorWord, srcLine, fmt, args);
  va_end(args);
}

buff_of<char>& slot(buff_of<char>*& p) {
  if (!p) p = new buff_of<char>();
  return *p;
}

// A name taken from the environment or the password database may form one
// folder name only.
bool usable_component(const char* name) {
  return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

void user_name(buff_of<char>& out) {
  const char* logname = getenv("LOGNAME");
  if (usable_component(logname)) {
    out.set(logname);
    return;
  }
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (sys_getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      usable_component(found->pw_name)) {
    out.set(found->pw_name);
    return;
  }
  out.set("DUMMY");
}

// The home folder or the temporary base: the override while one is set,
// else the cache, filled from the environment, the password database or the
// last fallback. Without trailing '/'.
void cached_folder(buff_of<char>*& cache, buff_of<char>* const& sandbox, const char* variable, bool home,
                   const char* fallback, buff_of<char>& out) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  buff_of<char>& c = slot(cache);
  if (sandbox && sandbox->size() != 0) {
    c.set(*sandbox);
    c.remove_pathsep();
  }
  if (c.size() == 0) {
    const char* value = getenv(variable);
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (value && *value) {
      c.set(value);
    } else if (home && sys_getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
               found->pw_dir && *found->pw_dir) {
      c.set(found->pw_dir);
    } else {
      c.set(fallback);
    }
    c.remove_pathsep();
  }
  out.set(c);
}

void names(buff_of<char>& company, buff_of<char>& app) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  company.set(g_CompanyName);
  app.set(g_AppName);
}

bool exists(const char* path) { return sys_access(path, F_OK) == 0; }

// Makes `path` and its missing parents with `mode` (the mask applies).
bool makedir(const char* path, mode_t mode) {
  buff_of<char> copy(path);
  if (copy.size() > 1 && copy[int(copy.size() - 1)] == '/') copy.resize(copy.size() - 1);
  trace_line(__LINE__, "makedir(%s, 0%o)", copy.str(), unsigned(mode));
  if (exists(copy)) return true;
  // Outermost missing component first; what exists is left alone.
  const size_t n = copy.size();
  for (size_t at = 1; at <= n; ++at) {
    if (at < n && copy[int(at)] != '/') continue;
    buff_of<char> part;
    part.set(copy.str(), at);
    if (exists(part)) continue;
    trace_line(__LINE__, "mkdir(%s)", part.str());
    if (sys_mkdir(part, mode) != 0 && errno != EEXIST) {
      error_line(__LINE__, "mkdir - error");
      return false;
    }
  }
  trace_line(__LINE__, "makedir - ok");
  return true;
}

// Whether `path` is a real folder of the effective user that nobody else
// may write.
bool private_folder(const char* path) {
  struct stat st;
  return sys_lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Makes one component of the temporary tree (0700) and checks it.
bool private_component(const char* path) {
  if (sys_mkdir(path, 0700) != 0 && errno != EEXIST) return false;
  return private_folder(path);
}

// The folder to use for `intended` (ends with '/'): itself when `safe`, else
// its private stand-in, made once per process with mkdtemp as `stem`-XXXXXX.
void stand_in(const buff_of<char>& intended, bool safe, const char* stem, buff_of<char>*& standInFor,
              buff_of<char>*& standIn, buff_of<char>& out) {
  if (safe) {
    out.set(intended);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_folderLock);
    if (standInFor && strcmp(*standInFor, intended) == 0 && standIn) {
      buff_of<char> folder(*standIn);
      folder.remove_pathsep();
      if (private_folder(folder)) {
        out.set(*standIn);
        return;
      }
    }
  }
  buff_of<char> pattern;
  pattern.setf("%s-XXXXXX", stem);
  if (!sys_mkdtemp(pattern.str())) {
    error_line(__LINE__, "mkdir - error");
    out.set(intended);
    return;
  }
  error_line(__LINE__, "%s is not a private folder, using %s", intended.str(), pattern.str());
  pattern.close_path();
  std::lock_guard<std::mutex> hold(g_folderLock);
  slot(standInFor).set(intended);
  slot(standIn).set(pattern);
  out.set(pattern);
}

// The temporary folder (ends with '/'), made when missing.
void temp_folder(buff_of<char>& out) {
  buff_of<char> base, user, company, app;
  cached_folder(TempBaseCache, g_SandboxTempPath, "TMPDIR", false, "/tmp", base);
  user_name(user);
  names(company, app);
  buff_of<char> first, intended;
  first.setf("%s/%s-%s", base.str(), company.str(), user.str());
  intended.setf("%s/%s/", first.str(), app.str());
  if (base.size() != 0 && !exists(base)) makedir(base, 0777);
  bool safe = private_component(first);
  if (safe) {
    buff_of<char> second(intended);
    second.remove_pathsep();
    safe = private_component(second);
  }
  stand_in(intended, safe, first, g_TempStandInFor, g_TempStandIn, out);
  trace_line(__LINE__, "Temp path: %s", out.str());
}

void process_folder(buff_of<char>& out) {
  buff_of<char> temp;
  temp_folder(temp);
  buff_of<char> stem, intended;
  stem.setf("%s%06i", temp.str(), int(sys_getpid()));
  intended.setf("%s/", stem.str());
  stand_in(intended, private_component(stem), stem, g_ProcStandInFor, g_ProcStandIn, out);
  std::lock_guard<std::mutex> hold(g_folderLock);
  if (!g_ProcessFolders) g_ProcessFolders = new std::vector<std::string>;
  bool known = false;
  for (const std::string& f : *g_ProcessFolders) known = known || f == out.str();
  if (!known) g_ProcessFolders->push_back(out.str());
  g_ProcessTempCreated.store(true);
}

void home_folder_of(const char* format, const char* a, const char* b, buff_of<char>& out) {
  buff_of<char> home;
  GetHomePath(home);
  out.setf(format, home.str(), a, b);
}

// A folder below home that may be missing: home/name/, else home/.
void optional_folder(const char* name, buff_of<char>& out) {
  buff_of<char> home;
  GetHomePath(home);
  out.setf("%s/%s/", home.str(), name);
  if (!exists(out)) out.setf("%s/", home.str());
}

// Copies out as the getters do: `printf` for the four forms that format
// into the caller's buffer.
QORERR copy_out(const buff_of<char>& text, char* buffer, int size, bool printf) {
  if (printf) {
    sprintf_r(buffer, size, "%s", text.str());
  } else {
    strcpy_r(buffer, size, text);
  }
  return QOR_OK;
}

QORERR copy_out(const buff_of<char>& text, wchar_t* buffer, int size) {
  Utf8toUtf16 wide(text);
  wcscpy_r(buffer, size, wide.str ? wide.str : L"");
  return QOR_OK;
}

class DeleteReport : public RemovalReport {
 public:
  void not_deleted(const char* path) override {
    trace_line(__LINE__, "could not delete: %s", path);
    _kQorSetError(FILE_REMOVE_ERR, 0, path, 0, kSrcFile, __LINE__);
  }
  void not_removed(const char* path) override {
    trace_line(__LINE__, "could not remove: %s", path);
    _kQorSetError(FILE_REMOVE_ERR, 0, path, 0, kSrcFile, __LINE__);
  }
  void folder_done(bool ok, const char* path) override {
    trace_line(__LINE__, "subdir deleted, succ=%d: %s", ok ? 1 : 0, path);
  }
};

bool DeleteFolderContents(const char* folder) {
  if (!folder || !*folder) return true;
  DeleteReport report;
  return remove_folder_contents(folder, &report, false);
}


}  // namespace

#ifdef VOSTREL_TEST_HOOKS
void forget_home_path() {
  std::lock_guard<std::mutex> hold(g_folderLock);
  if (HomePathCache) HomePathCache->reset();
}
#endif

void init_folder_overrides() {
  std::lock_guard<std::mutex> hold(g_folderLock);
  slot(g_SandboxHomePath);
  slot(g_SandboxTempPath);
}

bool folder_overrides_ready() {
  std::lock_guard<std::mutex> hold(g_folderLock);
  return g_SandboxHomePath && g_SandboxTempPath;
}

void free_folder_services() {
  RemoveProcessTemp();
  std::lock_guard<std::mutex> hold(g_folderLock);
  delete g_ProcessFolders;
  g_ProcessFolders = nullptr;
  for (buff_of<char>** p : {&g_SandboxHomePath, &g_SandboxTempPath, &HomePathCache, &TempBaseCache,
                            &g_TempStandInFor, &g_TempStandIn, &g_ProcStandInFor, &g_ProcStandIn}) {
    delete *p;
    *p = nullptr;
  }
}

void GetHomePath(buff_of<char>& out) {
  cached_folder(HomePathCache, g_SandboxHomePath, "HOME", true, ".", out);
  trace_line(__LINE__, "Home path: %s", out.str());
}

void RemoveProcessTemp() {
  if (!g_ProcessTempCreated.exchange(false)) return;
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> hold(g_folderLock);
    if (g_ProcessFolders) folders.swap(*g_ProcessFolders);
  }
  for (std::string& folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) continue;
    // Checked on the folder opened, so that nothing swapped in after the
    // check is emptied instead.
    int fd = sys_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || sys_fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
      if (fd >= 0) sys_close(fd);
      error_line(__LINE__, "not removed, not a private folder: %s", folder.c_str());
      continue;
    }
    DeleteReport report;
    remove_contents_at(fd, folder.c_str(), &report, false);
    sys_close(fd);
    sys_rmdir(folder.c_str());
  }
}

}  // namespace vostrel

using namespace vostrel;

DWORD nsW32_GetTempPathA(DWORD size, char* buffer) {
  buff_of<char> folder;
  temp_folder(folder);
  return DWORD(sprintf_r(buffer, size, "%s", folder.str()));
}

DWORD nsW32_GetTempPathW(DWORD size, wchar_t* buffer) {
  char narrow[kNameBytes];
  nsW32_GetTempPathA(kNameBytes, narrow);
  if (!buffer || size == 0) return 0;
  const int room = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
  if (ConvertUtf8ToUtf16(narrow, -1, buffer, room, 1) != 0) return 0;
  return DWORD(nsWCrt_wcslen(buffer));
}

QORERR RmGetSysTemp(char* buffer, int size) {
  buff_of<char> folder;
  temp_folder(folder);
  return copy_out(folder, buffer, size, true);
}

QORERR RmGetSysTempW(wchar_t* buffer, int size) {
  buff_of<char> folder;
  temp_folder(folder);
  return copy_out(folder, buffer, size);
}

QORERR RmGetProcessTemp(char* buffer, int size) {
  buff_of<char> folder;
  process_folder(folder);
  copy_out(folder, buffer, size, false);
  trace_line(__LINE__, "ProcTemp path: %s", folder.str());
  return QOR_OK;
}

QORERR RmGetProcessTempW(wchar_t* buffer, int size) {
  buff_of<char> folder;
  process_folder(folder);
  trace_line(__LINE__, "ProcTemp path: %s", folder.str());
  return copy_out(folder, buffer, size);
}

namespace {

void user_app(buff_of<char>& out) {
  buff_of<char> company, app;
  names(company, app);
  home_folder_of("%s/.%s-%s/", company, app, out);
  if (!exists(out)) makedir(out, 0700);
}

void all_user_app(buff_of<char>& out) {
  home_folder_of("%s/.%s-%s/", kDefaultCompany, kDefaultApp, out);
  if (!exists(out)) makedir(out, 0755);
}

void profile(buff_of<char>& out) {
  buff_of<char> home;
  GetHomePath(home);
  out.setf("%s/", home.str());
}

}  // namespace

QORERR RmGetUserAppPath(char* buffer, int size) {
  buff_of<char> f;
  user_app(f);
  return copy_out(f, buffer, size, false);
}
QORERR RmGetUserAppPathW(wchar_t* buffer, int size) {
  buff_of<char> f;
  user_app(f);
  return copy_out(f, buffer, size);
}
QORERR RmGetHalvorAllUserAppPath(char* buffer, int size) {
  buff_of<char> f;
  all_user_app(f);
  return copy_out(f, buffer, size, false);
}
QORERR RmGetHalvorAllUserAppPathW(wchar_t* buffer, int size) {
  buff_of<char> f;
  all_user_app(f);
  return copy_out(f, buffer, size);
}
QORERR RmGetProfilePath(char* buffer, int size) {
  buff_of<char> f;
  profile(f);
  return copy_out(f, buffer, size, false);
}
QORERR RmGetProfilePathW(wchar_t* buffer, int size) {
  buff_of<char> f;
  profile(f);
  return copy_out(f, buffer, size);
}
QORERR RmGetMyDocumentsPath(char* buffer, int size) {
  buff_of<char> f;
  optional_folder("Documents", f);
  return copy_out(f, buffer, size, true);
}
QORERR RmGetMyDocumentsPathW(wchar_t* buffer, int size) {
  buff_of<char> f;
  optional_folder("Documents", f);
  return copy_out(f, buffer, size);
}
QORERR RmGetMyPicturesPath(char* buffer, int size) {
  buff_of<char> f;
  optional_folder("Pictures", f);
  return copy_out(f, buffer, size, true);
}
QORERR RmGetMyPicturesPathW(wchar_t* buffer, int size) {
  buff_of<char> f;
  optional_folder("Pictures", f);
  return copy_out(f, buffer, size);
}

namespace {

int set_name(char* slot, const char* name, const char* fallback) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  return strcpy_r(slot, 64, name && *name ? name : fallback);
}

QORERR get_name(const char* slot, char* buffer, int size) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  strcpy_r(buffer, size, slot);
  return QOR_OK;
}

}  // namespace

int RmSetCompanyName(char const* name) { return set_name(g_CompanyName, name, kDefaultCompany); }
int RmSetAppName(char const* name) { return set_name(g_AppName, name, kDefaultApp); }
QORERR RmGetCompanyName(char* buffer, int size) { return get_name(g_CompanyName, buffer, size); }
QORERR RmGetAppName(char* buffer, int size) { return get_name(g_AppName, buffer, size); }

void RmSetSandboxHomePath(char const* path) {
  {
    std::lock_guard<std::mutex> hold(g_folderLock);
    slot(g_SandboxHomePath).set(path ? path : "");
  }
  notify_path_changed();
}

void RmSetSandboxTempPath(char const* path) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  slot(g_SandboxTempPath).set(path ? path : "");
}

QORERR RmDelFolderContentsU8(char const* folder) {
  trace_line(__LINE__, "RmDelFolderContents(%s)", folder ? folder : "");
  return DeleteFolderContents(folder) ? QOR_OK : FILE_REMOVE_ERR;
}

QORERR RmDelFolderContentsW(wchar_t const* folder) {
  if (!folder || !*folder) return QOR_OK;
  char converted[kNameBytes];
  if (!utf8_name(folder, converted, kNameBytes)) return FILE_REMOVE_ERR;
  trace_line(__LINE__, "RmDelFolderContents(%s)", converted);
  return DeleteFolderContents(converted) ? QOR_OK : FILE_REMOVE_ERR;
}
