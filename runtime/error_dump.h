// error_dump.h - the hand-over of error lines to the error dump file.
//
// _kQorSetError offers the line of every error and warning it records to the
// dump. Until the dump is built, it takes nothing.
#pragma once

#include <stddef.h>

namespace vostrel {

// True while the dump takes lines; callers format a line only then.
bool error_dump_on();
// Appends one error line (`length` bytes, terminated) to the dump.
void error_dump_line(const char* line, size_t length);

}  // namespace vostrel
