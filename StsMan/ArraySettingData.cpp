// ArraySettingData.cpp - integer and floating-point array settings: copy on
// write between collections and the array text forms.
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "StsMan/setting_copy.h"
#include "StsMan/sts_text.h"
#include "StsMan/sts_value_slot.h"
#include "vostrel/crt.h"
#include "vostrel/setting_values.h"
#include "vostrel/strings_r.h"

using namespace vostrel;

// Shared with the integer setting and the double setting.
bool sts_parse_enum_text(CEnumType const* type, const char* text, size_t length, int32_t* out);
std::string sts_enum_text(CEnumType const* type, int32_t value);
// The return value is the text's length; GetValueAsStringWithoutEncrypt appends exactly that many
// characters from `out`.
int sts_double_text(double v, char (&out)[32]);

// The storage rules both array classes follow.
struct StsArrayAccess {
  // The array has at least one element even for a count of 0, so the result is never null and
  // always goes to delete[]. With a count of 0 that one element is left uninitialised and must not
  // be read.
  template <class S, class T>
  static T* copy_array(const T* values, int count) {
    T* p = new T[count > 0 ? count : 1];
    if (count > 0) memcpy(p, values, sizeof(T) * size_t(count));
    return p;
  }

  // Only a setting with STSFLG_GLOBAL gets an m_global array. It starts as its own copy of the
  // defaults, so m_default must be filled in before this runs, and later changes to m_default do
  // not reach it.
  template <class S, class T>
  static void init(S* s, uint32_t flags) {
    if (flags & STSFLG_GLOBAL) s->m_global = copy_array<S, T>(s->m_default, s->m_count);
  }

  template <class S, class T>
  static void copy_values(S* self, S* source) {
    if (source->GetFlags() & STSFLG_GLOBAL) {
      // The section keeps a writer from changing the source's global array halfway through the
      // copy.
      StsSection lock(kStsStore);
      memcpy(self->m_global, source->m_global, sizeof(T) * size_t(self->m_count > 0 ? self->m_count : 0));
    }
    S::copy_collection_values(self, source);
  }

  // Negative slot values are markers such as STS_SLOT_DEFAULT and own no storage, so only slots
  // from 0 up are freed. Setting the marker back afterwards makes a second call harmless.
  template <class S>
  static void release_slot(S* s) {
    const int32_t slot = s->slot();
    if (slot >= 0) {
      StsStoreFreeSlot(uint32_t(slot), 8);
      s->set_slot(STS_SLOT_DEFAULT);
    }
  }

  // Gives the array that is in force, or null when there is none. The section is left on return,
  // so code that goes on to read elements, such as GetValAt and the text getters, enters the
  // section itself around both steps; the section is therefore entered twice by one thread.
  template <class S, class T>
  static const T* value(S* s) {
    const int32_t slot = s->slot();
    if (s->GetFlags() & STSFLG_STAYINPENDING) return s->m_default;
    if (slot == STS_SLOT_GLOBAL) return s->m_global;
    if (slot == STS_SLOT_NONE) return nullptr;
    if (slot == STS_SLOT_DEFAULT) return s->m_default;
    StsSection lock(kStsStore);
    void* p = current_slot(s->slot());
    return p ? static_cast<const T*>(pointer_in(p)) : nullptr;
  }

  // Under section 5: the current collection's own array, made unshared first.
  template <class S, class T>
  static T* writable(S* s) {
    int32_t slot = s->slot();
    if (slot == STS_SLOT_GLOBAL) return s->m_global;
    if (slot == STS_SLOT_NONE) return nullptr;
    // The global array returned above has no sharing to undo; from here on the value lives in a
    // store slot that holds a pointer to a reference-counted buffer.
    const uint32_t bytes = uint32_t(sizeof(T) * size_t(s->m_count));
    // The first write in a setting still at its default allocates the slot. If that fails, the
    // setting keeps STS_SLOT_DEFAULT and goes on reading m_default.
    if (slot == STS_SLOT_DEFAULT) {
      slot = StsStoreAllocSlot(bytes, &s->m_default, s->typed_slot_flags() | kSlotRefCounted);
      if (slot < 0) return nullptr;
      s->set_slot(slot);
    }
    void* p = current_slot(slot);
    if (!p) return nullptr;
    T* buffer = static_cast<T*>(pointer_in(p));
    // A count of 2 or more means another holder sees the same buffer. If two collections share
    // {1,2}, this one gets its own {1,2}, the old buffer drops to one holder, and the coming write
    // stays invisible to the other.
    if (buffer && RefBufGetCount(buffer) >= 2) {
      T* own = static_cast<T*>(RefBufAlloc(bytes));
      if (!own) return nullptr;
      memcpy(own, buffer, bytes);
      // The old buffer is released only after its contents are copied and the new allocation has
      // succeeded, so a failed allocation leaves the shared value as it was.
      RefBufRelease(buffer, true);
      set_pointer_in(p, own);
      buffer = own;
    }
    return buffer;
  }

