// file_read_hook.h - how the line reader reaches the file functions, which lie above it.
//
// The text utilities build before the file layer; the file layer fills this
// slot with its kQorRead by constant initialisation, so it holds before any
// code of the library runs.
#pragma once

#include "vostrel/types.h"

namespace vostrel {

// Reads up to `count` bytes of `handle` into `buffer`; *read receives what
// was read. Returns 0, or the failure's result code.
typedef QORERR (*file_read_fn)(unsigned long handle, unsigned char* buffer, unsigned int count, unsigned int* read);

// Defined by the file layer.
extern const file_read_fn g_file_read_hook;

}  // namespace vostrel
