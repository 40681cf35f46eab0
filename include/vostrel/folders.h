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

// --- working folders ---------------------------------------------------------
//
// Getters take (buffer, size), size in bytes or 16-bit units; a short buffer
// gets the cut, terminated text and a "cpy_r small" (or "prf_r small")
// report, while the folder is always tested and made from the whole text.
// They return QOR_OK, except the two Windows forms.
//
// The temporary tree below the shared base (TMPDIR, else /tmp) is private:
// each component is made 0700 and used only when it is a real folder owned
// by the effective user that nobody else may write; otherwise a private
// folder made with mkdtemp under the base stands in for it.

VOSTREL_BEGIN_C

// base/company-user/application/
VOSTREL_API QORERR RmGetSysTemp(char* buffer, int size);
VOSTREL_API QORERR RmGetSysTempW(wchar_t* buffer, int size);
// The same; returns the bytes stored.
VOSTREL_API DWORD nsW32_GetTempPathA(DWORD size, char* buffer);
// Returns the length in units, or 0 when the text does not fit.
VOSTREL_API DWORD nsW32_GetTempPathW(DWORD size, wchar_t* buffer);
// A folder of the running process below the temporary folder ("%06i/" of
// the process id); removed with its contents at unload once asked for.
VOSTREL_API QORERR RmGetProcessTemp(char* buffer, int size);
VOSTREL_API QORERR RmGetProcessTempW(wchar_t* buffer, int size);
// home/.company-application/ (0700)
VOSTREL_API QORERR RmGetUserAppPath(char* buffer, int size);
VOSTREL_API QORERR RmGetUserAppPathW(wchar_t* buffer, int size);
// home/.Quillbox-TVAX-22.1/ (0755), whatever the current names
VOSTREL_API QORERR RmGetHalvorAllUserAppPath(char* buffer, int size);
VOSTREL_API QORERR RmGetHalvorAllUserAppPathW(wchar_t* buffer, int size);
// home/
VOSTREL_API QORERR RmGetProfilePath(char* buffer, int size);
VOSTREL_API QORERR RmGetProfilePathW(wchar_t* buffer, int size);
// home/Documents/ and home/Pictures/, or home/ when they do not exist
VOSTREL_API QORERR RmGetMyDocumentsPath(char* buffer, int size);
VOSTREL_API QORERR RmGetMyDocumentsPathW(wchar_t* buffer, int size);
VOSTREL_API QORERR RmGetMyPicturesPath(char* buffer, int size);
VOSTREL_API QORERR RmGetMyPicturesPathW(wchar_t* buffer, int size);

// The names in the temporary and per-user folders (63 bytes at most; null or
// empty restores "Quillbox" and "TVAX-22.1"). Return strcpy_r's result.
VOSTREL_API int RmSetCompanyName(char const* name);
VOSTREL_API int RmSetAppName(char const* name);
VOSTREL_API QORERR RmGetCompanyName(char* buffer, int size);
VOSTREL_API QORERR RmGetAppName(char* buffer, int size);
// A host in a sandbox redirects the home folder and the temporary base; a
// null text counts as empty.
VOSTREL_API void RmSetSandboxHomePath(char const* path);
VOSTREL_API void RmSetSandboxTempPath(char const* path);

// Removes everything inside the folder (which stays); links are removed,
// never followed. QOR_OK, or FILE_REMOVE_ERR when anything stayed.
VOSTREL_API QORERR RmDelFolderContentsW(wchar_t const* folder);
VOSTREL_API QORERR RmDelFolderContentsU8(char const* folder);

VOSTREL_END_C
