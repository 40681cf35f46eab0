// qorzip.h - zip archives by name: listing and finding members, loading a
// member's contents, and zlib or gzip compression of memory blocks.
//
// Archives are read through the file interface (kQorOpenU8), so an archive
// may itself be a plain file, a memory file or an application stream. A found
// member's path has the form "zip:<offset>#<length>:<archive>/:/<member>",
// which kQorOpenU8 opens (read mode 2) as the member's decompressed contents.
// Passwords are never logged or kept.
#pragma once

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

// An open archive being searched; made by kQorZipFindFirst or
// kQorZipFindThis, freed by kQorZipFindClose.
struct ZipFindHandle;

VOSTREL_BEGIN_C

// Opens `zipname` and moves to its first member; *ppFile gets the member's
// path, valid until the next call on the handle. QOR_OK; FILE_NOMORE_WARN for
// an empty archive (the handle is open); FILE_READ_ERR when a record cannot
// be read; FILE_OPEN_ERR when the archive cannot be opened (*phFind and
// *ppFile null).
VOSTREL_API QORERR kQorZipFindFirst(char const* zipname, ZipFindHandle** phFind, char const** ppFile);
// The next member: QOR_OK, FILE_NOMORE_WARN after the last, FILE_READ_ERR.
VOSTREL_API QORERR kQorZipFindNext(ZipFindHandle* hFind, char const** ppFile);
// The member-name part of the current path (after "/:/").
VOSTREL_API char const* kQorZipFindFound(ZipFindHandle* hFind);
// Opens `zipname` and moves to `filename` (ASCII letters compared without
// case). The current index is not moved: a following kQorZipFindNext gives
// the first member. QOR_OK; FILE_READ_ERR when it is not there; FILE_OPEN_ERR
// as above. On every result but FILE_OPEN_ERR the handle must be closed.
VOSTREL_API QORERR kQorZipFindThis(char const* zipname, char const* filename, ZipFindHandle** phFind,
                                   char const** ppFile);
// QOR_OK; FILE_NOMORE_WARN for a null handle.
VOSTREL_API QORERR kQorZipFindClose(ZipFindHandle* hFind);
// Appends the current member's decompressed bytes to `contents`. QOR_OK;
// FILE_READ_ERR when it cannot be opened or read (also when it declares more
// than a text buffer holds); IMF_PASSWORD_ERR when its CRC does not match
// after it was read to its end. What was read stays in `contents`.
VOSTREL_API QORERR kQorZipLoadActFile(ZipFindHandle* hFind, buff_of<char>& contents, char const* password);

// Appends the inflated bytes of zlib- or gzip-wrapped `data`. QOR_OK;
// MEM_NOTENOUGH_ERR when zlib has no memory or the output cannot grow;
// IMF_COMP_ERR for damaged or truncated data.
VOSTREL_API QORERR kQorStreamUnZip(void const* data, unsigned int size, buff_of<char>& output);
// Appends `data` deflated at `level` (-1 zlib's default, 0 to 9), gzip-wrapped
// when `gzip` is non-zero, else zlib-wrapped. QOR_OK; API_PARAMETER_ERR for a
// level zlib refuses (output unchanged); MEM_NOTENOUGH_ERR when zlib has no
// memory or the output cannot grow.
VOSTREL_API QORERR kQorStreamZip(void const* data, unsigned int size, buff_of<char>& output, int gzip, int level);

// Puts a file, or a folder with everything below it, into the archive
// `zipName` (a plain file): mode 0x01 starts a new archive, otherwise an
// existing one is extended; 0x02 writes the lower-case-signature form. Level
// 0 stores, 1 to 9 deflate, anything else deflates at zlib's default. Sources
// are read through the file interface. A folder's files are stored under
// their paths relative to it (with `interName`, if given, as a prefix); the
// walk enters no folder twice through links and skips the archive itself.
// QOR_OK, API_PARAMETER_ERR, FILE_CREATE_ERR, FILE_WRITE_ERR or a source's
// open or read code.
VOSTREL_API QORERR kQorZipZipW(wchar_t const* zipName, unsigned int mode, wchar_t const* fileName,
                               wchar_t const* interName, int level, char const* pWd);
VOSTREL_API QORERR kQorZipZipU8(char const* zipName, unsigned int mode, char const* fileName, char const* interName,
                                int level, char const* pWd);

VOSTREL_END_C
