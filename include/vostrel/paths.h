// paths.h - path text taken apart and put together, without the file system.
//
// A path has no drive letter here: the leading '/' of an absolute path or
// the leading '~' of a home-relative one stands in for it.
#pragma once

#include "vostrel/export.h"
#include "vostrel/types.h"

VOSTREL_BEGIN_C

// The path with the current folder and '/' in front unless it begins with
// '/' or '~'; nothing else is normalised. Returns the length, the size needed
// (length + 1, nothing written) when it does not fit `size`, or 0. *namePart
// (when given) points after the last '/' of the result.
VOSTREL_API DWORD nsW32_GetFullPathNameA(char const* path, DWORD size, char* buffer, char** namePart);
VOSTREL_API DWORD nsW32_GetFullPathNameW(wchar_t const* path, DWORD size, wchar_t* buffer, wchar_t** namePart);
// The buffer with the whole absolute form, or null.
VOSTREL_API char* nsWCrt_fullpath(char* buffer, char const* path, size_t size);
// Splits into drive ("/" or "~" of a path with a '/'), folder (through the
// last '/'), base name and extension (from the last '.' of the base name).
// Outputs may be null and need room for the whole path.
VOSTREL_API void nsWCrt_splitpath(char const* path, char* drive, char* folder, char* base, char* extension);
// The 16-bit split writes at most 3 units of drive and 256 of each other part.
VOSTREL_API void nsWCrt_wsplitpath(wchar_t const* path, wchar_t* drive, wchar_t* folder, wchar_t* base,
                                   wchar_t* extension);
// Joins drive, folder ('/' added), base name and extension ('.' added); any
// part may be null. The narrow join writes at most 1,024 bytes and the
// terminator (MAX_PATH); the 16-bit one at most 1,024 units.
VOSTREL_API void nsWCrt_makepath(char* path, char const* drive, char const* folder, char const* base,
                                 char const* extension);
VOSTREL_API void nsWCrt_wmakepath(wchar_t* path, wchar_t const* drive, wchar_t const* folder, wchar_t const* base,
                                  wchar_t const* extension);

VOSTREL_END_C
