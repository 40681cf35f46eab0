// SettingHandles.cpp - the typed setting handles and the plain
// enumeration-setting functions.
#include <stdarg.h>
#include <string.h>

#include "StsMan/sts_sections.h"
#include "vostrel/qorerr.h"
#include "vostrel/settings.h"
#include "vostrel/settings_tree.h"
#include "vostrel/wcs.h"

using vostrel::StsSection;
using vostrel::kStsStore;

namespace {

// One bit of the mask stands for one type. The bound of 32 comes before the shift, because
// shifting a 32-bit value by 32 or more is undefined.
bool accepted_by(CBaseSettingData* s, uint32_t accepted) {
  return s && s->GetType() < 32 && (accepted & (1u << s->GetType()));
}

// A REF handle's target is found before section 5 is taken: the lookup may
// create nodes under section 11.
CBaseSettingData* make_or_ref(unsigned int flags, CBaseSettingData* (*make)(unsigned int, const void*),
                              const void* arg) {
  // STSFLG_CREATEREF is a request to this layer and is stripped before a setting sees the flags.
  // On this path arg is not used: a REF has no default of its own.
  if (flags & STSFLG_CREATEREF) return new CRefSettingData(flags & ~uint32_t(STSFLG_CREATEREF));
  return make(flags & ~uint32_t(STSFLG_CREATEREF), arg);
}

}  // namespace

// Takes ownership of made. When the key ends up with a different setting, made is deleted and the
// handle shares the one that was kept, so a second handle on the same key ignores its own default.
void CSettingHandle::bind(char const* key, CBaseSettingData* made, uint32_t accepted) {
  CBaseSettingData* kept = AddChildNodeSPtr(key, made);
  if (kept != made) delete made;
  // A REF is kept whatever the accepted mask says, since target() checks the type of what it
  // points to on each use. The lookup is tried here once and its result ignored; a target not
  // found now can still be found by a later GetValue.
  if (kept && kept->GetType() == STSTYPE_REF) {
    m_setting = kept;
    if (CStsTreeNode* link = kept->GetSLinkNode()) link->SetReferenceOnOrigin(kept->GetContainingNode());
    return;
  }
  // The key already holds a setting of another type. The error is posted and the handle stays
  // null, so reads give their fallback value and assignments do nothing.
  if (kept && !accepted_by(kept, accepted)) {
    _kQorSetError(STSMN_BADTYPE_ERR, 0, key, 0, "SettingHandles", __LINE__);
    kept = nullptr;
  }
  m_setting = kept;
}

// Resolves the handle on each call, following one REF step, and returns null unless the final type
// is in the mask; the static_casts in the typed getters rely on that check. Call it before taking
// section 5, because a REF without a stored target gives up its lookup while that section is held.
CBaseSettingData* CSettingHandle::target(uint32_t accepted) const {
  CBaseSettingData* s = m_setting;
  if (s && s->GetType() == STSTYPE_REF) s = static_cast<CRefSettingData*>(s)->GetValue();
  return accepted_by(s, accepted) ? s : nullptr;
}

// --- integer and Boolean -----------------------------------------------------------

CIntSetting::CIntSetting(char const* key, unsigned int flags, int def) {
  // The lambda captures nothing, so it converts to the plain function pointer make_or_ref expects,
  // and the default travels as an untyped pointer. The address of the parameter is good enough
  // because the lambda runs before make_or_ref returns.
  bind(key, make_or_ref(flags, [](unsigned int f, const void* d) -> CBaseSettingData* {
         return new CIntSettingData(f, *static_cast<const int*>(d));
       }, &def),
       kIntHandleTypes);
}

CIntSettingData* CIntSetting::GetIntSettingData() const {
  return static_cast<CIntSettingData*>(target(kIntHandleTypes));
}

// Without a target the result is -1, the same as a stored -1; a caller that must tell them apart
// tests GetIntSettingData() for null.
CIntSetting::operator int() const {
  CIntSettingData* s = GetIntSettingData();
  return s ? s->GetValue() : -1;
}

CIntSetting& CIntSetting::operator=(int value) {
  if (CIntSettingData* s = GetIntSettingData()) {
    // The target was found first and the section is taken only around the store, the order a REF
    // lookup needs. The other operators that lock follow the same order.
    StsSection lock(kStsStore);
    s->SetValue(value);
  }
  return *this;
}

