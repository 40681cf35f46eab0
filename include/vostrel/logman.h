// logman.h - the log manager: reads the log ini file, owns the log file and
// makes the module loggers of logmodule.h.
//
// Logging is off unless a log ini file says otherwise. One manager per
// process, made by CreateLogMan; the library's life cycle (lifecycle.h) makes
// it at load and keeps it in g_ILogManager.
#pragma once

#include "vostrel/export.h"
#include "vostrel/logmodule.h"

// Slot order is ABI.
class VOSTREL_API ILogMan {
 public:
  // Reads the log ini file at iniPath and opens the log file it names (by
  // default the ini path with ".log" for its extension). Returns 0 when the
  // ini file was read and the log file is open, else -1 with logging off.
  // A second call closes the open log file first and adds to the module
  // definitions already read.
  //
  // The ini file is read only when it is a regular file of the effective
  // user (or root) that group and others cannot write. The log file is
  // emptied when it exists and is never reached through a symbolic link.
  virtual int Init(const char* iniPath) = 0;
  // 0 and a new logger in *out for a name (any case) that the ini file
  // defines as active while the log file is open; else -1 and null.
  virtual int CreateModule(const char* name, ILogModule** out) = 0;
  // Deletes every logger this manager made. Returns 0.
  virtual int ReleaseModules() = 0;
  // Writes the exit line when the log file is open and closes it. The
  // loggers are not deleted; they write nothing afterwards.
  virtual ~ILogMan() {}
};

VOSTREL_BEGIN_C
// The process's manager: set at load, null after the library's shutdown.
VOSTREL_API extern ILogMan* g_ILogManager;

// Makes a manager (closed, no loggers), remembers it as the process's one and
// stores it in *out. Returns 0.
VOSTREL_API int CreateLogMan(ILogMan** out);
// Destroys the manager that CreateLogMan made; nothing when there is none.
VOSTREL_API void ReleaseLogMan(void);
VOSTREL_END_C
