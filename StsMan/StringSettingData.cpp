// StringSettingData.cpp - STRING and USTRING settings and their escaped text
// form.
#include <string.h>

#include <string>

#include "StsMan/setting_copy.h"
#include "StsMan/setting_classes.h"
#include "StsMan/sts_value_slot.h"
#include "vostrel/crt.h"
#include "vostrel/setting_values.h"
#include "vostrel/settings_tree.h"
#include "vostrel/strings_r.h"
#include "vostrel/utf.h"
#include "vostrel/wcs.h"

using namespace vostrel;

namespace {

// These overloads let copy_of work on both character widths. Wide text here is 16-bit: to_utf16
// results are passed around as wchar_t, so its length and order come from the nsWCrt_ functions.
size_t text_length(const char* s) { return strlen(s); }
size_t text_length(const wchar_t* s) { return nsWCrt_wcslen(s); }
int text_compare(const char* a, const char* b) { return strcmp(a, b); }
int text_compare(const wchar_t* a, const wchar_t* b) { return nsWCrt_wcscmp(a, b); }

// Returns a new[] array that the caller owns and must release with delete[]. The length is counted
// in characters but copied in bytes, so three 2-byte characters plus the terminator copy 8 bytes.
template <class Ch>
Ch* copy_of(const Ch* s) {
  // Null is replaced before the length is taken, so text_length never sees it and the result is
  // never null.
  if (!s) s = reinterpret_cast<const Ch*>(L"");
  const size_t n = text_length(s);
  Ch* p = new Ch[n + 1];
  memcpy(p, s, (n + 1) * sizeof(Ch));
  return p;
}

// The escaped text form of a byte string.
void escape(const char* s, size_t n, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.reserve(n + 8);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    static const char kNamed[] = "abtnvfr";
    // The codes 7 to 13 are consecutive, so the letter is found by position: a newline is 10,
    // index 3, which gives "\n".
    if (c >= 7 && c <= 13) {
      out += '\\';
      out += kNamed[c - 7];
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x80) {
      // Two digits are written even for small values. unescape reads at most two, so a digit that
      // follows in the text is not swallowed: byte 1 before "2" gives "\x012".
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
}

// Undoes the escapes; "\u" is read only for 16-bit text. A "\x" without a
// digit gives the byte 0, which ends the text.
void unescape(const char* s, bool unicode, std::string& out) {
  out.reserve(strlen(s));
  while (*s) {
    // A backslash as the very last character starts no escape and is copied as it stands.
    if (*s != '\\' || !s[1]) {
      out += *s++;
      continue;
    }
    const char e = s[1];
    const char* named = strchr("\\abfnrtv", e);
    if (named && e) {
      static const char kValues[] = {'\\', 7, 8, 12, 10, 13, 9, 11};
      out += kValues[named - "\\abfnrtv"];
      s += 2;
    } else if (e == 'x') {
      // One or two digits are accepted and used says how many to step over: "\x41B" gives A and
      // then an ordinary B.
      unsigned int used = 0;
      const unsigned int byte = strntoui_r(s + 2, 16, 2, &used);
      if (used == 0) return;
      // The callers pass the result on as a zero-terminated string, so nothing after a zero byte
      // could be seen anyway.
      if (byte == 0) return;
      out += char(byte);
      s += 2 + used;
    } else if (e == 'u' && unicode) {
      unsigned int used = 0;
      const unsigned int unit = strntoui_r(s + 2, 16, 4, &used);
      if (used == 0) {
        out += "\\u";
        s += 2;
        continue;
      }
      if (unit == 0) return;
      if (unit < 0x80) {
        out += char(unit);
      } else {
        char bytes[3];
        out.append(bytes, size_t(w80_to_u8(wchar_t(unit), bytes)));
      }
      s += 2 + used;
    } else {
      out += '\\';
      out += e;
      s += 2;
    }
  }
}

}  // namespace

// --- STRING ---------------------------------------------------------------------------

namespace {

// The value a SLINK setting stores for `path`: the path when it names a node
// below `root` that is neither a link nor a REF setting, else the empty text.
const char* link_value(CStsTreeNode* root, const char* path) {
  // An empty path clears the link and needs no lookup.
  if (!*path) return path;
  CStsTreeNode* n = root ? sts_find_node_plain(root, path) : nullptr;
  if (!n) return "";
  CBaseSettingData* s = n->GetSetting();
  if (s && (s->IsSetFlg(STSFLG_SLINK) || s->GetType() == STSTYPE_REF)) return "";
  return path;
}

}  // namespace

// A clone mark or CREATEREF in flags is not kept in the new setting. The setting owns copies of
// its texts, so def may go away after the call.
CStringSettingData::CStringSettingData(uint32_t flags, char const* def, CStsTreeNode* start)
    : CBaseSettingData(STSTYPE_STRING, flags & ~uint32_t(STSFLG_CLONEDBIT | STSFLG_CREATEREF), initial_slot(flags),
                       initial_marker(flags)),
      m_default(nullptr), m_global(nullptr) {
  if (!def) def = "";
  // A link default has to name an existing node at this moment, looked up below start or, without
  // one, below the main root. Otherwise the default becomes empty and a node added later does not
  // bring it back.
  if ((flags & STSFLG_SLINK) && *def) {
    CStsTreeNode* from = start ? start : StsManRoot;
    if (!from || !sts_find_node_plain(from, def)) def = "";
  }
  m_default = copy_of(def);
  // The global value is a second copy, since SetValue deletes m_global while m_default has to stay
  // for later resets.
  if (flags & STSFLG_GLOBAL) m_global = copy_of(def);
}

CStringSettingData::CStringSettingData(CStringSettingData const* source, bool clone)
    : CBaseSettingData(STSTYPE_STRING, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(source->GetFlags())),
      m_default(copy_of(source->m_default)), m_global(nullptr) {
  auto* from = const_cast<CStringSettingData*>(source);
  // SetValue replaces and deletes m_global under the store section, so the source text is copied
  // under the same section.
  if (source->GetFlags() & STSFLG_GLOBAL) {
    StsSection lock(kStsStore);
    m_global = copy_of(__atomic_load_n(&source->m_global, __ATOMIC_RELAXED));
  }
  copy_collection_values(this, from);
}

CStringSettingData::~CStringSettingData() {
  // A slot number of zero or more is storage in the store and is given back here; negative numbers
  // are states without storage. The slot is reset so that the base destructor cannot meet the
  // freed number.
  const int32_t s = slot();
  if (s >= 0) {
    StsStoreFreeSlot(uint32_t(s), 8);
    set_slot(STS_SLOT_DEFAULT);
  }
  delete[] m_default;
  delete[] m_global;
}

// The slot number selects the source: m_global, null, m_default or the current session's buffer in
// the store. A pending setting shows its default. The pointer stays owned by the setting or the
// store and the next SetValue may free it, so a caller that reads it at length holds the store
// section, as GetValueAsStringWithoutEncrypt does.
char const* CStringSettingData::GetValue() {
  const int32_t s = slot();
  if (GetFlags() & STSFLG_STAYINPENDING) return m_default;
  if (s == STS_SLOT_GLOBAL) return __atomic_load_n(&m_global, __ATOMIC_RELAXED);
  if (s == STS_SLOT_NONE) return nullptr;
  if (s == STS_SLOT_DEFAULT) return m_default;
  StsSection lock(kStsStore);
  // The slot is read again because it may have changed before the section was entered.
  void* p = current_slot(slot());
  return p ? static_cast<const char*>(pointer_in(p)) : nullptr;
}

void CStringSettingData::SetValue(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return;
  // Null means reset. SetToDefault calls back with m_default, which is never null, so this goes
  // round just once.
  if (!text) {
    SetToDefault(false);
    return;
  }
  const bool link = IsSetFlg(STSFLG_SLINK);
  // The path is checked before the store section is entered: the lookup takes the tree section,
  // which has to come first in the locking order.
  if (link) text = link_value(m_node ? m_node->GetRootOfTree() : StsManRoot, text);
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_NONE) return;
  // The first write leaves the default state: a store slot is allocated with the default text as
  // its initial value. The slot was read under the section, so two first writers cannot both
  // allocate. If allocation fails, the setting stays at its default.
  if (s == STS_SLOT_DEFAULT) {
    s = StsStoreAllocSlot(uint32_t(strlen(m_default) + 1), &m_default, typed_slot_flags() | kSlotRefCounted);
    if (s < 0) return;
    set_slot(s);
  }
  void* p = nullptr;
  const char* current;
  if (s == STS_SLOT_GLOBAL) {
    current = m_global;
  } else {
    p = current_slot(s);
    if (!p) return;
    current = static_cast<const char*>(pointer_in(p));
  }
  if (text != current) {
    // Worked out now because the old text is gone after the replacement; without a change callback
    // the comparison is skipped.
    const bool differs = m_onChange && (!current || strcmp(current, text) != 0);
    const size_t n = strlen(text);
    if (s == STS_SLOT_GLOBAL) {
      // The copy is finished before the old text is deleted, so text may point into it, and a
      // failed allocation leaves the value as it was.
      char* copy = new char[n + 1];
      memcpy(copy, text, n + 1);
      __atomic_store_n(&m_global, copy, __ATOMIC_RELAXED);
      delete[] current;
    } else {
      // The new text is copied before the old buffer goes: `text` may lie in it.
      char* fresh = static_cast<char*>(RefBufAlloc(uint32_t(n + 1)));
      if (!fresh) return;
      memcpy(fresh, text, n + 1);
      set_pointer_in(p, fresh);
      if (current) RefBufRelease(const_cast<char*>(current), true);
    }
    // The callback comes after the new value is in place, with the store section still held.
    if (differs) changed();
  }
  // References below a link get their targets from its path, so they are reset on each write that
  // gets this far, even when the text is the same.
  if (link && m_node) m_node->SetChildSubtreesToDefault(false, true);
}

