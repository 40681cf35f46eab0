// DoubleSettingData.cpp - DOUBLE settings and their text form.
#include <errno.h>
#include <string.h>

#include "StsMan/setting_copy.h"
#include "StsMan/sts_value_slot.h"
#include "vostrel/printf_r.h"
#include "vostrel/setting_values.h"
#include "vostrel/strings_r.h"

using namespace vostrel;

CDoubleSettingData::CDoubleSettingData(uint32_t flags, double def)
    : CBaseSettingData(STSTYPE_DOUBLE, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(def), m_global(def) {}

CDoubleSettingData::CDoubleSettingData(CDoubleSettingData const* source, bool clone)
    : CBaseSettingData(STSTYPE_DOUBLE, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(source->GetFlags())),
      m_default(source->m_default) {
  // Read atomically because SetValue may exchange the source's value on another thread.
  __atomic_load(&source->m_global, &m_global, __ATOMIC_RELAXED);
  auto* from = const_cast<CDoubleSettingData*>(source);
  copy_collection_values(this, from);
}

CDoubleSettingData::~CDoubleSettingData() {
  const int32_t s = slot();
  if (s >= 0) {
    StsStoreFreeSlot(uint32_t(s), 8);
    // Keeps the base destructor from freeing the slot again. The size 8 fits both contents, a
    // double or a pending text pointer.
    set_slot(STS_SLOT_DEFAULT);
  }
}

double CDoubleSettingData::GetStoredValue() {
  const int32_t s = slot();
  if (s == STS_SLOT_GLOBAL) {
    double v;
    __atomic_load(&m_global, &v, __ATOMIC_RELAXED);
    return v;
  }
  if (GetFlags() & STSFLG_STAYINPENDING) return m_default;
  if (s == STS_SLOT_NONE) return 0.0;
  if (s == STS_SLOT_DEFAULT) return m_default;
  StsSection lock(kStsStore);
  // The slot is read again under the section, since it may have changed after the first read.
  void* p = current_slot(slot());
  if (!p) return -1.0;
  double v;
  memcpy(&v, p, sizeof v);
  return v;
}

void CDoubleSettingData::SetValue(double value) {
  if (GetFlags() & STSFLG_STAYINPENDING) return;
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_GLOBAL) {
    double old;
    __atomic_exchange(&m_global, &value, &old, __ATOMIC_RELAXED);
    // Written as a negated equality so that NaN counts as a change, even over NaN; 0.0 over -0.0
    // does not.
    if (!(old == value)) changed();
    return;
  }
  if (s == STS_SLOT_NONE) return;
  if (s == STS_SLOT_DEFAULT) {
    // The first write allocates the slot with the default as its initial value; the new value then
    // goes into the current collection alone. If allocation fails, the value is dropped without
    // notice.
    s = StsStoreAllocSlot(8, &m_default, typed_slot_flags());
    if (s < 0) return;
    set_slot(s);
  }
  void* p = current_slot(s);
  if (!p) return;
  double old;
  memcpy(&old, p, sizeof old);
  memcpy(p, &value, sizeof value);
  if (!(old == value)) changed();
}

// While a GLOBAL setting is pending its value is its default.
double CDoubleSettingData::ChangeDefaultValueAtMyOwnRisk(double def) {
  const double old = m_default;
  m_default = def;
  if (slot() == STS_SLOT_GLOBAL && (GetFlags() & STSFLG_STAYINPENDING)) __atomic_store(&m_global, &def, __ATOMIC_RELAXED);
  return old;
}

bool CDoubleSettingData::ChangeDefaultValue(double def) {
  // After the pending state, slots may already hold copies of the old default, so a change is
  // refused.
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(def);
  return true;
}

// A setting without a slot is at its default without a comparison. Once written, it counts as
// default again when the value equals m_default.
bool CDoubleSettingData::IsDefault() { return slot() == STS_SLOT_DEFAULT || GetValue() == m_default; }

void CDoubleSettingData::SetToDefault(bool force) {
  if (slot() == STS_SLOT_DEFAULT) return;
  // A clone keeps its value unless the caller forces the reset.
  if ((GetFlags() & STSFLG_CLONEDBIT) && !force) return;
  SetValue(m_default);
}

bool CDoubleSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  if (s < 0) return true;
  return StsStoreCopySlot(from, to, uint32_t(s), 8);
}

// The text of one double, shared with the double arrays: "%.15g" into a
// private buffer. Returns its length.
int sts_double_text(double v, char (&out)[32]) { return sprintf_r(out, sizeof out, "%.*g", 15, v); }

int CDoubleSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  if (!buffer) {
    *length = 22;
    return 0;
  }
  // The size 22 is asked for whatever the value, so a buffer of 10 is refused even for "1".
  if (*length < 22) {
    if (*length > 0) buffer[0] = 0;
    *length = 22;
    return -1;
  }
  char text[32];
  const int n = sts_double_text(GetValue(), text);
  return give_text(text, size_t(n > 0 ? n : 0), buffer, length);
}

int CDoubleSettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  if (!text) return -3;
  // A successful conversion does not clear errno, so a stale error would otherwise reject a good
  // text.
  errno = 0;
  const double v = strtod_r(text, nullptr);
  // errno alone decides on rejection, as no end pointer is passed. It is cleared again so that the
  // error does not leak to the caller.
  if (errno) {
    errno = 0;
    return -3;
  }
  SetValue(v);
  return 0;
}
