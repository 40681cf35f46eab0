// section_lock.h - scoped entry of a critical section through the held-lock functions.
#pragma once

#include "vostrel/rmsections.h"

namespace vostrel {

// Enters cs with kQorEnterCS when made and leaves it with kQorLeaveCS when
// destroyed, on every path out. A null cs holds nothing.
class SectionHold {
 public:
  explicit SectionHold(tagCRITICAL_SECTION* cs) : m_cs(cs) { kQorEnterCS(cs); }
  ~SectionHold() { kQorLeaveCS(m_cs); }
  SectionHold(const SectionHold&) = delete;
  SectionHold& operator=(const SectionHold&) = delete;

 private:
  tagCRITICAL_SECTION* m_cs;
};

// The section of a guarded section, or null while it is not initialised.
inline tagCRITICAL_SECTION* guarded(GuardedSection& g) {
  return __atomic_load_n(&g.initialised, __ATOMIC_ACQUIRE) ? &g.cs : nullptr;
}

}  // namespace vostrel
