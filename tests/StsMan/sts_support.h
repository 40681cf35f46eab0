// sts_support.h - fixtures and probes shared by the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vostrel/qorerr.h"
#include "vostrel/setting_data.h"
#include "vostrel/settings_store.h"
#include "vostrel/settings_tree.h"
#include "vostrel/tls.h"

namespace ststest {

// Reads a setting's value slot code.
struct SlotProbe : CBaseSettingData {
  static int32_t slot_of(CBaseSettingData* s) { return s->*(&SlotProbe::m_valueSlot); }
};

// Collection 0 exists for the test; every collection is gone afterwards and
// the thread is back in collection 0. Each test keeps to its own key prefix,
// as other settings of the process live in the same tree.
class WithCollections : public ::testing::Test {
 protected:
  void SetUp() override {
    StsManInitRoot();
    RmInitSettingsCollection();
    RmSetSID(0);
    kQorResetErrorsAndLevels();
  }
  void TearDown() override {
    RmSetSID(0);
    RmQuitSettingsCollection();
  }
};

inline QORERR last_error() { return GetRmTLSData()->Error.LastCode; }

// The setting's text form, or "<rc>" when the getter fails.
inline std::string text_of(CBaseSettingData* s) {
  unsigned int n = 0;
  int rc = s->GetValueAsString(nullptr, &n);
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  std::string out(n, '\0');
  rc = s->GetValueAsString(&out[0], &n);
  if (rc == -1) {  // the size asked first may not suffice (doubles, enumerations)
    out.assign(n, '\0');
    rc = s->GetValueAsString(&out[0], &n);
  }
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace ststest
