// app_folders.h - the library, data and executable folders for the library's own use.
//
// Each folder is found once per process, at first use, and kept until an
// RmSet...Path override replaces it. The caches are filled, read and copied
// out under g_HandleLock, so no reader sees a half-written text.
#pragma once

#include "vostrel/buff_of.h"

namespace vostrel {

// Copies the library folder (found first if need be; ends with '/') into `out`.
void library_folder(buff_of<char>& out);
// Copies the data folder into `out` likewise.
void data_folder(buff_of<char>& out);
// The executable's full path as the system reports it, or "./APP" when it
// cannot be found (or does not fit 1,024 bytes); the text stays valid for
// the life of the process.
const char* find_exe();
// Whether `folder` + '/' (unless it ends with one) + `name` exists; writes
// the trace line "Testing %s: %d".
bool TestFileInFolder(const char* folder, const char* name);
// The first of the four folders near `start` that holds `name` (see
// app_folders.cpp), or empty text.
void ProbeDataFolder(const char* start, const char* name, buff_of<char>& out);

// The unload step of the folder-name cache (load-order place 10): frees the
// library and data folder texts; the executable path is static.
void free_folder_caches();

}  // namespace vostrel
