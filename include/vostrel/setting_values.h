// setting_values.h - the floating-point, text, reference and array setting
// data classes.
//
// As for the integer setting: per-collection values are read and written
// under numbered critical section 5, GLOBAL values live in the object. Texts
// and arrays are reference-counted buffers that collections share until one
// of them writes. Pointers returned by GetValue stay valid until the value
// is next written. Layouts are ABI.
#pragma once

#include <stdint.h>

#include "vostrel/setting_data.h"

// DOUBLE settings.
class VOSTREL_API CDoubleSettingData : public CBaseSettingData {
 public:
  CDoubleSettingData(uint32_t flags, double def);
  CDoubleSettingData(CDoubleSettingData const* source, bool clone);
  ~CDoubleSettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  // The value with "%.15g": 22 bytes are asked for; -1 with the needed
  // size when it does not fit.
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  // strtod's number (0.0 without one); -3 on a range error.
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  void SetValue(double value);
  // The current value; -1.0 when the collection's slot cannot be reached.
  double GetValue() {
    if (__builtin_expect(slot() == STS_SLOT_GLOBAL, 1)) {
      double v;
      __atomic_load(&m_global, &v, __ATOMIC_RELAXED);
      return v;
    }
    return GetStoredValue();
  }
  double GetDefault() const { return m_default; }
  double ChangeDefaultValueAtMyOwnRisk(double def);
  bool ChangeDefaultValue(double def);

 private:
  double GetStoredValue();
  double m_default;
  double m_global;
};

// STRING settings (8-bit text). With SLINK the value is the dotted path of
// another node, and the node holding the setting is the root of a link
// subtree.
class VOSTREL_API CStringSettingData : public CBaseSettingData {
 public:
  // `start` serves a SLINK default: it is looked up as a path from there
  // (from StsManRoot when null) and becomes empty when no node is found.
  CStringSettingData(uint32_t flags, char const* def, CStsTreeNode* start);
  CStringSettingData(CStringSettingData const* source, bool clone);
  ~CStringSettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  // The escaped text form: \a \b \t \n \v \f \r, two backslashes, \xhh for
  // the other control bytes and every byte of 0x80 and above.
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  // Undoes the escapes; always 0.
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  char const* GetValue();
  // A null text means SetToDefault(false).
  void SetValue(char const* text);
  char const* GetDefault() const { return m_default; }
  void ChangeDefaultValueAtMyOwnRisk(char const* def);
  bool ChangeDefaultValue(char const* def);

 private:
  char* m_default;
  char* m_global;
};

// USTRING settings (UTF-16 text); the text form is that of STRING over the
// UTF-8 form, and "\u" with up to four hexadecimal digits is also read.
class VOSTREL_API CUStringSettingData : public CBaseSettingData {
 public:
  CUStringSettingData(uint32_t flags, wchar_t const* def);
  CUStringSettingData(CUStringSettingData const* source, bool clone);
  ~CUStringSettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  wchar_t const* GetValue();
  void SetValue(wchar_t const* text);
  wchar_t const* GetDefault() const { return m_default; }
  void ChangeDefaultValueAtMyOwnRisk(wchar_t const* def);
  bool ChangeDefaultValue(wchar_t const* def);

 private:
  wchar_t* m_default;
  wchar_t* m_global;
};

// REF settings: per collection a pointer to the target setting, found
// lazily through the link node. Never GLOBAL, never pending, never saved.
class VOSTREL_API CRefSettingData : public CBaseSettingData {
 public:
  explicit CRefSettingData(uint32_t flags);
  ~CRefSettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  CStsTreeNode* GetSLinkNode() override { return m_linkNode; }
  void SetSLinkNode() override;
  // The target's text operations; -2 without a target.
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  // The target in the current collection, resolved when needed (without
  // section 5 held: the lookup may create nodes); null without one.
  CBaseSettingData* GetValue();
  void SetValue(CBaseSettingData* target);
  // The first target of any collection, from 0 up; `examined` receives the
  // number of collection records looked at.
  CBaseSettingData* GetFirstValidValue(int* examined = nullptr);