  // Replaces the whole array and reports at most one change. A null `values` means back to
  // default, which a cloned setting ignores because force is false; the call comes back here with
  // m_default, which is not null, so it does not loop.
  template <class S, class T>
  static void set_value(S* s, const T* values) {
    if (s->GetFlags() & STSFLG_STAYINPENDING) return;
    if (!values) {
      s->SetToDefault(false);
      return;
    }
    StsSection lock(kStsStore);
    T* w = writable<S, T>(s);
    // When the caller passes the very array that is in force, there is nothing to copy and no
    // change is reported.
    if (!w || w == values) return;
    const size_t bytes = sizeof(T) * size_t(s->m_count);
    // The comparison has to come before the memmove, which destroys the old contents. It is made
    // byte by byte and only when a callback is set. For doubles, 0.0 and -0.0 therefore count as
    // different here, while set_at treats them as equal.
    const bool differs = s->m_onChange && memcmp(w, values, bytes) != 0;
    memmove(w, values, bytes);
    if (differs) s->changed();
  }

  template <class S, class T>
  static void set_at(S* s, int index, T v) {
    if ((s->GetFlags() & STSFLG_STAYINPENDING) || index < 0 || index >= s->m_count) return;
    StsSection lock(kStsStore);
    T* w = writable<S, T>(s);
    // An equal value is neither stored nor reported, but the slot may already have been allocated
    // or unshared by the call above.
    if (!w || w[index] == v) return;
    w[index] = v;
    s->changed();
  }

  // A slot can exist and still hold the default values, for example after set_to_default, so the
  // elements are compared when the marker alone does not settle it. A setting without a value
  // counts as not default.
  template <class S, class T>
  static bool is_default(S* s) {
    if (s->slot() == STS_SLOT_DEFAULT) return true;
    StsSection lock(kStsStore);
    const T* v = s->GetValue();
    if (!v) return false;
    for (int i = 0; i < s->m_count; ++i)
      if (!(v[i] == s->m_default[i])) return false;
    return true;
  }

  // Writes the defaults through SetValue instead of freeing the slot, so the change callback works
  // as for any other write. A setting with STSFLG_CLONEDBIT keeps its value unless `force` is
  // true.
  template <class S>
  static void set_to_default(S* s, bool force) {
    if (s->slot() == STS_SLOT_DEFAULT) return;
    if ((s->GetFlags() & STSFLG_CLONEDBIT) && !force) return;
    s->SetValue(s->m_default);
  }

  template <class S>
  static void set_to_default_at(S* s, int index, bool force) {
    if (s->slot() == STS_SLOT_DEFAULT || index < 0 || index >= s->m_count) return;
    if ((s->GetFlags() & STSFLG_CLONEDBIT) && !force) return;
    s->SetValAt(index, s->m_default[index]);
  }

