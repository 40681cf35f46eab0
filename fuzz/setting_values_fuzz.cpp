// setting_values_fuzz.cpp - fuzz target of the setting value grammars.
//
// The first byte picks a setting class, the rest is the value text. The text
// is read, written back as text, read again and written again: the two
// written texts must be equal (the text form reads back as the same value),
// and every getter must keep to its buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vostrel/setting_data.h"
#include "vostrel/setting_values.h"
#include "vostrel/settings_store.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

const SEnumTypeElement kElements[] = {{"A", 1}, {"B", 2}, {"C", 4}, {"Z", 0}, {"---", 9}, {"W", 16}, {nullptr, 0}};

CBaseSettingData* make(unsigned pick) {
  switch (pick % 10) {
    case 0: return new CIntSettingData(0, 0);
    case 1: return new CIntSettingData(0, kElements, 0);
    case 2: return new CIntSettingData(0, nullptr, false, 0);
    case 3: return new CDoubleSettingData(0, 0.0);
    case 4: return new CStringSettingData(0, "", nullptr);
    case 5: return new CUStringSettingData(STSFLG_GLOBAL, L"");
    case 6: return new CIntArraySettingData(0, 4, -1, 0, 0, 0, 0);
    case 7: return new CIntArraySettingData(0, 3, new int[3](), false, kElements);
    case 8: return new CIntArraySettingData(0, 6, new int[6](), true, kElements);
    default: return new CDoubleArraySettingData(0, 3, -1.0, 0.0, 0.0, 0.0);
  }
}

std::string text_of(CBaseSettingData* s) {
  unsigned int n = 0;
  check(s->GetValueAsString(nullptr, &n) == 0);
  std::string out(n + 16, '\x7f');
  unsigned int room = n;
  int rc = s->GetValueAsString(&out[0], &room);
  if (rc == -1) {
    check(room > n);
    n = room;
    out.assign(n + 16, '\x7f');
    rc = s->GetValueAsString(&out[0], &room);
  }
  check(rc == 0);
  for (size_t i = n; i < out.size(); ++i) check(out[i] == '\x7f');
  out.resize(strlen(out.c_str()));
  check(out.size() < n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    RmInitSettingsCollection();
    return true;
  }();
  (void)started;
  if (size < 1 || size > (1 << 16)) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.resize(strlen(text.c_str()));
  CBaseSettingData* s = make(data[0]);
  s->SetValueAsString(text.c_str());
  const std::string first = text_of(s);
  CBaseSettingData* again = make(data[0]);
  check(again->SetValueAsString(first.c_str()) == 0);
  check(text_of(again) == first);
  delete again;
  delete s;
  return 0;
}
