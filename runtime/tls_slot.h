// tls_slot.h - the calling thread's runtime record, inline for the library's
// hot paths (GetRmTLSData is the exported form).
#pragma once

#include "vostrel/tls.h"

namespace vostrel {
namespace tls_detail {

// The thread's slot: trivially destructible and constant-initialised, so
// reading it costs a plain thread-local load. The library's thread-locals use
// the dynamic model, so that a process not linked with the library can still
// load it (a plugin host, a language binding); with TLS descriptors the load
// stays an offset read whenever the library's TLS block is static.
struct Slot {
  RMTLSDATA* record;
  bool set_up;
};
extern __thread Slot t_slot;

// Makes the thread's record on its first use (and again if the thread calls
// in after its record was released).
__attribute__((noinline)) RMTLSDATA* make_record();

}  // namespace tls_detail

// The calling thread's runtime record, made on first use.
inline RMTLSDATA* tls_data() {
  RMTLSDATA* record = tls_detail::t_slot.record;
  return __builtin_expect(record != nullptr, 1) ? record : tls_detail::make_record();
}

}  // namespace vostrel