  // Reads every ','-separated term of `text` up to the element count with
  // `parse(term, &term_end, &value)` and stores each accepted one as SetValAt
  // would (the callback once per changed element), under one entry of
  // section 5. False when any term was rejected.
  template <class S, class T, class F>
  static bool set_terms(S* s, const char* text, F parse) {
    if (s->GetFlags() & STSFLG_STAYINPENDING) return true;
    StsSection lock(kStsStore);
    bool ok = true;
    const char* p = text;
    T* w = nullptr;
    // Terms match elements by position. With {1,2,3} stored, "5,x,7" gives {5,2,7} and false: the
    // rejected term leaves its element alone and reading goes on. "5" gives {5,2,3} and true.
    // Terms beyond the element count are not read at all.
    for (int index = 0; index < s->m_count; ++index) {
      const char* end;
      T v;
      const bool accepted = parse(p, &end, &v);
      // A null `end` marks the last term; otherwise `end` is at a comma and the next term starts
      // one character later.
      if (!*end) end = nullptr;
      if (accepted) {
        // The array is fetched only for an accepted term, so a text with nothing usable neither
        // allocates a slot nor unshares the buffer.
        if (!w) w = writable<S, T>(s);
        if (!w) return ok;
        if (!(w[index] == v)) {
          w[index] = v;
          if (s->m_onChange) {
            s->changed();
            w = nullptr;  // the callback may have written the value itself
          }
        }
      } else {
        ok = false;
      }
      if (!end) break;
      p = end + 1;
    }
    return ok;
  }
};

namespace {

using A = StsArrayAccess;

// Turns the status of give_text, where 0 is success, into a bool.
bool give(const std::string& text, char* buffer, unsigned int* length) {
  return give_text(text.data(), text.size(), buffer, length) == 0;
}

// A whole-term integer: Boolean words, or strtol in base 0 over the whole
// term without a range error.
bool parse_int_term(const char* term, size_t n, int* out) {
  // The words are tried first because a number parser would reject them. The comma form of each
  // return sets `*out` and then yields true.
  if (sts_word_is(term, n, "false") || sts_word_is(term, n, "no")) return *out = 0, true;
  if (sts_word_is(term, n, "true") || sts_word_is(term, n, "yes")) return *out = 1, true;
  const char* end;
  bool overflow;
  const int64_t v = sts_parse_long(term, &end, 0, &overflow);
  // An empty term, leftover characters such as the "x" in "12x", and a range error are all
  // rejected. What passes is cut to its low 32 bits, so a parsed 4294967295 is stored as -1.
  if (n == 0 || end != term + n || overflow) return false;
  *out = int32_t(uint32_t(uint64_t(v)));
  return true;
}

// A term's parser that knows the term's length, as one that finds its end.
template <class F>
struct ByLength {
  // The wrapped parser takes a start and a length.
  F parse;
  template <class T>
  bool operator()(const char* term, const char** end, T* v) const {
    // The end is set before the parser runs, so set_terms can find the next term even when this
    // one is rejected. Without a comma the term runs to the end of the text.
    const char* e = strchr(term, ',');
    if (!e) e = term + strlen(term);
    *end = e;
    return parse(term, size_t(e - term), v);
  }
};
// Deduces F, which lets callers wrap a lambda whose type has no name.
template <class F>
ByLength<F> by_length(F parse) {
  return ByLength<F>{parse};
}

// An integer term read in one pass when it is a plain number; any other
// term is read by the whole-term rules.
bool parse_int_at(const char* term, const char** end, int* out) {
  const char* stop;
  bool overflow;
  const int64_t v = sts_parse_long(term, &stop, 0, &overflow);
  // The number must be followed directly by a comma or the end of the text. "12,7" stops at the
  // comma and is done, while "yes" and "12x" fall through to the slower rules, which accept the
  // first and reject the second.
  if (stop != term && (*stop == ',' || *stop == 0)) {
    *end = stop;
    if (overflow) return false;
    *out = int(uint32_t(uint64_t(v)));
    return true;
  }
  return by_length(parse_int_term)(term, end, out);
}

}  // namespace

