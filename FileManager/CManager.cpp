// CManager.cpp - the file manager's process-wide manager and its hooks.
#include "FileManager/CManager.h"

#include <atomic>

#include "FileManager/CNormalFile.h"
#include "runtime/load_order.h"
#include "vostrel/settings_tree.h"
#include "vostrel/filemanager.h"
#include "vostrel/files.h"

namespace vostrel {
namespace fm {

namespace {

std::atomic<unsigned> g_handleIds{0};
std::atomic<CNormalFile*> g_backEnd{nullptr};

}  // namespace

void BuildFileManager() { GlobalBackEnd(); }
bool FileManagerBuilt() { return g_backEnd.load() != nullptr; }

unsigned NewHandleId() { return g_handleIds.fetch_add(1, std::memory_order_relaxed) + 1; }

CNormalFile& GlobalBackEnd() {
  // Built at load (or on a first use before it) and never destroyed, so
  // objects destroyed at exit still reach it.
  static CNormalFile* backEnd = [] {
    CNormalFile* made = new CNormalFile;
    g_backEnd.store(made);
    return made;
  }();
  return *backEnd;
}

CFMFileBuffered GetFileSystemForKind(uint32_t kind) {
  if ((kind & PATH_KIND_MASK) != PATH_NORMAL) ThrowFMError(FILE_SYNTAX_ERR, "CManager", __LINE__);
  return CFMFileBuffered(&GlobalBackEnd());
}

CFMFileBuffered GetFileSystemForPath(const CPath& path) { return GetFileSystemForKind(path.kind()); }

void FMFlagsToText(unsigned flags, WStr& out) {
  static const struct {
    unsigned bit;
    const wchar_t* name;
  } kNames[] = {
      {FM_CREATE, L"FM_CREATE,"},
      {FM_READ, L"FM_READ,"},
      {FM_WRITE, L"FM_WRITE,"},
      {FM_RDWR, L"FM_RDWR,"},
      {FM_APPEND, L"FM_APPEND,"},
      {FM_DIRECT, L"FM_DIRECT,"},
      {FM_SHARE_DENY_NONE, L"FM_SHARE_DENY_NONE,"},
      {FM_SHARE_DENY_READ, L"FM_SHARE_DENY_READ,"},
      {FM_SHARE_DENY_WRITE, L"FM_SHARE_DENY_WRITE,"},
      {FM_SHARE_EXCLUSIVE, L"FM_SHARE_EXCLUSIVE,"},
  };
  for (const auto& n : kNames)
    if (flags & n.bit) out += n.name;
}

void CopyLowerCase(const wchar_t* source, wchar_t* target) {
  size_t i = 0;
  for (; source[i]; ++i) {
    wchar_t u = source[i];
    target[i] = (u >= L'A' && u <= L'Z') ? wchar_t(u + 32) : u;
  }
  target[i] = 0;
}

// A GLOBAL setting: read without a lock. While its handle or the settings
// tree is not there (before the load reaches it, after the unload took it)
// it is -1, its default.
int SimulateWriteError() {
  if (!vostrel::load_order::simulate_write_error_ready() || !StsManRoot) return -1;
  return int(sts_simulateWriteError);
}
void SetSimulateWriteError(int value) {
  if (vostrel::load_order::simulate_write_error_ready() && StsManRoot) sts_simulateWriteError = value;
}

}  // namespace fm
}  // namespace vostrel

int InitFileManager(bool) {
  try {
    _setmaxstdio(2048);
  } catch (...) {
  }
  return 0;
}

int QuitFileManager() { return 0; }