CIntSetting& CIntSetting::operator+=(int value) {
  if (CIntSettingData* s = GetIntSettingData()) {
    StsSection lock(kStsStore);
    // The section is held over both the read and the write, so another holder cannot change the
    // value in between. The sum is formed in unsigned arithmetic, which wraps instead of
    // overflowing: 2147483647 + 1 gives -2147483648.
    s->SetValue(int(uint32_t(s->GetValue()) + uint32_t(value)));
  }
  return *this;
}

CIntSetting& CIntSetting::operator-=(int value) {
  if (CIntSettingData* s = GetIntSettingData()) {
    StsSection lock(kStsStore);
    // Wraps like the addition: -2147483648 - 1 gives 2147483647.
    s->SetValue(int(uint32_t(s->GetValue()) - uint32_t(value)));
  }
  return *this;
}

CBoolSetting::CBoolSetting(char const* key, unsigned int flags, bool def) {
  // The lambda reads an int through the untyped pointer, so the bool is widened first; passing the
  // address of def would make it read beyond a one-byte object.
  const int v = def ? 1 : 0;
  bind(key, make_or_ref(flags, [](unsigned int f, const void* d) -> CBaseSettingData* {
         return new CIntSettingData(f, &et_BOOL, false, *static_cast<const int*>(d));
       }, &v),
       kIntHandleTypes);
}

CIntSettingData* CBoolSetting::GetIntSettingData() const {
  return static_cast<CIntSettingData*>(target(kIntHandleTypes));
}

// A nonzero stored value counts as true, and a missing target reads as false.
CBoolSetting::operator bool() const {
  CIntSettingData* s = GetIntSettingData();
  return s ? s->GetValue() != 0 : false;
}

CBoolSetting& CBoolSetting::operator=(bool value) {
  if (CIntSettingData* s = GetIntSettingData()) {
    StsSection lock(kStsStore);
    // Stores exactly 0 or 1.
    s->SetValue(value ? 1 : 0);
  }
  return *this;
}

// --- double --------------------------------------------------------------------------

CDoubleSetting::CDoubleSetting(char const* key, unsigned int flags, double def) {
  bind(key, make_or_ref(flags, [](unsigned int f, const void* d) -> CBaseSettingData* {
         return new CDoubleSettingData(f, *static_cast<const double*>(d));
       }, &def),
       1u << STSTYPE_DOUBLE);
}

CDoubleSettingData* CDoubleSetting::GetDoubleSettingData() const {
  return static_cast<CDoubleSettingData*>(target(1u << STSTYPE_DOUBLE));
}

// A missing target reads as 0.0, which cannot be told from a stored zero.
CDoubleSetting::operator double() const {
  CDoubleSettingData* s = GetDoubleSettingData();
  return s ? s->GetValue() : 0.0;
}

CDoubleSetting& CDoubleSetting::operator=(double value) {
  if (CDoubleSettingData* s = GetDoubleSettingData()) {
    StsSection lock(kStsStore);
    s->SetValue(value);
  }
  return *this;
}

CDoubleSetting& CDoubleSetting::operator+=(double value) {
  if (CDoubleSettingData* s = GetDoubleSettingData()) {
    StsSection lock(kStsStore);
    // Read and write happen under one hold of the section, so concurrent additions that go through
    // handles are not lost.
    s->SetValue(s->GetValue() + value);
  }
  return *this;
}

CDoubleSetting& CDoubleSetting::operator-=(double value) {
  if (CDoubleSettingData* s = GetDoubleSettingData()) {
    StsSection lock(kStsStore);
    s->SetValue(s->GetValue() - value);
  }
  return *this;
}

// --- texts -----------------------------------------------------------------------------

CStringSetting::CStringSetting(char const* key, unsigned int flags, char const* def) {
  // The text pointer itself is the untyped argument, so a null def reaches the setting's
  // constructor as null.
  bind(key, make_or_ref(flags, [](unsigned int f, const void* d) -> CBaseSettingData* {
         return new CStringSettingData(f, static_cast<const char*>(d), nullptr);
       }, def),
       1u << STSTYPE_STRING);
}

CStringSettingData* CStringSetting::GetStringSettingData() const {
  return static_cast<CStringSettingData*>(target(1u << STSTYPE_STRING));
}

// Hands out the setting's own pointer without copying the text; null means there is no target.
CStringSetting::operator char const*() const {
  CStringSettingData* s = GetStringSettingData();
  return s ? s->GetValue() : nullptr;
}

CStringSetting& CStringSetting::operator=(char const* value) {
  // A link setting looks its new value up in the tree: no section 5 held here.
  if (CStringSettingData* s = GetStringSettingData()) s->SetValue(value);
  return *this;
}

