// port_linux.cpp - the platform calls of port.h for Linux and glibc.
#include "Toolib/port.h"

namespace vostrel {
namespace port {

// PTHREAD_MUTEX_INITIALIZER is all zero bytes here.
void adopt_zeroed_mutex(pthread_mutex_t*) {}

}  // namespace port
}  // namespace vostrel
