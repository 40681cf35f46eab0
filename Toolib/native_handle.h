// native_handle.h - the objects behind HANDLE values and the global handle lock.
//
// A HANDLE is the address of a CNativeBaseHandle. Waitable objects (events,
// mutexes, semaphores, threads; Toolib/waitable.h) are reference-counted
// handles with a liveness mark.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "vostrel/critsec.h"
#include "vostrel/handles.h"
#include "vostrel/threads.h"
#include "vostrel/types.h"

namespace vostrel {

// Type tags. Mutexes carry the tag of events.
enum : uint32_t {
  kTagEvent = 2,
  kTagThread = 3,
  kTagSemaphore = 4,
  kTagFile = 5,
  kTagModule = 6,
  kTagProcess = 7,
};

constexpr uint32_t kLiveMark = 0x12345678;

class CNativeBaseHandle {
 public:
  explicit CNativeBaseHandle(uint32_t tag) : m_tag(tag) {}
  virtual ~CNativeBaseHandle() {}
  CNativeBaseHandle(const CNativeBaseHandle&) = delete;
  CNativeBaseHandle& operator=(const CNativeBaseHandle&) = delete;

  uint32_t tag() const { return m_tag; }

 private:
  const uint32_t m_tag;
};

// The object a handle names, or null for null and INVALID_HANDLE_VALUE.
inline CNativeBaseHandle* handle_object(HANDLE h) {
  return (h == nullptr || h == INVALID_HANDLE_VALUE) ? nullptr : static_cast<CNativeBaseHandle*>(h);
}

inline HANDLE to_handle(CNativeBaseHandle* object) { return static_cast<HANDLE>(object); }

// A reference-counted object with a liveness mark.
class CNativeHandle : public CNativeBaseHandle {
 public:
  explicit CNativeHandle(uint32_t tag) : CNativeBaseHandle(tag) {}

  // The mark, read in the single order of all sequentially consistent
  // operations, so a deletion that came first is seen.
  bool IsLive() const { return m_mark.load(std::memory_order_seq_cst) == kLiveMark; }
  void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one clears the mark and deletes the object.
  // Returns true when the object was deleted.
  bool DropReference() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    m_mark.exchange(0);
    delete this;
    return true;
  }
  uint32_t references() const { return m_references.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> m_references{1};
  std::atomic<uint32_t> m_mark{kLiveMark};
};

// A POSIX descriptor (file or pipe end) owned by the handle; nsW32_CloseHandle
// closes it.
class CNativeFileHandle : public CNativeBaseHandle {
 public:
  explicit CNativeFileHandle(int32_t descriptor) : CNativeBaseHandle(kTagFile), m_descriptor(descriptor) {}
  int32_t m_descriptor;
};

// A record of another process, read by the process functions; the library
// makes none itself.
class CNativeProcessHandle : public CNativeBaseHandle {
 public:
  explicit CNativeProcessHandle(int32_t processId) : CNativeBaseHandle(kTagProcess), m_processId(processId) {}
  int32_t m_processId;
  uint32_t m_exitCode = 0;  // under g_HandleLock
};

// Serialises closing, termination, exit codes, module loading, the error
// mode and the folder finders. Recursive; constant-initialised, so it works
// from the first moment of the load, and never initialised again.
extern tagCRITICAL_SECTION g_HandleLock;

// Installs the stop signal's handler (keeping the one it replaces) and
// DestroyHandleLock for unload. Run once at load.
void InitHandleLock();
// Puts the replaced stop-signal handler back, if ours is still installed.
void DestroyHandleLock();

// The stop signal's handler: the receiving thread stays parked where it was.
void ParkThreadOnSignal(int);

}  // namespace vostrel
