// SettingsFile.cpp - settings files (the loader and the saver) and the
// settings dump.
//
// A file holds one entry per line: optional prefixes (":glb:", ":def:",
// ":str:", ":int:", ":thr[_name]...:", ":mod_name...:"), the key, optionally
// " : " and an origin key (a clone), then " = " and the value text, or "*"
// (the node only). ';' starts a comment. The loader reads the whole file and
// tests the end of the buffer at every step; the saver writes exactly what a
// reload reads back.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "StsMan/setting_classes.h"
#include "StsMan/sts_text.h"
#include "vostrel/fileaccess.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"
#include "vostrel/qorerr.h"
#include "vostrel/settings.h"
#include "vostrel/settings_tree.h"
#include "vostrel/strings_r.h"
#include "vostrel/tls.h"

// Filters of the dump, shared by the whole process and read for each node, so they must be set
// before DumpSubtree and left alone until it returns. The value -1 switches a filter off; the two
// neg fields turn a match into an exclusion.
int32_t CStsTreeNode::dump_type = -1;
bool CStsTreeNode::dump_negtype = false;
int32_t CStsTreeNode::dump_flgs = -1;
bool CStsTreeNode::dump_negflgs = false;
int32_t CStsTreeNode::dump_isdefault = -1;
// Bit mask of the columns after the path: 1 adds the type, 2 the flags, 4 the value, 8 the
// enumeration elements.
uint32_t CStsTreeNode::dump_format = 0;
FileApiHandle CStsTreeNode::dump_filedesc = 0;
// Goes up by one per dumped line and is not reset by DumpSubtree.
int32_t CStsTreeNode::dump_numofwritten = 0;

