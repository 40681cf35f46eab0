// zip_file_functions.h - the zip file-function table over the file interface.
#pragma once

#include "vostrel/zip.h"

namespace vostrel {
namespace zip {

// Slots over kQorOpenU8, kQorRead, kQorWrite, kQorTell, kQorSeek and
// kQorClose: an archive may be any name the file interface opens. Each
// stream remembers the last failing call's QORERR for the error slot.
void fill_qorfile_filefunc64(zlib_filefunc64_def* table);

}  // namespace zip
}  // namespace vostrel
