// IntSettingData.cpp - INT, ENUM and BOOL settings: the typed value, the
// decimal and enumeration text forms and the integer grammar.
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "StsMan/StsStore.h"
#include "StsMan/setting_copy.h"
#include "StsMan/sts_sections.h"
#include "StsMan/sts_text.h"
#include "vostrel/crt.h"
#include "vostrel/setting_data.h"
#include "vostrel/tls.h"

using vostrel::SidSwitch;
using vostrel::StsSection;
using vostrel::kStsStore;

namespace {

// These bits are stripped from the flags a caller passes when creating a typed setting.
constexpr uint32_t kTypedKeepsOut = STSFLG_CLONEDBIT | STSFLG_SLINK | STSFLG_CREATEREF;

// A setting that is not GLOBAL starts without a slot; the first write allocates one.
int32_t initial_slot(uint32_t flags) { return (flags & STSFLG_GLOBAL) ? STS_SLOT_GLOBAL : STS_SLOT_DEFAULT; }
uint8_t initial_marker(uint32_t flags) { return (flags & STSFLG_STAYINPENDING) ? 1 : 0; }

// The result of a text given through a (buffer, length) pair.
bool give_text(const std::string& text, char* buffer, unsigned int* length) {
  // The terminator is counted, so "12" needs 3. A false result tells the caller that *length now
  // holds the size to retry with.
  const unsigned int need = unsigned(text.size() + 1);
  if (!buffer) {
    *length = need;
    return true;
  }
  if (*length < need) {
    if (*length > 0) buffer[0] = 0;
    *length = need;
    return false;
  }
  memcpy(buffer, text.c_str(), need);
  return true;
}

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The integer grammar: terms joined by '+', '-' and '*', evaluated left to
// right in 32-bit arithmetic. False when the text is rejected.
bool parse_int_text(const char* text, int32_t* out) {
  const size_t n = strlen(text);
  if (vostrel::sts_word_is(text, n, "false") || vostrel::sts_word_is(text, n, "no")) {
    *out = 0;
    return true;
  }
  if (vostrel::sts_word_is(text, n, "true") || vostrel::sts_word_is(text, n, "yes")) {
    *out = 1;
    return true;
  }
  // There is no operator precedence: "2+3*4" gives 20. Unsigned arithmetic makes overflow wrap
  // instead of being undefined, and the initial '+' adds the first term to 0.
  uint32_t result = 0;
  char op = '+';
  const char* p = text;
  for (;;) {
    const char* end;
    bool overflow;
    int64_t term;
    // "0b101" is 5. The prefix without a digit after it is rejected.
    if (p[0] == '0' && p[1] == 'b') {
      term = vostrel::sts_parse_long(p + 2, &end, 2, &overflow);
      if (end == p + 2) return false;
    } else if (p[0] == 'b') {
      // A bit number: "b5" is 32. It is taken modulo 32 to keep the shift defined, so "b33" is 2.
      const int64_t bit = vostrel::sts_parse_long(p + 1, &end, 10, &overflow);
      if (end == p + 1) return false;
      term = int64_t(uint32_t(1) << (uint64_t(bit) & 31));
    } else {
      term = vostrel::sts_parse_long(p, &end, 0, &overflow);
      if (end == p) return false;
    }
    if (overflow) return false;
    // Keeps the low 32 bits, so an accepted term of 4294967295 counts as -1.
    const uint32_t v = uint32_t(uint64_t(term));
    if (op == '+') result += v;
    else if (op == '-') result -= v;
    else result *= v;
    p = end;
    while (is_blank_or_tab(*p)) ++p;
    if (*p == 0) break;
    if (*p != '+' && *p != '-' && *p != '*') return false;
    // Another term has to follow, so "5+" fails in the next pass, where no digits are found.
    op = *p++;
  }
  *out = int32_t(result);
  return true;
}

}  // namespace

