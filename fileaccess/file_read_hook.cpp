// file_read_hook.cpp - the file layer's read function for the line reader of the text utilities.
#include "text/file_read_hook.h"

#include "vostrel/fileaccess.h"

namespace vostrel {

extern const file_read_fn g_file_read_hook = &kQorRead;

}  // namespace vostrel