namespace {

const char kSrc[] = "StsManTree";
// 2 GiB, that is 2147483648 bytes; LoadSubtree refuses only larger files.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 31;
// The status that makes a load return -1.
constexpr QORERR kEncipheredStatus = 0xFFFFFFFCu;

// Called by the loader after it stores the output format setting; null means no call.
QORERR (*g_outputFormat)(int, char const*) = nullptr;

// Gives 0 while the log setting does not exist, where reading the handle directly would give -1.
int log_load_level() { return sts_LogLoad.GetIntSettingData() ? int(sts_LogLoad) : 0; }

// True when `name` can be opened for reading; the probe leaves the thread's
// error state as it was.
bool can_open(const char* name, unsigned mode) {
  void* saved = kQorSaveError();
  FileApiHandle h = 0;
  const bool ok = kQorOpenU8(name, mode, &h, nullptr) == QOR_OK;
  if (ok) kQorClose(h);
  if (saved) kQorRestoreError(saved);
  return ok;
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The value text of a setting in the current collection: 0 with the text,
// or the getter's failing result.
int value_text(CBaseSettingData* s, std::vector<char>& work, std::string& out) {
  unsigned int n = unsigned(work.size());
  int rc = s->GetValueAsString(work.data(), &n);
  // A result of -1 with a larger length means the buffer was too small: with 512 bytes and a text
  // needing 700, n comes back as 700, the buffer grows and the getter runs once more. The larger
  // buffer stays with the caller for later settings.
  if (rc == -1 && n > work.size()) {
    work.resize(n);
    n = unsigned(work.size());
    rc = s->GetValueAsString(work.data(), &n);
  }
  if (rc == 0) out.assign(work.data());
  return rc;
}

// The dump's visit of one child.
void dump_child(CStsTreeNode* n, void* ok) {
  // The flag is only ever cleared, so one failing child marks the dump while its siblings are
  // still visited.
  if (!n->DumpSubtree()) *static_cast<bool*>(ok) = false;
}

// --- writing --------------------------------------------------------------------------

// Collects the output in large chunks; any failed write or a failed close
// makes the save fail.
class FileWriter {
 public:
  explicit FileWriter(FileApiHandle h, bool buffered) : m_h(h), m_buffered(buffered) {}
  void add(const char* text, size_t n) {
    m_chunk.append(text, n);
    // Buffered output is written once 65536 bytes are collected; unbuffered output is written at
    // each add.
    if (!m_buffered || m_chunk.size() >= (1u << 16)) flush();
  }
  void add(const std::string& text) { add(text.data(), text.size()); }
  void add(const char* text) { add(text, strlen(text)); }
  bool flush() {
    // After a failed or short write m_ok stays false and later text is discarded without another
    // write. The chunk is cleared in either case, so it cannot grow after a failure.
    if (!m_chunk.empty() && m_ok) {
      unsigned int written = 0;
      if (kQorWrite(m_h, m_chunk.data(), unsigned(m_chunk.size()), &written) != QOR_OK || written != m_chunk.size())
        m_ok = false;
    }
    m_chunk.clear();
    return m_ok;
  }
  // Covers only what has been flushed; with buffering, call flush() and use its result.
  bool ok() const { return m_ok; }

 private:
  FileApiHandle m_h;
  bool m_buffered;
  bool m_ok = true;
  std::string m_chunk;
};

// A path a reload could not read back as the same key: one holding a line
// end or a separator, one that a reload takes for a comment, and one whose
// first bytes a reload skips as blanks.
bool unsafe_path(const char* path) {
  // The signed comparison also catches bytes from 0x80 up, which are negative: a path starting
  // with the byte 0xC3 (-61) is refused, since next_entry skips such bytes as blanks.
  return !*path || *path == ';' || static_cast<signed char>(*path) <= 0x20 || strpbrk(path, "\r\n:=*") != nullptr;
}

// True for a node that has an origin and whose next clone brother is a different node under the
// same parent, not itself cloned from n. Such a node gets a "*" line, so a reload recreates the
// clone even if it has no value to save.
bool is_clone_root(const CStsTreeNode* n) {
  CStsTreeNode* next = n->GetCloneBrother();
  return next != n && next->GetCloneOrigin() != n && next->GetParentNode() == n->GetParentNode() &&
         n->GetCloneOrigin() != nullptr;
}

// Writes a node and its subtree; `ok` turns false when some value was
// enciphered.
struct Saver {
  bool full;
  FileWriter& out;
  std::vector<char> work;
  std::string value;
  bool ok = true;

  // work_size is only the starting size; value_text enlarges the buffer when a value needs more.
  Saver(bool f, FileWriter& o, size_t work_size) : full(f), out(o), work(work_size) {}

  static void visit(CStsTreeNode* n, void* self) { static_cast<Saver*>(self)->node(n); }

  void node(const CStsTreeNode* n) {
    CBaseSettingData* s = n->GetSetting();
    const char* path = n->GetSymbolicName();
    CStsTreeNode* origin = n->GetCloneOrigin();
    const bool safe = !unsafe_path(path) && (!origin || !unsafe_path(origin->GetSymbolicName()));
    bool written = false;
    // STSFLG_DONTSAVE always excludes a setting. Changed values are written in both modes, hidden
    // or not; a value still at its default is written only in a full save and only when not
    // hidden.
    if (s && !s->IsSetFlg(STSFLG_DONTSAVE) && (!s->IsDefault() || (full && !s->IsSetFlg(STSFLG_HIDDEN)))) {
      const int rc = value_text(s, work, value);
      // An enciphered value loses its line, but the walk goes on, so the rest of the tree is still
      // saved and SaveSubtree returns -1 instead of 0.
      if (rc == -4) {
        ok = false;
      } else if (rc == 0 && safe) {
        out.add(path);
        if (origin) {
          out.add(" : ", 3);
          out.add(origin->GetSymbolicName());
        }
        out.add(" = ", 3);
        // A reload reads a value up to its line end.
        out.add(value.data(), strcspn(value.c_str(), "\r\n"));
        out.add("\n", 1);
        written = true;
      }
    }
    // Reached with written false when there was no value line. is_clone_root implies an origin, so
    // origin is not null here.
    if (!written && safe && is_clone_root(n)) {
      out.add(path);
      out.add(" : ", 3);
      out.add(origin->GetSymbolicName());
      out.add(" * \n", 4);
    }
    sts_visit_children(n, visit, this);
  }
};

}  // namespace

void SetZntxOutputFormatFunc(QORERR (*callback)(int, char const*)) { g_outputFormat = callback; }

// Writes to a handle the caller keeps open, with no header line. Output is unbuffered, so nothing
// is pending at the end and ok() is the full result. A null or zero size starts the work buffer at
// 512 bytes.
bool CStsTreeNode::SaveSubtreeR(FileApiHandle file, bool full, char** buffer, unsigned int* size) const {
  FileWriter out(file, false);
  Saver saver(full, out, size && *size ? *size : 512);
  saver.node(this);
  return saver.ok && out.ok();
}

// Returns 1 when everything was written, -1 when the file is complete except for enciphered
// values, and 0 when opening, writing or closing failed.
int CStsTreeNode::SaveSubtree(char const* file, bool full, bool append) const {
  if (!file) return 0;
  FileApiHandle h = 0;
  // Appending applies only to a file that can already be opened; otherwise the call continues as
  // if append were false.
  if (append && can_open(file, 2)) {
    if (kQorOpenU8(file, 6, &h, nullptr) != QOR_OK) return 0;
    if (kQorSeek(h, 0, 2) != QOR_OK) {
      kQorClose(h);
      return 0;
    }
  } else if (kQorOpenU8(file, 5, &h, nullptr) != QOR_OK) {
    return 0;
  }
  FileWriter out(h, true);
  // An appended save puts its header in the middle of the file, where a load skips it as a
  // comment; only a header in the first bytes affects the load's status.
  out.add(full ? ";FULL\n" : ";PART\n");
  bool all = true;
  try {
    Saver saver(full, out, 512);
    saver.node(this);
    all = saver.ok;
  } catch (...) {
    // An exception, such as running out of memory, must not leave the handle open; what was
    // collected is still written, but the save counts as failed.
    out.flush();
    kQorClose(h);
    return 0;
  }
  // The close runs even after a failed flush, so the handle is released in each case, and both
  // results are needed for success.
  const bool wrote = out.flush();
  const bool closed = kQorClose(h) == QOR_OK;
  if (!wrote || !closed) return 0;
  return all ? 1 : -1;
}

// --- reading -----------------------------------------------------------------------------

namespace {

struct Entry {
  // One flag per prefix seen; intp stands for ":int:" and thr marks a threshold entry, which never
  // reaches the tree.
  bool glb = false, def = false, str = false, intp = false, thr = false;
  std::string key, origin, value;
  bool star = false;
  bool hasOrigin = false;
};

// A single pass over the buffer: m_p only moves towards m_end, next_entry parses one entry into an
// Entry, and apply puts it into the tree at once. Problems that leave the rest readable go to
// m_status and parsing continues; an entry cut off by the end of the buffer sets m_fatal and stops
// the load. Entries applied before that stay applied.
class Loader {
 public:
  Loader(CStsTreeNode* start, const char* file, const char* p, const char* end, CStsTreeNode::LoadCallback cb)
      : m_start(start), m_file(file), m_p(p), m_end(end), m_cb(cb) {}

