// u8_files.h - the stream and descriptor opens that every UTF-8 and 16-bit name reaches.
#pragma once

#include <stdio.h>

namespace vostrel {

// fopen and open of a name already converted to UTF-8 (at most 1,024 bytes).
FILE* open_stream_u8(const char* name, const char* mode);
int open_descriptor_u8(const char* name, int flags, int permission);

}  // namespace vostrel
