// logmodule.h - log levels, the module tables and the logger interface.
//
// Every module writes diagnostic lines through its own logger, found by module
// number in g_QorLogModules. An entry is null while the module does not log
// (before the loggers exist, or when the log ini file leaves it inactive), so
// every caller tests the pointer before use.
#pragma once

#include <stdarg.h>

#include "vostrel/types.h"

enum ELogLevel {
  LOG_UNKNOWN = 0,
  LOG_FATAL = 1,
  LOG_ERROR = 2,
  LOG_ASSERT = 3,
  LOG_EVENT = 4,
  LOG_WARNING = 5,
  LOG_TRACE = 6,
  LOG_VERBOSE = 7,
};

// Module numbers, the index of both tables.
enum tagQORMODULES {
  QORMOD_DEFAULT = 0,
  QORMOD_KERNELAPI = 2,  // interface traces, error lines and fatal errors
  QORMOD_KERNEL = 3,     // parser failures; folder, wait and module-loading lines
  QORMOD_API = 5,        // the high-level interface layer
  QORMOD_FILEMANAGER = 6,
  QORMOD_RMMEM = 10,
  QORMOD_STSMAN = 26,
  QORMOD_LOCKEDFILE = 84,
  QORMOD_COUNT = 92,
};

// A level word: bits 0-7 the ELogLevel of the line, bits 8-15 a module
// number that is printed in the module-name column when LOGWORD_SHOW_MODULE
// is set. LOGWORD_COMPOSITE marks composed values and is not read.
enum : int {
  LOGWORD_SHOW_MODULE = 0x20000,
  LOGWORD_COMPOSITE = 0x10000,
  LOGWORD_ERROR_LINE = 0x30002,  // error, shown under module 0
};

// The level word of a failing exit line of a function of module m: a fatal
// error shown under that module.
constexpr int log_failure_word(int module) { return 0x30001 + (module << 8); }

// Slot order is ABI.
class VOSTREL_API ILogModule {
 public:
  // The folder of the log file.
  virtual const char* GetLogDir() = 0;
  // Start, extend and end one line built from pieces. The log manager's lock is
  // held from BeginMessage to EndMessage: the three follow each other on one
  // thread. Begin and Append return 0, or -1 when not accepted.
  virtual int BeginMessage(const char* fmt, ...) = 0;
  virtual int AppendMessage(const char* fmt, ...) = 0;
  virtual int EndMessage(int levelWord, const char* srcFile, int line) = 0;
  // One line. Returns 0; -1 for a null fmt when the line would be written.
  virtual int Log(int levelWord, const char* srcFile, int line, const char* fmt, ...) = 0;
  // One line: a prefix formatted from prefixFmt with p1 and p2, a message
  // formatted from msgFmt and args, and the suffix. Returns 0.
  virtual int LogV(const char* prefixFmt, int p1, const char* p2, const char* msgFmt, va_list args,
                   const char* suffix, int levelWord, const char* srcFile, int line) = 0;
  // One line of fmt formatted with p1 to p3. Returns 0.
  virtual int LogF(const char* fmt, int p1, const char* p2, unsigned int p3, int levelWord,
                   const char* srcFile, int line) = 0;
  // Switches the logger off for good. Returns 0.
  virtual int Disable() = 0;
  virtual ~ILogModule() {}
};

VOSTREL_BEGIN_C
// Loggers by module number; null entries do not log. Read without a lock.
VOSTREL_API extern ILogModule* g_QorLogModules[QORMOD_COUNT];
// Module names by module number; none null, no two alike.
VOSTREL_API extern const char* g_QorModNames[QORMOD_COUNT];
VOSTREL_END_C

// When the module has a logger, formats the message into 2,000 bytes and logs
// it at `level`; otherwise does nothing.
VOSTREL_API void LPrintAllAssert(tagQORMODULES module, ELogLevel level, char const* srcFile, int line,
                                 char const* fmt, ...);

namespace vostrel {

// The logger of `module`, or null for a module without one or a number
// outside the table.
inline ILogModule* log_module(int module) {
  return unsigned(module) < unsigned(QORMOD_COUNT) ? g_QorLogModules[module] : nullptr;
}

}  // namespace vostrel