// The enumeration grammar, shared with the integer arrays: names and whole
// numbers joined by '+' (added) and '|' (OR-ed). False when a term is
// neither a name of `type` nor a whole number.
bool sts_parse_enum_text(CEnumType const* type, const char* text, size_t length, int32_t* out) {
  // Works on a private copy because each term is cut off by writing a terminator over its
  // operator.
  vostrel::TextCopy copy(text, length);
  char* p = copy.data();
  uint32_t result = 0;
  char op = '+';
  for (;;) {
    char* end = p;
    while (*end && *end != '+' && *end != '|') ++end;
    // The operator is saved before it is overwritten; it joins the next term to the result, and 0
    // marks the last one.
    const char next = *end;
    *end = 0;
    uint32_t value;
    // Names are tried before numbers, so an element whose name looks like a number wins. Blanks
    // around a term are not removed before the lookup.
    const int index = type ? type->GetIndexOfName(p) : -1;
    if (index >= 0) {
      value = uint32_t(type->GetElements()[index].value);
    } else {
      const char* stop;
      bool overflow;
      const int64_t v = vostrel::sts_parse_long(p, &stop, 0, &overflow);
      // The number has to fill the whole term, so "3x" is rejected.
      if (stop == p || *stop != 0 || overflow) return false;
      value = uint32_t(uint64_t(v));
    }
    // With A = 1, "A+1" gives 2 but "A|1" gives 1. Terms apply strictly from left to right.
    if (op == '+') result += value;
    else result |= value;
    if (next == 0) break;
    op = next;
    p = end + 1;
  }
  *out = int32_t(result);
  return true;
}

// The enumeration text of one value: element names joined by '|', a
// remainder no element spells in decimal after a '+'.
std::string sts_enum_text(CEnumType const* type, int32_t value) {
  // The longest text, "-2147483648", takes 12 bytes with its terminator.
  char digits[16];
  if (!type) return nsWCrt_itoa(value, digits, 10);
  SEnumTypeElement const* elements = type->GetElements();
  if (value == 0) {
    // Zero has no bits for the loop below to spell, so it takes the name of a zero element or "0".
    const int index = type->GetIndexOfGreatestSet(0);
    if (index >= 0 && elements[index].value == 0) return elements[index].name;
    return "0";
  }
  std::string text;
  uint32_t rest = uint32_t(value);
  // Takes the largest matching element and clears its bits until nothing matches. With A = 1, B =
  // 2 and C = 4, the value 6 becomes "C|B". A match has at least one bit set, so the loop ends.
  while (rest != 0) {
    const int index = type->GetIndexOfGreatestSet(rest);
    if (index < 0) break;
    text += elements[index].name;
    text += '|';
    rest &= ~uint32_t(elements[index].value);
  }
  if (rest == 0) {
    text.pop_back();
    return text;
  }
  // With just A = 1, the value 9 becomes "A+8". The names' bits are gone from the remainder, so
  // adding it when the text is parsed restores the value. A negative remainder, as in
  // "A+-2147483648", also reads back, since '-' does not split terms.
  if (!text.empty()) text.back() = '+';
  text += nsWCrt_itoa(int32_t(rest), digits, 10);
  return text;
}

