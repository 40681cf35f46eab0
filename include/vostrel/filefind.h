// filefind.h - file-system functions by name, the flat search and the
// recursive wildcard walker of the file interface.
#pragma once

#include <stdint.h>

#include "vostrel/export.h"
#include "vostrel/types.h"

// The flat search of one folder; made by kQorFindFirstW, freed by kQorFindClose.
struct FileFindHandle;
// One search of the walker; made by kQorFindFirstEx, freed by kQorFindCloseEx.
struct WildcardContext;

VOSTREL_BEGIN_C

// --- by name ---------------------------------------------------------------------

// Removes a memory file (every entry of the name; with pBlock its block and
// data size are handed out and the block becomes the caller's), the files
// matching a wildcard pattern, a folder with everything in it (links are
// removed, never followed), or a file. QOR_OK or FILE_REMOVE_ERR; a name that
// cannot be converted is refused with FILE_REMOVE_ERR.
VOSTREL_API QORERR kQorRemoveU8(char const* name, uint64_t* pBlock, uint64_t* pSize);
VOSTREL_API QORERR kQorRemoveA(char const* name, uint64_t* pBlock, uint64_t* pSize);
VOSTREL_API QORERR kQorRemoveW(wchar_t const* name, uint64_t* pBlock, uint64_t* pSize);
// Deletes a file. QOR_OK or FILE_REMOVE_ERR.
VOSTREL_API QORERR kQorDeleteU8(char const* name);
VOSTREL_API QORERR kQorDeleteW(wchar_t const* name);
// Removes an empty folder. QOR_OK or FILE_REMOVE_ERR.
VOSTREL_API QORERR kQorRmdirU8(char const* name);
VOSTREL_API QORERR kQorRmdirW(wchar_t const* name);
// Tests access (0 exists, 2 write, 4 read, 6 both) for plain, memory and
// archive names, asking the application's access callback first.
VOSTREL_API QORERR kQorAccessU8(char const* name, unsigned int mode);
VOSTREL_API QORERR kQorAccessA(char const* name, unsigned int mode);
VOSTREL_API QORERR kQorAccessW(wchar_t const* name, unsigned int mode);
// Makes one folder (0777 less the mask). QOR_OK, FILE_CREATE_ERR or FILE_NOTFOUND_ERR.
VOSTREL_API QORERR kQorMkdirU8(char const* name);
// Makes the file readable by its owner only (0400). QOR_OK or FILE_NOTFOUND_ERR.
VOSTREL_API QORERR kQorSetReadOnlyU8(char const* name);
// 0 missing (or null), 1 file (or an existing special name), 2 folder.
VOSTREL_API int kQorIsFileOrDirU8(char const* name);
VOSTREL_API int kQorIsFileOrDirW(wchar_t const* name);

// --- the flat search ------------------------------------------------------------

// Full paths of one folder's matches. Without pbDir folders are skipped;
// with it *pbDir is 16 for a folder and 0 otherwise. FILE_NOMORE_WARN when
// nothing (more) is found; the first call leaves *phFind null then.
VOSTREL_API QORERR kQorFindFirstW(wchar_t const* pattern, FileFindHandle** phFind, wchar_t const** ppFile,
                                  unsigned int* pbDir);
VOSTREL_API QORERR kQorFindNextW(FileFindHandle* hFind, wchar_t const** ppFile, unsigned int* pbDir);
// The name part of the last path.
VOSTREL_API wchar_t const* kQorFindFoundW(FileFindHandle* hFind);
// QOR_OK; FILE_NOMORE_WARN for a null handle.
VOSTREL_API QORERR kQorFindClose(FileFindHandle* hFind);
// UTF-8 forms; the path stays valid until the next call or the close.
VOSTREL_API QORERR kQorFindFirst(char const* pattern, FileFindHandle** phFind, char const** ppFile,
                                 unsigned int* pbDir);
VOSTREL_API QORERR kQorFindNext(FileFindHandle* hFind, char const** ppFile, unsigned int* pbDir);

// --- the walker -----------------------------------------------------------------

// Every path matching a UTF-8 pattern whose components may hold '*' and '?',
// and "**" for any depth of folders ('/' and '\\' separate). With pbDir,
// folders are reported too (before what lies in them) and *pbDir is 1 for a
// folder, else 0. A folder already on the way from the start to where the
// walk stands (a link loop) is not entered again. The handle is made in
// either case and must be closed; a path stays valid until the next call.
VOSTREL_API QORERR kQorFindFirstEx(char const* pattern, WildcardContext** phFind, char const** ppFile,
                                   unsigned int* pbDir);
VOSTREL_API QORERR kQorFindNextEx(WildcardContext* hFind, char const** ppFile, unsigned int* pbDir);
VOSTREL_API QORERR kQorFindCloseEx(WildcardContext* hFind);

VOSTREL_END_C
