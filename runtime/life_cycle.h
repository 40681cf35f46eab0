// life_cycle.h - the library's load-time init object (internal).
#pragma once

namespace vostrel {

// Built once at load (its place in load_order.cpp): prepares the life cycle,
// looks for the log ini file, initialises the numbered critical sections,
// makes the loading thread's runtime record and the settings root. Its
// destructor undoes all of it at unload.
class LibraryInitObject {
 public:
  LibraryInitObject();
  ~LibraryInitObject();
  LibraryInitObject(const LibraryInitObject&) = delete;
  LibraryInitObject& operator=(const LibraryInitObject&) = delete;
};

// Whether the life cycle is prepared and not shut down.
bool life_cycle_ready();

}  // namespace vostrel
