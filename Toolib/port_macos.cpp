// port_macos.cpp - the platform calls of port.h for macOS.
#include "Toolib/port.h"

#include <CoreFoundation/CoreFoundation.h>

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

// The user's current locale as CoreFoundation keeps it.
bool locale_uses_metric() {
  CFLocaleRef locale = CFLocaleCopyCurrent();
  if (!locale) return true;
  bool metric = true;
  CFTypeRef value = CFLocaleGetValue(locale, kCFLocaleUsesMetricSystem);
  if (value && CFGetTypeID(value) == CFBooleanGetTypeID())
    metric = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  CFRelease(locale);
  return metric;
}

}  // namespace port
}  // namespace vostrel
