// dir_search.h - the one directory search behind the find functions.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "Toolib/native_handle.h"

namespace vostrel {

constexpr uint32_t kTagFindList = 8;

// The sorted matches of one search and the index of the next to hand out.
class FindFileList : public CNativeBaseHandle {
 public:
  FindFileList() : CNativeBaseHandle(kTagFindList) {}
  // The next path, or null at the end.
  const char* next() { return m_next < m_offsets.size() ? m_text.data() + m_offsets[m_next++] : nullptr; }
  // The folder entry's type (DT_DIR, DT_REG, DT_LNK, ...; DT_UNKNOWN when the
  // folder did not say, or for a name found without reading a folder) of a
  // path that next() returned.
  static unsigned char type_of(const char* path) { return static_cast<unsigned char>(path[-1]); }

  std::string m_text;              // per path: its type byte, the path, a terminator
  std::vector<uint32_t> m_offsets;  // where each path begins in m_text, sorted by path
  uint32_t m_next = 0;
};

// Searches for `pattern`: the files it names, or the entries of its folder
// whose names match its last component. With `mapNames`, module and program
// names are mapped first (".dll" to the module in the library folder, ".exe"
// dropped); the file manager's storages search without. Returns null (errno
// set) when nothing matches.
FindFileList* find_files(const char* pattern, bool mapNames);

// The search a handle names, or null.
inline FindFileList* find_list(HANDLE h) {
  CNativeBaseHandle* object = handle_object(h);
  return object && object->tag() == kTagFindList ? static_cast<FindFileList*>(object) : nullptr;
}

}  // namespace vostrel
