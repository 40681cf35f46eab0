// settings_store.h - settings collections: the numbered value sets that
// every setting without GLOBAL has one value in.
//
// Collection 0 exists from RmInitSettingsCollection to the balancing
// RmQuitSettingsCollection; collections 1 to 999 come and go with
// RmCreateSettingsCollection and RmDeleteSettingsCollection. A thread reads
// and writes the collection named by its session number (RmGetSID).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vostrel/export.h"

// A block that the engine's other modules keep per collection; the store
// only initialises it. Layout is ABI.
struct SSessionData {
  uint8_t Reserved0[80];
  int32_t Value80;          // 300 when initialised
  int32_t Value84;          // 300 when initialised
  uint8_t Reserved88[8];
  uint16_t Value96;         // 1 when initialised
  uint8_t Reserved98[10];
  int32_t ImageRecord[2];   // {-1, 12}, as ImgInitTls writes it
  uint8_t Reserved116[8];
  uint8_t Value124;         // 1 when initialised
  uint8_t Reserved125[35];
  void (*OnDelete)();       // called when the collection is deleted; may be null
  int32_t Parent;           // -2 for collection 0, -1 without a valid parent
  int32_t Own;              // the collection's own number
};
static_assert(sizeof(SSessionData) == 176 && offsetof(SSessionData, Value80) == 80 &&
                  offsetof(SSessionData, Value96) == 96 && offsetof(SSessionData, ImageRecord) == 108 &&
                  offsetof(SSessionData, Value124) == 124 && offsetof(SSessionData, OnDelete) == 160 &&
                  offsetof(SSessionData, Parent) == 168 && offsetof(SSessionData, Own) == 172,
              "SSessionData layout is ABI");

// One record of the collection table. Layout is ABI.
struct SSettingsCollection {
  uint32_t InUse;       // 1 for a live collection
  SSessionData Session;
  uint8_t* Values;      // the collection's value block; null while no setting has a slot
};
static_assert(sizeof(SSettingsCollection) == 192 && offsetof(SSettingsCollection, Session) == 8 &&
                  offsetof(SSettingsCollection, Values) == 184,
              "SSettingsCollection layout is ABI");

VOSTREL_BEGIN_C

// Counts the call; the first one (count below 2 afterwards) creates the
// table and collection 0.
VOSTREL_API void RmInitSettingsCollection(void);
// Balances RmInitSettingsCollection; the last one destroys every collection
// and returns every setting to the state without a stored value.
VOSTREL_API void RmQuitSettingsCollection(void);
// Creates a collection and returns its number (the lowest free one). With a
// live parent it starts with the parent's values; otherwise with every
// setting at its default, GLOBAL, DONTSETTODEFAULT and clone settings
// excepted. Before RmInitSettingsCollection, and when 1,000 collections
// exist, records STSMN_NOSESSION_ERR and returns -1.
VOSTREL_API int RmCreateSettingsCollection(int parent);
// Calls the collection's on-delete callback, then frees it. Collection 0,
// numbers out of range and free numbers do nothing. Returns 0.
VOSTREL_API int RmDeleteSettingsCollection(int sid);
// The collection's session data; null for a number that names no live
// collection.
VOSTREL_API SSessionData* SessionData(int sid);
// True when the number names a live collection.
VOSTREL_API bool SessionValid(int sid);
// Writes {-1, 12} as two 32-bit numbers at `record` and returns those 8 bytes.
VOSTREL_API uint64_t ImgInitTls(void* record);

VOSTREL_END_C
