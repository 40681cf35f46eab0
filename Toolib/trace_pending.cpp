// trace_pending.cpp - weak stand-ins for the trace scope until runtime/trace.cpp is linked.
//
// Weak, so the real definitions replace them as soon as they are built; these
// trace nothing. Remove this file when runtime/trace.cpp is part of the build.
#include "runtime/trace.h"

namespace vostrel {

__attribute__((weak)) TraceScope::TraceScope(int module, const char* function, const char* srcFile, int line)
    : m_record{nullptr, function, srcFile, line}, m_module(module), m_api(false) {}
__attribute__((weak)) TraceScope::~TraceScope() {}
__attribute__((weak)) void TraceScope::enter(const char*, ...) {}
__attribute__((weak)) void TraceScope::message(int, const char*, ...) {}
__attribute__((weak)) QORERR TraceScope::exit(QORERR result, bool) { return result; }

}  // namespace vostrel