 private:
  CBaseSettingData* stored_target();
  CStsTreeNode* m_linkNode;
};

// ARRAY_INT, ARRAY_ENUM, ARRAY_BOOL and SET settings: a fixed number of
// 32-bit elements.
class VOSTREL_API CIntArraySettingData : public CBaseSettingData {
 public:
  // ARRAY_INT from `first` and the ints that follow, up to `count` or an
  // int equal to `terminator` (the first is not compared).
  CIntArraySettingData(uint32_t flags, int count, int terminator, int first, ...);
  // The constructors below take `values` (count elements, from new[]) over.
  CIntArraySettingData(uint32_t flags, int count, int* values);
  CIntArraySettingData(uint32_t flags, int count, int* values, bool set, SEnumTypeElement const* elements);
  CIntArraySettingData(uint32_t flags, int count, int* values, bool set, CEnumType const* type, bool private_copy);
  CIntArraySettingData(uint32_t flags, int count, int* values, bool set, char const* name, int value, ...);
  CIntArraySettingData(CIntArraySettingData const* source, bool clone);
  ~CIntArraySettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  int GetSize() const { return m_count; }
  int const* GetDefault() const { return m_default; }
  // 0xEFFFFFFF outside the array.
  int GetDefaultAt(int index) const;
  int const* GetValue();
  // 0xFFFFFFFF outside the array or without one.
  int GetValAt(int index);
  // Copies `count` elements; null means SetToDefault(false).
  void SetValue(int const* values);
  void SetValAt(int index, int value);
  // The current collection's own copy, written without lock or callback.
  int* GetWritableArray();
  void SetToDefaultAt(int index, bool force);
  void ChangeDefaultValueAtMyOwnRisk(int const* values);
  bool ChangeDefaultValue(int const* values);
  CEnumType const* GetEnumTypePtr() const { return m_enum; }
  void GetEnumElements(SEnumTypeElement const** elements, int* count) const;

  bool GetIntValueAsString(char* buffer, unsigned int* length);
  bool GetEnumValueAsString(char* buffer, unsigned int* length);
  bool GetSetValueAsString(char* buffer, unsigned int* length);
  bool SetIntValueAsString(char const* text);
  bool SetEnumValueAsString(char const* text);
  bool SetSetValueAsString(char const* text);

 private:
  friend struct StsArrayAccess;
  void init_enum(bool set, CEnumType const* type, bool private_copy);
  int32_t m_count;
  int* m_default;
  int* m_global;
  CEnumType* m_enum;
  bool m_privateCopy;
};

// ARRAY_DOUBLE settings.
class VOSTREL_API CDoubleArraySettingData : public CBaseSettingData {
 public:
  // From the doubles that follow, up to `count` or one equal to `terminator`.
  CDoubleArraySettingData(uint32_t flags, int count, double terminator, ...);
  // Takes `values` (count elements, from new[]) over.
  CDoubleArraySettingData(uint32_t flags, int count, double* values);
  CDoubleArraySettingData(CDoubleArraySettingData const* source, bool clone);
  ~CDoubleArraySettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  int GetSize() const { return m_count; }
  double const* GetDefault() const { return m_default; }
  // 4294967295.0 outside the array.
  double GetDefaultAt(int index) const;
  double const* GetValue();
  double GetValAt(int index);
  void SetValue(double const* values);
  void SetValAt(int index, double value);
  double* GetWritableArray();
  void SetToDefaultAt(int index, bool force);
  void ChangeDefaultValueAtMyOwnRisk(double const* values);
  bool ChangeDefaultValue(double const* values);

 private:
  friend struct StsArrayAccess;
  int32_t m_count;
  double* m_default;
  double* m_global;
};
