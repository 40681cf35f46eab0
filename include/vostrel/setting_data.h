// setting_data.h - the setting data classes: the untyped pending setting and
// the integer, Boolean and enumeration setting.
//
// A setting holds one value for the whole process (GLOBAL, kept in the
// object) or one value per settings collection, kept in a slot of every
// collection's value block. Every typed read or write of a per-collection
// value runs under numbered critical section 5, and on-change callbacks run
// with it held; GLOBAL values are read without a lock. Layouts and virtual
// slot orders are ABI.
#pragma once

#include <stdint.h>

#include "vostrel/enum_type.h"
#include "vostrel/export.h"

class CStsTreeNode;

// Setting types, as the settings dump names them.
enum tagSTSTYPE : uint32_t {
  STSTYPE_UNDEFINED = 0,
  STSTYPE_ENUM = 1,
  STSTYPE_INT = 2,
  STSTYPE_DOUBLE = 3,
  STSTYPE_BOOL = 4,
  STSTYPE_STRING = 5,
  STSTYPE_USTRING = 6,
  STSTYPE_ARRAY_INT = 7,
  STSTYPE_ARRAY_DOUBLE = 8,
  STSTYPE_ARRAY_ENUM = 9,
  STSTYPE_ARRAY_BOOL = 10,
  STSTYPE_SET = 11,
  STSTYPE_REF = 12,
};

// Setting flags.
enum tagSTSFLAG : uint32_t {
  STSFLG_HIDDEN = 0x1,
  STSFLG_INFO = 0x2,
  STSFLG_DONTSAVE = 0x4,
  STSFLG_GLOBAL = 0x8,
  STSFLG_ENCRYPT = 0x10,
  STSFLG_USER = 0x20,
  STSFLG_BITFIELD = 0x40,
  STSFLG_STAYINPENDING = 0x80,
  STSFLG_CLONEDBIT = 0x100,
  STSFLG_DONTSETTODEFAULT = 0x200,
  STSFLG_SLINK = 0x400,
  STSFLG_DONTINHERIT = 0x40000000,
  STSFLG_CREATEREF = 0x80000000u,
};

// The store's result of a slot lookup.
enum tagSTSIRC : uint32_t {
  STSIRC_OK = 0,
  STSIRC_BADSESSION = 1,  // the collection is not in use or out of range
  STSIRC_BADSLOT = 2,     // the slot lies outside the slot map or is not in use
  STSIRC_NOSLOT = 4,      // the setting has no slot
  STSIRC_NOSTORE = 5,     // no collection exists
};

// Value slot codes below 0.
constexpr int32_t STS_SLOT_DEFAULT = -1;  // no value stored: the default
constexpr int32_t STS_SLOT_NONE = -2;     // no value and none kept
constexpr int32_t STS_SLOT_GLOBAL = -3;   // the value lives in the object

// The base of every setting, and by itself the untyped pending setting that
// keeps a value as text until the typed setting is declared.
//
// Results of the text operations: 0 done; -1 the getter's buffer is too small
// (the length receives a size that suffices, the buffer's first byte is 0);
// -2 a REF setting without target; -3 the text is not a value of the type;
// -4 the value cannot be given as text; 1, 2, 4, 5 the tagSTSIRC code of the
// lookup; 3 an allocation failure.
class VOSTREL_API CBaseSettingData {
 public:
  typedef void (*OnChange)(CBaseSettingData*);

  // UNDEFINED, value slot -2, no flags, pending.
  CBaseSettingData();
  // An untyped copy holding the source's pending texts. With `clone` the
  // flags gain CLONEDBIT and USER, otherwise they lose CLONEDBIT.
  CBaseSettingData(CBaseSettingData const* source, bool clone);
  CBaseSettingData(const CBaseSettingData&) = delete;
  CBaseSettingData& operator=(const CBaseSettingData&) = delete;

