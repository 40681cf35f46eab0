// load_order.cpp - the library's load-time objects, all of them, in the order
// they are built at load; unload destroys them in the reverse order.
//
// The C++ rules make this exact: objects defined in one translation unit are
// initialised in the order of their definitions and destroyed in the reverse
// order of their construction. So the order below is the whole contract;
// see load_order.h for the fourteen places and how a subsystem fills one.
// An empty place keeps its marker so that its number stays where it is.
#include "runtime/load_order.h"

#include <atomic>

#include "FileManager/CManager.h"
#include "Toolib/native_handle.h"
#include "fileaccess/descriptors_table.h"
#include "platform/TempAndPath.h"
#include "platform/app_folders.h"
#include "runtime/fastmem_state.h"
#include "runtime/life_cycle.h"
#include "vostrel/fastmem.h"
#include "runtime/error_dump.h"
#include "vostrel/settings.h"
#include "vostrel/memdiag.h"

namespace vostrel {
namespace load_order {

namespace {
// The settings handles have no destructor (their settings live in the tree
// until the root goes); these flags say whether their places are still up.
bool g_errorDumpUp = false;
bool g_logLoadUp = false;
bool g_verticalDictionariesUp = false;
bool g_simulateWriteErrorUp = false;
bool g_fileManagerUp = false;
}  // namespace

// The handles themselves; their settings go with the tree at place 9's unload.
bool error_dump_ready() { return g_errorDumpUp; }
bool log_load_ready() { return g_logLoadUp && sts_LogLoad.GetIntSettingData() != nullptr; }
bool vertical_dictionaries_ready() {
  return g_verticalDictionariesUp && sts_splVertDicts.GetStringSettingData() != nullptr;
}
bool library_init_ready() { return life_cycle_ready(); }
bool file_manager_ready() { return g_fileManagerUp && fm::FileManagerBuilt(); }
// The handle is there; its setting lives in the settings tree, which goes
// with the init object (place 9), so readers also ask for the tree.
bool simulate_write_error_ready() { return g_simulateWriteErrorUp; }

namespace {

// Runs `load` when built and `unload` when destroyed.
struct Stage {
  Stage(void (*load)(), void (*unload)()) : m_unload(unload) { load(); }
  ~Stage() { m_unload(); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  void (*m_unload)();
};

// The readiness probes by place (index 1..14); null for a place not filled yet.
bool (*const kPlaceReady[kPlaces + 1])() = {
    nullptr,
    nullptr,              // 1 open-file table
    nullptr,              // 2 descriptor table
    folder_overrides_ready,  // 3
    file_manager_ready,   // 4
    simulate_write_error_ready,  // 5
    error_dump_ready,     // 6
    pool_locks_ready,     // 7
    nullptr,              // 8 arena
    library_init_ready,   // 9
    pool_starter_ready,   // 10
    nullptr,              // 11 Boolean enumeration type: constant-initialised
    log_load_ready,       // 12
    vertical_dictionaries_ready,  // 13
    handle_layer_ready,   // 14
};

#ifdef VOSTREL_TEST_HOOKS
// The load steps so far and the watcher; constant-initialised, so that the
// first marker can use them.
struct StepRecord {
  int place;
  unsigned ready;
};
StepRecord g_loadSteps[kPlaces];
int g_loadStepCount = 0;
std::atomic<vostrel_load_step_fn> g_watcher{nullptr};

unsigned ready_mask() {
  unsigned mask = 0;
  for (int p = 1; p <= kPlaces; ++p)
    if (kPlaceReady[p] && kPlaceReady[p]()) mask |= 1u << p;
  return mask;
}
#endif

// Marks the end of a place: built after the place's objects, destroyed just
// before them.
struct PlaceMarker {
  explicit PlaceMarker(int place) : m_place(place) {
#ifdef VOSTREL_TEST_HOOKS
    if (g_loadStepCount < kPlaces) g_loadSteps[g_loadStepCount++] = {place, ready_mask()};
    if (vostrel_load_step_fn watcher = g_watcher.load()) watcher(place, 1, ready_mask());
#endif
  }
  ~PlaceMarker() {
#ifdef VOSTREL_TEST_HOOKS
    if (vostrel_load_step_fn watcher = g_watcher.load()) watcher(m_place, 0, ready_mask());
#endif
  }
  PlaceMarker(const PlaceMarker&) = delete;
  PlaceMarker& operator=(const PlaceMarker&) = delete;
  int m_place;
};

void nothing_to_build() {}

// ---- 1 to 5: file access, the sandbox folder overrides, the file manager --
// The open-file table is constant-initialised (it works from the first
// moment); its place empties it at unload.
Stage g_openFileTable(nothing_to_build, free_file_table);
PlaceMarker g_place1(1);
Stage g_descriptorTable(init_descriptor_table, free_descriptor_table);
PlaceMarker g_place2(2);
Stage g_folderOverrides(init_folder_overrides, free_folder_services);
PlaceMarker g_place3(3);
// The manager and its back-end are never destroyed: stream objects of the
// host that outlive the library's unload still reach a live back-end.
Stage g_fileManager([] { fm::BuildFileManager(), g_fileManagerUp = true; }, [] { g_fileManagerUp = false; });
PlaceMarker g_place4(4);
}  // namespace
}  // namespace load_order

CIntSetting fm::sts_simulateWriteError("Kernel.FileManager.SimulateWriteError", STSFLG_HIDDEN | STSFLG_GLOBAL, -1);

namespace load_order {
namespace {
Stage g_simulateWriteErrorUpStage([] { g_simulateWriteErrorUp = true; }, [] { g_simulateWriteErrorUp = false; });
PlaceMarker g_place5(5);

// ---- 6: the error-dump settings --------------------------------------------
}  // namespace
}  // namespace load_order
}  // namespace vostrel

CBoolSetting sts_dumpError("Kernel.DumpError",
                           STSFLG_HIDDEN | STSFLG_DONTSAVE | STSFLG_GLOBAL | STSFLG_DONTSETTODEFAULT, false);
CUStringSetting sts_dumpErrorFileW("Kernel.DumpErrorFile", STSFLG_HIDDEN | STSFLG_DONTSAVE | STSFLG_GLOBAL,
                                   L"QorErr.log");

namespace vostrel {
namespace load_order {
namespace {
Stage g_errorDumpUpStage([] { g_errorDumpUp = true; }, [] { g_errorDumpUp = false; });
PlaceMarker g_place6(6);

// ---- 7: the small-block pools' locks and un-init registry ------------------
CTDTlog g_beforeMarker("before_FuncMap&CS");
fastmem::PoolLocks g_poolLocks;
}  // namespace
}  // namespace load_order

fastmem::UninitRegistry fastmem::g_uninitFuncs;

}  // namespace vostrel

CTDTlog CFastMemCTDT::ctdtlog("CFastMemCTDT");

namespace vostrel {
namespace load_order {
namespace {
CTDTlog g_afterMarker("after_FuncMap&CS");
PlaceMarker g_place7(7);

// ---- 8: the arena ----------------------------------------------------------
}  // namespace
}  // namespace load_order
}  // namespace vostrel

rmm::SimpleMemoryManager rmm::cjkSimpleMemoryManager(32768);

namespace vostrel {
namespace load_order {
namespace {
PlaceMarker g_place8(8);

// ---- 9: the library's init object ------------------------------------------
LibraryInitObject g_libraryInit;
PlaceMarker g_place9(9);

// ---- 10: the folder-name cache, the pools' starter, the spare section and
// the default memory dumper
Stage g_folderCache(nothing_to_build, free_folder_caches);
CFastMemCTDT g_fastMemStarter("vostrel");
}  // namespace
}  // namespace load_order
}  // namespace vostrel

CRmDefaultDumperClient RmDefaultDumperClient;

namespace vostrel {
namespace load_order {
namespace {
PlaceMarker g_place10(10);

// ---- 11 to 13: the settings store's enumeration type and settings ----------
// (et_BOOL is constant-initialised, so it is there from the first moment)
PlaceMarker g_place11(11);
}  // namespace
}  // namespace load_order
}  // namespace vostrel

CIntSetting sts_LogLoad("Global.StsMan.LogLoad", STSFLG_HIDDEN | STSFLG_GLOBAL | STSFLG_DONTSETTODEFAULT, 0);

namespace vostrel {
namespace load_order {
namespace {
Stage g_logLoadUpStage([] { g_logLoadUp = true; }, [] { g_logLoadUp = false; });
PlaceMarker g_place12(12);
}  // namespace
}  // namespace load_order
}  // namespace vostrel

CStringSetting sts_splVertDicts("Kernel.OcrMgr.Spell.VerticalDictionaries", 0, "");

namespace vostrel {
namespace load_order {
namespace {
Stage g_verticalDictionariesUpStage([] { g_verticalDictionariesUp = true; },
                                    [] { g_verticalDictionariesUp = false; });
PlaceMarker g_place13(13);

// ---- 14: the stop-signal handler with the global handle lock ---------------
// (the lock itself is constant-initialised and works from the first moment)
Stage g_handleLayer(InitHandleLock, DestroyHandleLock);
PlaceMarker g_place14(14);

}  // namespace
}  // namespace load_order
}  // namespace vostrel

#ifdef VOSTREL_TEST_HOOKS
void vostrel_load_order_watch(vostrel_load_step_fn watcher) {
  using namespace vostrel::load_order;
  if (watcher)
    for (int i = 0; i < g_loadStepCount; ++i) watcher(g_loadSteps[i].place, 1, g_loadSteps[i].ready);
  g_watcher.store(watcher);
}

unsigned vostrel_load_order_filled(void) {
  using namespace vostrel::load_order;
  unsigned mask = 0;
  for (int p = 1; p <= kPlaces; ++p)
    if (kPlaceReady[p]) mask |= 1u << p;
  return mask;
}
#endif
