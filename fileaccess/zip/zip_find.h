// zip_find.h - the find functions' entry for the open path.
#pragma once

#include <stdint.h>

#include "vostrel/qorzip.h"

namespace vostrel {
namespace zip {

// Opens `zipname` through the file interface and makes the member whose
// central-directory record lies at `offset` current (traced as ZipFindOffset).
// On every result but FILE_OPEN_ERR *phFind is open: close it with
// kQorZipFindClose.
QORERR zip_find_offset(char const* zipname, uint64_t offset, ZipFindHandle** phFind);

// Supplies the next bytes of input in *data and *size; false at the end of
// the input, with *error set when the input could not be read.
typedef bool (*InputFn)(void* ctx, const uint8_t** data, unsigned* size, bool* error);
// Inflates zlib- or gzip-wrapped input (gzip members one after the other
// included) onto `output`, as kQorStreamUnZip does; `inputSize` bounds what a
// size hint may reserve.
QORERR inflate_input(InputFn next, void* ctx, uint64_t inputSize, buff_of<char>& output, size_t sizeHint);
// kQorStreamUnZip with a first reservation of `sizeHint` bytes (a hint only:
// cut to what the input can inflate to, and the output still grows as needed).
QORERR stream_unzip(void const* data, unsigned int size, buff_of<char>& output, size_t sizeHint);

}  // namespace zip
}  // namespace vostrel