// The copy is made first, so def may point into the old default. Pointers that GetValue returned
// for the old default are invalid afterwards.
void CStringSettingData::ChangeDefaultValueAtMyOwnRisk(char const* def) {
  char* copy = copy_of(def);
  delete[] m_default;
  m_default = copy;
}

// A default can be changed here just while the setting is pending; later the call is refused with
// false.
bool CStringSettingData::ChangeDefaultValue(char const* def) {
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(def);
  return true;
}

bool CStringSettingData::IsDefault() {
  if (slot() == STS_SLOT_DEFAULT) return true;
  const char* v = GetValue();
  // A setting with a slot still counts as default when its text equals the default, and a missing
  // value counts as empty text.
  return strcmp(v ? v : "", m_default) == 0;
}

void CStringSettingData::SetToDefault(bool force) {
  // Without this return SetValue would allocate a slot merely to hold the default. A setting that
  // already has a slot keeps it and gets the default text written into it.
  if (slot() == STS_SLOT_DEFAULT) return;
  if ((GetFlags() & STSFLG_CLONEDBIT) && !force) return;
  SetValue(m_default);
}

bool CStringSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  // Without a store slot there is nothing that differs between sessions, so the copy counts as
  // done.
  if (s < 0) return true;
  return StsStoreCopySlot(from, to, uint32_t(s), 8);
}

int CStringSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  try {
    std::string out;
    {
      // The section covers both the read and the escaping, so no other thread can release the text
      // in between. GetValue enters it a second time, which relies on the section being
      // re-entrant.
      StsSection lock(kStsStore);
      const char* v = GetValue();
      if (v) escape(v, strlen(v), out);
    }
    return give_text(out.data(), out.size(), buffer, length);
  } catch (...) {
    return 3;
  }
}

int CStringSettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  try {
    std::string value;
    // Null is taken as empty text here, whereas SetValue takes null as a reset to the default.
    unescape(text ? text : "", false, value);
    SetValue(value.c_str());
  } catch (...) {
    return 3;
  }
  return 0;
}

// --- USTRING ----------------------------------------------------------------------------

namespace {

std::string to_utf8(const wchar_t* w) {
  std::string out;
  if (!w || !*w) return out;
  // 65001 is the UTF-8 code page. The first call just measures; with length -1 the count includes
  // the terminator, which the last resize cuts off again. A failed conversion gives empty text.
  const int need = nsW32_WideCharToMultiByte(65001, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return out;
  out.resize(size_t(need));
  nsW32_WideCharToMultiByte(65001, 0, w, -1, &out[0], need, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}

std::u16string to_utf16(const char* s) {
  std::u16string out;
  if (!*s) return out;
  const int need = nsW32_MultiByteToWideChar(65001, 0, s, -1, nullptr, 0);
  if (need <= 0) return out;
  out.resize(size_t(need));
  nsW32_MultiByteToWideChar(65001, 0, s, -1, reinterpret_cast<wchar_t*>(&out[0]), need);
  // The measured count includes the terminator: "é" is two bytes, measures 2 units and ends up as
  // 1.
  out.resize(size_t(need - 1));
  return out;
}

}  // namespace

CUStringSettingData::CUStringSettingData(uint32_t flags, wchar_t const* def)
    : CBaseSettingData(STSTYPE_USTRING, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(copy_of(def)), m_global(nullptr) {
  if (flags & STSFLG_GLOBAL) m_global = copy_of(def);
}

CUStringSettingData::CUStringSettingData(CUStringSettingData const* source, bool clone)
    : CBaseSettingData(STSTYPE_USTRING, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(source->GetFlags())),
      m_default(copy_of(source->m_default)), m_global(nullptr) {
  auto* from = const_cast<CUStringSettingData*>(source);
  if (source->GetFlags() & STSFLG_GLOBAL) {
    StsSection lock(kStsStore);
    m_global = copy_of(__atomic_load_n(&source->m_global, __ATOMIC_RELAXED));
  }
  copy_collection_values(this, from);
}

CUStringSettingData::~CUStringSettingData() {
  const int32_t s = slot();
  if (s >= 0) {
    StsStoreFreeSlot(uint32_t(s), 8);
    set_slot(STS_SLOT_DEFAULT);
  }
  delete[] m_default;
  delete[] m_global;
}

// Follows the same slot states and pointer lifetime as the STRING version.
wchar_t const* CUStringSettingData::GetValue() {
  const int32_t s = slot();
  if (GetFlags() & STSFLG_STAYINPENDING) return m_default;
  if (s == STS_SLOT_GLOBAL) return __atomic_load_n(&m_global, __ATOMIC_RELAXED);
  if (s == STS_SLOT_NONE) return nullptr;
  if (s == STS_SLOT_DEFAULT) return m_default;
  StsSection lock(kStsStore);
  void* p = current_slot(slot());
  return p ? static_cast<const wchar_t*>(pointer_in(p)) : nullptr;
}

void CUStringSettingData::SetValue(wchar_t const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return;
  if (!text) {
    SetToDefault(false);
    return;
  }
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_NONE) return;
  if (s == STS_SLOT_DEFAULT) {
    // The store takes sizes in bytes: a default of three characters asks for (3 + 1) * 2 = 8.
    s = StsStoreAllocSlot(uint32_t((nsWCrt_wcslen(m_default) + 1) * sizeof(wchar_t)), &m_default,
                          typed_slot_flags() | kSlotRefCounted);
    if (s < 0) return;
    set_slot(s);
  }
  void* p = nullptr;
  const wchar_t* current;
  if (s == STS_SLOT_GLOBAL) {
    current = m_global;
  } else {
    p = current_slot(s);
    if (!p) return;
    current = static_cast<const wchar_t*>(pointer_in(p));
  }
  // Writing the buffer back onto itself changes nothing. There is no link handling in this class,
  // so the method can end here.
  if (text == current) return;
  const bool differs = m_onChange && (!current || nsWCrt_wcscmp(current, text) != 0);
  const size_t n = nsWCrt_wcslen(text);
  if (s == STS_SLOT_GLOBAL) {
    wchar_t* copy = new wchar_t[n + 1];
    memcpy(copy, text, (n + 1) * sizeof(wchar_t));
    __atomic_store_n(&m_global, copy, __ATOMIC_RELAXED);
    delete[] current;
  } else {
    auto* fresh = static_cast<wchar_t*>(RefBufAlloc(uint32_t((n + 1) * sizeof(wchar_t))));
    if (!fresh) return;
    memcpy(fresh, text, (n + 1) * sizeof(wchar_t));
    set_pointer_in(p, fresh);
    if (current) RefBufRelease(const_cast<wchar_t*>(current), true);
  }
  if (differs) changed();
}

void CUStringSettingData::ChangeDefaultValueAtMyOwnRisk(wchar_t const* def) {
  wchar_t* copy = copy_of(def);
  delete[] m_default;
  m_default = copy;
}

bool CUStringSettingData::ChangeDefaultValue(wchar_t const* def) {
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(def);
  return true;
}

bool CUStringSettingData::IsDefault() {
  if (slot() == STS_SLOT_DEFAULT) return true;
  const wchar_t* v = GetValue();
  // A missing value matches just an empty default.
  return v ? text_compare(v, m_default) == 0 : m_default[0] == 0;
}

void CUStringSettingData::SetToDefault(bool force) {
  if (slot() == STS_SLOT_DEFAULT) return;
  if ((GetFlags() & STSFLG_CLONEDBIT) && !force) return;
  SetValue(m_default);
}

bool CUStringSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  if (s < 0) return true;
  return StsStoreCopySlot(from, to, uint32_t(s), 8);
}

int CUStringSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  try {
    std::string utf8;
    {
      StsSection lock(kStsStore);
      // The conversion makes a private copy under the section, so the escaping can run after it is
      // left.
      utf8 = to_utf8(GetValue());
    }
    std::string out;
    // The UTF-8 bytes are escaped one by one: "é" comes out as "\xc3\xa9", and
    // SetValueAsStringWithoutEncrypt turns that back into the same character.
    escape(utf8.data(), utf8.size(), out);
    return give_text(out.data(), out.size(), buffer, length);
  } catch (...) {
    return 3;
  }
}

int CUStringSettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  try {
    std::string value;
    unescape(text ? text : "", true, value);
    std::u16string w = to_utf16(value.c_str());
    SetValue(reinterpret_cast<const wchar_t*>(w.c_str()));
  } catch (...) {
    return 3;
  }
  return 0;
}
