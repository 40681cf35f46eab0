// load_order.h - the places of the library's load-time objects.
//
// Every object of the library that is built at load (a namespace-scope
// object with a dynamic initialiser) is defined in runtime/load_order.cpp, in
// one fixed order, and destroyed at unload in the reverse order. Nothing else
// defines such an object: other code uses constant initialisation or
// construct-on-first-use, or takes a place here.
//
// The fourteen places, in load order:
//    1  the open-file table (512 entries)
//    2  the descriptor table with its critical section
//    3  the sandbox home-folder and temporary-folder overrides
//    4  the file manager's global manager with the operating-system back-end
//    5  the setting "Kernel.FileManager.SimulateWriteError"
//    6  the error-dump settings "Kernel.DumpError" and "Kernel.DumpErrorFile"
//    7  the small-block pools' locks and un-init registry, with their markers
//    8  the arena
//    9  the library's init object (life cycle: prepare, init, the numbered
//       sections, the loading thread's record, the settings root)
//   10  the folder-name cache, the pools' starter, a spare guarded section,
//       the default memory dumper
//   11  the Boolean enumeration type
//   12  the setting "Global.StsMan.LogLoad"
//   13  the setting "Kernel.OcrMgr.Spell.VerticalDictionaries"
//   14  the stop-signal handler with the global handle lock
//
// A subsystem fills its place in load_order.cpp: its objects between the
// place's markers, and a readiness probe (a function telling whether what
// the place builds is there) in kPlaceReady.
#pragma once

#include "vostrel/export.h"

namespace vostrel {
namespace load_order {

constexpr int kPlaces = 14;

// Readiness probes of the places filled so far.
bool file_manager_ready();  // 4
bool simulate_write_error_ready();  // 5
bool error_dump_ready();    // 6
bool pool_locks_ready();    // 7
bool library_init_ready();  // 9
bool pool_starter_ready();  // 10
bool log_load_ready();      // 12
bool vertical_dictionaries_ready();  // 13
bool handle_layer_ready();  // 14

}  // namespace load_order
}  // namespace vostrel

// Test builds (VOSTREL_TEST_HOOKS) only: watching the load order.
VOSTREL_BEGIN_C
// Called for each step: `place` 1..14, `loading` 1 when the place has just
// been built, 0 when it is about to be destroyed; `ready` has bit p set for
// each filled place p (1..14) whose probe said it was there at that moment.
typedef void (*vostrel_load_step_fn)(int place, int loading, unsigned ready);
// Replays the load steps that have run, then reports each later step (the
// unload ones) as it runs; null stops the reports.
VOSTREL_API void vostrel_load_order_watch(vostrel_load_step_fn watcher);
// The places that are filled, as a mask like `ready`.
VOSTREL_API unsigned vostrel_load_order_filled(void);
VOSTREL_END_C
