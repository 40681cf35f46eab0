// settings.h - typed setting handles, the setting factories and the plain
// enumeration-setting functions.
//
// A handle binds a dotted key to a setting of its type; when the key already
// holds a typed setting, the handle uses that one. A handle meeting a setting
// of another class than its own records STSMN_BADTYPE_ERR once, at
// construction, and then behaves as a REF setting without target: reads give
// -1, false, 0.0 or null and writes are ignored. Handles own nothing and must
// not be used after the library's unload. Layouts are ABI (one pointer).
#pragma once

#include "vostrel/setting_data.h"
#include "vostrel/setting_values.h"

// The handles' common part: the setting registered at the key.
class VOSTREL_API CSettingHandle {
 protected:
  CSettingHandle() : m_setting(nullptr) {}
  // Registers `made` at `key`, keeps what the key holds afterwards when its
  // class is one of `accepted` (a REF setting is always kept).
  void bind(char const* key, CBaseSettingData* made, uint32_t accepted);
  // The setting itself, or a REF setting's target when that has an accepted
  // class; null otherwise.
  CBaseSettingData* target(uint32_t accepted) const;
  CBaseSettingData* m_setting;
};

constexpr uint32_t kIntHandleTypes = (1u << STSTYPE_INT) | (1u << STSTYPE_ENUM) | (1u << STSTYPE_BOOL);
constexpr uint32_t kIntArrayHandleTypes =
    (1u << STSTYPE_ARRAY_INT) | (1u << STSTYPE_ARRAY_ENUM) | (1u << STSTYPE_ARRAY_BOOL) | (1u << STSTYPE_SET);

class VOSTREL_API CIntSetting : public CSettingHandle {
 public:
  CIntSetting(char const* key, unsigned int flags, int def);
  CIntSettingData* GetIntSettingData() const;
  CIntSettingData* operator->() const { return GetIntSettingData(); }
  operator int() const;
  CIntSetting& operator=(int value);
  // Read and write as one step under section 5.
  CIntSetting& operator+=(int value);
  CIntSetting& operator-=(int value);
};

class VOSTREL_API CBoolSetting : public CSettingHandle {
 public:
  CBoolSetting(char const* key, unsigned int flags, bool def);
  CIntSettingData* GetIntSettingData() const;
  CIntSettingData* operator->() const { return GetIntSettingData(); }
  operator bool() const;
  CBoolSetting& operator=(bool value);
};

class VOSTREL_API CDoubleSetting : public CSettingHandle {
 public:
  CDoubleSetting(char const* key, unsigned int flags, double def);
  CDoubleSettingData* GetDoubleSettingData() const;
  CDoubleSettingData* operator->() const { return GetDoubleSettingData(); }
  operator double() const;
  CDoubleSetting& operator=(double value);
  CDoubleSetting& operator+=(double value);
  CDoubleSetting& operator-=(double value);
};

class VOSTREL_API CStringSetting : public CSettingHandle {
 public:
  CStringSetting(char const* key, unsigned int flags, char const* def);
  CStringSettingData* GetStringSettingData() const;
  CStringSettingData* operator->() const { return GetStringSettingData(); }
  operator char const*() const;
  CStringSetting& operator=(char const* value);
  // True without a target, or when the value is null or empty.
  bool is_empty() const;
};

class VOSTREL_API CUStringSetting : public CSettingHandle {
 public:
  CUStringSetting(char const* key, unsigned int flags, wchar_t const* def);
  CUStringSettingData* GetUStringSettingData() const;
  CUStringSettingData* operator->() const { return GetUStringSettingData(); }
  operator wchar_t const*() const;
  CUStringSetting& operator=(wchar_t const* value);
  bool is_empty() const;
};