CIntSettingData::CIntSettingData(uint32_t flags, int def)
    : CBaseSettingData(STSTYPE_INT, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(def), m_global(def), m_enum(nullptr), m_privateCopy(false) {}

CIntSettingData::CIntSettingData(uint32_t flags, CEnumType const* type, bool private_copy, int def)
    : CBaseSettingData(STSTYPE_BOOL, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(def), m_global(def), m_enum(&et_BOOL), m_privateCopy(false) {
  // A null type gives a BOOL setting too. The built-in type is shared and has no owner count here.
  if (!type || type == &et_BOOL) return;
  m_type = STSTYPE_ENUM;
  if (private_copy) {
    m_enum = new CEnumType(type, nullptr);
    m_enum->IncNumOfOwners();
    m_privateCopy = true;
  } else {
    // The caller's type is borrowed: it has to outlive the setting, and release_enum will not
    // delete it.
    m_enum = const_cast<CEnumType*>(type);
  }
}

CIntSettingData::CIntSettingData(uint32_t flags, SEnumTypeElement const* elements, int def)
    : CBaseSettingData(STSTYPE_ENUM, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(def), m_global(def), m_enum(nullptr), m_privateCopy(true) {
  m_enum = new CEnumType(elements, nullptr);
  m_enum->IncNumOfOwners();
}

CIntSettingData::CIntSettingData(uint32_t flags, int def, char const* name, int value, ...)
    : CBaseSettingData(STSTYPE_ENUM, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_default(def), m_global(def), m_enum(nullptr), m_privateCopy(true) {
  std::vector<SEnumTypeElement> pairs;
  va_list args;
  va_start(args, value);
  while (name) {
    pairs.push_back(SEnumTypeElement{name, value});
    name = va_arg(args, char const*);
    // The list ends with a null name that has no value after it, so reading another int would run
    // past the arguments.
    if (name) value = va_arg(args, int);
  }
  va_end(args);
  pairs.push_back(SEnumTypeElement{nullptr, 0});
  // CEnumType copies the names, so the local list may go. This constructor also accepts "---" as
  // the first name, unlike CEnumType's own constructors for name and value pairs.
  m_enum = new CEnumType(pairs.data(), nullptr);
  m_enum->IncNumOfOwners();
}

CIntSettingData::CIntSettingData(CIntSettingData const* source, bool clone)
    : CBaseSettingData(source->m_type, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(copied_flags(source, clone))),
      m_default(source->m_default), m_global(__atomic_load_n(&source->m_global, __ATOMIC_RELAXED)),
      m_enum(source->m_enum), m_privateCopy(source->m_privateCopy) {
  // Copies share one private type. Without this count, the first setting destroyed would delete it
  // under the others.
  if (m_privateCopy && m_enum) m_enum->IncNumOfOwners();
  CIntSettingData* from = const_cast<CIntSettingData*>(source);
  copy_collection_values(this, from);
}

CIntSettingData::~CIntSettingData() {
  release_enum();
  const int32_t s = slot();
  if (s >= 0) {
    // A pending slot holds a text pointer of 8 bytes, a typed one an int of 4. The reset that
    // follows stops the base destructor from freeing the slot again with its own size.
    StsStoreFreeSlot(uint32_t(s), (GetFlags() & STSFLG_STAYINPENDING) ? 8 : 4);
    set_slot(STS_SLOT_DEFAULT);
  }
}

// The last owner deletes a private type; a borrowed one or et_BOOL is just let go. Both fields are
// reset, so a second call does nothing.
void CIntSettingData::release_enum() {
  if (m_privateCopy && m_enum && m_enum->DecNumOfOwners() <= 0) delete m_enum;
  m_enum = nullptr;
  m_privateCopy = false;
}

// GLOBAL values come from the object without entering the section. A pending slot must not be read
// as an int, so the default is returned. A setting without a slot by design gives 0, and a
// collection without storage gives -1.
int CIntSettingData::GetStoredValue() {
  const int32_t s = slot();
  if (s == STS_SLOT_GLOBAL) return __atomic_load_n(&m_global, __ATOMIC_RELAXED);
  if (GetFlags() & STSFLG_STAYINPENDING) return m_default;
  if (s == STS_SLOT_NONE) return 0;
  if (s == STS_SLOT_DEFAULT) return m_default;
  StsSection lock(kStsStore);
  // The slot is read again here because it may have changed before the section was entered.
  void* p = StsStoreSlotPointer(vostrel::sts_current_sid(), uint32_t(slot()), nullptr);
  if (!p) return -1;
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Ignored while pending, when the slot would hold a text pointer. changed() is called when the
// stored value really differs, so writing the same number twice reports one change at most.
void CIntSettingData::SetValue(int value) {
  if (GetFlags() & STSFLG_STAYINPENDING) return;
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_GLOBAL) {
    const int32_t old = __atomic_exchange_n(&m_global, value, __ATOMIC_RELAXED);
    if (old != value) changed();
    return;
  }
  if (s == STS_SLOT_NONE) return;
  if (s == STS_SLOT_DEFAULT) {
    // The default is passed as the initial value, so `old` in the current collection is the
    // default on a first write. If allocation fails, the setting stays at its default.
    s = StsStoreAllocSlot(4, &m_default, typed_slot_flags());
    if (s < 0) return;
    set_slot(s);
  }
  void* p = GetPointer_NOCS();
  if (!p) return;
  int32_t old;
  memcpy(&old, p, sizeof old);
  memcpy(p, &value, sizeof value);
  if (old != value) changed();
}

// While a GLOBAL setting is pending its value is its default (typed writes
// are ignored), and the inline read relies on that.
int CIntSettingData::ChangeDefaultValueAtMyOwnRisk(int def) {
  const int old = m_default;
  m_default = def;
  if (slot() == STS_SLOT_GLOBAL && (GetFlags() & STSFLG_STAYINPENDING)) __atomic_store_n(&m_global, def, __ATOMIC_RELAXED);
  return old;
}

bool CIntSettingData::ChangeDefaultValue(int def) {
  // Later on, slots may already carry the old default as their initial value, so the change is
  // refused.
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(def);
  return true;
}

void CIntSettingData::GetEnumElements(SEnumTypeElement const** elements, int* count) const {
  // An INT setting leaves both outputs untouched, so callers should initialise them.
  if (m_type == STSTYPE_INT || !m_enum) return;
  if (elements) *elements = m_enum->GetElements();
  // Counts the elements before the "---" marker; the table itself also holds the later ones.
  if (count) *count = m_enum->GetNumOfValidEnums();
}

bool CIntSettingData::ChangeEnumType(SEnumTypeElement const* elements) {
  // A pending value is still text and is parsed by whatever type is set when the pending state
  // ends, so the type can be exchanged until then.
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  // Built before the old type is released: `elements` may be the table of that very type, and if
  // the copy throws, the setting stays as it was.
  CEnumType* fresh = elements ? new CEnumType(elements, nullptr) : nullptr;
  release_enum();
  if (!fresh) {
    m_type = STSTYPE_INT;
    return true;
  }
  fresh->IncNumOfOwners();
  m_enum = fresh;
  m_privateCopy = true;
  m_type = STSTYPE_ENUM;
  return true;
}

bool CIntSettingData::ChangeEnumType(CEnumType const* type) {
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  // Copied before release_enum, which may delete `type` if it is this setting's own. Afterwards
  // the pointer is compared but not followed. Unlike the constructor, this method does not borrow
  // a type.
  CEnumType* fresh = (type && type != &et_BOOL) ? new CEnumType(type, nullptr) : nullptr;
  release_enum();
  if (!type) {
    m_type = STSTYPE_INT;
  } else if (type == &et_BOOL) {
    m_type = STSTYPE_BOOL;
    m_enum = &et_BOOL;
  } else {
    fresh->IncNumOfOwners();
    m_enum = fresh;
    m_privateCopy = true;
    m_type = STSTYPE_ENUM;
  }
  return true;
}

bool CIntSettingData::IsDefault() { return slot() == STS_SLOT_DEFAULT || GetValue() == m_default; }

void CIntSettingData::SetToDefault(bool force) {
  if (slot() == STS_SLOT_DEFAULT) return;
  // A clone is reset just when forced, so a general reset leaves its value alone.
  if ((GetFlags() & STSFLG_CLONEDBIT) && !force) return;
  SetValue(m_default);
}

bool CIntSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  if (s < 0) return true;
  // The size follows the slot's content, a text pointer while pending and an int afterwards.
  return StsStoreCopySlot(from, to, uint32_t(s), (GetFlags() & STSFLG_STAYINPENDING) ? 8 : 4);
}

bool CIntSettingData::GetIntValueAsString(char* buffer, unsigned int* length) {
  if (!buffer) {
    *length = 12;
    return true;
  }
  // The size 12 fits "-2147483648" with its terminator. It is required for any value, so a buffer
  // of 5 is refused even for 7, and nsWCrt_itoa can write without a length check.
  if (*length < 12) {
    if (*length > 0) buffer[0] = 0;
    *length = 12;
    return false;
  }
  nsWCrt_itoa(GetValue(), buffer, 10);
  return true;
}

bool CIntSettingData::GetEnumValueAsString(char* buffer, unsigned int* length) {
  return give_text(sts_enum_text(m_enum, GetValue()), buffer, length);
}

bool CIntSettingData::SetIntValueAsString(char const* text) {
  int32_t v;
  // `v` is set when parsing succeeds, so a rejected text leaves the current value alone.
  if (!text || !parse_int_text(text, &v)) return false;
  SetValue(v);
  return true;
}

bool CIntSettingData::SetEnumValueAsString(char const* text) {
  int32_t v;
  // Also serves BOOL settings, where et_BOOL's parser lets "yes" or "no" stand as a term.
  if (!text || !sts_parse_enum_text(m_enum, text, strlen(text), &v)) return false;
  SetValue(v);
  return true;
}

int CIntSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  try {
    if (m_type == STSTYPE_ENUM || m_type == STSTYPE_BOOL) return GetEnumValueAsString(buffer, length) ? 0 : -1;
    return GetIntValueAsString(buffer, length) ? 0 : -1;
  } catch (...) {
    // Building the text allocates and may throw; callers get code 3 instead of an exception, while
    // -1 means the buffer was too small.
    return 3;
  }
}

int CIntSettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  // A pending text is kept as given without parsing, so a malformed one is accepted here and meets
  // the grammar when LeavePendingState stores it.
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  try {
    // -3 means the text was null or did not parse.
    if (m_type == STSTYPE_ENUM || m_type == STSTYPE_BOOL) return SetEnumValueAsString(text) ? 0 : -3;
    return SetIntValueAsString(text) ? 0 : -3;
  } catch (...) {
    return 3;
  }
}
