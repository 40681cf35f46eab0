// CPath.h - the file manager's path model: path texts, part chains, wildcards.
//
// A path names a folder (storage) or a file (stream) of the operating system
// and may reach inside a file: after the operating-system part, components
// separated by '|' name storages inside it and, last, a stream.
//   "*inner"    a storage-only path (no operating-system part)
//   "?N"        the registered stream number N; nothing else is parsed
//   "|path"     the same as "path"
//   "os|a|b|s"  a compound path: storages a and b inside the file os, stream s
// Parsing accepts every text. Everything here is internal to the file manager.
#pragma once

#include <map>

#include "FileManager/fm_internal.h"
#include "vostrel/buff_of.h"
#include "vostrel/types.h"

namespace vostrel {
namespace fm {

typedef buff_of<wchar_t> WStr;

// Low four bits of a path's kind word, and its two "names a ..." bits.
enum : uint32_t {
  PATH_NORMAL = 0x1,
  PATH_COMPOUND = 0x2,
  PATH_INNER_ONLY = 0x4,
  PATH_KIND_MASK = 0xF,
  PATH_STREAM = 0x10,
  PATH_STORAGE = 0x20,
};

// Key of a node's child map: a 16-bit string compared unit by unit as
// unsigned numbers, case-sensitive, a proper prefix first.
class FM_INTERNAL CKey {
 public:
  CKey() {}
  explicit CKey(const wchar_t* s) : m_text(s) {}
  CKey(const CKey& o) : m_text(o.m_text) {}
  CKey& operator=(const CKey& o) {
    m_text = o.m_text;
    return *this;
  }
  virtual ~CKey() {}
  const wchar_t* text() const { return m_text.str(); }
  bool operator<(const CKey& o) const;
  bool operator==(const CKey& o) const;

 private:
  WStr m_text;
};

// A node of a tree of named children. The base class never deletes a child
// when it is destroyed; derived classes decide.
class FM_INTERNAL CFMNode {
 public:
  CFMNode() : m_iter(m_children.end()), m_parent(nullptr) {}
  // Neither children nor parent are copied.
  CFMNode(const CFMNode&) : m_iter(m_children.end()), m_parent(nullptr) {}
  CFMNode& operator=(const CFMNode&) = delete;
  virtual ~CFMNode();
  // Stores `child` under `key`, deleting the child stored under an equal key,
  // and makes this node its parent.
  virtual void AddChild(const CKey& key, CFMNode* child);
  virtual void Dump() {}

  CFMNode* FindChildNode(const CKey& key) const;
  // Removes the entry of `key`; deletes *child when it is not null and sets
  // it to null.
  void RemoveChildNode(const CKey& key, CFMNode** child);
  void ResetChildIterator() { m_iter = m_children.begin(); }
  // The child at the iterator, advancing it; null at the end.
  CFMNode* NextChildNode();
  void DumpNodeTree();
  void DumpNodePath();
  // Deletes every node of the subtree, this one last, each exactly once.
  void DeleteNodeTree();

  CFMNode* parent() const { return m_parent; }
  void set_parent(CFMNode* p) { m_parent = p; }

 protected:
  std::map<CKey, CFMNode*> m_children;
  std::map<CKey, CFMNode*>::iterator m_iter;
  CFMNode* m_parent;
};

// One part of a path chain. A part owns its (single) child: deleting the root
// part deletes the chain.
class FM_INTERNAL CPathPart : public CFMNode {
 public:
  enum Kind : int { ROOT = 0, DRIVE = 1, DIR = 2, FILENAME = 3, STORAGE = 4, STREAM = 5 };

  CPathPart(const wchar_t* name, int kind) : m_name(name), m_kind(kind) {}
  ~CPathPart() override;
  using CFMNode::AddChild;
  // Writes the kind's word ("root" ... "stream") as a line on stdout.
  void Dump() override;
  // Stores `child` under this part's own name, so a second child replaces
  // (and deletes) the first.
  virtual void AddChild(CFMNode* child);

  const wchar_t* name() const { return m_name.str(); }
  int kind() const { return m_kind; }
  CPathPart* parent_part() const { return static_cast<CPathPart*>(m_parent); }

 private:
  WStr m_name;
  int m_kind;
};

class FM_INTERNAL CPath {
 public:
  explicit CPath(const wchar_t* text);
  CPath(const CPath& other);
  CPath& operator=(const wchar_t* text);
  CPath& operator=(const CPath&) = delete;
  virtual ~CPath();

  void BuildPathParts();
  // Appends `rel` to the chain (relative to the folder holding the stream
  // when the path names one) and appends the resulting text to `out`.
  void AppendRelativePath(const wchar_t* rel, WStr& out);
  void GetPathPartText(CPathPart* part, WStr& out);
  void GetNormalizedPathText(WStr& out);
  // The text of the part above the current one; nothing for a chain of a
  // root alone.
  void GetParentPathText(WStr& out);
  // Makes a path without a drive absolute against the current folder; the
  // text becomes the full path (the parsed fields keep their values).
  // Returns QOR_OK, FILE_INVALIDPARAMETER_ERR for an empty text, or
  // FILE_TOOLARGE_ERR when the full path would not fit 1,023 units.
  QORERR MakeFullPath(WStr& out);
  bool HasHandleValue() const { return m_handle != 0; }
  bool IsLastPathPart(CPathPart* part) const { return part == m_current; }
  bool NeedsAccessTest() const { return false; }
  void SplitOsPath(const wchar_t* path);

  const wchar_t* text() const { return m_text.str(); }
  const wchar_t* prefix() const { return m_prefix.str(); }
  const wchar_t* drive() const { return m_drive.str(); }
  const wchar_t* dir() const { return m_dir.str(); }
  const wchar_t* fname() const { return m_fname.str(); }
  const wchar_t* ext() const { return m_ext.str(); }
  const wchar_t* inner_storage() const { return m_inner.str(); }
  const wchar_t* stream_name() const { return m_streamName.str(); }
  const wchar_t* stream_ext() const { return m_streamExt.str(); }
  intptr_t handle_value() const { return m_handle; }
  uint32_t kind() const { return m_kind; }
  CPathPart* root_part() const { return m_root; }
  CPathPart* current_part() const { return m_current; }
  void set_current_part(CPathPart* p) { m_current = p; }

 private:
  void ParsePath();
  void SplitInner(const wchar_t* inner);
  void ClearFields();
  void AddPart(const wchar_t* name, int kind);
  // "." skipped, ".." steps back (or adds a ".." part), anything else added.
  void StepToken(const wchar_t* token, size_t n, int kind);

  WStr m_text;
  WStr m_prefix;
  WStr m_drive, m_dir, m_fname, m_ext;
  WStr m_inner;
  WStr m_streamName, m_streamExt;
  intptr_t m_handle;
  uint32_t m_kind;
  CPathPart* m_root;
  CPathPart* m_current;
};

// DOS-style match: name and pattern split at their first '.'; '?' matches any
// unit, '*' ends the comparison of a base or an extension with success, and
// units below 0x80 compare without case.
FM_INTERNAL bool MatchDosWildcard(const wchar_t* name, const wchar_t* pattern);

// True when `name` may be joined to a storage path: it names something inside
// the storage, its ".." components never climbing above it ("sub/../f" is
// fine; "", ".", "sub/..", "../f" and "a/../../f" are not).
FM_INTERNAL bool IsContainedElementName(const wchar_t* name);

}  // namespace fm
}  // namespace vostrel
