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

// kQorStreamUnZip with a first reservation of `sizeHint` bytes (a hint only:
// cut to what the input can inflate to, and the output still grows as needed).
QORERR stream_unzip(void const* data, unsigned int size, buff_of<char>& output, size_t sizeHint);

}  // namespace zip
}  // namespace vostrel
