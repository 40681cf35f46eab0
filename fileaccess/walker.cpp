// walker.cpp - the recursive wildcard walker: "*", "?" in any component and
// "**" for any depth of folders, one result at a time.
//
// The walk is a chain of levels. A level searches one folder for the first
// component of its pattern that holds a wildcard; a folder it enters gets a
// child level with the rest of the pattern. A "**" level searches all of its
// folder, enters every folder with "**" again, and when its folder is done
// hands the rest of the pattern to a level for the same folder (the "**"
// matching no folder). The level that produced the last result is where the
// next call goes on; a level that is done gives way to its parent.
//
// Each level knows the (device, inode) of the folder it searches; a folder
// already on the chain from the start to the level is not entered, so a link
// loop ends, while a folder may still be searched again for another part of
// the pattern.
#include <errno.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "Toolib/dir_search.h"
#include "Toolib/module_names.h"
#include "platform/syscalls.h"
#include "vostrel/filefind.h"
#include "vostrel/qorerr.h"

namespace vostrel {
namespace {

constexpr size_t kEnd = std::string::npos;
constexpr size_t kNameLimit = 1023;

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

struct Level {
  Level(const std::string& p, Level* up) : pattern(p), parent(up) { init(); }
  ~Level() {
    delete child;
    delete search;
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // The component that holds the first wildcard, and what follows it.
  void init() {
    const size_t n = pattern.size();
    const size_t wild = pattern.find_first_of("*?");
    size_t componentEnd;
    if (wild != kEnd) {
      rest = kEnd;
      for (size_t i = wild; i < n; ++i)
        if (is_separator(pattern[i])) {
          rest = i;
          break;
        }
      componentEnd = rest == kEnd ? n : rest;
    } else if (n >= 2 && is_separator(pattern[n - 1])) {
      rest = n - 1;
      componentEnd = n - 1;
    } else {
      rest = kEnd;
      componentEnd = n;
    }
    start = 0;
    for (size_t i = componentEnd; i-- > 0;)
      if (is_separator(pattern[i])) {
        start = i + 1;
        break;
      }
    const bool followed = rest == kEnd || is_separator(pattern[rest]);
    starStar = componentEnd - start == 2 && pattern.compare(start, 2, "**") == 0 && followed;
  }

  bool rest_is_end() const { return rest == kEnd; }
  bool rest_is_final() const { return rest == kEnd || rest + 1 == pattern.size(); }
  // The rest is a separator followed by exactly "*".
  bool rest_is_any() const { return rest != kEnd && pattern.compare(rest + 1, kEnd, "*") == 0; }
  std::string folder_part() const { return pattern.substr(0, start); }
  char separator() const {
    if (rest != kEnd) return pattern[rest];
    for (char c : pattern)
      if (is_separator(c)) return c;
    return '/';
  }

  // The identity of the folder this level searches.
  bool identity(dev_t* dev, ino_t* ino) {
    if (!haveIdentity) {
      std::string folder = folder_part();
      if (folder.empty()) folder = ".";
      for (char& c : folder)
        if (c == '\\') c = '/';
      struct stat st;
      if (sys_stat(folder.c_str(), &st) != 0) return false;
      m_dev = st.st_dev;
      m_ino = st.st_ino;
      haveIdentity = true;
    }
    *dev = m_dev;
    *ino = m_ino;
    return true;
  }

  std::string pattern;
  size_t start = 0;  // where the level's component begins; before it, the folder part
  size_t rest = kEnd;
  bool starStar = false;
  bool descending = false;    // a child level is walking a folder of this level
  bool enterPending = false;  // the folder reported last is entered next
  bool searched = false;
  bool haveIdentity = false;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  FindFileList* search = nullptr;
  Level* parent;
  Level* child = nullptr;  // owned
  // The entry at hand.
  std::string entryPath;
  std::string entryName;
  bool entryIsFolder = false;
  std::string result;
};

bool is_folder(const char* path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat st;
  return sys_stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The next entry of the level's folder; false at its end.
bool next_entry(Level& L) {
  if (!L.searched) {
    L.searched = true;
    std::string query = L.starStar ? L.folder_part() + "*" : L.pattern.substr(0, L.rest == kEnd ? kEnd : L.rest);
    for (char& c : query)
      if (c == '\\') c = '/';
    L.search = find_files(query.c_str(), true);
    if (!L.search) return false;
  }
  if (!L.search) return false;
  const char* path = L.search->next();
  if (!path) return false;
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  if (strlen(name) > kNameLimit) {
    // A name the record cannot hold ends the level's search.
    delete L.search;
    L.search = nullptr;
    return false;
  }
  L.entryPath = path;
  L.entryName = name;
  L.entryIsFolder = is_folder(path, FindFileList::type_of(path));
  return true;
}

// A level for the same folder as `full`, which listed all of it, takes its
// matches from that listing instead of reading the folder again: the same
// entries the platform search would find, in the same order.
void reuse_listing(const Level& full, Level& zero) {
  if (zero.starStar || zero.start != full.start || !full.search) return;
  std::string query = zero.pattern.substr(0, zero.rest == kEnd ? kEnd : zero.rest);
  for (char& c : query)
    if (c == '\\') c = '/';
  const char* component = query.c_str() + zero.start;
  if (!strpbrk(component, "*?")) return;
  char mapped[1025];
  if (!MapLibraryFileName(query.c_str(), mapped, false) || query != mapped) return;
  if (sys_access(query.c_str(), F_OK) == 0) return;  // a name that exists as it stands
  FindFileList* list = new (std::nothrow) FindFileList;
  if (!list) return;
  try {
    const FindFileList& all = *full.search;
    for (uint32_t offset : all.m_offsets) {
      const char* path = all.m_text.data() + offset;
      const char* slash = strrchr(path, '/');
      const char* name = slash ? slash + 1 : path;
      if (fnmatch(component, name, FNM_PATHNAME | FNM_CASEFOLD) != 0) continue;
      list->m_text.push_back(path[-1]);
      list->m_offsets.push_back(uint32_t(list->m_text.size()));
      list->m_text.append(path);
      list->m_text.push_back('\0');
    }
  } catch (...) {
    delete list;
    return;
  }
  zero.searched = true;
  if (list->m_offsets.empty()) {
    delete list;
    return;
  }
  zero.search = list;
}

bool on_chain(Level* from, dev_t dev, ino_t ino) {
  for (Level* l = from; l; l = l->parent) {
    dev_t d;
    ino_t i;
    if (l->identity(&d, &i) && d == dev && i == ino) return true;
  }
  return false;
}

}  // namespace
}  // namespace vostrel

// The handle: the top level and the level that produced the last result.
struct WildcardContext {
  explicit WildcardContext(const char* pattern) : top(pattern, nullptr), current(&top) {}
  vostrel::Level top;
  vostrel::Level* current;
};

namespace vostrel {
namespace {

// Walks on from the level `L` of `w`; false when the walk is over.
bool walk(WildcardContext& w, bool wantFolders) {
  Level* L = w.current;
  while (L) {
    bool haveEntry = false;
    bool reported = false;  // the entry is the folder reported by the last call
    if (L->enterPending) {
      L->enterPending = false;
      haveEntry = reported = true;
    } else {
      haveEntry = next_entry(*L);
    }
    if (!haveEntry) {
      if (L->starStar && !L->rest_is_final() && !L->rest_is_any() && L->search != nullptr) {
        // The "**" matching no folder: the rest in this very folder.
        Level* zero = new (std::nothrow) Level(L->folder_part() + L->pattern.substr(L->rest + 1), L->parent);
        if (zero) {
          zero->haveIdentity = L->identity(&zero->m_dev, &zero->m_ino);
          reuse_listing(*L, *zero);
          L->child = zero;
          delete L->search;
          L->search = nullptr;
          L = zero;
          continue;
        }
      }
      Level* up = L->parent;
      if (!up) return false;
      up->descending = false;
      delete up->child;  // L, or the level whose "**" handed over to L
      up->child = nullptr;
      L = up;
      continue;
    }
    if (!L->entryIsFolder) {
      // A file is a result where the pattern ends with this component, or
      // where a "**" is followed by nothing but "*".
      if (L->rest_is_end() || (L->starStar && L->rest_is_any())) break;
      continue;
    }
    if (!L->starStar && L->rest_is_final()) {
      if (wantFolders) break;
      continue;
    }
    if (wantFolders && L->starStar && L->rest_is_final() && !reported) {
      L->enterPending = true;  // reported now, entered by the next call
      break;
    }
    // Enter the folder, unless it is already on the way here.
    struct stat st;
    if (sys_stat(L->entryPath.c_str(), &st) != 0 || on_chain(L, st.st_dev, st.st_ino)) continue;
    std::string pattern = L->folder_part() + L->entryName;
    if (L->starStar) {
      pattern += L->separator();
      pattern += "**";
    }
    if (L->rest != kEnd) pattern += L->pattern.substr(L->rest);
    Level* child = new (std::nothrow) Level(pattern, L);
    if (!child) return false;
    child->m_dev = st.st_dev;
    child->m_ino = st.st_ino;
    child->haveIdentity = true;
    delete L->child;
    L->child = child;
    L->descending = true;
    L = child;
  }
  if (!L) return false;
  L->result = L->folder_part() + L->entryName;
  w.current = L;
  return true;
}

QORERR deliver(WildcardContext& w, bool found, char const** ppFile, unsigned int* pbDir) {
  if (!found) return FILE_NOMORE_WARN;
  if (ppFile) *ppFile = w.current->result.c_str();
  if (pbDir) *pbDir = w.current->entryIsFolder ? 1 : 0;
  return QOR_OK;
}

}  // namespace
}  // namespace vostrel

using namespace vostrel;

QORERR kQorFindFirstEx(char const* pattern, WildcardContext** phFind, char const** ppFile, unsigned int* pbDir) {
  if (phFind) *phFind = nullptr;
  if (!pattern || !phFind) return FILE_NOMORE_WARN;
  WildcardContext* w = nullptr;
  try {
    w = new WildcardContext(pattern);
    *phFind = w;
    return deliver(*w, walk(*w, pbDir != nullptr), ppFile, pbDir);
  } catch (...) {
    return FILE_NOMORE_WARN;
  }
}

QORERR kQorFindNextEx(WildcardContext* hFind, char const** ppFile, unsigned int* pbDir) {
  if (!hFind) return FILE_NOMORE_WARN;
  try {
    return deliver(*hFind, walk(*hFind, pbDir != nullptr), ppFile, pbDir);
  } catch (...) {
    return FILE_NOMORE_WARN;
  }
}

QORERR kQorFindCloseEx(WildcardContext* hFind) {
  delete hFind;
  return QOR_OK;
}
