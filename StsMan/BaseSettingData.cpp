// BaseSettingData.cpp - the base of every setting: flags, the containing
// node, the pending texts and the untyped pending setting.
//
// A pending text lives in the object (GLOBAL, value slot -3) or in a
// reference-counted buffer in the setting's pointer slot of each collection;
// the shared pending text keeps one more reference to the text most recently
// stored in any collection. All of it changes under section 5.
#include <string.h>

#include <new>

#include "StsMan/StsStore.h"
#include "StsMan/sts_sections.h"
#include "vostrel/memory.h"
#include "vostrel/setting_data.h"
#include "vostrel/settings_tree.h"
#include "vostrel/tls.h"

using vostrel::SidSwitch;
using vostrel::StsSection;
using vostrel::kStsStore;

namespace {

// A plain copy loses the cloned bit, while a clone gains it together with STSFLG_USER;
// copied_flags applies both rules.
constexpr uint32_t kCopyKeepsOut = STSFLG_CLONEDBIT;
constexpr uint32_t kCloneAdds = STSFLG_CLONEDBIT | STSFLG_USER;

// A pending slot holds a pointer to a counted buffer, so it is marked releasable and
// reference-counted whatever the setting's flags say; typed_slot_flags, for raw values, sets
// neither mark unconditionally.
uint32_t pending_slot_flags(uint32_t flags) {
  return kSlotUsed | kSlotReleasable | kSlotRefCounted | ((flags & STSFLG_DONTINHERIT) ? kSlotNotInherited : 0);
}

// Reads the pointer as raw bytes, so the slot needs no particular alignment or type. Null means
// the collection has no pending text.
char* text_in_slot(void* slot) {
  char* text;
  memcpy(&text, slot, sizeof text);
  return text;
}

// The buffer-size rule shared by the pending-text getter: n bytes of text.
int give_text(char const* text, char* buffer, unsigned int* length) {
  // Sizes count the terminator. For "abc" a null buffer gets *length 4 and result 0; a buffer of 3
  // becomes "" with *length 4 and result -1. On success *length keeps the caller's value.
  const size_t n = strlen(text);
  // The size is reported as an unsigned int, so a longer text is refused instead of being reported
  // with a truncated size.
  if (n + 1 > UINT32_MAX) return 3;
  if (!buffer) {
    *length = unsigned(n + 1);
    return 0;
  }
  if (*length < n + 1) {
    if (*length > 0) buffer[0] = 0;
    *length = unsigned(n + 1);
    return -1;
  }
  memcpy(buffer, text, n + 1);
  return 0;
}

}  // namespace

CBaseSettingData::CBaseSettingData()
    : m_type(STSTYPE_UNDEFINED), m_valueSlot(STS_SLOT_NONE), m_flags(0), m_node(nullptr), m_onChange(nullptr),
      m_pendingText(nullptr), m_sharedPendingText(nullptr), m_pendingMarker(1) {}

CBaseSettingData::CBaseSettingData(uint32_t type, uint32_t flags, int32_t slot, uint8_t pending)
    : m_type(type), m_valueSlot(slot), m_flags(flags), m_node(nullptr), m_onChange(nullptr),
      m_pendingText(nullptr), m_sharedPendingText(nullptr), m_pendingMarker(pending) {}

// The copy starts untyped with no collection slot of its own: the source's offset is not taken
// over, since both destructors would then free it. The shared text is shared by reference, the
// others are stored again by CopyPendingValues, which during construction reaches this class's own
// text setter.
CBaseSettingData::CBaseSettingData(CBaseSettingData const* source, bool clone)
    : m_type(STSTYPE_UNDEFINED),
      m_valueSlot((source->GetFlags() & STSFLG_GLOBAL) ? STS_SLOT_GLOBAL : STS_SLOT_NONE),
      m_flags(copied_flags(source, clone)), m_node(nullptr), m_onChange(nullptr), m_pendingText(nullptr),
      m_sharedPendingText(nullptr), m_pendingMarker(1) {
  {
    StsSection lock(kStsStore);
    m_sharedPendingText = source->m_sharedPendingText;
    if (m_sharedPendingText) RefBufAddRef(m_sharedPendingText);
  }
  CopyPendingValues(const_cast<CBaseSettingData*>(source));
}

