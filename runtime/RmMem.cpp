// RmMem.cpp - allocator entry points on the C heap, aligned blocks, the
// memory-diagnostic stubs, and the numbered critical sections with the lock
// functions that keep each thread's held-lock list.
#include "vostrel/memory.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "Toolib/critical_section.h"
#include "runtime/memory_faults.h"
#include "runtime/tls_slot.h"
#include "runtime/trace.h"
#include "vostrel/logmodule.h"
#include "vostrel/rmsections.h"
#include "vostrel/tls.h"
#include "vostrel/wcs.h"

namespace {

// The layout report of a refused block; the stub does nothing, but every
// refusal goes through it so that a real reporter has one place to hook.
void report_refused() { RmLogMemoryLayout("MEM!", nullptr); }

constexpr unsigned int kMaxAlignExponent = 7;  // the pad must fit one byte

// Underlying size of an aligned block: A + R + 8 with R the size rounded up
// to a multiple of A. False when that does not fit in size_t.
bool aligned_underlying_size(size_t align, unsigned long size, size_t* out) {
  if (size > SIZE_MAX - (align - 1)) return false;
  size_t rounded = (size_t(size) + align - 1) & ~(align - 1);
  if (rounded > SIZE_MAX - align - 8) return false;
  *out = align + rounded + 8;
  return true;
}

unsigned char pad_for(void* start, size_t align) {
  return static_cast<unsigned char>(align - (reinterpret_cast<uintptr_t>(start) & (align - 1)));
}

}  // namespace

// --- the test builds' refusal and counting hook ---------------------------
//
// g_memHooks is non-zero while a refusal is armed or blocks are counted; the
// entry points look no further while it is 0, so the hook costs one relaxed
// load. The rule itself is read and changed under g_memRuleLock.
#ifdef VOSTREL_TEST_HOOKS
namespace {

constexpr unsigned kForever = ~0u;
std::atomic<int> g_memHooks{0};
std::mutex g_memRuleLock;
unsigned g_memPass = 0;     // allocations still to let through
unsigned g_memRefusals = 0; // refusals still to give; kForever for no end
bool g_memCounting = false;
std::atomic<long> g_memLive{0};
std::atomic<void (*)(const void*)> g_freeWatch{nullptr};

void update_hooks() {
  g_memHooks.store(g_memRefusals != 0 || g_memCounting || g_freeWatch.load(), std::memory_order_relaxed);
}

__attribute__((noinline)) bool refuse_slow() {
  std::lock_guard<std::mutex> hold(g_memRuleLock);
  if (g_memRefusals == 0) return false;
  if (g_memPass > 0) {
    --g_memPass;
    return false;
  }
  if (g_memRefusals != kForever && --g_memRefusals == 0) update_hooks();
  return true;
}

inline bool refused() { return g_memHooks.load(std::memory_order_relaxed) && refuse_slow(); }

// Counts a block handed out (+1) or taken back (-1).
inline void counted(const void* block, long delta) {
  if (block && g_memHooks.load(std::memory_order_relaxed)) {
    if (delta < 0)
      if (void (*watch)(const void*) = g_freeWatch.load()) watch(block);
    if (g_memCounting) g_memLive.fetch_add(delta, std::memory_order_relaxed);
  }
}

}  // namespace

void vostrel_mem_refuse(unsigned nth, unsigned times) {
  std::lock_guard<std::mutex> hold(g_memRuleLock);
  g_memPass = nth > 0 ? nth - 1 : 0;
  g_memRefusals = times == 0 ? kForever : times;
  update_hooks();
}

void vostrel_mem_counting(int on) {
  std::lock_guard<std::mutex> hold(g_memRuleLock);
  g_memCounting = on != 0;
  if (g_memCounting) g_memLive.store(0);
  update_hooks();
}

long vostrel_mem_live_blocks(void) { return g_memLive.load(); }

void vostrel_mem_free_watch(void (*watch)(const void* block)) {
  std::lock_guard<std::mutex> hold(g_memRuleLock);
  g_freeWatch.store(watch);
  update_hooks();
}

void vostrel_mem_reset(void) {
  std::lock_guard<std::mutex> hold(g_memRuleLock);
  g_memPass = g_memRefusals = 0;
  g_memCounting = false;
  g_freeWatch.store(nullptr);
  update_hooks();
}
#else
namespace {
inline bool refused() { return false; }
inline void counted(const void*, long) {}
}  // namespace
#endif