// The handle converts itself to its text pointer, so a missing target counts as empty just like a
// zero-length text.
bool CStringSetting::is_empty() const {
  const char* v = *this;
  return !v || !*v;
}

CUStringSetting::CUStringSetting(char const* key, unsigned int flags, wchar_t const* def) {
  bind(key, make_or_ref(flags, [](unsigned int f, const void* d) -> CBaseSettingData* {
         return new CUStringSettingData(f, static_cast<const wchar_t*>(d));
       }, def),
       1u << STSTYPE_USTRING);
}

CUStringSettingData* CUStringSetting::GetUStringSettingData() const {
  return static_cast<CUStringSettingData*>(target(1u << STSTYPE_USTRING));
}

CUStringSetting::operator wchar_t const*() const {
  CUStringSettingData* s = GetUStringSettingData();
  return s ? s->GetValue() : nullptr;
}

CUStringSetting& CUStringSetting::operator=(wchar_t const* value) {
  if (CUStringSettingData* s = GetUStringSettingData()) {
    // Unlike the CStringSetting assignment, this one holds the section while it stores.
    StsSection lock(kStsStore);
    s->SetValue(value);
  }
  return *this;
}

bool CUStringSetting::is_empty() const {
  const wchar_t* v = *this;
  return !v || !*v;
}

// --- arrays ------------------------------------------------------------------------------

namespace {

struct IntArrayArgs {
  int count;
  int* values;
  CEnumType const* type;
  bool set;
  bool privateCopy;
};

}  // namespace

// Takes ownership of values on every path: freed here for a REF, which has no default array, freed
// again here if construction throws, and otherwise left to the new setting. Callers must not touch
// the array afterwards.
void CIntArraySetting::make(char const* key, unsigned int flags, int count, int* values, CEnumType const* type,
                            bool set, bool private_copy) {
  if (flags & STSFLG_CREATEREF) {
    delete[] values;
    bind(key, new CRefSettingData(flags & ~uint32_t(STSFLG_CREATEREF)), kIntArrayHandleTypes);
    return;
  }
  CIntArraySettingData* made;
  try {
    // The longer constructor is chosen as soon as there is an enumeration type or the set flag; a
    // plain integer array uses the short one.
    made = type || set ? new CIntArraySettingData(flags, count, values, set, type, private_copy)
                       : new CIntArraySettingData(flags, count, values);
  } catch (...) {
    delete[] values;
    throw;
  }
  bind(key, made, kIntArrayHandleTypes);
}

CIntArraySetting::CIntArraySetting(int fill, char const* key, unsigned int flags, int count, CEnumType const* type,
                                   bool set, bool private_copy) {
  // A negative count is treated as 0. At least one element is still allocated, so the setting gets
  // a pointer to real storage even with a count of 0.
  const int n = count > 0 ? count : 0;
  int* values = new int[n > 0 ? n : 1];
  for (int i = 0; i < n; ++i) values[i] = fill;
  make(key, flags, n, values, type, set, private_copy);
}

CIntArraySetting::CIntArraySetting(char const* key, unsigned int flags, int count, int const* source,
                                   CEnumType const* type, bool set, bool private_copy) {
  const int n = count > 0 ? count : 0;
  // The trailing parentheses zero the array, so a null source leaves zeros. A non-null source must
  // hold at least count elements.
  int* values = new int[n > 0 ? n : 1]();
  if (source && n > 0) memcpy(values, source, sizeof(int) * size_t(n));
  make(key, flags, n, values, type, set, private_copy);
}

// Takes the values as arguments until count is reached or one equals end. With count 4, end -1 and
// the values 7, 8, -1 the array becomes 7, 8, 0, 0. The first value is stored without being
// compared with end.
CIntArraySetting::CIntArraySetting(char const* key, unsigned int flags, int count, int end, CEnumType const* type,
                                   bool set, bool private_copy, int first, ...) {
  const int n = count > 0 ? count : 0;
  int* values = new int[n > 0 ? n : 1]();
  if (n > 0) values[0] = first;
  va_list args;
  va_start(args, first);
  for (int i = 1; i < n; ++i) {
    // Reading past the passed arguments is undefined, so a caller supplies either count - 1
    // further ints or the end value.
    const int v = va_arg(args, int);
    if (v == end) break;
    values[i] = v;
  }
  va_end(args);
  make(key, flags, n, values, type, set, private_copy);
}

