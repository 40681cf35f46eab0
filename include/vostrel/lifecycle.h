// lifecycle.h - the library's life cycle.
//
// The library prepares itself when it is loaded and tears itself down when
// it is unloaded, with no call from its host. These steps are exported so
// that a host can look for the log ini file again after it changed a folder
// (VostrelPathChanged, then VostrelInit) or make one module's logger later.
//
// States: prepared (VostrelPrepare) -> initialised (VostrelInit, with or
// without loggers) -> released (VostrelRelease) -> shut down
// (VostrelShutdown). After the shutdown every step is a no-op.
#pragma once

#include "vostrel/export.h"

VOSTREL_BEGIN_C

// Makes the log manager in g_ILogManager and empties g_QorLogModules.
VOSTREL_API void VostrelPrepare(void);
// Finds the log ini file (iniName, or "vostrel_log.ini" when null) and makes
// the logger of every module that it defines as active. A relative name is
// looked for in the documents, executable, data and per-user folders, in
// that order, and taken from the all-user folder when none has it. Returns 1
// when this call made module 0's logger, else 0.
//
// A later call returns 0 at once unless VostrelPathChanged was called since;
// then it searches again, but reads the file only when no earlier call has
// read one successfully.
VOSTREL_API int VostrelInit(char const* iniName);
// Makes the next VostrelInit search again. The folder setters call it.
VOSTREL_API void VostrelPathChanged(void);
// When VostrelInit has run: waits for a running tidy-up of the small-block
// pools and returns 1; else returns 0.
VOSTREL_API int VostrelRelease(void);
// Disables every logger and clears its entry of g_QorLogModules (the loggers
// stay valid for a caller that still holds one), destroys the log manager.
VOSTREL_API void VostrelShutdown(void);
// Once the loggers are made: makes the logger of module number `module`
// (0 to 91) when the ini file defines its name as active; else does nothing.
VOSTREL_API void VostrelCreateModule(int module);

VOSTREL_END_C