CBaseSettingData::~CBaseSettingData() {
  delete[] m_pendingText;
  m_pendingText = nullptr;
  if (m_sharedPendingText) {
    StsSection lock(kStsStore);
    RefBufRelease(m_sharedPendingText, true);
    m_sharedPendingText = nullptr;
  }
  // The typed destructors free their slot themselves and leave STS_SLOT_DEFAULT, so this does not
  // free it a second time. The 8 bytes are one text pointer.
  if (slot() >= 0) StsStoreFreeSlot(uint32_t(slot()), 8);
}

uint32_t CBaseSettingData::copied_flags(CBaseSettingData const* source, bool clone) {
  const uint32_t f = source->GetFlags();
  return clone ? (f | kCloneAdds) : (f & ~kCopyKeepsOut);
}

// Typed slots hold plain values, so there is no reference count; they are releasable just for user
// settings and settings that are still pending.
uint32_t CBaseSettingData::typed_slot_flags() const {
  const uint32_t f = GetFlags();
  return kSlotUsed | ((f & (STSFLG_USER | STSFLG_STAYINPENDING)) ? kSlotReleasable : 0) |
         ((f & STSFLG_DONTINHERIT) ? kSlotNotInherited : 0);
}

uint32_t CBaseSettingData::GetReservedData() const { return m_node ? m_node->GetReservedData() : 0xFFFFFFFFu; }

bool CBaseSettingData::SetReservedData(uint32_t data) {
  if (!m_node) return false;
  m_node->SetReservedData(data);
  return true;
}

void CBaseSettingData::SetContainingNode(CStsTreeNode* node) {
  // The node is stored first so that an override of SetSLinkNode already sees it.
  m_node = node;
  SetSLinkNode();
}

// Resolves the slot for the current collection. The section is left on return, so a caller that
// uses the pointer has to hold the section itself, as SetToDefault and the pending-text methods
// do.
void* CBaseSettingData::GetPointer_NOCS(tagSTSIRC* code) {
  const int32_t s = slot();
  if (s < 0) {
    if (code) *code = STSIRC_NOSLOT;
    return nullptr;
  }
  StsSection lock(kStsStore);
  return StsStoreSlotPointer(RmGetSID(), uint32_t(s), code);
}

void CBaseSettingData::DontCareJustSetToDefault() {
  const int32_t s = slot();
  if (s != STS_SLOT_NONE && s != STS_SLOT_GLOBAL) set_slot(STS_SLOT_DEFAULT);
}

// An enciphered value never leaves as text: files, dumps and logs get -4.
int CBaseSettingData::GetValueAsString(char* buffer, unsigned int* length) {
  if (IsSetFlg(STSFLG_ENCRYPT)) {
    if (buffer && *length > 0) buffer[0] = 0;
    return -4;
  }
  if (!buffer) *length = 1;
  return GetValueAsStringWithoutEncrypt(buffer, length);
}

int CBaseSettingData::SetValueAsString(char const* text) { return SetValueAsStringWithoutEncrypt(text); }

// --- the untyped setting's virtual operations --------------------------------

bool CBaseSettingData::IsDefault() { return slot() == STS_SLOT_DEFAULT; }

// Clears the text of the current collection alone. The pointer is zeroed after the release so that
// later reads find no text instead of a released buffer. The slot stays allocated and
// m_sharedPendingText keeps its own reference.
void CBaseSettingData::SetToDefault(bool) {
  StsSection lock(kStsStore);
  void* p = GetPointer_NOCS();
  if (!p) return;
  char* text = text_in_slot(p);
  if (!text) return;
  RefBufRelease(text, true);
  memset(p, 0, sizeof text);
}

bool CBaseSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  // GLOBAL, default and slotless settings have nothing per collection to copy, which counts as
  // success.
  if (s < 0) return true;
  return StsStoreCopySlot(from, to, uint32_t(s), 8);
}

CStsTreeNode* CBaseSettingData::GetSLinkNode() { return nullptr; }

void CBaseSettingData::SetSLinkNode() {}

int CBaseSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  return get_pending_text(buffer, length);
}

int CBaseSettingData::SetValueAsStringWithoutEncrypt(char const* text) { return set_pending_text(text); }

