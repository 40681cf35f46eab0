// folders.h - where the library, the executable and the data files live.
//
// Each folder text ends with '/'. The library folder is the one that holds
// the library file; the data folder holds the engine's resource files and is
// searched for near the library folder; the host may set both.
#pragma once

#include "vostrel/export.h"
#include "vostrel/types.h"

VOSTREL_BEGIN_C

// The library folder, copied and terminated (cut to `size` with a "cpy_r
// small" report). API_PARAMETER_ERR for a null buffer, else QOR_OK.
VOSTREL_API QORERR RmGetDllPath(char* buffer, int size);
VOSTREL_API QORERR RmGetDllPathW(wchar_t* buffer, int size);
// The data folder, likewise.
VOSTREL_API QORERR RmGetDataPath(char* buffer, int size);
VOSTREL_API QORERR RmGetDataPathW(wchar_t* buffer, int size);
// The executable's folder. QOR_OK.
VOSTREL_API QORERR RmGetExePath(char* buffer, int size);
VOSTREL_API QORERR RmGetExePathW(wchar_t* buffer, int size);
// Replace the folder by `path` with a '/' added, or "./" for a null or empty
// path; later folder searches see the change.
VOSTREL_API void RmSetLibraryPath(char const* path);
VOSTREL_API void RmSetDataPath(char const* path);

VOSTREL_END_C
