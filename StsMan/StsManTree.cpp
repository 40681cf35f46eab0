// StsManTree.cpp - the settings tree: nodes, lookup and insertion with the
// conversion of pending settings, clones, deletion and the subtree-wide
// value operations.
//
// Protocol. AddChildNode, Cloning and the read walks (search, enumeration)
// hold section 11; conversions inside take section 5, so 11 comes first.
// Deletion, resets and value copies take no tree lock.
#include "vostrel/settings_tree.h"

#include <ctype.h>
#include <string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "StsMan/StsStore.h"
#include "StsMan/child_map.h"
#include "StsMan/setting_classes.h"
#include "StsMan/sts_sections.h"
#include "vostrel/crt.h"
#include "vostrel/logmodule.h"
#include "vostrel/qorerr.h"
#include "vostrel/setting_values.h"
#include "vostrel/tls.h"

using vostrel::SidSwitch;
using vostrel::StsSection;
using vostrel::kStsTree;

// Root of the main tree, created by StsManInitRoot or by the first AddChildNodeSPtr, whichever
// runs first, and null again after StsManTermRoot. Comparing a root with it tells the main tree
// from separate ones.
CStsTreeNode* StsManRoot = nullptr;

namespace {

const char kSrc[] = "StsManTree";

char* copy_text(const char* text, size_t n) {
  char* p = new char[n + 1];
  memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// A lower-cased path component, inline when short.
class LowerKey {
 public:
  // Up to 127 bytes fit inline; from 128 on the heap string is used. The view points into the
  // object itself, so a key must not be copied or moved and its view must not outlive it.
  LowerKey(const char* text, size_t n) : m_heap(n < sizeof m_inline ? std::string() : std::string(n, '\0')) {
    char* out = n < sizeof m_inline ? m_inline : &m_heap[0];
    // The cast matters for bytes from 0x80 on: tolower is undefined for negative values other than
    // EOF.
    for (size_t i = 0; i < n; ++i) out[i] = char(tolower(static_cast<unsigned char>(text[i])));
    m_view = std::string_view(out, n);
  }
  std::string_view view() const { return m_view; }

 private:
  std::string m_heap;
  char m_inline[128];
  std::string_view m_view;
};

// True for a setting that has its real type and is no longer pending. AddChildNode leaves such a
// setting in place and replaces the others.
bool is_typed_settled(CBaseSettingData* s) {
  return s && s->GetType() != STSTYPE_UNDEFINED && !s->IsSetFlg(STSFLG_STAYINPENDING);
}

// Typed settings replaced in the tree (pending declarations declared again).
// Handles taken on them earlier still point at them, so they are kept until
// the tree's end. Changed under section 11.
std::vector<CBaseSettingData*>* g_retired = nullptr;

// `fresh` takes over the values of `old`, which is then deleted, or kept
// until the tree's end when it is a typed setting.
void convert_from(CBaseSettingData* fresh, CBaseSettingData* old) {
  // A fresh setting that is itself pending takes the pending values over as they are; one with its
  // final type has them converted. The caller must already have taken old out of its node, because
  // it may be deleted here.
  if (fresh && old) {
    if (fresh->IsSetFlg(STSFLG_STAYINPENDING)) fresh->CopyPendingValues(old);
    else fresh->SetValuesFromPendingSetting(old);
  }
  if (old && old->GetType() != STSTYPE_UNDEFINED) {
    if (!g_retired) g_retired = new std::vector<CBaseSettingData*>;
    g_retired->push_back(old);
    return;
  }
  delete old;
}

// Every node of the main tree (below StsManRoot) by its full lower-cased
// path, so that a lookup from the root costs one hash of the whole path. The
// keys are views of the nodes' own lower-cased paths. Changed and read under
// section 11; a miss falls back to the walk, which also sees links.
std::unordered_map<std::string_view, CStsTreeNode*>* g_pathIndex = nullptr;

std::unordered_map<std::string_view, CStsTreeNode*>& path_index() {
  if (!g_pathIndex) g_pathIndex = new std::unordered_map<std::string_view, CStsTreeNode*>;
  return *g_pathIndex;
}

// Gives the key under which the parent's map holds a node: "a.b.c" becomes "c".
const char* last_component(const char* lower_path) {
  const char* dot = strrchr(lower_path, '.');
  return dot ? dot + 1 : lower_path;
}

}  // namespace

// Access to the private fields for this file's helpers.
struct StsTreeAccess {
  static StsChildMap& children(CStsTreeNode* n) { return *n->m_children; }
  // The previous setting is overwritten, not deleted, so the caller takes it out first. The node
  // owns the new one and deletes it in its destructor.
  static void put_setting(CStsTreeNode* n, CBaseSettingData* s) {
    n->m_setting = s;
    if (s) s->SetContainingNode(n);
  }
  // An untyped setting that keeps its text in the object (value slot -3).
  static CBaseSettingData* global_pending() {
    return new CBaseSettingData(STSTYPE_UNDEFINED, 0, STS_SLOT_GLOBAL, 1);
  }
  // The user flag goes with the clone mark because DeleteChildNode refuses typed settings without
  // it.
  static void mark_clone(CBaseSettingData* s) { s->set_flags(s->GetFlags() | STSFLG_CLONEDBIT | STSFLG_USER); }
  // Ownership passes to the caller.
  static CBaseSettingData* take_setting(CStsTreeNode* n) {
    CBaseSettingData* s = n->m_setting;
    n->m_setting = nullptr;
    return s;
  }
  // Makes `clone` a clone of `origin`, directly after it in its ring. A node
  // that is in another ring leaves it first, so the brother fields always
  // form whole rings.
  static void join(CStsTreeNode* origin, CStsTreeNode* clone) {
    if (clone == origin) return;
    if (clone->m_cloneBrother != clone) clone->RemoveFromBrotherList();
    // A ring A, X becomes A, C, X when C joins A. The reserved data is taken over as well, since
    // SetReservedData keeps it equal around the ring.
    clone->m_cloneBrother = origin->m_cloneBrother;
    origin->m_cloneBrother = clone;
    clone->m_cloneOrigin = origin;
    clone->m_reserved = origin->m_reserved;
  }
  // The node at `path` below `from`; no lock is taken.
  static CStsTreeNode* search(CStsTreeNode* from, const char* path, bool* found);
  // The key has to be a single component, already lower-cased.
  static CStsTreeNode* find_child(const CStsTreeNode* n, std::string_view key) {
    auto it = n->m_children->nodes.find(key);
    return it == n->m_children->nodes.end() ? nullptr : it->second;
  }
  // Replaces a ring member's setting by a clone copy of `setting`.
  static void replace_with_copy(CStsTreeNode* member, CBaseSettingData* setting) {
    // The copy is made before the old setting is taken out, so a failed copy leaves the member
    // unchanged.
    CBaseSettingData* copy = CStsTreeNode::CopySetting(setting, true);
    CBaseSettingData* old = take_setting(member);
    put_setting(member, copy);
    convert_from(copy, old);
  }
};

// Walks one component at a time. On a miss it returns the deepest node reached with found false,
// so AddChildNode can continue from there: with just a.b present, "a.b.c" returns a.b. An empty
// path finds the start node itself.
CStsTreeNode* StsTreeAccess::search(CStsTreeNode* node, const char* path, bool* found) {
  if (node == StsManRoot && g_pathIndex && *path) {
    LowerKey whole(path, strlen(path));
    auto it = g_pathIndex->find(whole.view());
    if (it != g_pathIndex->end()) {
      *found = true;
      return it->second;
    }
  }
  for (;;) {
    if (!*path) {
      *found = true;
      return node;
    }
    const char* end = strchr(path, '.');
    const size_t n = end ? size_t(end - path) : strlen(path);
    LowerKey key(path, n);
    CStsTreeNode* child = find_child(node, key.view());
    if (!child) {
      *found = false;
      return node;
    }
    if (!end) {
      *found = true;
      return child;
    }
    // The path goes on below a link. The rest is looked up on the link node and created if
    // missing, so a search can add nodes here. A path that ends at the link returns the link
    // itself, by the check above.
    CBaseSettingData* s = child->m_setting;
    if (s && s->IsSetFlg(STSFLG_SLINK)) {
      CStsTreeNode* r = child->SearchOrCreateChildNode(end + 1, found);
      *found = r != nullptr;
      return r ? r : child;
    }
    node = child;
    path = end + 1;
  }
}

// --- construction and access ------------------------------------------------------

CStsTreeNode::CStsTreeNode(char const* path)
    : m_tag(kTag), m_lowerPath(nullptr), m_path(nullptr), m_reserved(0), m_parent(nullptr),
      m_cloneOrigin(nullptr), m_cloneBrother(this), m_setting(nullptr), m_children(nullptr) {
  if (!path) path = "";
  const size_t n = strlen(path);
  m_path = copy_text(path, n);
  // The destructor does not run when a constructor throws, so the buffers are released by hand.
  // The members start as null, which makes deleting one not yet allocated harmless.
  try {
    m_lowerPath = copy_text(path, n);
    nsWCrt_strlwr(m_lowerPath);
    m_children = new StsChildMap;
  } catch (...) {
    delete[] m_path;
    delete[] m_lowerPath;
    throw;
  }
}

CStsTreeNode::~CStsTreeNode() {
  // The index key is a view of m_lowerPath, so the entry has to go before that buffer is freed. It
  // is erased just when it belongs to this node, as a node of another tree may have the same path.
  if (g_pathIndex && m_parent) {
    StsSection lock(kStsTree);
    auto it = g_pathIndex->find(std::string_view(m_lowerPath));
    if (it != g_pathIndex->end() && it->second == this) g_pathIndex->erase(it);
  }
  // Clones keep no pointer to an origin that is gone.
  for (CStsTreeNode* n = m_cloneBrother; n != this; n = n->m_cloneBrother)
    if (n->m_cloneOrigin == this) n->m_cloneOrigin = nullptr;
  // Has to follow the loop above, which needs the ring to reach the clones.
  RemoveFromBrotherList();
  if (m_children) {
    // Without recursion: a tree may be as deep as its longest path.
    std::vector<CStsTreeNode*> work;
    for (auto it = m_children->nodes.rbegin(); it != m_children->nodes.rend(); ++it) work.push_back(it->second);
    // The maps are emptied before the nodes are deleted: each child's destructor then finds no
    // children, which keeps the deletion from recursing.
    m_children->nodes.clear();
    while (!work.empty()) {
      CStsTreeNode* n = work.back();
      work.pop_back();
      for (auto it = n->m_children->nodes.rbegin(); it != n->m_children->nodes.rend(); ++it) work.push_back(it->second);
      n->m_children->nodes.clear();
      delete n;
    }
    delete m_children;
  }
  delete m_setting;
  delete[] m_path;
  delete[] m_lowerPath;
  m_tag = 0;
}

// The tag is read from the first four bytes of the handle, so m_tag has to stay at the very start
// of the node. A virtual method in the class would move it.
CStsTreeNode* CStsTreeNode::CheckHandle(QORSTSSTRUCT* handle) {
  if (!handle) return nullptr;
  uint32_t tag;
  memcpy(&tag, handle, sizeof tag);
  return tag == kTag ? reinterpret_cast<CStsTreeNode*>(handle) : nullptr;
}

// A setting already present is not replaced. After false the caller still owns the one it passed.
bool CStsTreeNode::SetSetting(CBaseSettingData* setting) {
  if (m_setting) return false;
  StsTreeAccess::put_setting(this, setting);
  return true;
}

bool CStsTreeNode::HasChildren() const { return !m_children->nodes.empty(); }

// Writes the value to every node of the clone ring, starting with this one; a node without clones
// is a ring of one.
void CStsTreeNode::SetReservedData(uint32_t data) {
  CStsTreeNode* n = this;
  do {
    n->m_reserved = data;
    n = n->m_cloneBrother;
  } while (n != this);
}

// The ring is singly linked, so the predecessor is found by going all the way round. Returns that
// predecessor, or null when the node was alone. The node ends as its own ring without an origin.
CStsTreeNode* CStsTreeNode::RemoveFromBrotherList() {
  if (m_cloneBrother == this) return nullptr;
  CStsTreeNode* pred = m_cloneBrother;
  while (pred->m_cloneBrother != this) pred = pred->m_cloneBrother;
  pred->m_cloneBrother = m_cloneBrother;
  m_cloneBrother = this;
  m_cloneOrigin = nullptr;
  return pred;
}

CStsTreeNode* CStsTreeNode::GetRootOfTree() {
  CStsTreeNode* n = this;
  while (n->m_parent) n = n->m_parent;
  return n;
}

// --- lookup and insertion --------------------------------------------------------

CStsTreeNode* CStsTreeNode::SearchChildNode(char const* path, bool* found) {
  // A null path finds the node itself.
  StsSection lock(kStsTree);
  return StsTreeAccess::search(this, path ? path : "", found);
}

CStsTreeNode* CStsTreeNode::SearchOrCreateChildNode(char const* path, bool* found) {
  *found = false;
  // Held across the search and the insertion, so no other thread can add the same path in between.
  // AddChildNode enters the section again.
  StsSection lock(kStsTree);
  CStsTreeNode* n = StsTreeAccess::search(this, path, found);
  if (*found) return n;
  // The new setting is built from this node's own setting, which is how a node below a link gets
  // the kind that fits there. path must not be null.
  CBaseSettingData* setting = sts_new_setting_below(m_setting);
  CStsTreeNode* r = AddChildNode(path, setting);
  // An existing setting wins over the new one, which then still belongs to this method.
  if (!r || r->m_setting != setting) delete setting;
  return r;
}

// Creates each missing node along path and hands setting to the last one, if it has none yet. The
// caller compares the returned node's setting with its own to learn whether it was taken.
CStsTreeNode* CStsTreeNode::AddChildNodeR(char* path, CBaseSettingData* setting) {
  CStsTreeNode* at = this;
  for (;;) {
    char* dot = strchr(path, '.');
    const size_t n = dot ? size_t(dot - path) : strlen(path);
    LowerKey key(path, n);
    CStsTreeNode* node = StsTreeAccess::find_child(at, key.view());
    if (!node) {
      // The full path keeps the spelling it was given, while the map key below is lower-cased;
      // lookups therefore ignore case.
      std::string full = at->m_path;
      if (!full.empty()) full += '.';
      full.append(path, n);
      node = new CStsTreeNode(full.c_str());
      node->m_parent = at;
      try {
        at->m_children->nodes.emplace(std::string(key.view()), node);
      } catch (...) {
        delete node;
        throw;
      }
      // Trees with another root stay out of the index, or equal paths would collide. The key must
      // view the node's own buffer, which lives as long as the entry; full is gone after this
      // block.
      if (at->GetRootOfTree() == StsManRoot) {
        StsSection lock(kStsTree);
        path_index()[std::string_view(node->m_lowerPath)] = node;
      }
      // Called after the node is in the map, because it adds a sibling through AddChildNode, which
      // searches this level again.
      at->InsertBadNaming4BackwardCompatibility(node);
    }
    if (!dot) {
      if (setting && !node->m_setting) StsTreeAccess::put_setting(node, setting);
      return node;
    }
    at = node;
    path = dot + 1;
  }
}

// There are three cases: a missing path is created, a node without a setting gets this one, and an
// unsettled setting is replaced with its values carried over. Clones are kept in step each time.
// The returned node may hold an older setting, and then the caller still owns its own. Exceptions
// end as null.
CStsTreeNode* CStsTreeNode::AddChildNode(char const* path, CBaseSettingData* setting) {
  if (!path) return nullptr;
  try {
    StsSection lock(kStsTree);
    bool found;
    CStsTreeNode* N = StsTreeAccess::search(this, path, &found);
    if (!found) {
      size_t skip = 0;
      // Works out how much of path is already covered. From a, with a.b found for "b.c", skip is 3
      // - 1 - 1 + 1 = 2, which leaves "c". From a root with an empty path, a.b found for "a.b.c"
      // gives 3 - 0 - 0 + 1 = 4.
      if (N != this) skip = strlen(N->m_path) - strlen(m_path) - (m_path[0] ? 1 : 0) + 1;
      if (skip > strlen(path)) return nullptr;
      const char* rest = path + skip;
      if (!*rest) return nullptr;
      std::string work(rest);
      CStsTreeNode* L = N->AddChildNodeR(&work[0], setting);
      if (!L) return nullptr;
      // The direct clones of N get the same new path below them, so that they go on mirroring
      // their origin.
      std::vector<CStsTreeNode*> members;
      for (CStsTreeNode* M = N->m_cloneBrother; M != N; M = M->m_cloneBrother)
        if (M->m_cloneOrigin == N) members.push_back(M);
      for (CStsTreeNode* M : members) {
        bool f2;
        CStsTreeNode* M2 = StsTreeAccess::search(M, rest, &f2);
        if (!f2) {
          CBaseSettingData* copy = CopySetting(setting, true);
          std::string again(rest);
          M2 = M->AddChildNodeR(&again[0], copy);
          if (!M2) {
            delete copy;
            continue;
          }
          // If a setting was already there, it stays and the copy is dropped.
          if (M2->m_setting != copy) delete copy;
        } else if (!is_typed_settled(M2->m_setting)) {
          StsTreeAccess::replace_with_copy(M2, setting);
        }
        // Climbs both new branches in parallel and pairs their nodes: for a rest of "c.d" first
        // the two d nodes, then the two c nodes, stopping at N and M.
        for (CStsTreeNode *a = L, *b = M2; a != N && b && b != M; a = a->m_parent, b = b->m_parent) {
          if (b->m_cloneOrigin == a) continue;
          b->m_cloneOrigin = a;
          b->m_reserved = a->m_reserved;
          // Exchanging the brother pointers of two separate rings joins them into one: single
          // nodes a and b become a, b. Within one ring the same exchange would split it, so pairs
          // already linked are skipped above.
          CStsTreeNode* t = a->m_cloneBrother;
          a->m_cloneBrother = b->m_cloneBrother;
          b->m_cloneBrother = t;
        }
      }
      return L;
    }
    // The node was created as a mere step of a longer path. It takes the setting now, and its
    // clones get copies.
    if (!N->m_setting) {
      if (!setting) return N;
      StsTreeAccess::put_setting(N, setting);
      for (CStsTreeNode* M = N->m_cloneBrother; M != N; M = M->m_cloneBrother)
        if (M->m_cloneOrigin == N) StsTreeAccess::replace_with_copy(M, setting);
      return N;
    }
    if (!setting) return nullptr;
    CBaseSettingData* S = N->m_setting;
    // A settled typed setting is final: N is returned with it unchanged, and the caller sees from
    // the setting that its own was not taken.
    if (is_typed_settled(S) || S == setting) return N;
    StsTreeAccess::take_setting(N);
    StsTreeAccess::put_setting(N, setting);
    // The clone mark belongs to the node's role in the ring, so it moves to the replacement.
    if (S->IsSetFlg(STSFLG_CLONEDBIT)) StsTreeAccess::mark_clone(setting);
    convert_from(setting, S);
    // Comes after convert_from, so the copies already hold the values taken over from S.
    for (CStsTreeNode* M = N->m_cloneBrother; M != N; M = M->m_cloneBrother)
      StsTreeAccess::replace_with_copy(M, setting);
    return N;
  } catch (...) {
    return nullptr;
  }
}

// Returns the setting the node holds afterwards, which may be an older one and not the one passed
// in.
CBaseSettingData* CStsTreeNode::AddChildNodeSPtr(char const* path, CBaseSettingData* setting) {
  CStsTreeNode* n = AddChildNode(path, setting);
  return n ? n->m_setting : nullptr;
}

CBaseSettingData* AddChildNodeSPtr(char const* path, CBaseSettingData* setting) {
  CStsTreeNode* root;
  {
    StsSection lock(kStsTree);
    root = __atomic_load_n(&StsManRoot, __ATOMIC_ACQUIRE);
    if (!root) {
      try {
        root = new CStsTreeNode("");
      } catch (...) {
        return nullptr;
      }
      // Published with release order after construction, so a thread that loads the pointer with
      // acquire sees a complete node. The section keeps two callers from each creating a root.
      __atomic_store_n(&StsManRoot, root, __ATOMIC_RELEASE);
    }
  }
  return root->AddChildNodeSPtr(path, setting);
}

// Keeps no state between calls: the previous child is found again by its key and the next one
// follows in map order. after must still exist; if it is no longer a child here, the enumeration
// ends. Hidden settings are passed over unless all is set, while nodes without a setting are
// returned.
CStsTreeNode* CStsTreeNode::EnumerateChildNodes(CStsTreeNode* after, bool all) const {
  StsSection lock(kStsTree);
  auto& nodes = m_children->nodes;
  auto it = nodes.begin();
  if (after) {
    it = nodes.find(std::string_view(last_component(after->m_lowerPath)));
    if (it == nodes.end()) return nullptr;
    ++it;
  }
  for (; it != nodes.end(); ++it) {
    CBaseSettingData* s = it->second->m_setting;
    if (all || !s || !s->IsSetFlg(STSFLG_HIDDEN)) return it->second;
  }
  return nullptr;
}

// --- clones --------------------------------------------------------------------------

CBaseSettingData* CStsTreeNode::CopySetting(CBaseSettingData* setting, bool clone) {
  if (!setting) return nullptr;
  return sts_copy_setting(setting, clone);
}

// name is a path relative to the parent, so a clone becomes a relative of its origin in the same
// branch. Links and references cannot be cloned, nor can a root, and an existing target is
// refused.
CStsTreeNode* CStsTreeNode::Cloning(char const* name) {
  if (m_setting && (m_setting->IsSetFlg(STSFLG_SLINK) || m_setting->GetType() == STSTYPE_REF)) {
    _kQorSetError(STSMN_OPNOTALLOWED_ERR, 0, nullptr, 0, kSrc, 651);
    return nullptr;
  }
  // Cloning a clone goes back to its origin when both share a parent, so the new clone hangs
  // directly on the origin.
  if (m_cloneOrigin && m_cloneOrigin->m_parent == m_parent) return m_cloneOrigin->Cloning(name);
  if (!m_parent || !name || !*name) {
    _kQorSetError(STSMN_OPNOTALLOWED_ERR, 0, nullptr, 0, kSrc, 668);
    return nullptr;
  }
  StsSection lock(kStsTree);
  bool found;
  StsTreeAccess::search(m_parent, name, &found);
  // A clone inside its own origin would be copied into itself without end.
  std::string target = m_parent->m_lowerPath;
  if (!target.empty()) target += '.';
  for (const char* p = name; *p; ++p) target += char(tolower(static_cast<unsigned char>(*p)));
  const size_t own = strlen(m_lowerPath);
  // For a node a.b, the name "b.c" gives a.b.c, which lies inside. The name "bc" gives a.bc, which
  // has no dot after the matching part and is allowed.
  const bool inside = target.size() > own && target.compare(0, own, m_lowerPath) == 0 && target[own] == '.';
  if (found || inside) {
    _kQorSetError(STSMN_OPNOTALLOWED_ERR, 0, nullptr, 0, kSrc, 668);
    return nullptr;
  }
  CBaseSettingData* copy = nullptr;
  try {
    copy = CopySetting(m_setting, true);
  } catch (...) {
    return nullptr;
  }
  CStsTreeNode* C = m_parent->AddChildNode(name, copy);
  if (!C || C->m_setting != copy) delete copy;
  if (!C) return nullptr;
  // The top nodes are linked first and CloningR does the same for each pair below. If that fails
  // part way, the clone is still returned with what was copied.
  StsTreeAccess::join(this, C);
  try {
    CloningR(C);
  } catch (...) {
  }
  return C;
}

// Stops at links and references, whose nodes below are not copied.
void CStsTreeNode::CloningR(CStsTreeNode* clone) {
  if (m_setting && (m_setting->IsSetFlg(STSFLG_SLINK) || m_setting->GetType() == STSTYPE_REF)) return;
  for (auto& kv : m_children->nodes) {
    CStsTreeNode* K = kv.second;
    // The map key is already lower-cased, so the clone's path has this component in lower case
    // whatever the origin's spelling was.
    std::string key = kv.first;
    CBaseSettingData* copy = CopySetting(K->m_setting, true);
    CStsTreeNode* K2 = clone->AddChildNodeR(&key[0], copy);
    if (K2->m_setting != copy) delete copy;
    if (K2 == K) continue;
    StsTreeAccess::join(K, K2);
    K->CloningR(K2);
  }
}

// --- deletion ---------------------------------------------------------------------------

bool CStsTreeNode::DeleteChildNode(CStsTreeNode* child, bool force) {
  if (!child) return false;
  if (child->m_setting) {
    CBaseSettingData* s = child->m_setting;
    if (!s->IsSetFlg(STSFLG_USER) && !(force && s->GetType() == STSTYPE_UNDEFINED)) return false;
    child->m_setting = nullptr;
    delete s;
  }
  if (child->m_cloneBrother != child) {
    // The clones of `child` are found before any of them is deleted; none
    // keeps a pointer to `child`, which may be destroyed below.
    std::vector<CStsTreeNode*> clones;
    for (CStsTreeNode* n = child->m_cloneBrother; n != child; n = n->m_cloneBrother)
      if (n->m_cloneOrigin == child) clones.push_back(n);
    child->RemoveFromBrotherList();
    for (CStsTreeNode* n : clones) n->m_cloneOrigin = nullptr;
    for (CStsTreeNode* n : clones) n->m_parent->DeleteChildNode(n, force);
  }
  // A node with children has to stay as a step in their paths, so it merely loses its setting, and
  // this counts as success.
  if (child->HasChildren()) return true;
  auto it = m_children->nodes.find(std::string_view(last_component(child->m_lowerPath)));
  // The map entry goes before the node, so the map never holds a deleted node.
  if (it != m_children->nodes.end() && it->second == child) m_children->nodes.erase(it);
  delete child;
  return true;
}

bool CStsTreeNode::DeleteAllChildren(bool force) {
  std::vector<std::string> keys;
  // The names are copied because deletion changes the map. Deleting one child can also remove a
  // sibling that is its clone, so each name is looked up again before use.
  for (auto& kv : m_children->nodes) keys.push_back(kv.first);
  bool ok = true;
  for (const std::string& key : keys) {
    CStsTreeNode* child = StsTreeAccess::find_child(this, key);
    if (!child) continue;
    // The lower levels go first, so the child is normally empty when its own turn comes. A refusal
    // is reported at the end and does not stop the others.
    if (!child->DeleteAllChildren(force)) ok = false;
    child = StsTreeAccess::find_child(this, key);
    if (child && !DeleteChildNode(child, force)) ok = false;
  }
  return ok;
}

// --- subtree-wide values --------------------------------------------------------------

void CStsTreeNode::SetSubtreeToDefault(bool force, bool globals) {
  // The flags protect just this node's own setting; the walk goes on below it in any case.
  if (m_setting && !m_setting->IsSetFlg(STSFLG_DONTSETTODEFAULT) &&
      (globals || !m_setting->IsSetFlg(STSFLG_GLOBAL)))
    m_setting->SetToDefault(force);
  SetChildSubtreesToDefault(force, globals);
}

void CStsTreeNode::SetChildSubtreesToDefault(bool force, bool globals) {
  for (auto& kv : m_children->nodes) kv.second->SetSubtreeToDefault(force, globals);
}

// Goes through the whole subtree without looking at the flags that SetSubtreeToDefault respects,
// so no setting is left out.
void CStsTreeNode::SetSubtreeToDefaultAfterDestroyStsStore() {
  if (m_setting) m_setting->DontCareJustSetToDefault();
  SetChildSubtreesToDefaultAfterDestroyStsStore();
}

void CStsTreeNode::SetChildSubtreesToDefaultAfterDestroyStsStore() {
  for (auto& kv : m_children->nodes) kv.second->SetSubtreeToDefaultAfterDestroyStsStore();
}

bool CStsTreeNode::CopyValuesR(int from, int to) {
  bool ok = true;
  if (m_setting) {
    // The value may be held by another setting, as with a reference, so the copy is made on that
    // one. Having no target is not a failure here.
    CBaseSettingData* target = sts_value_target(m_setting);
    if (target && !target->CopyBetweenSessions(from, to)) {
      ok = false;
    } else if (m_setting->IsSetFlg(STSFLG_SLINK)) {
      // Values below a link depend on its path, so they are reset in the destination session
      // instead of being copied one by one. The switch makes that session current for this scope.
      SidSwitch sw(to);
      SetChildSubtreesToDefault(false, true);
      return true;
    }
  }
  for (auto& kv : m_children->nodes)
    if (!kv.second->CopyValuesR(from, to)) ok = false;
  return ok;
}

bool CStsTreeNode::CopyValues(int from, int to, bool recursive) {
  if (recursive) return CopyValuesR(from, to);
  // For a single node a missing setting or target is a failure, whereas the recursive form passes
  // over it.
  if (!m_setting) return false;
  CBaseSettingData* target = sts_value_target(m_setting);
  if (!target) return false;
  if (!target->CopyBetweenSessions(from, to)) return false;
  if (m_setting->IsSetFlg(STSFLG_SLINK)) {
    SidSwitch sw(to);
    SetChildSubtreesToDefault(false, true);
  }
  return true;
}

// The whole clone ring leaves the pending state together. One failure makes the result false but
// does not keep the others back.
bool CStsTreeNode::LeavePendingState() {
  if (!m_setting) return false;
  bool ok = m_setting->LeavePendingState();
  for (CStsTreeNode* n = m_cloneBrother; n != this; n = n->m_cloneBrother)
    if (n->m_setting && !n->m_setting->LeavePendingState()) ok = false;
  return ok;
}

void CStsTreeNode::InsertBadNaming4BackwardCompatibility(CStsTreeNode* node) {
  static const char* const kBackwardNames[][2] = {
      {"converters.text.pdf.processingmode", "ProccesingMode"},
      {"converters.text.pdfedited.processingmode", "ProccesingMode"},
      {"converters.text.pdfimageontext.processingmode", "ProccesingMode"},
      {"converters.text.pdfimagesubst.processingmode", "ProccesingMode"},
      {nullptr, nullptr},
  };
  for (int i = 0; kBackwardNames[i][0]; ++i) {
    // The table paths are compared with the lower-cased path, so a new row has to be written in
    // lower case. The added name is not in the table itself, which ends the recursion through
    // AddChildNode.
    if (strcmp(node->m_lowerPath, kBackwardNames[i][0]) != 0) continue;
    CBaseSettingData* link = sts_new_backward_link(node->m_lowerPath);
    if (!link) return;
    CStsTreeNode* n = AddChildNode(kBackwardNames[i][1], link);
    if (!n || n->m_setting != link) delete link;
    return;
  }
}

namespace {
// Links resolved inside one another on this thread; a chain longer than
// kMaxLinkDepth (a cycle, say) has no target.
constexpr int kMaxLinkDepth = 16;
thread_local int t_linkDepth = 0;

// Counts by scope, so each way out of SetReferenceOnOrigin lowers the depth again.
struct LinkDepth {
  LinkDepth() { ++t_linkDepth; }
  ~LinkDepth() { --t_linkDepth; }
};
}  // namespace

// Called on a link node to give a reference below it its target. The result is false when the link
// is empty, when the reference lies elsewhere or when the target has no setting.
bool CStsTreeNode::SetReferenceOnOrigin(CStsTreeNode* reference) {
  if (!reference || !m_setting || !m_setting->IsSetFlg(STSFLG_SLINK) || m_setting->GetType() != STSTYPE_STRING)
    return false;
  CBaseSettingData* ref = reference->m_setting;
  if (!ref || ref->GetType() != STSTYPE_REF) return false;
  const char* value = static_cast<CStringSettingData*>(m_setting)->GetValue();
  if (!value || !*value) return false;
  const size_t own = strlen(m_lowerPath);
  if (strncmp(reference->m_lowerPath, m_lowerPath, own) != 0) return false;
  LinkDepth depth;
  // The link's own path is replaced by its value: link a.link with value "b.x" and reference
  // a.link.y give ".y" appended, so b.x.y.
  std::string target = std::string(value) + (reference->m_lowerPath + own);
  bool found = false;
  // This search can pass through further links and so come back to this method; the depth count
  // ends such a chain.
  CStsTreeNode* n = t_linkDepth <= kMaxLinkDepth ? GetRootOfTree()->SearchChildNode(target.c_str(), &found) : nullptr;
  CBaseSettingData* t = found && n ? n->m_setting : nullptr;
  // A target that is itself a reference stands for its own target.
  if (t && t->GetType() == STSTYPE_REF)
    t = t_linkDepth < kMaxLinkDepth ? static_cast<CRefSettingData*>(t)->GetValue() : nullptr;
  if (!found || !t) {
    // An unresolved reference is reset, so it does not keep the target of an earlier link value.
    ref->SetToDefault(false);
    return false;
  }
  static_cast<CRefSettingData*>(ref)->SetValue(t);
  return true;
}

// Unlike search, this lookup does not follow links and creates nothing, so a path leading through
// a link finds just nodes that exist below it. from must not be null, and an empty path returns
// it.
CStsTreeNode* sts_find_node_plain(CStsTreeNode* from, char const* path) {
  // A thread that already holds the store section must not enter the tree section after it, as
  // that reverses the locking order; the walk then runs without it. The section is entered by
  // hand, so each return has to leave it.
  const bool lock = !vostrel::sts_holds(vostrel::kStsStore);
  if (lock) kQorEnterCS(&g_CriticalSections[kStsTree]);
  CStsTreeNode* node = from;
  bool found = true;
  if (from == StsManRoot && g_pathIndex && *path) {
    LowerKey whole(path, strlen(path));
    auto it = g_pathIndex->find(whole.view());
    if (it != g_pathIndex->end()) {
      if (lock) kQorLeaveCS(&g_CriticalSections[kStsTree]);
      return it->second;
    }
  }
  while (*path) {
    const char* end = strchr(path, '.');
    const size_t n = end ? size_t(end - path) : strlen(path);
    LowerKey key(path, n);
    node = StsTreeAccess::find_child(node, key.view());
    if (!node) {
      found = false;
      break;
    }
    if (!end) break;
    path = end + 1;
  }
  if (lock) kQorLeaveCS(&g_CriticalSections[kStsTree]);
  return found ? node : nullptr;
}

// The callback runs inside the tree section while the map is being walked, so it must not add or
// remove children of this node.
void sts_visit_children(const CStsTreeNode* node, void (*visit)(CStsTreeNode*, void*), void* context) {
  StsSection lock(kStsTree);
  for (auto& kv : StsTreeAccess::children(const_cast<CStsTreeNode*>(node)).nodes) visit(kv.second, context);
}

CBaseSettingData* sts_new_global_pending() {
  return StsTreeAccess::global_pending();
}

void sts_log_loaded_entry(char const* origin, char const* key, char const* value) {
  // At most 100 bytes of the value are written to the log.
  if (ILogModule* log = vostrel::log_module(QORMOD_STSMAN))
    log->Log(LOG_TRACE, kSrc, __LINE__, "sts load: %s : %s = %.100s", origin, key, value);
}

int CStsTreeNode::LoadSubtreeFromReg(void*, char const*) { return 1; }
int CStsTreeNode::SaveSubtreeToReg(void*, char const*, bool, bool) { return 0; }
int CStsTreeNode::SaveSubtreeToRegR(void*, bool, char**, unsigned int*) { return 0; }

// --- the root's life cycle ------------------------------------------------------------

void StsManInitRoot(void) {
  StsStoreAllocGlobals();
  StsSection lock(kStsTree);
  // A root that AddChildNodeSPtr has already made is kept. If memory runs out the root stays null,
  // and the next AddChildNodeSPtr tries again.
  if (!__atomic_load_n(&StsManRoot, __ATOMIC_ACQUIRE)) {
    try {
      __atomic_store_n(&StsManRoot, new CStsTreeNode(""), __ATOMIC_RELEASE);
    } catch (...) {
    }
  }
}

void StsManTermRoot(void) {
  {
    StsSection lock(kStsTree);
    // The pointer is cleared before the deletion starts, so a lookup no longer begins in a tree
    // that is being taken apart.
    CStsTreeNode* root = __atomic_exchange_n(&StsManRoot, static_cast<CStsTreeNode*>(nullptr), __ATOMIC_ACQ_REL);
    delete root;
    if (g_retired) {
      for (CBaseSettingData* s : *g_retired) delete s;
      delete g_retired;
      g_retired = nullptr;
    }
  }
  // Comes last because the destructors of the settings, the retired ones included, still give
  // their slots back to the store.
  StsStoreFreeGlobals();
}