  // 1, -1 or 0, as LoadSubtree returns.
  int run() {
    // A file starting with ";FULL" begins with a warning status. If nothing replaces it, run
    // returns 0 without posting an error.
    m_status = (m_end - m_p >= 5 && memcmp(m_p, ";FULL", 5) == 0) ? STSMN_FULLSAVEDTREE_WARN : 0;
    while (next_entry()) {
    }
    // Checked first, so a truncated entry is reported as an invalid file whatever status was
    // collected before it.
    if (m_fatal) {
      _kQorSetError(STSMN_INVALIDFILE_ERR, 0, m_file, 0, kSrc, 1049);
      return 0;
    }
    if (m_status == 0) return 1;
    if (m_status == kEncipheredStatus) return -1;
    if (m_status == STSMN_FULLSAVEDTREE_WARN) return 0;
    _kQorSetError(m_status, 0, m_file, 0, kSrc, 1049);
    return 0;
  }

 private:
  bool at_end() const { return m_p >= m_end; }

  void skip_line() {
    while (!at_end() && !is_line_end(*m_p)) ++m_p;
  }

  // A name after "thr_" or "mod_": up to a blank, ':' or the line end. False
  // (the load ends) when it runs to the end of the buffer.
  bool read_name(std::string& name) {
    const char* b = m_p;
    while (!at_end() && *m_p != ':' && *m_p != ' ' && *m_p != '\t' && !is_line_end(*m_p)) ++m_p;
    if (at_end()) return false;
    name.assign(b, m_p);
    return true;
  }

  // Skips the rest of a prefix to its closing ':' on the same line. False
  // when the line (or the buffer) ends first.
  bool to_closing_colon() {
    while (!at_end() && *m_p != ':' && !is_line_end(*m_p)) ++m_p;
    if (at_end() || *m_p != ':') return false;
    ++m_p;
    return true;
  }