CIntArraySettingData* CIntArraySetting::GetIntArraySettingData() const {
  return static_cast<CIntArraySettingData*>(target(kIntArrayHandleTypes));
}

CIntArraySetting::operator int const*() const {
  CIntArraySettingData* s = GetIntArraySettingData();
  // The pointer goes straight to the setting's array; null means there is no accepted target.
  return s ? s->GetValue() : nullptr;
}

CIntArraySetting& CIntArraySetting::operator=(int const* values) {
  if (CIntArraySettingData* s = GetIntArraySettingData()) {
    StsSection lock(kStsStore);
    s->SetValue(values);
  }
  return *this;
}

// Owns values in the same way as the integer version: freed for a REF or a throwing constructor,
// otherwise handed to the setting.
void CDoubleArraySetting::make(char const* key, unsigned int flags, int count, double* values) {
  if (flags & STSFLG_CREATEREF) {
    delete[] values;
    bind(key, new CRefSettingData(flags & ~uint32_t(STSFLG_CREATEREF)), 1u << STSTYPE_ARRAY_DOUBLE);
    return;
  }
  CDoubleArraySettingData* made;
  try {
    made = new CDoubleArraySettingData(flags, count, values);
  } catch (...) {
    delete[] values;
    throw;
  }
  bind(key, made, 1u << STSTYPE_ARRAY_DOUBLE);
}

CDoubleArraySetting::CDoubleArraySetting(double fill, char const* key, unsigned int flags, int count) {
  const int n = count > 0 ? count : 0;
  // The memory starts uninitialised here because the loop below fills all n elements; the spare
  // one allocated for n = 0 is outside the setting's count.
  double* values = new double[n > 0 ? n : 1];
  for (int i = 0; i < n; ++i) values[i] = fill;
  make(key, flags, n, values);
}

CDoubleArraySetting::CDoubleArraySetting(char const* key, unsigned int flags, int count, double const* source) {
  const int n = count > 0 ? count : 0;
  // Zeroed first, so a null source gives an array of 0.0.
  double* values = new double[n > 0 ? n : 1]();
  if (source && n > 0) memcpy(values, source, sizeof(double) * size_t(n));
  make(key, flags, n, values);
}

CDoubleArraySetting::CDoubleArraySetting(char const* key, unsigned int flags, int count, double end, double first,
                                         ...) {
  const int n = count > 0 ? count : 0;
  double* values = new double[n > 0 ? n : 1]();
  if (n > 0) values[0] = first;
  va_list args;
  va_start(args, first);
  for (int i = 1; i < n; ++i) {
    // Each further argument must really be a double: an int literal such as 0 is not converted in
    // a variable argument list, and reading it as double is undefined.
    const double v = va_arg(args, double);
    // The comparison is exact. A NaN as end compares unequal to everything and so never stops the
    // loop; then count values must be passed.
    if (v == end) break;
    values[i] = v;
  }
  va_end(args);
  make(key, flags, n, values);
}

CDoubleArraySettingData* CDoubleArraySetting::GetDoubleArraySettingData() const {
  return static_cast<CDoubleArraySettingData*>(target(1u << STSTYPE_ARRAY_DOUBLE));
}

CDoubleArraySetting::operator double const*() const {
  CDoubleArraySettingData* s = GetDoubleArraySettingData();
  return s ? s->GetValue() : nullptr;
}

CDoubleArraySetting& CDoubleArraySetting::operator=(double const* values) {
  if (CDoubleArraySettingData* s = GetDoubleArraySettingData()) {
    StsSection lock(kStsStore);
    s->SetValue(values);
  }
  return *this;
}

// --- plain enumeration functions -----------------------------------------------------------

namespace {

// The counterpart of bind for callers without a handle: it takes ownership of made, deletes it
// when the path keeps another setting, and returns what was kept, or null after posting a type
// error.
CBaseSettingData* declare_enum(char const* path, unsigned int flags, CBaseSettingData* made) {
  CBaseSettingData* kept = AddChildNodeSPtr(path, made);
  if (kept != made) delete made;
  if (!kept) return nullptr;
  if (kept->GetType() == STSTYPE_REF) {
    // The lookup is started early only when this call asked for a REF. An existing REF is returned
    // as it is, so callers must check the type before treating the result as a CIntSettingData.
    if (flags & STSFLG_CREATEREF)
      if (CStsTreeNode* link = kept->GetSLinkNode()) link->SetReferenceOnOrigin(kept->GetContainingNode());
    return kept;
  }
  if (!accepted_by(kept, kIntHandleTypes)) {
    _kQorSetError(STSMN_BADTYPE_ERR, 0, path, 0, "SettingHandles", __LINE__);
    return nullptr;
  }
  return kept;
}

}  // namespace

