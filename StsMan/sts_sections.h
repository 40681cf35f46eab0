// sts_sections.h - the numbered critical sections of the settings manager
// and the orders in which it may take them.
//
//   4  the settings collections
//   5  the settings store and every setting value
//   11 the settings tree
//
// Allowed: 4 then 5, 11 then 5; any section again while holding it. Never 11
// or 4 while holding 5: the tree code that runs under 5 (defaults resets,
// conversions) must not wait for the tree, whose holders wait for 5. Builds
// with VOSTREL_LOCK_ORDER_CHECK (debug builds and builds with the tests)
// abort on a wrong order, found through the thread's held-lock list.
#pragma once

#include "Toolib/critical_section.h"
#include "runtime/tls_slot.h"
#include "vostrel/rmsections.h"

#if (!defined(NDEBUG) || defined(VOSTREL_TEST_HOOKS)) && !defined(VOSTREL_LOCK_ORDER_CHECK)
#define VOSTREL_LOCK_ORDER_CHECK 1
#endif

namespace vostrel {

constexpr int kStsCollections = 4;
constexpr int kStsStore = 5;
constexpr int kStsTree = 11;

// True when the calling thread holds numbered section idx.
inline bool sts_holds(int idx) {
  const HeldLockList& held = tls_data()->HeldLocks;
  for (uint32_t i = 0; i < held.Count; ++i)
    if (held.Items[i] == &g_CriticalSections[idx]) return true;
  return false;
}

void sts_lock_order_fault(int idx);

// Holds one of the settings manager's sections for its lifetime.
class StsSection {
 public:
  explicit StsSection(int idx) : m_cs(&g_CriticalSections[idx]) {
#if VOSTREL_LOCK_ORDER_CHECK
    if (idx != kStsStore && sts_holds(kStsStore) && !sts_holds(idx)) sts_lock_order_fault(idx);
#endif
    // kQorEnterCS and kQorLeaveCS, inline: every per-collection read passes here.
    enter_critical_section(m_cs);
    tls_data()->HeldLocks.add(m_cs);
  }
  ~StsSection() {
    tls_data()->HeldLocks.remove_first(m_cs);
    leave_critical_section(m_cs);
  }
  StsSection(const StsSection&) = delete;
  StsSection& operator=(const StsSection&) = delete;

 private:
  tagCRITICAL_SECTION* m_cs;
};

// RmGetSID, inline for the value paths.
inline int sts_current_sid() {
  constexpr uint32_t kUnsetSID = 0xFAFBFCFDu;  // a record's number before the first RmSetSID
  const uint32_t sid = tls_data()->SID;
  return sid == kUnsetSID ? 0 : int(sid);
}

// Switches the calling thread's session number for its lifetime; the saved
// number comes back on every path out, exceptions included.
class SidSwitch {
 public:
  explicit SidSwitch(int sid) : m_saved(RmSetSID(sid)) {}
  SidSwitch() : m_saved(RmGetSID4Log()) {}
  ~SidSwitch() { RmSetSID(m_saved); }
  void to(int sid) { RmSetSID(sid); }
  SidSwitch(const SidSwitch&) = delete;
  SidSwitch& operator=(const SidSwitch&) = delete;

 private:
  int m_saved;
};

}  // namespace vostrel
