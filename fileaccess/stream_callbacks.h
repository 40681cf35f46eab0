// stream_callbacks.h - the application's stream callbacks, as RmSetStreamCB installed them.
//
// One process-wide table of ten slots. A slot is read with one atomic load,
// so a call that races with RmSetStreamCB sees either the old or the new
// callback, never a torn one.
#pragma once

#include <atomic>

#include "vostrel/fileaccess.h"

namespace vostrel {

enum StreamSlot : unsigned {
  kStreamOpen = 0,
  kStreamRead,
  kStreamWrite,
  kStreamTell,
  kStreamSeek,
  kStreamClose,
  kStreamAccess,
  kStreamCommit,
  kStreamSetSize,
  kStreamIsStream,
  kStreamSlots
};

extern std::atomic<void*> g_streamCallbacks[kStreamSlots];

// The callback of `slot` as its type, or null when not installed.
template <class F>
inline F stream_callback(StreamSlot slot) {
  return reinterpret_cast<F>(g_streamCallbacks[slot].load(std::memory_order_acquire));
}

inline RmStreamOpenCB stream_open_cb() { return stream_callback<RmStreamOpenCB>(kStreamOpen); }
inline RmStreamAccessCB stream_access_cb() { return stream_callback<RmStreamAccessCB>(kStreamAccess); }
inline RmStreamIsStreamCB stream_is_stream_cb() { return stream_callback<RmStreamIsStreamCB>(kStreamIsStream); }

}  // namespace vostrel
