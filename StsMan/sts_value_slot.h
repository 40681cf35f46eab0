// sts_value_slot.h - what the typed setting classes share about their slots.
#pragma once

#include <string.h>

#include "StsMan/StsStore.h"
#include "StsMan/sts_sections.h"
#include "vostrel/setting_data.h"

namespace vostrel {

constexpr uint32_t kTypedKeepsOut = STSFLG_CLONEDBIT | STSFLG_SLINK | STSFLG_CREATEREF;

inline int32_t initial_slot(uint32_t flags) {
  return (flags & STSFLG_GLOBAL) ? STS_SLOT_GLOBAL : STS_SLOT_DEFAULT;
}
inline uint8_t initial_marker(uint32_t flags) { return (flags & STSFLG_STAYINPENDING) ? 1 : 0; }

// Under section 5: the address of slot `offset` in the calling thread's
// collection, or null.
inline void* current_slot(int32_t offset) {
  return offset < 0 ? nullptr : StsStoreSlotPointer(sts_current_sid(), uint32_t(offset), nullptr);
}

inline void* pointer_in(void* slot) {
  void* p;
  memcpy(&p, slot, sizeof p);
  return p;
}
inline void set_pointer_in(void* slot, void* p) { memcpy(slot, &p, sizeof p); }

// The (buffer, length) rule of the text getters for a text of n bytes.
inline int give_text(const char* text, size_t n, char* buffer, unsigned int* length) {
  if (n + 1 > 0xFFFFFFFFu) return 3;
  if (!buffer) {
    *length = unsigned(n + 1);
    return 0;
  }
  if (*length < n + 1) {
    if (*length > 0) buffer[0] = 0;
    *length = unsigned(n + 1);
    return -1;
  }
  memcpy(buffer, text, n);
  buffer[n] = 0;
  return 0;
}

}  // namespace vostrel
