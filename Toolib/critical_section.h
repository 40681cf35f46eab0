// critical_section.h - scoped entry of an emulated critical section.
#pragma once

#include "vostrel/critsec.h"

namespace vostrel {

// Enters `cs` when made and leaves it when destroyed, on every path out.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(tagCRITICAL_SECTION* cs) : m_cs(cs) { nsW32_EnterCriticalSection(cs); }
  ~CriticalSectionLock() { nsW32_LeaveCriticalSection(m_cs); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  tagCRITICAL_SECTION* m_cs;
};

}  // namespace vostrel
