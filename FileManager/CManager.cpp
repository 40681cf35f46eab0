// CManager.cpp - the file manager's process-wide manager and its hooks.
#include "FileManager/CManager.h"

#include <atomic>

#include "FileManager/CNormalFile.h"

namespace vostrel {
namespace fm {

namespace {

std::atomic<unsigned> g_handleIds{0};
std::atomic<int> g_simulateWriteError{-1};

}  // namespace

unsigned NewHandleId() { return g_handleIds.fetch_add(1, std::memory_order_relaxed) + 1; }

CNormalFile& GlobalBackEnd() {
  // Built on first use and never destroyed, so objects destroyed at exit
  // still reach it.
  static CNormalFile* backEnd = new CNormalFile;
  return *backEnd;
}

// Until the typed setting objects exist, the setting's value lives here with
// its default.
int SimulateWriteError() { return g_simulateWriteError.load(std::memory_order_relaxed); }
void SetSimulateWriteError(int value) { g_simulateWriteError.store(value, std::memory_order_relaxed); }

}  // namespace fm
}  // namespace vostrel
