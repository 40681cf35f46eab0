// apitrace.cpp - the plain pair of trace functions for the engine's other modules.
#include "vostrel/apitrace.h"

#include "runtime/trace.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

void* enter_plexonLogO(char const* function, char const* argumentText, char const* srcFile, int line) {
  auto* record = static_cast<vostrel::TraceRecord*>(D_RmAlloc(sizeof(vostrel::TraceRecord)));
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