namespace {

// The C heap behind the entry points, refused when the test hook says so.
inline void* heap_alloc(size_t size) {
  if (refused()) return nullptr;
  void* p = malloc(size);
  counted(p, 1);
  return p;
}

inline void* heap_realloc(void* p, size_t size) {
  if (refused()) return nullptr;
  void* block = realloc(p, size);
  if (!p) counted(block, 1);
  return block;
}

inline void heap_free(void* p) {
  counted(p, -1);
  free(p);
}

}  // namespace

void* D_RmAlloc(unsigned long size) {
  void* p = heap_alloc(size);
  if (!p) report_refused();
  return p;
}

void* D_RmReAlloc(void* p, unsigned long size) {
  // realloc(p, 0) may free p and return null, which a caller reads as "p is
  // still yours": size 0 keeps a block of one byte instead.
  void* block = heap_realloc(p, size ? size : 1);
  if (!block) report_refused();
  return block;
}

int D_RmFree(void* p) {
  heap_free(p);
  return 1;
}

void* D_RmAlloc_C(unsigned long size) { return D_RmAlloc(size); }
void* D_RmReAlloc_C(void* p, unsigned long size) { return D_RmReAlloc(p, size); }
int D_RmFree_C(void* p) { return D_RmFree(p); }

char* D_rm_strdup(char const* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  if (n == SIZE_MAX) return nullptr;
  char* p = static_cast<char*>(heap_alloc(n + 1));
  if (!p) {
    report_refused();
    return nullptr;
  }
  memcpy(p, s, n + 1);
  return p;
}

wchar_t* D_rm_wcsdup(wchar_t const* s) {
  if (!s) return nullptr;
  size_t n = nsWCrt_wcslen(s);
  if (n >= SIZE_MAX / sizeof(wchar_t)) {
    report_refused();
    return nullptr;
  }
  wchar_t* p = static_cast<wchar_t*>(heap_alloc((n + 1) * sizeof(wchar_t)));
  if (!p) {
    report_refused();
    return nullptr;
  }
  memcpy(p, s, (n + 1) * sizeof(wchar_t));
  return p;
}

void* D_RmAllocPad2n(unsigned int n, unsigned long size) {
  unsigned int e = n % 32;
  size_t total;
  if (e > kMaxAlignExponent || !aligned_underlying_size(size_t(1) << e, size, &total)) {
    report_refused();
    return nullptr;
  }
  size_t align = size_t(1) << e;
  unsigned char* start = static_cast<unsigned char*>(heap_alloc(total));
  if (!start) {
    report_refused();
    return nullptr;
  }
  unsigned char pad = pad_for(start, align);
  start[pad - 1] = pad;
  return start + pad;
}

void* D_RmResizePad2n(unsigned long oldSize, void* p, unsigned int n, unsigned long newSize) {
  unsigned int e = n % 32;
  size_t total;
  if (e > kMaxAlignExponent || !aligned_underlying_size(size_t(1) << e, newSize, &total))
    return nullptr;
  size_t align = size_t(1) << e;
  unsigned char* old_start = nullptr;
  unsigned char old_pad = 0;
  if (p) {
    old_pad = static_cast<unsigned char*>(p)[-1];
    old_start = static_cast<unsigned char*>(p) - old_pad;
  }
  unsigned char* start = static_cast<unsigned char*>(heap_realloc(old_start, total));
  if (!start) return nullptr;
  unsigned char pad = pad_for(start, align);
  if (p && pad != old_pad) {
    size_t keep = oldSize < newSize ? oldSize : newSize;
    memmove(start + pad, start + old_pad, keep);
  }
  start[pad - 1] = pad;
  return start + pad;
}

int D_RmFreePad2n(void* p) {
  if (p) {
    unsigned char pad = static_cast<unsigned char*>(p)[-1];
    heap_free(static_cast<unsigned char*>(p) - pad);
  }
  return 1;
}

void* D_RmAllocA(void* buffer, unsigned long) { return buffer; }
int D_RmFreeA(void*) { return 1; }

void delete_mfc_data(unsigned char* p) { delete[] p; }

unsigned long max_mem_usage() { return 0; }

unsigned long ReserveLargeMemBlocks(unsigned long n) {
  const unsigned long kDefault = 104857600UL;
  return n > kDefault ? n : kDefault;
}

