// folder_hooks.h - how the folder layer tells the life cycle that a folder changed.
//
// The life cycle sits above the platform layer; it installs its notice here
// at start-up. Until then a change is noticed by nobody.
#pragma once

namespace vostrel {

typedef void (*PathChangedHook)();

// Installs the function that RmSetLibraryPath and RmSetDataPath call after a
// change; null removes it.
void set_path_changed_hook(PathChangedHook hook);
// Calls the installed function, if any.
void notify_path_changed();

}  // namespace vostrel

#include "vostrel/export.h"

// Test builds (VOSTREL_TEST_HOOKS) only: forgets the home, library and data
// folders found so far, so that a forked child finds them again as a fresh
// process would before the library's load-time search for its log ini file.
VOSTREL_BEGIN_C
VOSTREL_API void vostrel_forget_folders(void);
VOSTREL_END_C
