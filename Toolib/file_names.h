// file_names.h - 16-bit file names turned into the UTF-8 names the system takes.
#pragma once

#include <errno.h>

#include "vostrel/crt.h"

namespace vostrel {

// The work buffer of a converted name: 1,024 bytes and the terminator.
constexpr int kNameBytes = 1025;

// Converts `name` into `out` (`size` bytes, one kept for the terminator).
// Returns false with errno EINVAL for a null name and ENAMETOOLONG for one
// that does not fit; a name is never cut.
inline bool utf8_name(const wchar_t* name, char* out, int size) {
  if (!name) {
    errno = EINVAL;
    return false;
  }
  if (ConvertUtf16ToUtf8(name, -1, out, size, 1) != 0) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace vostrel