  // Code 0 tells the callback that the text is a name from a prefix; apply uses code 1 for a
  // threshold entry.
  void named(const std::string& name) {
    if (m_cb) m_cb(0, name.c_str(), nullptr);
  }

  // The prefixes of an entry; false when the load ends.
  bool prefixes(Entry& e) {
    while (!at_end() && *m_p == ':') {
      const char* word = m_p + 1;
      if (word < m_end && *word == ' ') ++word;
      // Five bytes from the word on guarantee that the three-letter comparisons, word[3] and the
      // byte after "thr" or "mod" all lie inside the buffer.
      if (m_end - word < 5) {
        // A bad prefix is recorded but does not end the load: true is returned, and the text from
        // here on is read as the key.
        m_status = STSMN_INVALIDFILE_ERR;
        m_p = word;
        return true;
      }
      bool* flag = nullptr;
      if (!memcmp(word, "glb", 3)) flag = &e.glb;
      else if (!memcmp(word, "def", 3)) flag = &e.def;
      else if (!memcmp(word, "str", 3)) flag = &e.str;
      else if (!memcmp(word, "int", 3)) flag = &e.intp;
      if (flag) {
        if (word[3] != ':') {
          m_status = STSMN_INVALIDFILE_ERR;
          m_p = word;
          return true;
        }
        *flag = true;
        // Skips the three letters and the closing colon. Prefixes can follow each other, as in
        // ":glb::int:key = 5", which sets two flags before the key is read.
        m_p = word + 4;
      } else if (!memcmp(word, "thr", 3) || !memcmp(word, "mod", 3)) {
        const bool thr = word[0] == 't';
        m_p = word + 3;
        if (thr) e.thr = true;
        // "thr" may stand alone or carry a name after '_'; "mod" without a name is an error.
        if (*m_p == '_') {
          ++m_p;
          std::string name;
          if (!read_name(name)) return fail();
          named(name);
        } else if (!thr) {
          m_status = STSMN_INVALIDFILE_ERR;
          m_p = word;
          return true;
        }
        if (!to_closing_colon()) {
          m_status = STSMN_INVALIDFILE_ERR;
          return true;
        }
      } else {
        m_status = STSMN_INVALIDFILE_ERR;
        m_p = word;
        return true;
      }
      if (!at_end() && *m_p == ' ') ++m_p;
    }
    return true;
  }

  // Returns false so that callers can mark the load as fatal and leave in one statement.
  bool fail() {
    m_fatal = true;
    return false;
  }

  // Reads one entry and applies it; false at the end of the buffer.
  bool next_entry() {
    while (!at_end() && static_cast<signed char>(*m_p) <= 0x20) ++m_p;
    if (at_end()) return false;
    if (*m_p == ';') {
      skip_line();
      return true;
    }
    Entry e;
    if (!prefixes(e)) return false;
    if (at_end()) return fail();
    // The key runs to the next ':', '=' or '*' and does not stop at a line end, so a line without
    // a separator is joined with the following one; if the buffer ends first, the load fails.
    const char* key = m_p;
    while (!at_end() && *m_p != ':' && *m_p != '=' && *m_p != '*') ++m_p;
    if (at_end()) return fail();
    const char* key_end = m_p;
    // One blank before the separator belongs to the syntax: "a = 1" gives the key "a", while a
    // second blank would stay in the key.
    if (key_end > key && key_end[-1] == ' ') --key_end;
    e.key.assign(key, key_end);
    if (*m_p == ':') {
      ++m_p;
      if (!at_end() && *m_p == ' ') ++m_p;
      const char* origin = m_p;
      while (!at_end() && *m_p != '=' && *m_p != '*') ++m_p;
      if (at_end()) return fail();
      const char* origin_end = m_p;
      if (origin_end > origin && origin_end[-1] == ' ') --origin_end;
      e.origin.assign(origin, origin_end);
      e.hasOrigin = true;
    }
    if (*m_p == '*') {
      e.star = true;
      ++m_p;
      skip_line();
    } else {
      // The blank after '=' is dropped only if there was one before it. So "a = 1" gives "1" and
      // "a= 1" gives " 1". The saver writes " = ", and a value with a leading blank therefore
      // survives a reload.
      const bool blank_before = m_p > key && m_p[-1] == ' ';
      ++m_p;
      if (blank_before && !at_end() && *m_p == ' ') ++m_p;
      const char* value = m_p;
      skip_line();
      e.value.assign(value, m_p);
    }
    apply(e);
    return true;
  }

