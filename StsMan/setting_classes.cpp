// setting_classes.cpp - copies of settings by class, REF targets and link
// settings, for the tree.
#include "StsMan/setting_classes.h"

#include "vostrel/setting_values.h"

// Picks the setting object for a tree node from type codes and flags. Copies go through the copy
// constructor of the class that GetType names, so a class reporting another class's code would be
// cast wrongly. The copying and making functions return new heap objects, while sts_value_target
// hands back an existing one.
CBaseSettingData* sts_copy_setting(CBaseSettingData* setting, bool clone) {
  if (!setting) return nullptr;
  switch (setting->GetType()) {
    case STSTYPE_UNDEFINED:
      return new CBaseSettingData(setting, clone);
    case STSTYPE_INT:
    case STSTYPE_ENUM:
    case STSTYPE_BOOL:
      return new CIntSettingData(static_cast<CIntSettingData*>(setting), clone);
    case STSTYPE_DOUBLE:
      return new CDoubleSettingData(static_cast<CDoubleSettingData*>(setting), clone);
    case STSTYPE_STRING:
      return new CStringSettingData(static_cast<CStringSettingData*>(setting), clone);
    case STSTYPE_USTRING:
      return new CUStringSettingData(static_cast<CUStringSettingData*>(setting), clone);
    case STSTYPE_ARRAY_INT:
    case STSTYPE_ARRAY_ENUM:
    case STSTYPE_ARRAY_BOOL:
    case STSTYPE_SET:
      return new CIntArraySettingData(static_cast<CIntArraySettingData*>(setting), clone);
    case STSTYPE_ARRAY_DOUBLE:
      return new CDoubleArraySettingData(static_cast<CDoubleArraySettingData*>(setting), clone);
    // REF settings end here, as an unknown code does, so callers must expect null for a setting
    // that exists.
    default:
      return nullptr;
  }
}

CBaseSettingData* sts_value_target(CBaseSettingData* setting) {
  // Follows one link only; the target comes back as it is, without another type test.
  if (setting && setting->GetType() == STSTYPE_REF) return static_cast<CRefSettingData*>(setting)->GetValue();
  return setting;
}

CBaseSettingData* sts_new_setting_below(CBaseSettingData* parent_setting) {
  if (parent_setting && parent_setting->IsSetFlg(STSFLG_SLINK)) return new CRefSettingData(0);
  return new CBaseSettingData();
}

CBaseSettingData* sts_new_backward_link(char const* lower_path) {
  // STSFLG_SLINK is the flag that sts_new_setting_below tests, so a node made below this link gets
  // a REF setting.
  return new CStringSettingData(STSFLG_HIDDEN | STSFLG_INFO | STSFLG_DONTSAVE | STSFLG_GLOBAL |
                                    STSFLG_DONTSETTODEFAULT | STSFLG_SLINK,
                                lower_path, nullptr);
}
