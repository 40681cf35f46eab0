// error_dump.cpp - the hand-over of error lines to the error dump file.
#include "runtime/error_dump.h"

namespace vostrel {

bool error_dump_on() { return false; }

void error_dump_line(const char*, size_t) {}

}  // namespace vostrel
