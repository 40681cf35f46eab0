// settings_tree.h - the settings tree: one tree of named nodes, addressed by
// dotted paths compared without regard to case, each node owning at most one
// setting.
//
// Locks: AddChildNode, Cloning and the read walks (search, enumeration, link
// resolution) run under numbered critical section 11; value conversions take
// section 5 inside it, so the order is 11 before 5. No caller may hold
// section 5 while it calls an operation that can create nodes. Other shape
// changes (deletion, resets, value copies) take no tree lock: a caller that
// changes the tree's shape from several threads serialises those calls.
#pragma once

#include <stdint.h>

#include "vostrel/export.h"
#include "vostrel/fileaccess.h"
#include "vostrel/setting_data.h"

// The public handle of a node.
typedef struct QORSTSSTRUCT QORSTSSTRUCT;

// The ordered child map; opaque here.
struct StsChildMap;

// Layout is ABI.
class VOSTREL_API CStsTreeNode {
 public:
  // The word "EDON" in memory.
  static constexpr uint32_t kTag = 0x4E4F4445u;

  explicit CStsTreeNode(char const* path);
  // Leaves its clone ring, deletes its children and its setting.
  ~CStsTreeNode();
  CStsTreeNode(const CStsTreeNode&) = delete;
  CStsTreeNode& operator=(const CStsTreeNode&) = delete;

  // The node, or null when `handle` is null or does not start with the tag.
  static CStsTreeNode* CheckHandle(QORSTSSTRUCT* handle);
  // The full path in the case in which it was built.
  char const* GetSymbolicName() const { return m_path; }
  char const* GetLowerName() const { return m_lowerPath; }
  CStsTreeNode* GetParentNode() const { return m_parent; }
  void SetParentNode(CStsTreeNode* parent) { m_parent = parent; }
  CBaseSettingData* GetSetting() const { return m_setting; }
  bool HasSetting() const { return m_setting != nullptr; }
  // Takes `setting` when the node has none; false when it has one.
  bool SetSetting(CBaseSettingData* setting);
  bool HasChildren() const;
  CStsTreeNode* GetCloneOrigin() const { return m_cloneOrigin; }
  void SetCloneOrigin(CStsTreeNode* origin) { m_cloneOrigin = origin; }
  CStsTreeNode* GetCloneBrother() const { return m_cloneBrother; }
  void SetCloneBrother(CStsTreeNode* brother) { m_cloneBrother = brother; }
  uint32_t GetReservedData() const { return m_reserved; }
  // Stores the word in this node and every other node of its clone ring.
  void SetReservedData(uint32_t data);
  // Unlinks the node from its clone ring; returns its predecessor, or null
  // when it was alone.
  CStsTreeNode* RemoveFromBrotherList();
  CStsTreeNode* GetRootOfTree();

  // Makes sure the node at `path` (relative to this node) exists and gives
  // it `setting`. Returns that node, or null. When the node keeps another
  // setting (a typed one), the caller still owns `setting`.
  CStsTreeNode* AddChildNode(char const* path, CBaseSettingData* setting);
  // AddChildNode, then the setting that the node holds.
  CBaseSettingData* AddChildNodeSPtr(char const* path, CBaseSettingData* setting);
  // Creates the whole chain of nodes for `path`, none of which exists.
  CStsTreeNode* AddChildNodeR(char* path, CBaseSettingData* setting);
  // The node at `path` with *found true, or the deepest existing node on the
  // way with *found false. Below a link node, creates REF nodes.
  CStsTreeNode* SearchChildNode(char const* path, bool* found);
  // Searches; when nothing is found, creates the node (with a REF setting
  // below a link node, else an untyped one).
  CStsTreeNode* SearchOrCreateChildNode(char const* path, bool* found);
  // The child after `after` in key order (the first for null); HIDDEN
  // settings are passed over unless `all`. Null at the end.
  CStsTreeNode* EnumerateChildNodes(CStsTreeNode* after, bool all) const;

  // A new setting of the same class; null for null and for REF.
  static CBaseSettingData* CopySetting(CBaseSettingData* setting, bool clone);
  // Makes a clone of this node named `name` beside it; null when refused.
  CStsTreeNode* Cloning(char const* name);
  void CloningR(CStsTreeNode* clone);

  bool DeleteChildNode(CStsTreeNode* child, bool force);
  bool DeleteAllChildren(bool force);

