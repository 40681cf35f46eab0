// error_dump.h - the error dump file: every error and warning line that
// _kQorSetError records is appended to it while "Kernel.DumpError" is on.
#pragma once

#include <stddef.h>

#include "vostrel/settings.h"

// "Kernel.DumpError" (off) and "Kernel.DumpErrorFile" ("QorErr.log": that
// name in the system temporary folder). Both GLOBAL, built at load in their
// place of the load order.
extern CBoolSetting sts_dumpError;
extern CUStringSetting sts_dumpErrorFileW;

namespace vostrel {

// True while the dump takes lines; callers format a line only then.
bool error_dump_on();
// Appends one error line (`length` bytes, terminated) to the dump file. A
// file that cannot be opened, or that is not a regular file of the user's
// own with one link, is skipped without a report.
void error_dump_line(const char* line, size_t length);

}  // namespace vostrel
