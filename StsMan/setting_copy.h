// setting_copy.h - the copy of a setting's value into every collection, shared
// by the typed copy constructors.
#pragma once

#include "StsMan/StsStore.h"
#include "StsMan/sts_sections.h"
#include "vostrel/setting_data.h"

template <class S>
void CBaseSettingData::copy_collection_values(S* self, S* from) {
  if (self->GetFlags() & STSFLG_STAYINPENDING) {
    self->CopyPendingValues(from);
    return;
  }
  const int32_t s = from->slot();
  if (s == STS_SLOT_DEFAULT || s == STS_SLOT_GLOBAL) return;
  vostrel::StsSection lock(vostrel::kStsStore);
  vostrel::SidSwitch sw;
  const int count = SessionCount();
  for (int sid = 0; sid < count; ++sid) {
    if (!SessionValid(sid)) continue;
    sw.to(sid);
    self->SetValue(from->GetValue());
  }
}
