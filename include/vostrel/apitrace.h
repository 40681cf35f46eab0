// apitrace.h - the plain pair of trace functions for the engine's other modules.
#pragma once

#include "vostrel/types.h"

VOSTREL_BEGIN_C
// Enters a traced call: raises the thread's API level (after a
// kQorResetErrorsAndLevels when the level was 0 and `line` is not 0) and,
// when log module 2 has a logger, writes "[sid]>function(argumentText);" at
// level 6. Returns the record to give to leave_plexonLogO, or null (the
// level unchanged) when no memory can be had for it.
VOSTREL_API void* enter_plexonLogO(char const* function, char const* argumentText, char const* srcFile, int line);
// Leaves the call entered with `record`: writes "[sid] function Return 0x..."
// at level 6 through the logger chosen at entry, lowers the API level and
// frees the record. A null record does nothing.
VOSTREL_API void leave_plexonLogO(void* record, char const* function, QORERR result, char const* srcFile, int line);
VOSTREL_END_C