// --- integer arrays -------------------------------------------------------------------

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int terminator, int first, ...)
    : CBaseSettingData(STSTYPE_ARRAY_INT, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_count(count > 0 ? count : 0), m_default(nullptr), m_global(nullptr), m_enum(nullptr), m_privateCopy(false) {
  // The trailing () zeroes the array, so elements the argument list does not reach are 0. `first`
  // is stored without being compared with the terminator: count 4, terminator -1 and the values 5,
  // 7, -1 give {5,7,0,0}. A list that fills all elements needs no terminator.
  m_default = new int[m_count > 0 ? m_count : 1]();
  if (m_count > 0) m_default[0] = first;
  va_list args;
  va_start(args, first);
  for (int i = 1; i < m_count; ++i) {
    const int v = va_arg(args, int);
    if (v == terminator) break;
    m_default[i] = v;
  }
  va_end(args);
  A::init<CIntArraySettingData, int>(this, flags);
}

// Takes ownership of `values`: the array becomes m_default and the destructor calls delete[] on
// it, so it must come from new[] and hold `count` elements. The enum constructors below pass
// through here and follow the same rule.
CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* values)
    : CBaseSettingData(STSTYPE_ARRAY_INT, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_count(count > 0 ? count : 0), m_default(values ? values : new int[1]()), m_global(nullptr),
      m_enum(nullptr), m_privateCopy(false) {
  A::init<CIntArraySettingData, int>(this, flags);
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* values, bool set,
                                           SEnumTypeElement const* elements)
    : CIntArraySettingData(flags, count, values) {
  // The constructor called first has set STSTYPE_ARRAY_INT; the type is corrected here because it
  // selects the text form later.
  m_type = set ? STSTYPE_SET : STSTYPE_ARRAY_ENUM;
  m_enum = new CEnumType(elements, nullptr);
  // The owner count taken here is given back by the destructor, which deletes the enum type when
  // no owner is left.
  m_enum->IncNumOfOwners();
  m_privateCopy = true;
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* values, bool set, CEnumType const* type,
                                           bool private_copy)
    : CIntArraySettingData(flags, count, values) {
  init_enum(set, type, private_copy);
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* values, bool set, char const* name,
                                           int value, ...)
    : CIntArraySettingData(flags, count, values) {
  std::vector<SEnumTypeElement> pairs;
  va_list args;
  va_start(args, value);
  // Names and values alternate and a null name ends the list. The value is read only after a name
  // that is not null, so the end needs no value of its own. It must be passed as a null pointer,
  // not a bare 0, because va_arg reads a pointer.
  while (name) {
    pairs.push_back(SEnumTypeElement{name, value});
    name = va_arg(args, char const*);
    if (name) value = va_arg(args, int);
  }
  va_end(args);
  pairs.push_back(SEnumTypeElement{nullptr, 0});
  m_type = set ? STSTYPE_SET : STSTYPE_ARRAY_ENUM;
  m_enum = new CEnumType(pairs.data(), nullptr);
  m_enum->IncNumOfOwners();
  m_privateCopy = true;
}

// Without a private copy the setting only borrows the enum type: m_privateCopy stays false, the
// destructor leaves the type alone, and it must outlive the setting. A null type means Boolean and
// uses the shared et_BOOL.
void CIntArraySettingData::init_enum(bool set, CEnumType const* type, bool private_copy) {
  if (!type || type == &et_BOOL) {
    m_type = set ? STSTYPE_SET : STSTYPE_ARRAY_BOOL;
    m_enum = &et_BOOL;
    return;
  }
  m_type = set ? STSTYPE_SET : STSTYPE_ARRAY_ENUM;
  if (private_copy) {
    m_enum = new CEnumType(type, nullptr);
    m_enum->IncNumOfOwners();
    m_privateCopy = true;
  } else {
    m_enum = const_cast<CEnumType*>(type);
  }
}

CIntArraySettingData::CIntArraySettingData(CIntArraySettingData const* source, bool clone)
    : CBaseSettingData(source->m_type, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(source->GetFlags())),
      m_count(source->m_count), m_default(nullptr), m_global(nullptr), m_enum(source->m_enum),
      m_privateCopy(source->m_privateCopy) {
  // The order matters: init builds the global array from the defaults and copy_values then
  // overwrites it with the source's current values.
  m_default = A::copy_array<CIntArraySettingData, int>(source->m_default, m_count);
  A::init<CIntArraySettingData, int>(this, GetFlags());
  // Source and copy point to the same private enum type, so the copy registers as one more owner;
  // otherwise the first destructor to run could delete it under the other.
  if (m_privateCopy && m_enum) m_enum->IncNumOfOwners();
  A::copy_values<CIntArraySettingData, int>(this, const_cast<CIntArraySettingData*>(source));
}

CIntArraySettingData::~CIntArraySettingData() {
  if (m_privateCopy && m_enum && m_enum->DecNumOfOwners() <= 0) delete m_enum;
  // The slot was allocated with the address of m_default, so it is released before that array is
  // deleted.
  A::release_slot(this);
  delete[] m_default;
  delete[] m_global;
}

int CIntArraySettingData::GetDefaultAt(int index) const {
  // An index out of range gives 0xEFFFFFFF, which is -268435457 as an int, while GetValAt gives
  // -1. Both could also be real element values, so callers should check the index themselves.
  return index >= 0 && index < m_count ? m_default[index] : int(0xEFFFFFFFu);
}
int const* CIntArraySettingData::GetValue() { return A::value<CIntArraySettingData, int>(this); }
int CIntArraySettingData::GetValAt(int index) {
  if (index < 0 || index >= m_count) return -1;
  // Held across both the lookup and the read, so the array cannot be replaced between them.
  StsSection lock(kStsStore);
  const int* v = GetValue();
  return v ? v[index] : -1;
}
void CIntArraySettingData::SetValue(int const* values) { A::set_value<CIntArraySettingData, int>(this, values); }
void CIntArraySettingData::SetValAt(int index, int value) { A::set_at<CIntArraySettingData, int>(this, index, value); }
// The caller writes into the array directly, so no change callback runs for those writes. The
// result is null when there is no value or no memory, and the section is no longer held on return.
int* CIntArraySettingData::GetWritableArray() {
  StsSection lock(kStsStore);
  return A::writable<CIntArraySettingData, int>(this);
}
void CIntArraySettingData::SetToDefaultAt(int index, bool force) { A::set_to_default_at(this, index, force); }
// Changes the defaults in place. Settings still at STS_SLOT_DEFAULT show the new values at once,
// while a global array or an allocated slot keeps what it holds.
void CIntArraySettingData::ChangeDefaultValueAtMyOwnRisk(int const* values) {
  if (values && m_count > 0) memmove(m_default, values, sizeof(int) * size_t(m_count));
}
// Allowed only while STSFLG_STAYINPENDING is set; otherwise nothing changes and the result is
// false.
bool CIntArraySettingData::ChangeDefaultValue(int const* values) {
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(values);
  return true;
}
// For a plain integer array both outputs are left untouched, so callers should preset them. Either
// pointer may be null.
void CIntArraySettingData::GetEnumElements(SEnumTypeElement const** elements, int* count) const {
  if (m_type == STSTYPE_ARRAY_INT || !m_enum) return;
  if (elements) *elements = m_enum->GetElements();
  if (count) *count = m_enum->GetNumOfValidEnums();
}
bool CIntArraySettingData::IsDefault() { return A::is_default<CIntArraySettingData, int>(this); }
void CIntArraySettingData::SetToDefault(bool force) { A::set_to_default(this, force); }
// A negative slot means there is no stored value per collection, so there is nothing to copy and
// the result is success.
bool CIntArraySettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  return s < 0 ? true : StsStoreCopySlot(from, to, uint32_t(s), 8);
}

