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
