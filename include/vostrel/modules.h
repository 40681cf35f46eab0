// modules.h - loading sibling modules by their Windows names.
//
// "ocr.dll" loads libocr.so (libocr.dylib on macOS) from the library folder
// (folders.h). One reference-counted module object stands for each loaded
// module; its key is the base name without "lib" and the module suffix, with
// ".dll" appended, compared without regard to case.
#pragma once

#include "vostrel/export.h"
#include "vostrel/handles.h"
#include "vostrel/types.h"

typedef void (*FARPROC)(void);

VOSTREL_BEGIN_C

// Loads the module, or finds it loaded under the same key and adds one
// reference. Returns its handle, or 0 (the loader's message goes to an error
// line).
VOSTREL_API HMODULE nsW32_LoadLibraryA(char const* name);
VOSTREL_API HMODULE nsW32_LoadLibraryExA(char const* name, HANDLE file, DWORD flags);
// The 16-bit name converted to UTF-8 first; 0 when it needs more than 1,024 bytes.
VOSTREL_API HMODULE nsW32_LoadLibraryW(wchar_t const* name);
VOSTREL_API HMODULE nsW32_LoadLibraryExW(wchar_t const* name, HANDLE file, DWORD flags);
// The symbol's address in the module, or null (also for a handle that is no
// module and for a null symbol).
VOSTREL_API FARPROC nsW32_GetProcAddress(HMODULE module, char const* symbol);
// Drops one reference; the last unloads the module. TRUE, or FALSE for a
// handle that names no loaded module or a failing unload.
VOSTREL_API BOOL nsW32_FreeLibrary(HMODULE module);
// The loaded module whose key equals `name` (any case), or 0.
VOSTREL_API HMODULE nsW32_GetModuleHandleA(char const* name);
// nsW32_GetModuleHandleA of the UTF-8 form of `name`.
VOSTREL_API HMODULE nsW32_GetModuleHandleW(wchar_t const* name);
// Module 0: the executable's full path; a module: its key. Returns the
// elements copied (terminator not counted), or `size` when the name was cut
// to fit (terminated); 0 with empty text when there is no name.
VOSTREL_API DWORD nsW32_GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
VOSTREL_API DWORD nsW32_GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

VOSTREL_END_C
