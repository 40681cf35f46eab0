// archive_contents.h - the seam between the open path and the archive readers.
//
// kQorOpenU8 hands a dwMode-2 name that parse_archive_path accepts to
// load_archive_contents, without holding the table's lock, and enters what it
// returns as a read-only memory file owned by its entry.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vostrel/types.h"

namespace vostrel {

// Loads the whole decompressed contents named by `name`: a gzip file
// (length 0: its path runs from `start` to the end of the name) or a zip
// member (the archive name is `length` characters from `start`, the member
// name follows "/:/"; a non-zero `offset` selects the member by the offset of
// its central-directory record). `password` may be null and is never logged.
// Returns QOR_OK with a D_RmAlloc block in *data (the caller owns it) and its
// size, or an error code; the open then fails with FILE_OPEN_ERR.
QORERR load_archive_contents(char const* name, size_t start, size_t length, uint64_t offset, char const* password,
                             uint8_t** data, uint64_t* size);

// Whether a memory file already holding the contents loaded for `name` may
// serve an open of it with `password`: only when the contents were loaded
// with the same password (or both without one). Otherwise the open loads the
// contents anew, so a wrong password fails.
bool archive_contents_reusable(char const* name, char const* password);

}  // namespace vostrel
