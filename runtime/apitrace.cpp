// apitrace.cpp - the API level of traced interface calls, and the plain pair
// of trace functions for the engine's other modules.
#include "vostrel/apitrace.h"

#include "runtime/trace.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

// Keeps a nesting depth per thread in ApiLevel: open_apilevel and enter_plexonLogO raise it, and
// close_apilevel and leave_plexonLogO lower it again on the same thread. Stored errors are reset
// only by a call that finds the depth at 0, so nested calls keep what was recorded before them.
// The outermost open_apilevel gets the API or kernel log, a nested one its own module's.
ILogModule* open_apilevel(int module, int reset) {
  RMTLSDATA* data = GetRmTLSData();
  uint32_t level = data->ApiLevel++;
  if (level != 0) return vostrel::log_module(module);
  if (reset) kQorResetErrorsAndLevels();
  return g_QorLogModules[module == QORMOD_API ? QORMOD_API : QORMOD_KERNELAPI];
}

void close_apilevel() { GetRmTLSData()->ApiLevel -= 1; }

QORERR return_apilevel(QORERR code) { return _kQorSetError(code, 0, nullptr, -1, nullptr, 0); }

void* enter_plexonLogO(char const* function, char const* argumentText, char const* srcFile, int line) {
  auto* record = static_cast<vostrel::TraceRecord*>(D_RmAlloc(sizeof(vostrel::TraceRecord)));
  // Returns before the level is raised; leave_plexonLogO ignores a null record, so the pair stays
  // balanced.
  if (!record) return nullptr;
  *record = vostrel::TraceRecord{g_QorLogModules[QORMOD_KERNELAPI], nullptr, nullptr, line};
  RMTLSDATA* data = GetRmTLSData();
  if (data->ApiLevel == 0 && line != 0) kQorResetErrorsAndLevels();
  data->ApiLevel += 1;
  if (record->log) record->log->Log(LOG_TRACE, srcFile, line, "[%i]>%s(%s);", int(data->SID), function, argumentText);
  return record;
}

void leave_plexonLogO(void* record, char const* function, QORERR result, char const* srcFile, int line) {
  if (!record) return;
  auto* trace = static_cast<vostrel::TraceRecord*>(record);
  if (trace->log) trace->log->Log(LOG_TRACE, srcFile, line, "[%i] %s Return 0x%x", RmGetSID4Log(), function, result);
  close_apilevel();
  D_RmFree(trace);
}
