// invalid_parameter.h - the internal reporter of the invalid-parameter callback.
#pragma once

namespace vostrel {

// Hands `message` (a string constant) to the installed callback, if any.
void invalid_parameter(const char* message);

// True when a callback is installed, so callers can skip work done only to
// report.
bool invalid_parameter_installed();

}  // namespace vostrel