  CStsTreeNode* find(const std::string& path) {
    bool found = false;
    CStsTreeNode* n = m_start->SearchChildNode(path.c_str(), &found);
    // The search result counts only with the found flag set; without it the returned node is
    // ignored.
    return found ? n : nullptr;
  }

  void apply(Entry& e) {
    const int level = log_load_level();
    CStsTreeNode* node = e.key.empty() ? nullptr : find(e.key);
    CBaseSettingData* current = node ? node->GetSetting() : nullptr;
    // An encrypted setting is known only from the tree, so the lookup comes before the log call,
    // which then gets "***" instead of the value.
    const bool secret = current && current->IsSetFlg(STSFLG_ENCRYPT);
    sts_log_loaded_entry(e.origin.c_str(), e.key.c_str(), secret ? "***" : e.value.c_str());
    if (e.thr) {
      if (level >= 2) fprintf_r(stdout, "Threshold '%s' loaded\n", e.key.c_str());
      if (m_cb) m_cb(1, e.key.c_str(), e.star ? nullptr : e.value.c_str());
      return;
    }
    // Cloning may create the node for this key, so node and setting are looked up again; the
    // earlier results would be stale.
    if (e.hasOrigin && !e.origin.empty() && !e.key.empty()) {
      clone_for(e);
      node = find(e.key);
      current = node ? node->GetSetting() : nullptr;
    }
    if (e.key.empty()) return;
    if (node && !e.star && current) {
      if (level >= 2) fprintf_r(stdout, "Setting '%s' loaded\n", e.key.c_str());
      // The unsigned form of -4 is kEncipheredStatus, which makes run return -1. Other failing
      // results are not recorded, and loading continues.
      if (current->SetValueAsString(e.value.c_str()) == -4) m_status = kEncipheredStatus;
      // The key is compared without regard to case. The callback gets the current collection and
      // the raw text; a negative result becomes the status of the load.
      if (g_outputFormat && stricmp_r(e.key.c_str(), "Zentrix.Output.TextFormat") == 0) {
        const QORERR rc = g_outputFormat(RmGetSID(), e.value.c_str());
        if (int32_t(rc) < 0) m_status = rc;
      }
      return;
    }
    if (e.star) {
      if (level >= 2) fprintf_r(stdout, "Node '%s' created\n", e.key.c_str());
      m_start->AddChildNode(e.key.c_str(), nullptr);
      return;
    }
    if (level >= 2) fprintf_r(stdout, "Setting '%s' created\n", e.key.c_str());
    // An unknown key gets a new setting. These flags go to typed settings, and ":def:" makes the
    // file's value their default too: ":int:a = 5" gives default 0 and value 5, ":def::int:a = 5"
    // gives 5 for both.
    const uint32_t flags = STSFLG_DONTSAVE | (e.glb ? STSFLG_GLOBAL : 0);
    CBaseSettingData* made;
    if (e.str) {
      made = new CStringSettingData(flags, e.def ? e.value.c_str() : "", nullptr);
    } else if (e.intp) {
      const char* stop;
      bool overflow;
      const int v = int(vostrel::sts_parse_long(e.value.c_str(), &stop, 10, &overflow));
      made = new CIntSettingData(flags, e.def ? v : 0);
    } else {
      made = e.glb ? sts_new_global_pending() : new CBaseSettingData();
    }
    CStsTreeNode* n = m_start->AddChildNode(e.key.c_str(), made);
    // If the tree did not take the setting, it is still owned here and must be deleted.
    if (!n || n->GetSetting() != made) {
      delete made;
      return;
    }
    // With both type prefixes ":str:" wins at creation, so the same order is tested here;
    // otherwise the cast would treat a string setting as an integer one.
    if (e.intp && !e.str) {
      const char* stop;
      bool overflow;
      static_cast<CIntSettingData*>(made)->SetValue(int(vostrel::sts_parse_long(e.value.c_str(), &stop, 10, &overflow)));
    } else {
      made->SetValueAsString(e.value.c_str());
    }
  }