bool CIntArraySettingData::GetIntValueAsString(char* buffer, unsigned int* length) {
  std::string text;
  {
    StsSection lock(kStsStore);
    const int* v = GetValue();
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 is enough.
    char digits[16];
    for (int i = 0; v && i < m_count; ++i) {
      if (i) text += ',';
      text += nsWCrt_itoa(v[i], digits, 10);
    }
  }
  // The text is complete by now, so the caller's buffer is filled without holding the section.
  return give(text, buffer, length);
}

bool CIntArraySettingData::GetEnumValueAsString(char* buffer, unsigned int* length) {
  std::string text;
  {
    StsSection lock(kStsStore);
    const int* v = GetValue();
    for (int i = 0; v && i < m_count; ++i) {
      if (i) text += ',';
      text += sts_enum_text(m_enum, v[i]);
    }
  }
  return give(text, buffer, length);
}

// In a set the index is the member and a nonzero element means it is present. {0,1,0,1} lists
// members 1 and 3; if only 1 has a name, say "b", the text is "b,3".
bool CIntArraySettingData::GetSetValueAsString(char* buffer, unsigned int* length) {
  std::string text;
  {
    StsSection lock(kStsStore);
    const int* v = GetValue();
    char digits[16];
    for (int i = 0; v && i < m_count; ++i) {
      if (!v[i]) continue;
      // Absent members are skipped, so the comma depends on text already written and not on the
      // index.
      if (!text.empty()) text += ',';
      const int e = m_enum ? m_enum->GetIndexOfGreatestSet(unsigned(i)) : -1;
      // The lookup may return an entry whose value is not exactly `i`; the name is used only on an
      // exact match, otherwise the number is written.
      if (e >= 0 && m_enum->GetElements()[e].value == i) text += m_enum->GetElements()[e].name;
      else text += nsWCrt_itoa(i, digits, 10);
    }
  }
  return give(text, buffer, length);
}