void ReleaseLargeMemBlocks() {}
void RmMemDumpAllObjectsBeetween(_CrtMemBlockHeader*, _CrtMemBlockHeader*, ARmDumperClient&, unsigned int) {}
unsigned long RmMemSizeOfAllObjectsBeetween(_CrtMemBlockHeader*, _CrtMemBlockHeader*, unsigned int) { return 0; }
int RmMemDumpMemOwners() { return 0; }
int RmLogMemoryLayoutEnable(int, int (*)(QORPAGESTRUCT*)) { return 0; }
void RmLogMemoryLayoutHPAGE(QORPAGESTRUCT*) {}
void RmLogMemoryLayout(char const*, QORPAGESTRUCT*) {}

int RmMemCheckHeap(void) { return 0; }
int RmMemCheckPtr(void const*) { return 0; }
int RmHeapdump(void) { return 0; }

// --- numbered critical sections and the lock functions -------------------

// All zero bytes: free sections, usable before any initialiser has run, and
// never initialised again while in use.
tagCRITICAL_SECTION g_CriticalSections[13];

namespace {

constexpr const char* kSrc = "RmMem";
constexpr unsigned kSectionCount = sizeof g_CriticalSections / sizeof g_CriticalSections[0];

void log_index_out_of_range(const char* function, int line) {
  vostrel::log_exit_line(vostrel::log_module(QORMOD_KERNELAPI), function, 1, log_failure_word(QORMOD_RMMEM), kSrc,
                         line);
}

}  // namespace

bool HeldLockList::add_growing(tagCRITICAL_SECTION* cs) {
  uint32_t grown = Capacity ? Capacity * 2 : 8;
  if (grown <= Capacity) return false;
  void* items = D_RmReAlloc(Items, sizeof(tagCRITICAL_SECTION*) * size_t(grown));
  if (!items) return false;
  Items = static_cast<tagCRITICAL_SECTION**>(items);
  Capacity = grown;
  Items[Count++] = cs;
  return true;
}

void HeldLockList::release() {
  D_RmFree(Items);
  Items = nullptr;
  Count = Capacity = 0;
}

// The held-lock list is the thread's own, so its bookkeeping is done outside
// the held region: listed before the entry, unlisted after the leave.
void kQorEnterCS(tagCRITICAL_SECTION* cs) {
  if (!cs) return;
  vostrel::tls_data()->HeldLocks.add(cs);
  vostrel::enter_critical_section(cs);
}

void kQorLeaveCS(tagCRITICAL_SECTION* cs) {
  if (!cs) return;
  vostrel::leave_critical_section(cs);
  vostrel::tls_data()->HeldLocks.remove_first(cs);
}

DWORD kQorTryEnterCS(tagCRITICAL_SECTION* cs) { return cs ? nsW32_TryEnterCriticalSection(cs) : 1; }

void kQorInitCS(tagCRITICAL_SECTION* cs) {
  if (cs) nsW32_InitializeCriticalSection(cs);
}

void kQorDeleteCS(tagCRITICAL_SECTION* cs) {
  if (!cs) return;
  nsW32_DeleteCriticalSection(cs);
  uint32_t zero = 0;
  memcpy(cs, &zero, sizeof zero);
}

void DestroyGuardedSection(GuardedSection* section) {
  if (!section) return;
  kQorDeleteCS(&section->cs);
  section->initialised = 0;
}

int kQorEnterCriticalSection(int idx) {
  if (unsigned(idx) >= kSectionCount) {
    log_index_out_of_range("kQorEnterCriticalSection", __LINE__);
    return 1;
  }
  kQorEnterCS(&g_CriticalSections[idx]);
  return 0;
}

int kQorLeaveCriticalSection(int idx) {
  if (unsigned(idx) >= kSectionCount) {
    log_index_out_of_range("kQorLeaveCriticalSection", __LINE__);
    return 1;
  }
  kQorLeaveCS(&g_CriticalSections[idx]);
  return 0;
}

ENTER_CRITICAL_SECTION::ENTER_CRITICAL_SECTION(int idx) : m_cs(nullptr) {
  if (unsigned(idx) >= kSectionCount) {
    {
      vostrel::TraceScope trace(QORMOD_RMMEM, "ENTER_CRITICAL_SECTION", kSrc, __LINE__);
      if (trace.log()) trace.enter("idx=%i", idx);
      trace.exit(1, true);
    }
    throw 1;
  }
  m_cs = &g_CriticalSections[idx];
  kQorEnterCS(m_cs);
}

ENTER_CRITICAL_SECTION::~ENTER_CRITICAL_SECTION() {
  if (m_cs) kQorLeaveCS(m_cs);
}
