// port_macos.cpp - the platform calls of port.h for macOS.
#include "Toolib/port.h"

namespace vostrel {
namespace port {

// A mutex begins with its signature word; the static initialiser is that
// signature followed by zero bytes, and the first lock finishes the set-up.
void adopt_zeroed_mutex(pthread_mutex_t* mutex) {
  static const pthread_mutex_t kStatic = PTHREAD_MUTEX_INITIALIZER;
  long expected = 0;
  __atomic_compare_exchange_n(&mutex->__sig, &expected, kStatic.__sig, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_ACQUIRE);
}

}  // namespace port
}  // namespace vostrel
