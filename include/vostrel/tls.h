// tls.h - the per-thread runtime data: session number, error state, API level, held locks.
//
// Every thread that calls into the library gets one RMTLSDATA, made on its
// first use and freed when the thread ends. A record is used only by its own
// thread (FirstDataInheritsFromSecond excepted).
#pragma once

#include "vostrel/buff_of.h"
#include "vostrel/logmodule.h"
#include "vostrel/types.h"

struct tagCRITICAL_SECTION;

// One error section of the XML error report. The current section lives in
// APIERROR; each enclosing one is a heap record reached through `Enclosing`,
// so the chain is a stack. Names and attribute texts are owned copies made
// with D_rm_strdup and freed with D_RmFree.
struct ErrorSection {
  uint32_t Level;           // nesting depth; 0 when no section is open
  uint8_t Opened;           // its opening tag is in the report
  ErrorSection* Enclosing;  // owned; null at the outermost
  char* Name;
  char* Attributes;         // may be null
};
static_assert(sizeof(ErrorSection) == 32, "ErrorSection layout is ABI");

// A thread's error state.
struct VOSTREL_API APIERROR {
  QORERR PrimaryCode;       // the first error since the last reset; a warning until an error comes
  QORERR LastCode;          // the code of the most recent recorded element
  uint32_t PrimaryExtra;    // the extra value given with the primary code
  buff_of<char> ErrorText;  // texts of the recorded codes, joined by "; "
  buff_of<char> XmlReport;  // one element per recorded code, inside the section elements
  ErrorSection Section;     // the innermost open section
  uint8_t Clean;            // 1 after a full reset or a section start; 0 once something was written

  // Empty texts, no section, clean.
  APIERROR();
  // Frees the section chain.
  ~APIERROR();
  APIERROR(const APIERROR&) = delete;
  APIERROR& operator=(const APIERROR&) = delete;
};
static_assert(offsetof(APIERROR, ErrorText) == 16 && offsetof(APIERROR, XmlReport) == 72 &&
                  offsetof(APIERROR, Section) == 128 && offsetof(APIERROR, Clean) == 160 &&
                  sizeof(APIERROR) == 168,
              "APIERROR layout is ABI");

// The critical sections a thread entered through kQorEnterCS and has not
// left, oldest first; the same section entered twice appears twice. The
// storage is a D_RmAlloc block owned by the list.
struct VOSTREL_API HeldLockList {
  tagCRITICAL_SECTION** Items;
  uint32_t Count;
  uint32_t Capacity;

  // Appends `cs`. Returns false, list unchanged, when it cannot grow.
  // Inline: every lock the library takes for a caller passes here.
  bool add(tagCRITICAL_SECTION* cs) {
    if (__builtin_expect(Count < Capacity, 1)) {
      Items[Count++] = cs;
      return true;
    }
    return add_growing(cs);
  }
  // Removes the oldest entry equal to `cs`, moving the later ones down; no
  // entry leaves the list unchanged. Returns whether one was removed.
  bool remove_first(tagCRITICAL_SECTION* cs) {
    for (uint32_t i = 0; i < Count; ++i) {
      if (Items[i] != cs) continue;
      for (; i + 1 < Count; ++i) Items[i] = Items[i + 1];
      --Count;
      return true;
    }
    return false;
  }
  // add() once the storage is full: grows it, then appends.
  bool add_growing(tagCRITICAL_SECTION* cs);
  // Frees the storage; the list is empty afterwards.
  void release();
};
static_assert(sizeof(HeldLockList) == 16, "HeldLockList layout is ABI");

struct VOSTREL_API RMTLSDATA {
  uint32_t SID;  // the thread's session number (current settings collection)
  APIERROR Error;
  uint32_t ApiLevel;  // nesting depth of traced interface calls
  uint32_t Counter0;  // cleared by the resets, copied by FirstDataInheritsFromSecond
  uint32_t Counter1;
  HeldLockList HeldLocks;

  // Session 0, an empty error state, level 0, no held locks.
  RMTLSDATA();
  // Frees the held-lock storage (the locks themselves are not left), the
  // section chain and the texts.
  ~RMTLSDATA();
  RMTLSDATA(const RMTLSDATA&) = delete;
  RMTLSDATA& operator=(const RMTLSDATA&) = delete;
};
static_assert(offsetof(RMTLSDATA, Error) == 8 && offsetof(RMTLSDATA, ApiLevel) == 176 &&
                  offsetof(RMTLSDATA, Counter0) == 180 && offsetof(RMTLSDATA, HeldLocks) == 192 &&
                  sizeof(RMTLSDATA) == 208,
              "RMTLSDATA layout is ABI");

// The calling thread's record, made on first use (and made again, then kept
// for the rest of the thread, when the thread calls in after its record was
// released at its end). When no memory can be had for it the process ends at
// once with exit status 102.
VOSTREL_API RMTLSDATA* GetRmTLSData();

// Stores `sid` as the thread's session number (-1 is stored as 0) and
// returns the previous number.
VOSTREL_API int RmSetSID(int sid);
// The thread's session number; the stored value 0xFAFBFCFD reads as 0.
VOSTREL_API int RmGetSID();
// The session number exactly as stored, as trace lines print it.
VOSTREL_API int RmGetSID4Log();
// The address of the thread's RMTLSDATA::ApiLevel.
VOSTREL_API uint32_t* TLSRLogApiLevel();

// Enters a traced interface call (the API level + 1) and returns the logger
// to trace with: g_QorLogModules[module] for a nested call; for the outermost
// call g_QorLogModules[5] when module is 5, else g_QorLogModules[2], after a
// kQorResetErrorsAndLevels when `reset` is not 0. Null: trace nothing.
// close_apilevel must follow on every path.
VOSTREL_API ILogModule* open_apilevel(int module, int reset);
// Leaves a traced interface call (the API level - 1).
VOSTREL_API void close_apilevel();
// Records `code` again without a log line or dump line; returns code.
VOSTREL_API QORERR return_apilevel(QORERR code);

// Copies `second` into `first`: session number, error state (texts into
// first's own buffers, the section chain deeply), API level and counters;
// not the held locks. The caller makes sure that second's thread does not
// change it meanwhile.
VOSTREL_API void FirstDataInheritsFromSecond(RMTLSDATA& first, RMTLSDATA const& second);
// Copies the error state alone (codes, extra value, texts, section chain,
// clean flag).
VOSTREL_API void FirstErrorInheritsFromSecond(APIERROR& first, APIERROR const& second);
