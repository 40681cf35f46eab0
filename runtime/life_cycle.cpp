// life_cycle.cpp - the library's life cycle: prepare, init, release and
// shutdown, the later making of one module's logger, and the init object.
//
// The life-cycle lock serialises VostrelInit, VostrelCreateModule and
// VostrelShutdown. It is a free section while its record is all zero, so it
// works from the first moment of the load. Entries of g_QorLogModules change
// only under it; callers read them without a lock.
#include "runtime/life_cycle.h"

#include <string.h>

#include <atomic>

#include "Toolib/critical_section.h"
#include "platform/TempAndPath.h"
#include "platform/folder_hooks.h"
#include "vostrel/fastmem.h"
#include "vostrel/fileaccess.h"
#include "vostrel/filefind.h"
#include "vostrel/folders.h"
#include "vostrel/lifecycle.h"
#include "vostrel/logman.h"
#include "vostrel/rmsections.h"
#include "vostrel/settings_tree.h"
#include "vostrel/strings_r.h"
#include "vostrel/tls.h"

namespace vostrel {
namespace {

constexpr const char* kDefaultIniName = "vostrel_log.ini";
constexpr int kPathBytes = 4096;

tagCRITICAL_SECTION g_lifeLock;
std::atomic<bool> g_prepared{false};
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_pathChanged{false};
std::atomic<bool> g_loggersMade{false};
std::atomic<bool> g_shutDown{false};

void set_entry(int module, ILogModule* logger) {
  __atomic_store_n(&g_QorLogModules[module], logger, __ATOMIC_RELEASE);
}

// folder + name into path; false when it does not fit whole.
bool folder_and_name(QORERR (*folder)(char*, int), const char* name, char* path) {
  path[0] = 0;
  folder(path, kPathBytes);
  if (strlen(path) + strlen(name) >= size_t(kPathBytes)) return false;
  strcat_r(path, kPathBytes, name);
  return true;
}

// The ini file to read: an absolute name as it is, else the first folder
// that holds it, else the all-user folder.
bool find_ini(const char* name, char* path) {
  if (isAbsolutePath(name)) {
    if (strlen(name) >= size_t(kPathBytes)) return false;
    strcpy_r(path, kPathBytes, name);
    return true;
  }
  static QORERR (*const kSearched[])(char*, int) = {RmGetMyDocumentsPath, RmGetExePath, RmGetDataPath,
                                                     RmGetUserAppPath};
  for (auto folder : kSearched)
    if (folder_and_name(folder, name, path) && kQorIsFileOrDirU8(path) == 1) return true;
  return folder_and_name(RmGetHalvorAllUserAppPath, name, path);
}

}  // namespace

bool life_cycle_ready() { return g_prepared.load() && !g_shutDown.load(); }

LibraryInitObject::LibraryInitObject() {
  VostrelPrepare();
  VostrelInit(nullptr);
  for (tagCRITICAL_SECTION& section : g_CriticalSections) kQorInitCS(&section);
  GetRmTLSData();
  StsManInitRoot();
}

LibraryInitObject::~LibraryInitObject() {
  RemoveProcessTemp();
  StsManTermRoot();
  for (tagCRITICAL_SECTION& section : g_CriticalSections) kQorDeleteCS(&section);
  VostrelRelease();
  VostrelShutdown();
}

}  // namespace vostrel

using namespace vostrel;

void VostrelPrepare(void) {
  // Once shut down, the library stays so: a new manager would never be
  // released.
  if (g_shutDown.load() || g_prepared.exchange(true)) return;
  nsW32_InitializeCriticalSection(&g_lifeLock);
  CreateLogMan(&g_ILogManager);
  for (int m = 0; m < QORMOD_COUNT; ++m) set_entry(m, nullptr);
  set_path_changed_hook(VostrelPathChanged);
}

int VostrelInit(char const* iniName) {
  if (g_shutDown.load()) return 0;
  CriticalSectionLock hold(&g_lifeLock);
  if (g_shutDown.load()) return 0;
  InitTidyUpMT();
  if (g_initialised.load() && !g_pathChanged.load()) return 0;
  g_pathChanged.store(false);
  const char* name = iniName ? iniName : kDefaultIniName;
  char path[kPathBytes];
  int result = 0;
  if (find_ini(name, path) && g_ILogManager && !g_loggersMade.load() && g_ILogManager->Init(path) >= 0) {
    for (int m = 0; m < QORMOD_COUNT; ++m) {
      ILogModule* logger = nullptr;
      g_ILogManager->CreateModule(g_QorModNames[m], &logger);
      set_entry(m, logger);
      g_loggersMade.store(true);
    }
    result = g_QorLogModules[QORMOD_DEFAULT] != nullptr;
  }
  g_initialised.store(true);
  return result;
}

void VostrelPathChanged(void) { g_pathChanged.store(true); }

int VostrelRelease(void) {
  if (!g_initialised.load()) return 0;
  QuitTidyUpMT();
  return 1;
}

void VostrelShutdown(void) {
  if (!g_prepared.load() || g_shutDown.exchange(true)) return;
  set_path_changed_hook(nullptr);
  nsW32_EnterCriticalSection(&g_lifeLock);
  for (int m = 0; m < QORMOD_COUNT; ++m) {
    if (ILogModule* logger = g_QorLogModules[m]) {
      logger->Disable();
      set_entry(m, nullptr);
    }
  }
  ReleaseLogMan();
  g_ILogManager = nullptr;
  nsW32_LeaveCriticalSection(&g_lifeLock);
  // Cleared as well as deleted: a late caller that got past the shut-down
  // test meets a free section, not a destroyed one.
  kQorDeleteCS(&g_lifeLock);
}

void VostrelCreateModule(int module) {
  if (g_shutDown.load() || unsigned(module) >= unsigned(QORMOD_COUNT)) return;
  CriticalSectionLock hold(&g_lifeLock);
  if (g_shutDown.load() || !g_loggersMade.load() || !g_ILogManager) return;
  ILogModule* logger = nullptr;
  g_ILogManager->CreateModule(g_QorModNames[module], &logger);
  set_entry(module, logger);
}
