// Recording a result code and looking one up, against an errno-style
// thread-local store and a hash map over the same table.
#include <benchmark/benchmark.h>
#include <string.h>

#include <unordered_map>
#include <utility>

#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace {

// One slot per thread, so a store needs no lock or atomic operation.
thread_local QORERR t_lastError;

// errno-style: the code alone, in a thread-local slot.
__attribute__((noinline)) QORERR set_errno_style(QORERR code) {
  // The function is kept out of line so that the baseline pays for a call, as a library function
  // would.
  t_lastError = code;
  return code;
}

void SetWarning_ours(benchmark::State& state) {
  // Runs once before timing. The loop then records the same warning repeatedly with no reset in
  // between, unlike SetWarningAndReset_ours.
  kQorResetErrorsAndLevels();
  for (auto _ : state) benchmark::DoNotOptimize(_kQorSetError(FILE_NOMORE_WARN, 0, nullptr, 0, "bench", 1));
}
BENCHMARK(SetWarning_ours)->Name("_kQorSetError end-of-list warning/ours");

void SetWarning_errno(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(set_errno_style(FILE_NOMORE_WARN));
}
BENCHMARK(SetWarning_errno)->Name("_kQorSetError end-of-list warning/errno");

// A warning that writes its report element, then the reset an interface
// call starts with.
void SetWarningAndReset_ours(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(_kQorSetError(STSMN_EMPTYPENDVAL_WARN, 0, nullptr, 0, "bench", 1));
    // The reset is inside the timed loop, so each iteration pays for both steps and the next
    // warning follows a fresh reset.
    kQorResetErrors();
  }
}
BENCHMARK(SetWarningAndReset_ours)->Name("_kQorSetError warning and reset/ours");

void SetWarningAndReset_errno(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(set_errno_style(STSMN_EMPTYPENDVAL_WARN));
    // Storing 0 is the errno-style counterpart of the reset, which makes this two stores per
    // iteration.
    benchmark::DoNotOptimize(set_errno_style(0));
  }
}
BENCHMARK(SetWarningAndReset_errno)->Name("_kQorSetError warning and reset/errno");

struct Info {
  const char* symbol;
  int category;
};

// Builds the map from ErrorTable on the first call and keeps it for the whole run. Callers that
// want lookups alone must call it once before their timed loop.
const std::unordered_map<QORERR, Info>& hash_map() {
  static const std::unordered_map<QORERR, Info> map = [] {
    std::unordered_map<QORERR, Info> m;
    // A row with a null symbol ends the table. emplace keeps the first row of a repeated code, the
    // same row find_by_scan would return. The category comes from RmGetErrorInfo, so the map
    // stores precomputed answers.
    for (ErrorTableRow* row = ErrorTable; row->symbol; ++row) m.emplace(row->code, Info{row->symbol, RmGetErrorInfo(row->code, nullptr)});
    return m;
  }();
  return map;
}

// Mirrors the shape of RmGetErrorInfo: the category is returned and the symbol goes out through
// the pointer. An unknown code gives -1 and a null symbol.
__attribute__((noinline)) int info_from_map(QORERR code, const char** symbol) {
  const auto& map = hash_map();
  auto it = map.find(code);
  if (it == map.end()) {
    *symbol = nullptr;
    return -1;
  }
  *symbol = it->second.symbol;
  return it->second.category;
}

// Returns the first row with this code, or null at the end marker. Its cost grows with the row's
// position, which is why codes from both ends of the table are measured.
__attribute__((noinline)) ErrorTableRow* find_by_scan(QORERR code) {
  for (ErrorTableRow* row = ErrorTable; row->symbol; ++row)
    if (row->code == code) return row;
  return nullptr;
}

// Index 1 is the second row, so the scan finds it after at most two comparisons.
const QORERR kNearStart = ErrorTable[1].code;
const QORERR kNearEnd = ErrorTable[kErrorTableRows - 1].code;

void Info_ours(benchmark::State& state) {
  const char* symbol;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RmGetErrorInfo(kNearEnd, &symbol));
    // The symbol is consumed as well as the result, so the write through the pointer counts as
    // used.
    benchmark::DoNotOptimize(symbol);
  }
}
BENCHMARK(Info_ours)->Name("RmGetErrorInfo near end/ours");

void Info_map(benchmark::State& state) {
  const char* symbol;
  // Fills the map before timing; otherwise the first iteration would include building it.
  hash_map();
  for (auto _ : state) {
    benchmark::DoNotOptimize(info_from_map(kNearEnd, &symbol));
    benchmark::DoNotOptimize(symbol);
  }
}
BENCHMARK(Info_map)->Name("RmGetErrorInfo near end/std::unordered_map");

// The template takes the code's address because the value is read from ErrorTable and is no
// compile-time constant, while the address of a namespace-scope object is one.
template <QORERR const* Code>
void Find_ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FindErrSym(*Code));
}

template <QORERR const* Code>
void Find_scan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(find_by_scan(*Code));
}

template <QORERR const* Code>
void Find_map(benchmark::State& state) {
  // Holding the reference keeps the call to hash_map out of the loop, so only find itself is
  // timed. Info_map, by contrast, goes through that call in every iteration.
  const auto& map = hash_map();
  for (auto _ : state) benchmark::DoNotOptimize(map.find(*Code));
}

BENCHMARK(Find_ours<&kNearStart>)->Name("FindErrSym near start/ours");
BENCHMARK(Find_scan<&kNearStart>)->Name("FindErrSym near start/linear scan");
BENCHMARK(Find_map<&kNearStart>)->Name("FindErrSym near start/std::unordered_map");
BENCHMARK(Find_ours<&kNearEnd>)->Name("FindErrSym near end/ours");
BENCHMARK(Find_scan<&kNearEnd>)->Name("FindErrSym near end/linear scan");
BENCHMARK(Find_map<&kNearEnd>)->Name("FindErrSym near end/std::unordered_map");

}  // namespace

BENCHMARK_MAIN();
