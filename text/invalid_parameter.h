// invalid_parameter.h - the internal reporter of the invalid-parameter callback.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace vostrel {

// Hands `message` (a string constant) to the installed callback, if any.
void invalid_parameter(const char* message);

// True when a callback is installed, so callers can skip work done only to
// report.
bool invalid_parameter_installed();

// The C library's vsnprintf; the float conversions of the printf engine use it.
int vsnprintf_call(char* buffer, size_t size, const char* format, va_list args);

}  // namespace vostrel
