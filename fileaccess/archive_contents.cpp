// archive_contents.cpp - archive contents by name, until the archive readers are in.
#include "fileaccess/archive_contents.h"

#include "vostrel/qorerr.h"

namespace vostrel {

QORERR load_archive_contents(char const*, size_t, size_t, uint64_t, char const*, uint8_t** data, uint64_t* size) {
  *data = nullptr;
  *size = 0;
  return FILE_NOTFOUND_ERR;
}

}  // namespace vostrel