CBaseSettingData* CreateEnumSetting(char const* path, unsigned int flags, SEnumTypeElement const* elements, int def) {
  // The elements and the default are not used for a REF; they belong to the setting it points to.
  if (flags & STSFLG_CREATEREF) return declare_enum(path, flags, new CRefSettingData(flags & ~uint32_t(STSFLG_CREATEREF)));
  return declare_enum(path, flags, new CIntSettingData(flags, elements, def));
}

CBaseSettingData* CreateEnumSetting(char const* path, unsigned int flags, CEnumType const* type, bool private_copy,
                                    int def) {
  if (flags & STSFLG_CREATEREF) return declare_enum(path, flags, new CRefSettingData(flags & ~uint32_t(STSFLG_CREATEREF)));
  return declare_enum(path, flags, new CIntSettingData(flags, type, private_copy, def));
}

// Null gives -1, the same fallback CIntSetting uses for a missing target.
int EnumGetVal(CIntSettingData* setting) { return setting ? setting->GetValue() : -1; }

void EnumSetVal(CIntSettingData* setting, int value) {
  if (setting) setting->SetValue(value);
}

// --- factories -------------------------------------------------------------------------------

namespace {

template <class T>
T* copy_elements(int count, T const* values) {
  // The caller's array is only read and stays the caller's. A count of -2 or 0 gives one zeroed
  // element, and null values with count 3 give three zeros.
  const int n = count > 0 ? count : 0;
  T* copy = new T[n > 0 ? n : 1]();
  if (values && n > 0) memcpy(copy, values, sizeof(T) * size_t(n));
  return copy;
}

template <class S, class... Args>
S* make_taking(int* owned, Args... args) {
  // The array passed as owned is also among args. It is freed here only when creation throws;
  // after success it is left to the new setting, so freeing it in the caller would free it twice.
  try {
    return new S(args...);
  } catch (...) {
    delete[] owned;
    throw;
  }
}

}  // namespace

// The factories return a setting that belongs to the caller until it is handed to a tree;
// DeleteSettingData releases one that never was.
CBaseSettingData* CreateBaseSettingData() { return new CBaseSettingData(); }
CIntSettingData* CreateIntSettingData(unsigned int flags, int def) { return new CIntSettingData(flags, def); }
CIntSettingData* CreateIntSettingData(unsigned int flags, CEnumType* type, bool private_copy, int def) {
  return new CIntSettingData(flags, type, private_copy, def);
}
CIntSettingData* CreateIntSettingData(unsigned int flags, SEnumTypeElement const* elements, int def) {
  return new CIntSettingData(flags, elements, def);
}
CDoubleSettingData* CreateDoubleSettingData(unsigned int flags, double def) {
  return new CDoubleSettingData(flags, def);
}
CStringSettingData* CreateStringSettingData(unsigned int flags, char const* def, CStsTreeNode* start) {
  return new CStringSettingData(flags, def, start);
}
CUStringSettingData* CreateUStringSettingData(unsigned int flags, wchar_t const* def) {
  return new CUStringSettingData(flags, def);
}
CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def) {
  // The setting is given this private copy, so def may go out of scope after the call.
  int* values = copy_elements(count, def);
  return make_taking<CIntArraySettingData>(values, flags, count, values);
}
CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def, bool set,
                                                SEnumTypeElement const* elements) {
  int* values = copy_elements(count, def);
  return make_taking<CIntArraySettingData>(values, flags, count, values, set, elements);
}
CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def, bool set,
                                                CEnumType* type, bool private_copy) {
  int* values = copy_elements(count, def);
  return make_taking<CIntArraySettingData>(values, flags, count, values, set, static_cast<CEnumType const*>(type),
                                           private_copy);
}
CDoubleArraySettingData* CreateDoubleArraySettingData(unsigned int flags, int count, double const* def) {
  double* values = copy_elements(count, def);
  // Written out here because make_taking accepts an int array as the owned one.
  try {
    return new CDoubleArraySettingData(flags, count, values);
  } catch (...) {
    delete[] values;
    throw;
  }
}

// Null is allowed, as for any delete expression.
void DeleteSettingData(CBaseSettingData* setting) { delete setting; }