  // Virtual slots 0 and 1.
  virtual ~CBaseSettingData();
  // Slot 2: true when the setting holds its default.
  virtual bool IsDefault();
  // Slot 3: gives the setting its default in the current collection.
  virtual void SetToDefault(bool force);
  // Slot 4: copies the value from one collection to another; false when
  // either collection is not valid or the slot lies outside the map.
  virtual bool CopyBetweenSessions(int from, int to);
  // Slot 5: the link node a REF setting resolves through; null otherwise.
  virtual CStsTreeNode* GetSLinkNode();
  // Slot 6: finds and remembers that node (REF settings only).
  virtual void SetSLinkNode();
  // Slot 7: the value as text into `buffer` of `*length` bytes.
  virtual int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length);
  // Slot 8: the value from NUL-terminated text.
  virtual int SetValueAsStringWithoutEncrypt(char const* text);

  uint32_t GetType() const { return m_type; }
  uint32_t GetFlags() const { return __atomic_load_n(&m_flags, __ATOMIC_RELAXED); }
  // True when every bit of `mask` is set.
  bool IsSetFlg(uint32_t mask) const { return (GetFlags() & mask) == mask; }
  // The containing node's reserved word; 0xFFFFFFFF without a node.
  uint32_t GetReservedData() const;
  // Hands the word to the containing node; false without a node.
  bool SetReservedData(uint32_t data);
  CStsTreeNode* GetContainingNode() const { return m_node; }
  // Stores the node, then calls SetSLinkNode.
  void SetContainingNode(CStsTreeNode* node);
  // Replaces any earlier callback; null removes it.
  void AddOnChangeCallback(OnChange callback) { m_onChange = callback; }
  // The address of this setting's slot in the calling thread's collection,
  // or null with the store's code (4 when the setting has no slot).
  void* GetPointer_NOCS(tagSTSIRC* code = nullptr);
  // Forgets the slot without asking the store (after the store is gone).
  void DontCareJustSetToDefault();
  // The entry points of settings files: slot 7 (a null buffer first sets the
  // length to 1) and slot 8.
  int GetValueAsString(char* buffer, unsigned int* length);
  int SetValueAsString(char const* text);

  // Pending values.
  void CopyPendingValues(CBaseSettingData* source);
  void SetValuesFromPendingSetting(CBaseSettingData* source);
  bool LeavePendingState();
  void RemovePendingValues();
  // Copies this setting's slot between collections; 1 without a slot.
  int ValueCopier(int from, int to, uint32_t size);

 protected:
  // For the typed classes: type, flags and slot set by their constructors.
  CBaseSettingData(uint32_t type, uint32_t flags, int32_t slot, uint8_t pending);

  int32_t slot() const { return __atomic_load_n(&m_valueSlot, __ATOMIC_RELAXED); }
  void set_slot(int32_t slot) { __atomic_store_n(&m_valueSlot, slot, __ATOMIC_RELAXED); }
  void set_flags(uint32_t flags) { __atomic_store_n(&m_flags, flags, __ATOMIC_RELAXED); }
  // The slot map flags of a typed slot (used, releasable, not inherited).
  uint32_t typed_slot_flags() const;
  // The untyped forms of slots 7 and 8, which typed settings use for their
  // pending text.
  int get_pending_text(char* buffer, unsigned int* length);
  int set_pending_text(char const* text);
  // Calls the on-change callback when one is set.
  void changed() {
    if (m_onChange) m_onChange(this);
  }
  // The typed copy's value flags: the source's, with or without the clone bits.
  static uint32_t copied_flags(CBaseSettingData const* source, bool clone);
  // The last step of a typed copy constructor: `from`'s pending values when
  // `self` stays in pending, else `from`'s value in every valid collection
  // (nothing for a value of the default or GLOBAL slot). Defined inside the
  // library (StsMan/setting_copy.h).
  template <class S>
  static void copy_collection_values(S* self, S* from);

  friend struct StsTreeAccess;

  uint32_t m_type;
  int32_t m_valueSlot;
  uint32_t m_flags;
  CStsTreeNode* m_node;
  OnChange m_onChange;
  char* m_pendingText;
  void* m_sharedPendingText;
  uint8_t m_pendingMarker;
};
static_assert(sizeof(CBaseSettingData) == 64, "CBaseSettingData layout is ABI");

// INT, ENUM and BOOL settings: one signed 32-bit value.
class VOSTREL_API CIntSettingData : public CBaseSettingData {
 public:
  // INT.
  CIntSettingData(uint32_t flags, int def);
  // ENUM over `type`, or BOOL over et_BOOL when `type` is null or et_BOOL.
  // With `private_copy` the setting owns a copy of the type.
  CIntSettingData(uint32_t flags, CEnumType const* type, bool private_copy, int def);
  // ENUM over a new type built from the elements, owned.
  CIntSettingData(uint32_t flags, SEnumTypeElement const* elements, int def);
  // ENUM over the name/value pairs that follow, ending with a null name.
  CIntSettingData(uint32_t flags, int def, char const* name, int value, ...);
  // A copy in every valid collection; with `clone` marked as a clone.
  CIntSettingData(CIntSettingData const* source, bool clone);
  ~CIntSettingData() override;

  bool IsDefault() override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int from, int to) override;
  int GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) override;
  int SetValueAsStringWithoutEncrypt(char const* text) override;

  // The typed write; ignored while STAYINPENDING.
  void SetValue(int value);
  // The typed read: the current collection's value, the GLOBAL value, or the
  // default; -1 when the collection's slot cannot be reached. The GLOBAL
  // value is read inline, without a lock; while the setting holds
  // STAYINPENDING it equals the default.
  int GetValue() {
    if (__builtin_expect(slot() == STS_SLOT_GLOBAL, 1)) return __atomic_load_n(&m_global, __ATOMIC_RELAXED);
    return GetStoredValue();
  }
  int GetDefault() const { return m_default; }
  // Replaces the default; returns the old one.
  int ChangeDefaultValueAtMyOwnRisk(int def);
  // Replaces the default only while STAYINPENDING.
  bool ChangeDefaultValue(int def);
  CEnumType const* GetEnumTypePtr() const { return m_enum; }
  // The enumeration's elements and its valid count (ENUM and BOOL only).
  void GetEnumElements(SEnumTypeElement const** elements, int* count) const;
  // Only while STAYINPENDING: a new owned type from the elements (null: INT).
  bool ChangeEnumType(SEnumTypeElement const* elements);
  // Only while STAYINPENDING: null INT, et_BOOL BOOL, else ENUM over a copy.
  bool ChangeEnumType(CEnumType const* type);

  bool GetIntValueAsString(char* buffer, unsigned int* length);
  bool GetEnumValueAsString(char* buffer, unsigned int* length);
  bool SetIntValueAsString(char const* text);
  bool SetEnumValueAsString(char const* text);

 private:
  void release_enum();
  int GetStoredValue();

  int32_t m_default;
  int32_t m_global;
  CEnumType* m_enum;
  bool m_privateCopy;
};

