// fastmem_state.h - the small-block pools' process-wide locks and un-init
// registry, shared by the pools (fastmem.cpp) and the load order, which
// builds and destroys them (load_order.cpp).
#pragma once

#include <functional>
#include <map>

#include "vostrel/rmsections.h"

namespace vostrel {
namespace fastmem {

// The tidy-up lock and the registry lock; usable (initialised) between the
// construction and the destruction of the PoolLocks object.
extern GuardedSection g_tidyUpLock;
extern GuardedSection g_registryLock;

// Initialises both locks when made; destroys them when destroyed.
struct PoolLocks {
  PoolLocks();
  ~PoolLocks();
  PoolLocks(const PoolLocks&) = delete;
  PoolLocks& operator=(const PoolLocks&) = delete;
};

// The callbacks clients registered for the pools' un-init, by id; guarded by
// g_registryLock.
typedef std::map<unsigned, std::function<void()>> UninitRegistry;
extern UninitRegistry g_uninitFuncs;
extern unsigned g_nextUninitId;

}  // namespace fastmem
}  // namespace vostrel
