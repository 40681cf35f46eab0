// setting_classes.cpp - copies of settings by class, for the tree.
#include "StsMan/setting_classes.h"

CBaseSettingData* sts_copy_setting(CBaseSettingData* setting, bool clone) {
  if (!setting) return nullptr;
  switch (setting->GetType()) {
    case STSTYPE_UNDEFINED:
      return new CBaseSettingData(setting, clone);
    case STSTYPE_INT:
    case STSTYPE_ENUM:
    case STSTYPE_BOOL:
      return new CIntSettingData(static_cast<CIntSettingData*>(setting), clone);
    default:
      return nullptr;
  }
}

CBaseSettingData* sts_value_target(CBaseSettingData* setting) { return setting; }

CBaseSettingData* sts_new_setting_below(CBaseSettingData*) { return new CBaseSettingData(); }

CBaseSettingData* sts_new_backward_link(char const*) { return nullptr; }