class VOSTREL_API CIntArraySetting : public CSettingHandle {
 public:
  // Every element is `fill`.
  CIntArraySetting(int fill, char const* key, unsigned int flags, int count, CEnumType const* type, bool set,
                   bool private_copy);
  // `count` elements copied from `values`.
  CIntArraySetting(char const* key, unsigned int flags, int count, int const* values, CEnumType const* type,
                   bool set, bool private_copy);
  // `first`, then the ints that follow up to `count` or one equal to `end`.
  CIntArraySetting(char const* key, unsigned int flags, int count, int end, CEnumType const* type, bool set,
                   bool private_copy, int first, ...);
  CIntArraySettingData* GetIntArraySettingData() const;
  CIntArraySettingData* operator->() const { return GetIntArraySettingData(); }
  operator int const*() const;
  CIntArraySetting& operator=(int const* values);

 private:
  void make(char const* key, unsigned int flags, int count, int* values, CEnumType const* type, bool set,
            bool private_copy);
};

class VOSTREL_API CDoubleArraySetting : public CSettingHandle {
 public:
  CDoubleArraySetting(double fill, char const* key, unsigned int flags, int count);
  CDoubleArraySetting(char const* key, unsigned int flags, int count, double const* values);
  CDoubleArraySetting(char const* key, unsigned int flags, int count, double end, double first, ...);
  CDoubleArraySettingData* GetDoubleArraySettingData() const;
  CDoubleArraySettingData* operator->() const { return GetDoubleArraySettingData(); }
  operator double const*() const;
  CDoubleArraySetting& operator=(double const* values);

 private:
  void make(char const* key, unsigned int flags, int count, double* values);
};

static_assert(sizeof(CIntSetting) == sizeof(void*) && sizeof(CStringSetting) == sizeof(void*),
              "setting handles are one pointer");

// "Global.StsMan.LogLoad": 1 prints a line per loaded settings file, 2 and
// above one per entry.
VOSTREL_API extern CIntSetting sts_LogLoad;
VOSTREL_API extern CStringSetting sts_splVertDicts;

// --- enumeration settings by plain functions ---

// Declares an ENUM setting with its own type built from `elements` (a REF
// setting with CREATEREF in the flags, resolved at once). Returns the
// setting the path holds afterwards, or null.
VOSTREL_API CBaseSettingData* CreateEnumSetting(char const* path, unsigned int flags,
                                                SEnumTypeElement const* elements, int def);
VOSTREL_API CBaseSettingData* CreateEnumSetting(char const* path, unsigned int flags, CEnumType const* type,
                                                bool private_copy, int def);
VOSTREL_BEGIN_C
// -1 for null.
VOSTREL_API int EnumGetVal(CIntSettingData* setting);
// Nothing for null.
VOSTREL_API void EnumSetVal(CIntSettingData* setting, int value);
VOSTREL_END_C

// --- factories: new setting objects for callers that do not construct the
// classes themselves. The caller owns the result until a node takes it.
// Array factories copy the caller's elements (count must not be negative). ---
VOSTREL_API CBaseSettingData* CreateBaseSettingData();
VOSTREL_API CIntSettingData* CreateIntSettingData(unsigned int flags, int def);
VOSTREL_API CIntSettingData* CreateIntSettingData(unsigned int flags, CEnumType* type, bool private_copy, int def);
VOSTREL_API CIntSettingData* CreateIntSettingData(unsigned int flags, SEnumTypeElement const* elements, int def);
VOSTREL_API CDoubleSettingData* CreateDoubleSettingData(unsigned int flags, double def);
VOSTREL_API CStringSettingData* CreateStringSettingData(unsigned int flags, char const* def, CStsTreeNode* start);
VOSTREL_API CUStringSettingData* CreateUStringSettingData(unsigned int flags, wchar_t const* def);
VOSTREL_API CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def);
VOSTREL_API CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def, bool set,
                                                            SEnumTypeElement const* elements);
VOSTREL_API CIntArraySettingData* CreateIntArraySettingData(unsigned int flags, int count, int const* def, bool set,
                                                            CEnumType* type, bool private_copy);
VOSTREL_API CDoubleArraySettingData* CreateDoubleArraySettingData(unsigned int flags, int count, double const* def);
// Nothing for null; otherwise the deleting destructor.
VOSTREL_API void DeleteSettingData(CBaseSettingData* setting);
