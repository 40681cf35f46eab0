// CPath.cpp - the file manager's path model: path texts, part chains, wildcards.
#include "FileManager/CPath.h"

#include <stdio.h>

#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/qorerr.h"
#include "vostrel/wcs.h"

namespace vostrel {
namespace fm {

namespace {

// The token is n units inside a longer text with no terminator of its own, so both lengths must
// agree: "..." does not equal "..", because the word ends at 2 while n is 3.
bool is_token(const wchar_t* t, size_t n, const char* word) {
  size_t i = 0;
  for (; i < n && word[i]; ++i)
    if (t[i] != wchar_t(word[i])) return false;
  return i == n && word[i] == 0;
}

// Units below 0x80 fold to upper case; all others compare as they are, so
// the answer is the same on every platform and locale.
wchar_t fold_ascii(wchar_t u) { return (u >= L'a' && u <= L'z') ? wchar_t(u - 32) : u; }

}  // namespace

// --- CKey ---------------------------------------------------------------

bool CKey::operator<(const CKey& o) const { return nsWCrt_wcscmp(m_text.str(), o.m_text.str()) < 0; }
bool CKey::operator==(const CKey& o) const { return nsWCrt_wcscmp(m_text.str(), o.m_text.str()) == 0; }

// --- CFMNode ------------------------------------------------------------

CFMNode::~CFMNode() { m_children.clear(); }

void CFMNode::AddChild(const CKey& key, CFMNode* child) {
  auto it = m_children.find(key);
  if (it != m_children.end()) {
    CFMNode* old = it->second;
    // Erasing the entry would leave m_iter dangling if it stood there. Moving on first also means
    // a walk in progress does not visit the replacement.
    if (m_iter == it) ++m_iter;
    m_children.erase(it);
    // Storing a node again under its own key must not destroy it.
    if (old != child) delete old;
  }
  m_children.emplace(key, child);
  if (child) child->m_parent = this;
}

CFMNode* CFMNode::FindChildNode(const CKey& key) const {
  auto it = m_children.find(key);
  return it == m_children.end() ? nullptr : it->second;
}

// The map entry and *child are handled independently: the stored node is erased but not deleted,
// so a caller who passes no child keeps the duty to delete it.
void CFMNode::RemoveChildNode(const CKey& key, CFMNode** child) {
  auto it = m_children.find(key);
  if (it != m_children.end()) {
    if (m_iter == it) ++m_iter;
    m_children.erase(it);
  }
  if (child && *child) {
    delete *child;
    *child = nullptr;
  }
}

// A new node's iterator stands at the end, so ResetChildIterator has to come first; without it
// this returns null even when there are children.
CFMNode* CFMNode::NextChildNode() {
  if (m_iter == m_children.end()) return nullptr;
  CFMNode* n = m_iter->second;
  ++m_iter;
  return n;
}

void CFMNode::DumpNodeTree() {
  Dump();
  for (auto& e : m_children) {
    if (!e.second) break;
    e.second->DumpNodeTree();
  }
}

void CFMNode::DumpNodePath() {
  if (m_parent) m_parent->DumpNodePath();
  Dump();
}

// The parent's map is not touched, so a node still stored in one must be taken out by the caller,
// or the parent keeps a dangling pointer.
void CFMNode::DeleteNodeTree() {
  // Each child leaves the map before it is deleted, so no destructor below
  // finds it again.
  while (!m_children.empty()) {
    auto it = m_children.begin();
    CFMNode* child = it->second;
    m_children.erase(it);
    if (child) child->DeleteNodeTree();
  }
  m_iter = m_children.end();
  delete this;
}

// --- CPathPart ----------------------------------------------------------

CPathPart::~CPathPart() {
  while (!m_children.empty()) {
    auto it = m_children.begin();
    CFMNode* child = it->second;
    m_children.erase(it);
    delete child;
  }
}

void CPathPart::AddChild(CFMNode* child) { AddChild(CKey(m_name.str()), child); }

void CPathPart::Dump() {
  static const char* const kWords[] = {"root", "drive", "dir", "filename", "storage", "stream"};
  if (m_kind >= 0 && m_kind <= 5) puts(kWords[m_kind]);
}

// --- CPath --------------------------------------------------------------

CPath::CPath(const wchar_t* text) : m_text(text ? text : L""), m_handle(0), m_kind(0), m_root(nullptr), m_current(nullptr) {
  ParsePath();
}

// The chain is owned through m_root, so sharing it would delete it twice. The copy starts without
// one, and the first method that needs it builds it from the copied fields; the original's current
// part is not carried over.
CPath::CPath(const CPath& o)
    : m_text(o.m_text),
      m_prefix(o.m_prefix),
      m_drive(o.m_drive),
      m_dir(o.m_dir),
      m_fname(o.m_fname),
      m_ext(o.m_ext),
      m_inner(o.m_inner),
      m_streamName(o.m_streamName),
      m_streamExt(o.m_streamExt),
      m_handle(o.m_handle),
      m_kind(o.m_kind),
      m_root(nullptr),
      m_current(nullptr) {}

CPath& CPath::operator=(const wchar_t* text) {
  if (!text) text = L"";
  // An equal text changes nothing: the chain, its current part and the parsed fields all stay as
  // they are.
  if (nsWCrt_wcscmp(text, m_text.str()) == 0) return *this;
  delete m_root;
  m_root = m_current = nullptr;
  m_text = text;
  // SplitInner appends to m_inner and m_streamName, so leftovers of the old path would end up in
  // front of the new one.
  ClearFields();
  ParsePath();
  return *this;
}

CPath::~CPath() { delete m_root; }

void CPath::ClearFields() {
  m_prefix.reset();
  m_drive.reset();
  m_dir.reset();
  m_fname.reset();
  m_ext.reset();
  m_inner.reset();
  m_streamName.reset();
  m_streamExt.reset();
  m_handle = 0;
  m_kind = 0;
}

// Splits at the last '/' and at the last '.' after it. "/usr/lib/a.tar.gz" gives drive "/", dir
// "usr/lib/", name "a.tar" and extension ".gz". The pieces keep their separators, so joining them
// gives the text back.
void CPath::SplitOsPath(const wchar_t* path) {
  if (!path) return;
  size_t n = nsWCrt_wcslen(path);
  const wchar_t* lastSlash = nsWCrt_wcsrchr(path, L'/');
  size_t dirStart = 0;
  if (lastSlash && (path[0] == L'/' || path[0] == L'~')) {
    m_drive.set(path, 1);
    dirStart = 1;
  } else {
    m_drive.reset();
  }
  size_t nameStart = lastSlash ? size_t(lastSlash - path) + 1 : 0;
  if (nameStart > dirStart)
    m_dir.set(path + dirStart, nameStart - dirStart);
  else
    m_dir.reset();
  size_t extStart = n;
  // The search stops at the start of the name, so a dot in a folder name such as "v1.2/readme" is
  // not taken for an extension.
  for (size_t i = n; i > nameStart; --i)
    if (path[i - 1] == L'.') {
      extStart = i - 1;
      break;
    }
  m_fname.set(path + nameStart, extStart - nameStart);
  m_ext.set(path + extStart, n - extStart);
}

// For a compound path the text passed in starts at the first '|', so "|a|b|s" gives inner "|a|b|"
// and stream "s". A closing '|' leaves the stream name empty, and the path then names a storage.
void CPath::SplitInner(const wchar_t* inner) {
  const wchar_t* p = inner;
  for (;;) {
    const wchar_t* bar = nsWCrt_wcschr(p, L'|');
    if (!bar) {
      m_streamName.add(p);
      break;
    }
    m_inner.add(p, size_t(bar - p) + 1);
    p = bar + 1;
  }
  const wchar_t* dot = nsWCrt_wcsrchr(m_streamName.str(), L'.');
  if (dot) {
    size_t at = size_t(dot - m_streamName.str());
    // The dot points into m_streamName, so the extension must be copied out before the resize cuts
    // it off.
    m_streamExt.set(dot);
    m_streamName.resize(at);
  }
}

void CPath::ParsePath() {
  m_kind = 0;
  const wchar_t* t = m_text.str();
  if (t[0] == L'*') {
    m_prefix = L"*";
    m_kind |= PATH_INNER_ONLY;
    SplitInner(t + 1);
    m_kind |= m_streamName.size() ? PATH_STREAM : PATH_STORAGE;
    return;
  }
  if (t[0] == L'?') {
    m_prefix = L"?";
    // The kind stays 0, so a registered number counts as neither stream nor storage, and number 0
    // reads as no handle in HasHandleValue.
    m_handle = intptr_t(nsWCrt_wtoi(t + 1));
    return;
  }
  if (t[0] == L'|') {
    m_prefix = L"|";
    ++t;
  }
  const wchar_t* bar = nsWCrt_wcschr(t, L'|');
  size_t osLen = bar ? size_t(bar - t) : nsWCrt_wcslen(t);
  if (osLen) {
    WStr os;
    os.set(t, osLen);
    SplitOsPath(os.str());
  }
  if (!bar) {
    // A name made only of an extension (".profile") still names a file; only
    // an empty text or one ending in '/' names a folder.
    m_kind = PATH_NORMAL | ((m_fname.size() || m_ext.size()) ? PATH_STREAM : PATH_STORAGE);
    return;
  }
  SplitInner(bar);
  m_kind = PATH_COMPOUND | (m_streamName.size() ? PATH_STREAM : PATH_STORAGE);
}

// Needs a current part. Because a child is keyed by its parent's name, adding a part deletes
// whatever followed before: in "a/../b/" the part "a" stays under the root until "b" replaces it.
void CPath::AddPart(const wchar_t* name, int kind) {
  CPathPart* part = new CPathPart(name, kind);
  m_current->AddChild(static_cast<CFMNode*>(part));
  m_current = part;
}

void CPath::StepToken(const wchar_t* token, size_t n, int kind) {
  if (n == 0 || is_token(token, n, ".")) return;
  WStr name;
  name.set(token, n);
  if (is_token(token, n, "..")) {
    int k = m_current->kind();
    // ".." at the drive stays at the drive, as the system resolves it; at the
    // root of a relative path, or above another "..", it is kept.
    if (k == CPathPart::DRIVE) return;
    // "a/../.." first returns to the root and then adds a ".." part there; a further ".." is added
    // below that one instead of cancelling it.
    if (k != CPathPart::ROOT && nsWCrt_wcscmp(m_current->name(), L"..") != 0) {
      m_current = m_current->parent_part();
      return;
    }
    AddPart(name.str(), CPathPart::DIR);
    return;
  }
  AddPart(name.str(), kind);
}

// Starts over from the parsed fields, dropping any steps AppendRelativePath made, and leaves
// m_current on the last part.
void CPath::BuildPathParts() {
  delete m_root;
  m_root = m_current = new CPathPart(L"/", CPathPart::ROOT);
  if (m_drive.size()) AddPart(m_drive.str(), CPathPart::DRIVE);
  const wchar_t* d = m_dir.str();
  while (*d) {
    const wchar_t* slash = nsWCrt_wcschr(d, L'/');
    size_t n = slash ? size_t(slash - d) : nsWCrt_wcslen(d);
    // Doubled slashes give an empty token, which StepToken skips.
    StepToken(d, n, CPathPart::DIR);
    d += n;
    if (*d) ++d;
  }
  if (m_fname.size() || m_ext.size()) {
    WStr name(m_fname.str());
    name += m_ext;
    AddPart(name.str(), CPathPart::FILENAME);
  }
  // The inner text of a compound path begins with '|', so its first token is empty and adds no
  // part.
  const wchar_t* s = m_inner.str();
  while (*s) {
    const wchar_t* bar = nsWCrt_wcschr(s, L'|');
    size_t n = bar ? size_t(bar - s) : nsWCrt_wcslen(s);
    StepToken(s, n, CPathPart::STORAGE);
    s += n;
    if (*s) ++s;
  }
  if (m_streamName.size() || m_streamExt.size()) {
    WStr name(m_streamName.str());
    name += m_streamExt;
    AddPart(name.str(), CPathPart::STREAM);
  }
}

// Recurses to the front of the chain and appends on the way back, so out is extended, not
// replaced. A drive ends the recursion, which leaves the prefix out of paths that have one.
void CPath::GetPathPartText(CPathPart* part, WStr& out) {
  if (!part) return;
  switch (part->kind()) {
    case CPathPart::ROOT:
      out += m_prefix;
      return;
    case CPathPart::DRIVE:
      out += part->name();
      out += L"/";
      return;
    case CPathPart::DIR:
      GetPathPartText(part->parent_part(), out);
      out += part->name();
      out += L"/";
      return;
    case CPathPart::FILENAME:
      GetPathPartText(part->parent_part(), out);
      out += part->name();
      if ((m_kind & PATH_KIND_MASK) == PATH_COMPOUND) out += L"|";
      return;
    case CPathPart::STORAGE:
      GetPathPartText(part->parent_part(), out);
      out += part->name();
      out += L"|";
      return;
    case CPathPart::STREAM:
      GetPathPartText(part->parent_part(), out);
      out += part->name();
      return;
    default:
      return;
  }
}

void CPath::GetNormalizedPathText(WStr& out) {
  if (m_kind & PATH_INNER_ONLY) {
    out = m_text;
    return;
  }
  if (!m_root) BuildPathParts();
  GetPathPartText(m_current, out);
}

void CPath::GetParentPathText(WStr& out) {
  if (!m_root) BuildPathParts();
  if (m_current && m_current->parent_part()) GetPathPartText(m_current->parent_part(), out);
}

// Changes the chain, and the kind in some cases, but not m_text. With "docs/a.txt" as the base,
// "../img/b.png" steps from the file to "docs", then to the root, and gives "img/b.png".
void CPath::AppendRelativePath(const wchar_t* rel, WStr& out) {
  if (!rel) return;
  if (m_kind & PATH_INNER_ONLY) {
    out = m_text;
    return;
  }
  if (!m_root) BuildPathParts();
  if ((m_kind & PATH_STREAM) && m_current->parent_part()) m_current = m_current->parent_part();
  const wchar_t* p = rel;
  while (*p) {
    size_t n = 0;
    while (p[n] && p[n] != L'/' && p[n] != L'|') ++n;
    // A token followed by a separator is not the last, so "sub/" ends in a folder rather than a
    // file.
    bool last = p[n] == 0;
    if (n && !is_token(p, n, ".") && !is_token(p, n, "..")) {
      int k = m_current->kind();
      int kind;
      if (k == CPathPart::FILENAME || k == CPathPart::STORAGE || k == CPathPart::STREAM) {
        kind = last ? CPathPart::STREAM : CPathPart::STORAGE;
      } else {
        // Under the root, a drive or a folder: folders, then a file name.
        kind = last ? CPathPart::FILENAME : CPathPart::DIR;
        // The path may have left a compound file. From "x/f|s", "../h/k" ends at the file "k";
        // with the compound kind still set, the text would come out as "x/h/k|".
        if (last) m_kind = (m_kind & ~PATH_KIND_MASK) | PATH_NORMAL;
      }
      StepToken(p, n, kind);
    } else {
      StepToken(p, n, CPathPart::DIR);
    }
    p += n;
    if (*p) ++p;
  }
  GetPathPartText(m_current, out);
}

QORERR CPath::MakeFullPath(WStr& out) {
  if ((m_kind & PATH_INNER_ONLY) || (m_prefix.size() && m_prefix[0] == L'?')) {
    out = m_text;
    return QOR_OK;
  }
  if (m_drive.size()) {
    out = m_text;
    return QOR_OK;
  }
  const wchar_t* rel = m_text.str() + (m_prefix.size() ? 1 : 0);
  if (!*rel) return FILE_INVALIDPARAMETER_ERR;
  // Reached without a drive by a '~' that has no slash after it, and by the absolute text an
  // earlier call stored, since the drive field is not parsed again.
  if (rel[0] == L'/' || rel[0] == L'~') {
    out += rel;
  } else {
    enum { kUnits = 1024 };
    char cwd[4096];
    if (!sys_getcwd(cwd, sizeof cwd)) return FILE_TOOLARGE_ERR;
    wchar_t wcwd[kUnits];
    if (ConvertUtf8ToUtf16(cwd, -1, wcwd, kUnits, 1) != 0) return FILE_TOOLARGE_ERR;
    size_t need = nsWCrt_wcslen(wcwd) + 1 + nsWCrt_wcslen(rel);
    // The sum leaves out the terminator: a folder of 500 units, the slash and 522 more make 1,023
    // and fit, while one more is refused.
    if (need >= kUnits) return FILE_TOOLARGE_ERR;
    out += wcwd;
    out += L"/";
    out += rel;
  }
  // What out held before the call counts too. On failure m_text keeps its old value, though out
  // has already grown.
  if (out.size() >= 1024) return FILE_TOOLARGE_ERR;
  m_text = out;
  return QOR_OK;
}

// --- wildcards and names --------------------------------------------------

namespace {

// One side of a DOS match: the units from `p` up to `end` (exclusive).
struct Span {
  const wchar_t* p;
  const wchar_t* end;
};

// Splits at the first dot, unlike SplitOsPath: "a.tar.gz" has base "a" and extension "tar.gz".
// hasDot tells "a." from "a", whose extensions are both empty.
Span split_base(const wchar_t* s, Span* ext, bool* hasDot) {
  const wchar_t* dot = nsWCrt_wcschr(s, L'.');
  const wchar_t* end = s + nsWCrt_wcslen(s);
  *hasDot = dot != nullptr;
  if (dot) {
    *ext = Span{dot + 1, end};
    return Span{s, dot};
  }
  *ext = Span{end, end};
  return Span{s, end};
}

}  // namespace

bool MatchDosWildcard(const wchar_t* name, const wchar_t* pattern) {
  if (!name || !pattern) return false;
  Span nExt, pExt;
  bool nDot, pDot;
  Span nb = split_base(name, &nExt, &nDot);
  Span pb = split_base(pattern, &pExt, &pDot);
  // Bases.
  const wchar_t* n = nb.p;
  const wchar_t* p = pb.p;
  bool baseDone = false;
  while (!baseDone) {
    bool nEnd = n == nb.end, pEnd = p == pb.end;
    // Leaving here skips the dot comparison below, which is why "*.*" matches "readme" although
    // that name has no dot.
    if (!pEnd && *p == L'*') break;
    if (nEnd && pEnd) {
      // Equal bases still need dots on both sides or on neither: "a" matches neither "a." nor
      // "a.*".
      if (nDot != pDot) return false;
      break;
    }
    if (nEnd) {
      if (!(*p == L'*')) return false;
      break;
    }
    if (pEnd) return false;
    if (*p != L'?' && fold_ascii(*n) != fold_ascii(*p)) return false;
    ++n;
    ++p;
  }
  // Extensions.
  n = nExt.p;
  p = pExt.p;
  for (;;) {
    bool nEnd = n == nExt.end, pEnd = p == pExt.end;
    if (!pEnd && *p == L'*') return true;
    if (nEnd && pEnd) return true;
    // The name has units left that the pattern does not cover, so "*" alone does not match
    // "a.txt".
    if (pEnd) return false;
    if (nEnd) return *p == L'*';
    if (*p != L'?' && fold_ascii(*n) != fold_ascii(*p)) return false;
    ++n;
    ++p;
  }
}

bool IsContainedElementName(const wchar_t* name) {
  if (!name || !*name) return false;
  int depth = 0;
  const wchar_t* p = name;
  while (*p) {
    size_t n = 0;
    while (p[n] && p[n] != L'/' && p[n] != L'|') ++n;
    if (is_token(p, n, "..")) {
      // Checked at each step, not only at the end: "../a/b" finishes at depth 1 but has already
      // been outside.
      if (--depth < 0) return false;
    } else if (n && !is_token(p, n, ".")) {
      ++depth;
    }
    p += n;
    if (*p) ++p;
  }
  // "sub/.." names the storage itself, not an element inside it.
  return depth > 0;
}

}  // namespace fm
}  // namespace vostrel
