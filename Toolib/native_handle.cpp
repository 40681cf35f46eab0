// native_handle.cpp - handle validation, closing and duplicating, and the global handle lock.
#include "Toolib/native_handle.h"

#include <signal.h>
#include <unistd.h>

#include <new>

#include "Toolib/critical_section.h"
#include "Toolib/waitable.h"
#include "runtime/load_order.h"

namespace vostrel {

// All zero bytes: a free section from the first moment of the load.
tagCRITICAL_SECTION g_HandleLock;

namespace {

struct sigaction g_previousStopAction;
bool g_stopHandlerInstalled = false;

}  // namespace

// The stop handler is installed at load and put back at unload by the last
// place of the load order (runtime/load_order.cpp).
namespace load_order {
bool handle_layer_ready() { return g_stopHandlerInstalled; }
}  // namespace load_order

void InitHandleLock() {
  if (g_stopHandlerInstalled) return;
  struct sigaction action = {};
  action.sa_handler = ParkThreadOnSignal;
  sigemptyset(&action.sa_mask);
  g_stopHandlerInstalled = sigaction(SIGUSR2, &action, &g_previousStopAction) == 0;
}

void DestroyHandleLock() {
  if (!g_stopHandlerInstalled) return;
  g_stopHandlerInstalled = false;
  struct sigaction current;
  if (sigaction(SIGUSR2, nullptr, &current) == 0 && current.sa_handler == ParkThreadOnSignal)
    sigaction(SIGUSR2, &g_previousStopAction, nullptr);
}

CNativeEvent* live_waitable(HANDLE h) {
  CNativeBaseHandle* object = handle_object(h);
  if (!object) return nullptr;
  switch (object->tag()) {
    case kTagEvent:
    case kTagThread:
    case kTagSemaphore:
      break;
    default:
      return nullptr;
  }
  CNativeEvent* event = static_cast<CNativeEvent*>(object);
  return event->IsLive() ? event : nullptr;
}

}  // namespace vostrel

using namespace vostrel;

BOOL nsW32_CloseHandle(HANDLE h) {
  CNativeBaseHandle* object = handle_object(h);
  if (!object) return FALSE;
  CriticalSectionLock lock(&g_HandleLock);
  switch (object->tag()) {
    case kTagEvent:
    case kTagThread:
    case kTagSemaphore: {
      CNativeEvent* event = static_cast<CNativeEvent*>(object);
      // The creator's reference goes once; a second close changes nothing.
      if (!event->IsLive() || event->m_closePending.exchange(1)) return FALSE;
      return event->Release();
    }
    case kTagFile: {
      CNativeFileHandle* file = static_cast<CNativeFileHandle*>(object);
      close(file->m_descriptor);
      delete file;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL nsW32_DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  CNativeBaseHandle* object = handle_object(source);
  if (!object || object->tag() != kTagFile || !target) return FALSE;
  int descriptor = dup(static_cast<CNativeFileHandle*>(object)->m_descriptor);
  if (descriptor < 0) return FALSE;
  CNativeFileHandle* copy = new (std::nothrow) CNativeFileHandle(descriptor);
  if (!copy) {
    close(descriptor);
    return FALSE;
  }
  *target = to_handle(copy);
  return TRUE;
}