  // The key names a clone of the origin: the origin is made when missing,
  // and the first component where the key leaves the origin is cloned.
  void clone_for(const Entry& e) {
    // For a "*" entry a missing origin becomes a bare node; otherwise it gets an untyped setting.
    if (!find(e.origin)) {
      CBaseSettingData* made = e.star ? nullptr : new CBaseSettingData();
      CStsTreeNode* n = m_start->AddChildNode(e.origin.c_str(), made);
      if (made && (!n || n->GetSetting() != made)) delete made;
    }
    size_t common = 0;
    while (common < e.key.size() && common < e.origin.size() &&
           tolower_ascii(e.key[common]) == tolower_ascii(e.origin[common]))
      ++common;
    // Finds the start of the first differing component. For key "A.B2.c" and origin "A.B1.c" the
    // common part is "A.B", its last dot is at 1 and cut becomes 2. The node "A.B1" is then cloned
    // under the name "B2". Without a dot in the common part, cut is 0.
    size_t cut = e.key.rfind('.', common ? common - 1 : 0);
    cut = (cut == std::string::npos || cut >= common) ? 0 : cut + 1;
    const size_t key_end = e.key.find('.', cut);
    const std::string key_part = e.key.substr(0, key_end);
    // The clone already exists, for instance from an earlier entry of the same file, so it is not
    // made twice.
    if (find(key_part)) return;
    const size_t origin_end = e.origin.find('.', cut);
    // The origin's node at the key's depth: its component there must exist.
    if (cut >= e.origin.size() || origin_end == cut) return;
    CStsTreeNode* origin = find(e.origin.substr(0, origin_end));
    if (!origin) return;
    const std::string name = e.key.substr(cut, key_end == std::string::npos ? std::string::npos : key_end - cut);
    origin->Cloning(name.c_str());
  }

  // Folds only A to Z, independent of the locale; other bytes must match exactly.
  static char tolower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