bool CIntArraySettingData::SetIntValueAsString(char const* text) {
  // parse_int_at finds the end of its term itself and needs no by_length wrapper, unlike the enum
  // parser below.
  return A::set_terms<CIntArraySettingData, int>(this, text, parse_int_at);
}

bool CIntArraySettingData::SetEnumValueAsString(char const* text) {
  CEnumType const* type = m_enum;
  return A::set_terms<CIntArraySettingData, int>(
      this, text, by_length([type](const char* term, size_t n, int* v) { return sts_parse_enum_text(type, term, n, v); }));
}

bool CIntArraySettingData::SetSetValueAsString(char const* text) {
  // All members are cleared first because the text lists only those present. A member that was set
  // and is listed again goes to 0 and back to 1, and both steps count as changes. An empty text
  // leaves the set empty.
  for (int i = 0; i < m_count; ++i) SetValAt(i, 0);
  if (!*text) return true;
  bool ok = true;
  const char* p = text;
  for (;;) {
    const char* end = strchr(p, ',');
    const size_t n = end ? size_t(end - p) : strlen(p);
    int32_t v;
    if (!sts_parse_enum_text(m_enum, p, n, &v)) ok = false;
    else if (v >= 0 && v < m_count) SetValAt(v, 1);
    if (!end) break;
    p = end + 1;
  }
  return ok;
}

int CIntArraySettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  // A pending setting has its text handled by the base class and does not touch the array.
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  try {
    bool ok;
    if (m_type == STSTYPE_SET) ok = GetSetValueAsString(buffer, length);
    else if (m_type == STSTYPE_ARRAY_INT) ok = GetIntValueAsString(buffer, length);
    else ok = GetEnumValueAsString(buffer, length);
    // 0 is success, -1 means the text could not be handed over, and 3 stands for an exception,
    // such as running out of memory while building the string, which is not let out.
    return ok ? 0 : -1;
  } catch (...) {
    return 3;
  }
}

int CIntArraySettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  if (!text) return -3;
  try {
    bool ok;
    if (m_type == STSTYPE_SET) ok = SetSetValueAsString(text);
    else if (m_type == STSTYPE_ARRAY_INT) ok = SetIntValueAsString(text);
    else ok = SetEnumValueAsString(text);
    errno = 0;
    // -3 means that at least one term was rejected; accepted terms are already stored and are not
    // rolled back.
    return ok ? 0 : -3;
  } catch (...) {
    return 3;
  }
}

// --- double arrays ----------------------------------------------------------------------

CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double terminator, ...)
    : CBaseSettingData(STSTYPE_ARRAY_DOUBLE, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_count(count > 0 ? count : 0), m_default(nullptr), m_global(nullptr) {
  m_default = new double[m_count > 0 ? m_count : 1]();
  va_list args;
  va_start(args, terminator);
  // Unlike the integer constructor, the first value is compared with the terminator too. Count 3,
  // terminator -1.0 and the values 0.5, -1.0 give {0.5,0,0}.
  for (int i = 0; i < m_count; ++i) {
    const double v = va_arg(args, double);
    if (v == terminator) break;
    m_default[i] = v;
  }
  va_end(args);
  A::init<CDoubleArraySettingData, double>(this, flags);
}

// Takes ownership of `values` as the integer version does; the destructor calls delete[] on it.
CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double* values)
    : CBaseSettingData(STSTYPE_ARRAY_DOUBLE, flags & ~kTypedKeepsOut, initial_slot(flags), initial_marker(flags)),
      m_count(count > 0 ? count : 0), m_default(values ? values : new double[1]()), m_global(nullptr) {
  A::init<CDoubleArraySettingData, double>(this, flags);
}