int CBaseSettingData::get_pending_text(char* buffer, unsigned int* length) {
  StsSection lock(kStsStore);
  tagSTSIRC rc = STSIRC_OK;
  char const* text = nullptr;
  const int32_t s = slot();
  if (s == STS_SLOT_GLOBAL) {
    text = m_pendingText;
  } else if (s >= 0) {
    void* p = GetPointer_NOCS(&rc);
    if (p) text = text_in_slot(p);
  }
  if (text) return give_text(text, buffer, length);
  // No text differs from an empty one: "" reports size 1 with result 0, while a missing text
  // reports size 0 and an error code.
  if (!buffer) *length = 0;
  else if (*length > 0) buffer[0] = 0;
  // rc is still STSIRC_OK when a GLOBAL setting has no text or the slot holds null; both are
  // reported as STSIRC_NOSLOT.
  return rc != STSIRC_OK ? int(rc) : int(STSIRC_NOSLOT);
}

// Stores a private copy of the text, taking null as "". A GLOBAL setting keeps it in the object;
// otherwise it goes into the current collection, and the first store allocates the slot. If
// copying fails, the result is 3 and the earlier text stays.
int CBaseSettingData::set_pending_text(char const* text) {
  if (!text) text = "";
  const size_t n = strlen(text);
  if (n + 1 > UINT32_MAX) return 3;
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_DEFAULT || s == STS_SLOT_NONE) {
    // The initial value handed over is a null pointer, which the readers take as "no text".
    void* none = nullptr;
    const int32_t offset = StsStoreAllocSlot(8, &none, pending_slot_flags(GetFlags()));
    if (offset < 0) {
      set_slot(STS_SLOT_DEFAULT);
      return STSIRC_NOSTORE;
    }
    set_slot(offset);
    s = offset;
  }
  if (s == STS_SLOT_GLOBAL) {
    if (text == m_pendingText) return 0;
    char* copy = new (std::nothrow) char[n + 1];
    if (!copy) return 3;
    memcpy(copy, text, n + 1);
    // The old text goes after the copy is complete, because `text` may point inside it and a
    // failed allocation must leave it intact.
    delete[] m_pendingText;
    m_pendingText = copy;
    return 0;
  }
  tagSTSIRC rc;
  void* p = GetPointer_NOCS(&rc);
  if (!p) return int(rc);
  char* old = text_in_slot(p);
  // The slot already holds this very buffer, so there is nothing to replace.
  if (old == text) return 0;
  // The new text is copied before the old buffer goes: `text` may lie in it.
  char* fresh = static_cast<char*>(RefBufAlloc(uint32_t(n + 1)));
  if (!fresh) return 3;
  memcpy(fresh, text, n + 1);
  memcpy(p, &fresh, sizeof fresh);
  // The slot and m_sharedPendingText each own one reference. Storing "a" and then "b" in one
  // collection releases "a" twice, once for each owner, and gives "b" the allocation's reference
  // for the slot plus one added for the shared pointer.
  if (old) RefBufRelease(old, true);
  if (m_sharedPendingText) RefBufRelease(m_sharedPendingText, true);
  m_sharedPendingText = fresh;
  RefBufAddRef(fresh);
  return 0;
}

// --- pending values -----------------------------------------------------------

void CBaseSettingData::SetValuesFromPendingSetting(CBaseSettingData* source) {
  if (!source) return;
  if (GetFlags() & STSFLG_GLOBAL) {
    StsSection lock(kStsStore);
    // A GLOBAL target has room for one value, so it takes the text most recently stored in a
    // collection and falls back to the source's object text.
    if (source->m_sharedPendingText) {
      SetValueAsStringWithoutEncrypt(static_cast<char*>(source->m_sharedPendingText));
    } else if (source->m_pendingText) {
      // A value loaded as global lives in the object, not in a collection.
      SetValueAsStringWithoutEncrypt(source->m_pendingText);
    }
    return;
  }
  unsigned int size = 512;
  char* buffer = static_cast<char*>(D_RmAlloc(size));
  if (!buffer) return;
  {
    StsSection lock(kStsStore);
    SidSwitch sw;
    const int count = SessionCount();
    for (int sid = 0; sid < count; ++sid) {
      if (!SessionValid(sid)) continue;
      // Both the getter and the setter work on the current collection, so it has to be switched
      // before either is called.
      sw.to(sid);
      // The getter overwrites length, so it is reset from size on each pass.
      unsigned int length = size;
      int rc = source->GetValueAsStringWithoutEncrypt(buffer, &length);
      // A text of 600 characters reports 601 against 512, so a buffer of 601 replaces the old one
      // and serves the later collections too. If that allocation fails, the collection is skipped
      // and the old buffer stays usable.
      if (rc == -1 && length > size) {
        char* bigger = static_cast<char*>(D_RmAlloc(length));
        if (!bigger) continue;
        D_RmFree(buffer);
        buffer = bigger;
        size = length;
        rc = source->GetValueAsStringWithoutEncrypt(buffer, &length);
      }
      if (rc == 0) SetValueAsStringWithoutEncrypt(buffer);
    }
  }
  D_RmFree(buffer);
}

