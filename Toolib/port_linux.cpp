// port_linux.cpp - the platform calls of port.h for Linux and glibc.
#include "Toolib/port.h"

#include <langinfo.h>

namespace vostrel {
namespace port {

// PTHREAD_MUTEX_INITIALIZER is all zero bytes here.
void adopt_zeroed_mutex(pthread_mutex_t*) {}

// The measurement category of the current locale: 1 metric, 2 US.
bool locale_uses_metric() {
  const char* m = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT);
  return !m || m[0] != 2;
}

}  // namespace port
}  // namespace vostrel