CDoubleArraySettingData::CDoubleArraySettingData(CDoubleArraySettingData const* source, bool clone)
    : CBaseSettingData(STSTYPE_ARRAY_DOUBLE, copied_flags(source, clone), initial_slot(source->GetFlags()),
                       initial_marker(source->GetFlags())),
      m_count(source->m_count), m_default(nullptr), m_global(nullptr) {
  m_default = A::copy_array<CDoubleArraySettingData, double>(source->m_default, m_count);
  A::init<CDoubleArraySettingData, double>(this, GetFlags());
  A::copy_values<CDoubleArraySettingData, double>(this, const_cast<CDoubleArraySettingData*>(source));
}

CDoubleArraySettingData::~CDoubleArraySettingData() {
  A::release_slot(this);
  delete[] m_default;
  delete[] m_global;
}

double CDoubleArraySettingData::GetDefaultAt(int index) const {
  // 4294967295.0 stands for no such element, here and in GetValAt.
  return index >= 0 && index < m_count ? m_default[index] : 4294967295.0;
}
double const* CDoubleArraySettingData::GetValue() { return A::value<CDoubleArraySettingData, double>(this); }
double CDoubleArraySettingData::GetValAt(int index) {
  if (index < 0 || index >= m_count) return 4294967295.0;
  StsSection lock(kStsStore);
  const double* v = GetValue();
  return v ? v[index] : 4294967295.0;
}
void CDoubleArraySettingData::SetValue(double const* values) {
  A::set_value<CDoubleArraySettingData, double>(this, values);
}
void CDoubleArraySettingData::SetValAt(int index, double value) {
  A::set_at<CDoubleArraySettingData, double>(this, index, value);
}
double* CDoubleArraySettingData::GetWritableArray() {
  StsSection lock(kStsStore);
  return A::writable<CDoubleArraySettingData, double>(this);
}
void CDoubleArraySettingData::SetToDefaultAt(int index, bool force) { A::set_to_default_at(this, index, force); }
void CDoubleArraySettingData::ChangeDefaultValueAtMyOwnRisk(double const* values) {
  if (values && m_count > 0) memmove(m_default, values, sizeof(double) * size_t(m_count));
}
bool CDoubleArraySettingData::ChangeDefaultValue(double const* values) {
  if (!(GetFlags() & STSFLG_STAYINPENDING)) return false;
  ChangeDefaultValueAtMyOwnRisk(values);
  return true;
}
bool CDoubleArraySettingData::IsDefault() { return A::is_default<CDoubleArraySettingData, double>(this); }
void CDoubleArraySettingData::SetToDefault(bool force) { A::set_to_default(this, force); }
bool CDoubleArraySettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  return s < 0 ? true : StsStoreCopySlot(from, to, uint32_t(s), 8);
}

int CDoubleArraySettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  if (GetFlags() & STSFLG_STAYINPENDING) return get_pending_text(buffer, length);
  try {
    std::string text;
    {
      StsSection lock(kStsStore);
      const double* v = GetValue();
      char number[32];
      for (int i = 0; v && i < m_count; ++i) {
        if (i) text += ',';
        text.append(number, size_t(sts_double_text(v[i], number)));
      }
    }
    return give(text, buffer, length) ? 0 : -1;
  } catch (...) {
    return 3;
  }
}

int CDoubleArraySettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  if (GetFlags() & STSFLG_STAYINPENDING) return set_pending_text(text);
  if (!text) return -3;
  try {
    const bool ok = A::set_terms<CDoubleArraySettingData, double>(this, text, by_length([](const char* term, size_t n, double* v) {
      // The term ends at a comma, not a null character, so it is copied to give the number parser
      // a terminated string.
      TextCopy copy(term, n);
      // An old errno would make a good term look rejected, so it is cleared first; afterwards any
      // nonzero value rejects the term and is cleared again.
      errno = 0;
      *v = strtod_r(copy.data(), nullptr);
      if (errno) {
        errno = 0;
        return false;
      }
      return true;
    }));
    errno = 0;
    return ok ? 0 : -3;
  } catch (...) {
    return 3;
  }
}