void CBaseSettingData::CopyPendingValues(CBaseSettingData* source) {
  if (!source) return;
  const int32_t s = source->slot();
  if (s == STS_SLOT_DEFAULT || s == STS_SLOT_NONE) return;
  if (s == STS_SLOT_GLOBAL) {
    StsSection lock(kStsStore);
    if (source->m_pendingText) SetValueAsStringWithoutEncrypt(source->m_pendingText);
    return;
  }
  StsSection lock(kStsStore);
  if (slot() == STS_SLOT_GLOBAL) {
    // One value cannot hold a text per collection, so a GLOBAL target takes that of the current
    // collection.
    void* p = StsStoreSlotPointer(RmGetSID(), uint32_t(s), nullptr);
    if (p && text_in_slot(p)) SetValueAsStringWithoutEncrypt(text_in_slot(p));
    return;
  }
  SidSwitch sw;
  // Running downwards stores the lowest collection last, so in a pending target
  // m_sharedPendingText ends up with the text of the lowest collection that has one.
  for (int sid = SessionCount() - 1; sid >= 0; --sid) {
    if (!SessionValid(sid)) continue;
    void* p = StsStoreSlotPointer(sid, uint32_t(s), nullptr);
    if (!p || !text_in_slot(p)) continue;
    sw.to(sid);
    SetValueAsStringWithoutEncrypt(text_in_slot(p));
  }
}

// Turns the pending texts into typed values by passing them to the typed text setter. Returns
// false for an untyped setting or one that is not pending. The setter's result is not checked, so
// a text it rejects still gives true.
bool CBaseSettingData::LeavePendingState() {
  const uint32_t f = GetFlags();
  if (m_type == STSTYPE_UNDEFINED || !(f & STSFLG_STAYINPENDING)) return false;
  // The flag has to go first: while it is set, the typed setters would store the text as pending
  // again.
  set_flags(f & ~uint32_t(STSFLG_STAYINPENDING));
  const int32_t s = slot();
  if (s == STS_SLOT_DEFAULT || s == STS_SLOT_NONE) return true;
  if (s == STS_SLOT_GLOBAL) {
    StsSection lock(kStsStore);
    if (m_pendingText) SetValueAsStringWithoutEncrypt(m_pendingText);
    delete[] m_pendingText;
    m_pendingText = nullptr;
    m_pendingMarker = 0;
    return true;
  }
  {
    StsSection lock(kStsStore);
    SidSwitch sw;
    // With the slot back at default, the first typed write allocates a new slot of the value's
    // size. Otherwise it would write the number over the text pointers that this loop still reads
    // through `s`.
    set_slot(STS_SLOT_DEFAULT);
    for (int sid = SessionCount() - 1; sid >= 0; --sid) {
      if (!SessionValid(sid)) continue;
      void* p = StsStoreSlotPointer(sid, uint32_t(s), nullptr);
      if (!p || !text_in_slot(p)) continue;
      sw.to(sid);
      SetValueAsStringWithoutEncrypt(text_in_slot(p));
    }
  }
  // The old slot is freed after the loop because its texts are read up to the last pass.
  StsStoreFreeSlot(uint32_t(s), 8);
  m_pendingMarker = 0;
  return true;
}

void CBaseSettingData::RemovePendingValues() {
  StsSection lock(kStsStore);
  delete[] m_pendingText;
  m_pendingText = nullptr;
  if (m_sharedPendingText) RefBufRelease(m_sharedPendingText, true);
  m_sharedPendingText = nullptr;
  const int32_t s = slot();
  if (s >= 0) {
    StsStoreFreeSlot(uint32_t(s), 8);
    // Without this reset the destructor would free the same slot again.
    set_slot(STS_SLOT_DEFAULT);
  }
}

int CBaseSettingData::ValueCopier(int from, int to, uint32_t size) {
  const int32_t s = slot();
  if (s < 0) return 1;
  // A pending slot holds a text pointer and not a value of `size` bytes, so the caller's size does
  // not apply.
  if (GetFlags() & STSFLG_STAYINPENDING) return StsStoreCopySlot(from, to, uint32_t(s), 0);
  return StsStoreCopySlot(from, to, uint32_t(s), size);
}
