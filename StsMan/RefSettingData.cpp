// RefSettingData.cpp - REF settings: a target setting per collection, found
// lazily through the link node.
#include "StsMan/setting_classes.h"
#include "StsMan/sts_value_slot.h"
#include "vostrel/setting_values.h"
#include "vostrel/settings_tree.h"

using namespace vostrel;

namespace {
// Flag bits a REF setting accepts from its caller: bits 2, 3, 5, 7, 8, 9 and 31 are dropped, so
// 0x3FF becomes 0x53 before STSFLG_DONTSAVE is added.
constexpr uint32_t kRefKeeps = 0x7FFFFC53u;
}

CRefSettingData::CRefSettingData(uint32_t flags)
    : CBaseSettingData(STSTYPE_REF, (flags & kRefKeeps) | STSFLG_DONTSAVE, STS_SLOT_DEFAULT, 0), m_linkNode(nullptr) {}

CRefSettingData::~CRefSettingData() {
  // A slot number of zero or more is an 8-byte store slot allocated by SetValue; negative numbers
  // are markers with nothing to free.
  const int32_t s = slot();
  if (s >= 0) {
    StsStoreFreeSlot(uint32_t(s), 8);
    set_slot(STS_SLOT_DEFAULT);
  }
}

CBaseSettingData* CRefSettingData::stored_target() {
  StsSection lock(kStsStore);
  void* p = current_slot(slot());
  return p ? static_cast<CBaseSettingData*>(pointer_in(p)) : nullptr;
}

CBaseSettingData* CRefSettingData::GetValue() {
  const int32_t s = slot();
  if (s == STS_SLOT_NONE || s == STS_SLOT_GLOBAL) return nullptr;
  if (s >= 0)
    if (CBaseSettingData* t = stored_target()) return t;
  // The lookup may create nodes under section 11, which is never taken
  // while section 5 is held: a caller holding 5 sees no target.
  if (!m_linkNode || !m_node || sts_holds(kStsStore)) return nullptr;
  // The result arrives through the slot, not the return value, so the slot is read again and may
  // still hold null.
  if (!m_linkNode->SetReferenceOnOrigin(m_node)) return nullptr;
  return stored_target();
}

void CRefSettingData::SetValue(CBaseSettingData* target) {
  StsSection lock(kStsStore);
  int32_t s = slot();
  if (s == STS_SLOT_NONE || s == STS_SLOT_GLOBAL) return;
  // The first set allocates a slot that starts as a null pointer. SetToDefault returns early on a
  // default slot and so avoids this allocation.
  if (s == STS_SLOT_DEFAULT) {
    const uint64_t none = 0;
    s = StsStoreAllocSlot(8, &none, typed_slot_flags() | kSlotReference);
    if (s < 0) return;
    set_slot(s);
  }
  void* p = current_slot(s);
  if (!p || pointer_in(p) == target) return;
  set_pointer_in(p, target);
  changed();
}

// GetValue reads the current collection, so each valid one is made current in turn. The count
// includes skipped invalid ones: with 4 collections and a target first found in number 2,
// *examined is 3; with none found it is 4.
CBaseSettingData* CRefSettingData::GetFirstValidValue(int* examined) {
  SidSwitch sw;
  const int count = SessionCount();
  for (int sid = 0; sid < count; ++sid) {
    if (!SessionValid(sid)) continue;
    sw.to(sid);
    if (CBaseSettingData* t = GetValue()) {
      if (examined) *examined = sid + 1;
      return t;
    }
  }
  if (examined) *examined = count;
  return nullptr;
}

// The slot test comes first, so a default slot starts no lookup; otherwise GetValue may run one.
bool CRefSettingData::IsDefault() { return slot() == STS_SLOT_DEFAULT || GetValue() == nullptr; }

void CRefSettingData::SetToDefault(bool) {
  if (slot() == STS_SLOT_DEFAULT) return;
  SetValue(nullptr);
}

bool CRefSettingData::CopyBetweenSessions(int from, int to) {
  const int32_t s = slot();
  if (s < 0) return true;
  return StsStoreCopySlot(from, to, uint32_t(s), 8);
}

void CRefSettingData::SetSLinkNode() {
  m_linkNode = nullptr;
  if (!m_node) return;
  // The search starts at the parent, so the nearest flagged ancestor wins and the node's own
  // setting is not considered.
  for (CStsTreeNode* n = m_node->GetParentNode(); n; n = n->GetParentNode()) {
    CBaseSettingData* s = n->GetSetting();
    if (s && s->IsSetFlg(STSFLG_SLINK)) {
      m_linkNode = n;
      return;
    }
  }
  m_linkNode = m_node->GetRootOfTree();
}

int CRefSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned int* length) {
  CBaseSettingData* t = GetValue();
  if (!t) {
    if (!buffer) *length = 0;
    else if (*length > 0) buffer[0] = 0;
    return -2;
  }
  return t->GetValueAsString(buffer, length);
}

int CRefSettingData::SetValueAsStringWithoutEncrypt(char const* text) {
  CBaseSettingData* t = GetValue();
  return t ? t->SetValueAsString(text) : -2;
}
