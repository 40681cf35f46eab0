// A module that declares its settings as static handles, as the engine's
// modules do; loaded by the handles test with dlopen.
#include "vostrel/settings.h"

namespace {
CIntSetting g_count("Module.Handles.Count", STSFLG_GLOBAL, 41);
CStringSetting g_name("Module.Handles.Name", 0, "module");
CDoubleArraySetting g_weights("Module.Handles.Weights", 0, 3, -1.0, 0.5, 0.25, -1.0);
}  // namespace

extern "C" __attribute__((visibility("default"))) int module_count() { return g_count; }
extern "C" __attribute__((visibility("default"))) void module_add(int v) { g_count += v; }
