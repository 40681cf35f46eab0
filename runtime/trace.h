// trace.h - interface trace lines: the trace scope of a traced function.
//
// A traced function keeps one TraceScope for its whole body. The scope picks
// its logger once, when it opens (null: no tracing), and writes the entry,
// message and exit lines, each tagged with the thread's session number:
//   entry    "[%i]>%s(" + arguments + ");"   level 6, through the scope's logger
//   message  "[%i] %s:" + text               the caller's level word
//   exit     "[%i] %s Return 0x%x"           level 6 through the scope's logger on
//                                            success; on failure through module 2
//                                            with log_failure_word(module)
// A scope opened as an interface call raises the thread's API level through
// open_apilevel and lowers it again when it is destroyed, on every path out,
// exceptions included.
#pragma once

#include "vostrel/logmodule.h"
#include "vostrel/tls.h"
#include "vostrel/types.h"

namespace vostrel {

// An exit line on its own, for functions that write nothing else: through
// `log` (when not null) with the given level word.
void log_exit_line(ILogModule* log, const char* function, unsigned int result, int levelWord,
                   const char* srcFile, int line);

// The fields of a trace-scope record, in order.
struct TraceRecord {
  ILogModule* log;       // null: no tracing
  const char* function;  // the name written in the lines
  const char* srcFile;   // the Src column
  int line;
};

class TraceScope {
 public:
  struct ApiCall {};

  // Traces with g_QorLogModules[module].
  TraceScope(int module, const char* function, const char* srcFile, int line)
      : m_record{log_module(module), function, srcFile, line}, m_module(module), m_api(false) {}
  // Counts as an interface call: the logger comes from open_apilevel(module,
  // reset); the API level is closed when the scope ends.
  TraceScope(ApiCall, int module, int reset, const char* function, const char* srcFile, int line)
      : m_record{open_apilevel(module, reset), function, srcFile, line}, m_module(module), m_api(true) {}
  ~TraceScope() {
    if (m_api) close_apilevel();
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  ILogModule* log() const { return m_record.log; }
  const TraceRecord& record() const { return m_record; }

  // The entry line with the arguments formatted from argsFmt (the log
  // formatter prints every "%p" as "[ptr %p]"); nothing without a logger.
  void enter(const char* argsFmt, ...);
  // A message line at `levelWord`; nothing without a logger.
  void message(int levelWord, const char* fmt, ...);
  // The exit line for `result`: through the scope's logger at level 6 when
  // !failed, else through module 2 with the failure level word of the scope's
  // module. Returns result.
  QORERR exit(QORERR result, bool failed) {
    ILogModule* log = failed ? g_QorLogModules[QORMOD_KERNELAPI] : m_record.log;
    if (log)
      log_exit_line(log, m_record.function, result, failed ? log_failure_word(m_module) : int(LOG_TRACE),
                    m_record.srcFile, m_record.line);
    return result;
  }
  // The exit line of a success only (level 6, the scope's logger).
  QORERR exit_ok(QORERR result) { return exit(result, false); }

 private:
  TraceRecord m_record;
  int m_module;
  bool m_api;
};

}  // namespace vostrel

// The usual shape:
//   vostrel::TraceScope trace(QORMOD_FILEMANAGER, "kQorOpen", "Qorfile", __LINE__);
//   if (trace.log()) trace.enter("name=%s, mode=%d", name, mode);
//   ...
//   return trace.exit(code, code != QOR_OK);
