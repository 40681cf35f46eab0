// rmsections.h - the numbered critical sections, the lock functions that keep
// each thread's held-lock list, guarded sections, and the timing and
// processor-count services kept beside them.
#pragma once

#include <stdint.h>

#include "vostrel/critsec.h"
#include "vostrel/export.h"
#include "vostrel/types.h"

// Thirteen process-wide sections chosen by number (0 to 12). They are usable
// from the first moment of the library's load, before any initialiser runs.
// Inside the library: 4 the settings collections, 5 the settings store and
// every setting value, 10 the open-file table, 11 the settings tree; the
// others serve the engine's other modules.
VOSTREL_BEGIN_C
VOSTREL_API extern tagCRITICAL_SECTION g_CriticalSections[13];
VOSTREL_END_C

// A critical section with a flag that is 1 while it is initialised. Users
// pass a null section, which every lock function ignores, while the flag is 0.
struct VOSTREL_API GuardedSection {
  tagCRITICAL_SECTION cs;
  uint8_t initialised;
};

// Enters section idx (0 to 12) and returns 0. An index out of range writes a
// failing exit line through log module 2 and returns 1.
VOSTREL_API int kQorEnterCriticalSection(int idx);
// Leaves section idx (0 to 12), taking its oldest entry off the thread's
// held-lock list, and returns 0. Out of range: the exit line, 1.
VOSTREL_API int kQorLeaveCriticalSection(int idx);

// Blocks until the thread owns cs, then appends cs to its held-lock list.
// Null does nothing.
VOSTREL_API void kQorEnterCS(tagCRITICAL_SECTION* cs);
// Takes the oldest entry of cs off the held-lock list (if there is one) and
// leaves cs. Null does nothing. Pairs with kQorEnterCS on the same thread.
VOSTREL_API void kQorLeaveCS(tagCRITICAL_SECTION* cs);
// Enters cs when no other thread owns it: 1 entered, 0 busy; the held-lock
// list is not changed. Null returns 1, as if entered.
VOSTREL_API DWORD kQorTryEnterCS(tagCRITICAL_SECTION* cs);
VOSTREL_API void kQorInitCS(tagCRITICAL_SECTION* cs);
// Deletes cs and clears the first 32-bit word of the record.
VOSTREL_API void kQorDeleteCS(tagCRITICAL_SECTION* cs);
// Deletes the section and clears its flag.
VOSTREL_API void DestroyGuardedSection(GuardedSection* section);

// Holds numbered section idx for its lifetime. An index out of range writes
// the entry and failing exit lines and throws the int 1; nothing is held then.
class VOSTREL_API ENTER_CRITICAL_SECTION {
 public:
  explicit ENTER_CRITICAL_SECTION(int idx);
  ~ENTER_CRITICAL_SECTION();
  ENTER_CRITICAL_SECTION(const ENTER_CRITICAL_SECTION&) = delete;
  ENTER_CRITICAL_SECTION& operator=(const ENTER_CRITICAL_SECTION&) = delete;

 private:
  tagCRITICAL_SECTION* m_cs;
};
static_assert(sizeof(ENTER_CRITICAL_SECTION) == sizeof(void*), "ENTER_CRITICAL_SECTION layout");

// The layout of POSIX struct timeb.
struct timeb_r {
  int64_t time;  // seconds since 1970
  uint16_t millitm;
  int16_t timezone;
  int16_t dstflag;
};
static_assert(sizeof(timeb_r) == 16, "timeb_r layout");

VOSTREL_BEGIN_C
// Does nothing.
VOSTREL_API void QorSetTimeResol(int resolution);
// The statistics time method: 0 (and below) wall clock, 1 processor time,
// above 1 both in one stamp.
VOSTREL_API void QorSetTimeMethod(int method);
// nsW32_GetTickCount(): milliseconds of the monotonic clock, 32 bits.
VOSTREL_API DWORD QorGetTime(void);
// Processor time of the process in milliseconds.
VOSTREL_API DWORD QorGetTimeCPU(void);
// A statistics stamp by the method: the wall clock, the processor time, or
// the low 16 bits of the processor time in bits 16-31 and of the wall clock
// in bits 0-15.
VOSTREL_API DWORD QorGetTime4Stat(void);
// Part 0 of a stamp (the wall clock of a combined one) or any other part
// (the processor time of a combined one, 0xFFFF reading as 0; 0 otherwise).
VOSTREL_API DWORD QorTime4Stat_split(DWORD stamp, int part);
// Milliseconds since the previous call for the same slot (0 to 3; the first
// call returns the clock itself). A slot outside 0 to 3 stores nothing and
// returns 0.
VOSTREL_API DWORD Elapsed(int slot);
VOSTREL_END_C

// Clears the record, then fills seconds and milliseconds from the wall
// clock. Null does nothing.
VOSTREL_API void ftime_r(timeb_r* t);
// Half the processor count (rounded down); 1 or 0 when that is the count.
VOSTREL_API int RmGetnCores();