  void SetSubtreeToDefault(bool force, bool globals);
  void SetChildSubtreesToDefault(bool force, bool globals);
  void SetSubtreeToDefaultAfterDestroyStsStore();
  void SetChildSubtreesToDefaultAfterDestroyStsStore();
  bool CopyValues(int from, int to, bool recursive);
  bool CopyValuesR(int from, int to);
  bool LeavePendingState();
  // Resolves the REF setting of `reference`, a node below this link node.
  bool SetReferenceOnOrigin(CStsTreeNode* reference);

  // Gives a node of the backward-name table its old-named link sibling.
  void InsertBadNaming4BackwardCompatibility(CStsTreeNode* node);

  // --- settings files and the dump ---

  // The callback of LoadSubtree: (0, name, null) for a name given with a
  // "thr" or "mod" prefix, (1, key, value) for a threshold entry.
  typedef void (*LoadCallback)(int kind, char const* key, char const* value);

  // Writes this node's subtree in the current collection to `file`: ";FULL"
  // or ";PART", then one line per saved setting. Returns 1 when every
  // setting was written, -1 when some value could not be given as text
  // (ENCRYPT settings: never written), 0 when the file could not be opened,
  // positioned, written or closed.
  int SaveSubtree(char const* file, bool full, bool append) const;
  // The recursive step of SaveSubtree, writing to an open file.
  bool SaveSubtreeR(FileApiHandle file, bool full, char** buffer, unsigned int* size) const;
  // Reads a settings file into this subtree. Returns 1 loaded; -1 loaded,
  // with some value reported enciphered; 0 on failure (recorded), and for a
  // file that begins with ";FULL" when nothing else was reported.
  int LoadSubtree(char const* file, LoadCallback callback);
  // Writes one line per setting that passes the dump filters to
  // dump_filedesc. False when some value was reported enciphered.
  bool DumpSubtree();
  bool DumpMatchType();
  bool DumpMatchFlags();
  bool DumpMatchValue();
  void DumpWriteType();
  void DumpWriteFlags();
  bool DumpWriteValue();
  void DumpWriteEnumType();

  // The dump's filters and format, set by the caller before DumpSubtree.
  static int32_t dump_type;        // only this type; -1 any
  static bool dump_negtype;        // invert the type test
  static int32_t dump_flgs;        // only settings holding all these flags; -1 any
  static bool dump_negflgs;        // invert the flag test
  static int32_t dump_isdefault;   // 1 defaults only, 0 others only, -1 any
  static uint32_t dump_format;     // 1 type, 2 flags, 4 value, 8 enumeration elements
  static FileApiHandle dump_filedesc;
  static int32_t dump_numofwritten;

  // Registry forms, kept for the interface: they do nothing.
  int LoadSubtreeFromReg(void* key, char const* name);
  int SaveSubtreeToReg(void* key, char const* name, bool full, bool append);
  int SaveSubtreeToRegR(void* key, bool full, char** buffer, unsigned int* size);

 private:
  friend struct StsTreeAccess;

  uint32_t m_tag;
  char* m_lowerPath;
  char* m_path;
  uint32_t m_reserved;
  CStsTreeNode* m_parent;
  CStsTreeNode* m_cloneOrigin;
  CStsTreeNode* m_cloneBrother;
  CBaseSettingData* m_setting;
  StsChildMap* m_children;
};
static_assert(sizeof(CStsTreeNode) == 72, "CStsTreeNode layout is ABI");

// The root; null before it is created and after the library's unload.
VOSTREL_API extern CStsTreeNode* StsManRoot;

// Creates StsManRoot when it does not exist, then AddChildNodeSPtr on it.
VOSTREL_API CBaseSettingData* AddChildNodeSPtr(char const* path, CBaseSettingData* setting);

VOSTREL_BEGIN_C
// The callback LoadSubtree calls for the key "Zentrix.Output.TextFormat" (any
// case) with the thread's collection number and the value; a negative result
// fails the load. Null removes it.
VOSTREL_API void SetZntxOutputFormatFunc(QORERR (*callback)(int, char const*));
// The tree's start: the store's global records, then the root when absent.
VOSTREL_API void StsManInitRoot(void);
// The tree's end: deletes the root with every setting, then the store's
// global records.
VOSTREL_API void StsManTermRoot(void);
VOSTREL_END_C