  CStsTreeNode* m_start;
  const char* m_file;
  const char* m_p;
  // One past the last byte read. The buffer belongs to LoadSubtree and must outlive the loader.
  const char* m_end;
  CStsTreeNode::LoadCallback m_cb;
  QORERR m_status = 0;
  bool m_fatal = false;
};

}  // namespace

int CStsTreeNode::LoadSubtree(char const* file, LoadCallback callback) {
  if (!file) return 0;
  // Probing first lets a missing file be reported as FILE_NOTFOUND_ERR with its name.
  if (!can_open(file, 2)) {
    _kQorSetError(FILE_NOTFOUND_ERR, 0, file, 0, kSrc, 742);
    return 0;
  }
  FileApiHandle h = 0;
  if (kQorOpenU8(file, 2, &h, nullptr) != QOR_OK) return 0;
  uint64_t size = 0;
  if (kQorGetFileSize(h, &size) != QOR_OK || size > kMaxFileSize) {
    kQorClose(h);
    return 0;
  }
  std::vector<char> data;
  try {
    // The extra byte holds the zero stored after the last byte read.
    data.resize(size_t(size) + 1);
  } catch (...) {
    kQorClose(h);
    return 0;
  }
  size_t got = 0;
  while (got < size) {
    unsigned int n = 0;
    // A single read asks for at most 1 GiB, so a file of 2 GiB takes at least two rounds.
    const unsigned int ask = unsigned(size - got < (1u << 30) ? size - got : (1u << 30));
    if (kQorRead(h, reinterpret_cast<unsigned char*>(data.data() + got), ask, &n) != QOR_OK) {
      kQorClose(h);
      return 0;
    }
    // The file ended earlier than its reported size; the loader gets just the bytes that arrived.
    if (n == 0) break;
    got += n;
  }
  kQorClose(h);
  data[got] = 0;
  if (log_load_level() > 0) fprintf_r(stdout, "Settings loaded from the file '%s'\n", file);
  try {
    Loader loader(this, file, data.data(), data.data() + got, callback);
    return loader.run();
  } catch (...) {
    return 0;
  }
}

// --- the dump -------------------------------------------------------------------------------

namespace {

// Indexed by the type number; the bound of 12 in DumpWriteType must match the number of entries.
const char* const kTypeNames[] = {"UNDEFINED", "ENUM",         "INT",        "DOUBLE",     "BOOL", "STRING",
                                  "USTRING",   "ARRAY_INT",    "ARRAY_DOUBLE", "ARRAY_ENUM", "ARRAY_BOOL", "SET"};
// Indexed by flag bit. The separator is part of each name but the first, so bits 0 and 2 print
// "HIDDEN|DONTSAVE" and bit 2 alone prints "|DONTSAVE".
const char* const kFlagNames[] = {"HIDDEN", "|INFO",      "|DONTSAVE",  "|GLOBAL",    "|ENCRYPT",
                                  "|USER",  "|BITFIELD", "|STAYINPENDING", "|CLONEDBIT", "|DONTSETTODEFAULT"};

// The line being built by the dump's parts.
thread_local std::string t_dumpLine;

}  // namespace

bool CStsTreeNode::DumpMatchType() {
  if (dump_type == -1) return true;
  // The negation flips the comparison: with dump_type 2, type 2 passes normally and every other
  // type passes when dump_negtype is set. DumpSubtree has already ruled out a null setting.
  return (m_setting->GetType() == uint32_t(dump_type)) != dump_negtype;
}

bool CStsTreeNode::DumpMatchFlags() {
  if (dump_flgs == -1) return true;
  return m_setting->IsSetFlg(uint32_t(dump_flgs)) != dump_negflgs;
}

bool CStsTreeNode::DumpMatchValue() {
  if (dump_isdefault == -1) return true;
  // Zero selects settings that differ from their default; other values except -1 select those at
  // their default.
  return m_setting->IsDefault() == (dump_isdefault != 0);
}

void CStsTreeNode::DumpWriteType() {
  const uint32_t t = m_setting->GetType();
  t_dumpLine.append(", ").append(t < 12 ? kTypeNames[t] : "ERROR!!!");
}

void CStsTreeNode::DumpWriteFlags() {
  t_dumpLine.append(", ");
  const uint32_t f = m_setting->GetFlags();
  // Only the ten named bits count, so a setting with nothing but higher bits set also prints
  // "DEFAULT".
  if (!(f & 0x3FF)) {
    t_dumpLine.append("DEFAULT");
    return;
  }
  for (int i = 0; i < 10; ++i)
    if (f & (1u << i)) t_dumpLine.append(kFlagNames[i]);
}

bool CStsTreeNode::DumpWriteValue() {
  std::vector<char> work(1024);
  std::string value;
  const int rc = value_text(m_setting, work, value);
  t_dumpLine.append(", ");
  if (rc == 0) t_dumpLine.append(value);
  else if (rc == -2) t_dumpLine.append("!!! VALUELESS !!!");
  else if (rc == -4) t_dumpLine.append("!!! Encrypted value !!!");
  // Only an enciphered value fails the dump. Other failing results without a text of their own
  // leave the column empty after its comma.
  return rc != -4;
}

void CStsTreeNode::DumpWriteEnumType() {
  const uint32_t t = m_setting->GetType();
  SEnumTypeElement const* elements = nullptr;
  int count = 0;
  if (t == STSTYPE_ENUM) static_cast<CIntSettingData*>(m_setting)->GetEnumElements(&elements, &count);
  else if (t == STSTYPE_ARRAY_ENUM || t == STSTYPE_SET)
    static_cast<CIntArraySettingData*>(m_setting)->GetEnumElements(&elements, &count);
  else return;
  t_dumpLine.append(", {");
  char item[64];
  // A missing element list leaves an empty pair of braces.
  for (int i = 0; elements && i < count; ++i) {
    if (i) t_dumpLine.append(", ");
    t_dumpLine.append(elements[i].name);
    snprintf_r(item, sizeof item, "(%d)", elements[i].value);
    t_dumpLine.append(item);
  }
  t_dumpLine.append("}");
}

bool CStsTreeNode::DumpSubtree() {
  bool ok = true;
  // A node without a setting, or one filtered out, writes no line, but its children are still
  // visited below.
  if (m_setting && DumpMatchType() && DumpMatchFlags() && DumpMatchValue()) {
    t_dumpLine.assign(m_path);
    if (dump_format & 1) DumpWriteType();
    if (dump_format & 2) DumpWriteFlags();
    // The value column can clear ok, but the line is still completed and written.
    if ((dump_format & 4) && !DumpWriteValue()) ok = false;
    if (dump_format & 8) DumpWriteEnumType();
    t_dumpLine.append("\r\n");
    unsigned int written = 0;
    kQorWrite(dump_filedesc, t_dumpLine.data(), unsigned(t_dumpLine.size()), &written);
    ++dump_numofwritten;
  }
  sts_visit_children(this, dump_child, &ok);
  return ok;
}
