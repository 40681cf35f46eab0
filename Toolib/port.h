// port.h - the few system calls whose form differs between Linux and macOS.
//
// Everything else in the library is portable POSIX code; only port_linux.cpp
// and port_macos.cpp implement what is declared here.
#pragma once

#include <pthread.h>

namespace vostrel {
namespace port {

// Makes a mutex whose bytes are all zero lockable, for a platform whose
// static initialiser is not all zero bytes. Safe to call from several threads
// at once; does nothing to a mutex that is in use.
void adopt_zeroed_mutex(pthread_mutex_t* mutex);

// True when the current locale measures in the metric system, or says
// nothing about it; false for the US system.
bool locale_uses_metric();

}  // namespace port
}  // namespace vostrel
