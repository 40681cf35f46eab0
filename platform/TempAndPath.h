// TempAndPath.h - folder services for the library's own use.
#pragma once

#include "vostrel/buff_of.h"

namespace vostrel {

// At unload: removes the per-process folder with its contents when one was
// asked for, once it is checked to be a real folder of the effective user.
void RemoveProcessTemp();

// Load-order place 3: builds the two empty sandbox overrides.
void init_folder_overrides();
bool folder_overrides_ready();
// Its unload: removes the per-process folder (RemoveProcessTemp) and frees
// the overrides and the caches.
void free_folder_services();

// The home folder without a trailing '/' ("" for "/").
void GetHomePath(buff_of<char>& out);

#ifdef VOSTREL_TEST_HOOKS
void forget_home_path();
#endif

}  // namespace vostrel
