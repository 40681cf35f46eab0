// TlsData.cpp - the per-thread runtime record and the session number.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "Toolib/critical_section.h"
#include "runtime/error_state.h"
#include "runtime/process_exit.h"
#include "runtime/tls_slot.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace vostrel {
namespace tls_detail {

__thread Slot t_slot;

}  // namespace tls_detail
}  // namespace vostrel

namespace {

constexpr int kNoMemoryExitStatus = 102;
constexpr uint32_t kUnsetSID = 0xFAFBFCFDu;

using vostrel::tls_detail::t_slot;

// Frees the thread's record when the thread ends. Its destructor is
// registered with the C++ runtime's thread-exit list the first time a record
// is made on the thread; that list keeps the library loaded until it has run,
// so the release stays valid even when the library is unloaded while other
// threads still hold records.
struct Releaser {
  bool armed = false;
  ~Releaser() {
    RMTLSDATA* record = t_slot.record;
    if (!armed || !record) return;
    // Sections the thread never left stay held after it is gone.
    const HeldLockList& held = record->HeldLocks;
    for (uint32_t i = 0; i < held.Count; ++i) vostrel::abandon_critical_section(held.Items[i]);
    // Cleared first: a call into the library from what runs after this
    // makes a fresh record instead of touching a half-freed one.
    t_slot.record = nullptr;
    record->~RMTLSDATA();
    D_RmFree(record);
  }
};
thread_local Releaser t_releaser;

}  // namespace

RMTLSDATA* vostrel::tls_detail::make_record() {
  void* block = D_RmAlloc(sizeof(RMTLSDATA));
  if (!block) vostrel::exit_process_now(kNoMemoryExitStatus);
  RMTLSDATA* record = new (block) RMTLSDATA();
  if (!t_slot.set_up) {
    t_slot.set_up = true;
    t_releaser.armed = true;
  }
  t_slot.record = record;
  return record;
}

RMTLSDATA::RMTLSDATA() : SID(0), ApiLevel(0), Counter0(0), Counter1(0), HeldLocks{nullptr, 0, 0} {}

RMTLSDATA::~RMTLSDATA() { HeldLocks.release(); }

RMTLSDATA* GetRmTLSData() { return vostrel::tls_data(); }

int RmSetSID(int sid) {
  RMTLSDATA* data = GetRmTLSData();
  int previous = int(data->SID);
  data->SID = sid == -1 ? 0 : uint32_t(sid);
  return previous;
}

int RmGetSID() {
  uint32_t sid = GetRmTLSData()->SID;
  return sid == kUnsetSID ? 0 : int(sid);
}

int RmGetSID4Log() { return int(GetRmTLSData()->SID); }

uint32_t* TLSRLogApiLevel() { return &GetRmTLSData()->ApiLevel; }

void FirstDataInheritsFromSecond(RMTLSDATA& first, RMTLSDATA const& second) {
  if (&first == &second) return;
  first.SID = second.SID;
  FirstErrorInheritsFromSecond(first.Error, second.Error);
  first.ApiLevel = second.ApiLevel;
  first.Counter0 = second.Counter0;
  first.Counter1 = second.Counter1;
}
