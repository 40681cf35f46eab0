// trace.cpp - interface trace lines: the trace scope of the library's traced functions.
#include "runtime/trace.h"

#include <stdarg.h>

#include "vostrel/tls.h"

namespace vostrel {

namespace {

// The conversions take the session number, the function name and the result, in that order, so
// log_exit_line has to pass them in the same order ahead of the level word.
constexpr const char kExitFormat[] = "[%i] %s Return 0x%x";

}  // namespace

void TraceScope::enter(const char* argsFmt, ...) {
  if (!m_record.log) return;
  va_list args;
  va_start(args, argsFmt);
  // The caller's arguments travel as a va_list and are formatted between the prefix and the
  // closing ");". After this call args may only be ended, not read again.
  m_record.log->LogV("[%i]>%s(", RmGetSID4Log(), m_record.function, argsFmt, args, ");", LOG_TRACE,
                     m_record.srcFile, m_record.line);
  va_end(args);
}

void TraceScope::message(int levelWord, const char* fmt, ...) {
  if (!m_record.log) return;
  va_list args;
  va_start(args, fmt);
  m_record.log->LogV("[%i] %s:", RmGetSID4Log(), m_record.function, fmt, args, "", levelWord, m_record.srcFile,
                     m_record.line);
  va_end(args);
}

void log_exit_line(ILogModule* log, const char* function, unsigned int result, int levelWord, const char* srcFile,
                   int line) {
  if (log) log->LogF(kExitFormat, RmGetSID4Log(), function, result, levelWord, srcFile, line);
}

}  // namespace vostrel
