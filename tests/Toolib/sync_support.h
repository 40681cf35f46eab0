// sync_support.h - small helpers for the tests of handles, waits and threads.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "vostrel/handles.h"
#include "vostrel/sync.h"
#include "vostrel/threads.h"

namespace vtest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Closes the handle it holds when destroyed.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : m_h(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    reset();
    m_h = std::exchange(other.m_h, nullptr);
    return *this;
  }
  HANDLE get() const { return m_h; }
  operator HANDLE() const { return m_h; }
  HANDLE release() { return std::exchange(m_h, nullptr); }
  void reset() {
    if (m_h) nsW32_CloseHandle(m_h);
    m_h = nullptr;
  }

 private:
  HANDLE m_h = nullptr;
};

inline OwnedHandle auto_event(bool set = false) { return OwnedHandle(nsW32_CreateEventA(nullptr, FALSE, set, nullptr)); }
inline OwnedHandle manual_event(bool set = false) { return OwnedHandle(nsW32_CreateEventA(nullptr, TRUE, set, nullptr)); }
inline OwnedHandle semaphore(LONG initial, LONG maximum) {
  return OwnedHandle(nsW32_CreateSemaphoreA(nullptr, initial, maximum, nullptr));
}
inline OwnedHandle mutex(bool owned = false) { return OwnedHandle(nsW32_CreateMutexA(nullptr, owned, nullptr)); }

// Polls `done` until it holds or `limit` passes; true when it held.
template <class Pred>
bool eventually(Pred done, milliseconds limit = milliseconds(5000)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The result of a wait on another thread.
inline DWORD wait_elsewhere(HANDLE h, DWORD ms) {
  DWORD r = 0;
  std::thread([&] { r = nsW32_WaitForSingleObject(h, ms); }).join();
  return r;
}

}  // namespace vtest
