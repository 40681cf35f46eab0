// Benchmarks of the settings core against the usual hand-made stores: typed
// reads of a per-collection and of a GLOBAL integer, dotted-key lookup in a
// large tree, and the creation of a collection.
#include <benchmark/benchmark.h>
#include <ctype.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vostrel/setting_data.h"
#include "vostrel/settings_store.h"
#include "vostrel/settings_tree.h"
#include "vostrel/tls.h"

namespace {

// Times reads, lookups and collection creation of the settings store, each beside a plain C++
// counterpart doing the same job. The benchmarks share lazily built static data: the two settings
// of Fixture, the map of shared_map and the two key sets of lookup_set. They fetch it before their
// timed loop, so building it isn't measured. Registration order matters, because the settings tree
// only grows: rows that use the 10,000 keys are registered before the first row that adds 100,000
// more.
const char kReadKey[] = "kernel.ocrmgr.recognition.quality";

struct Fixture {
  CIntSettingData* perCollection;
  CIntSettingData* global;
  // The root and the collection store are set up before a setting is added. Both settings end up
  // holding 7, as do g_atomic and the read key of shared_map, so the read rows fetch equal values.
  Fixture() {
    StsManInitRoot();
    RmInitSettingsCollection();
    perCollection = static_cast<CIntSettingData*>(AddChildNodeSPtr("Bench.Read.Value", new CIntSettingData(0, 1)));
    perCollection->SetValue(7);
    global = static_cast<CIntSettingData*>(AddChildNodeSPtr("Bench.Read.Global", new CIntSettingData(STSFLG_GLOBAL, 7)));
  }
};

// The local static is built once, even when several benchmark threads arrive here together.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::atomic<int> g_atomic{7};
std::shared_mutex g_sharedMutex;
std::unordered_map<std::string, int>& shared_map() {
  static std::unordered_map<std::string, int> m = [] {
    std::unordered_map<std::string, int> r;
    for (int i = 0; i < 1000; ++i) r["kernel.module" + std::to_string(i) + ".value"] = i;
    // int_read_shared_map dereferences the result of find without a check, so this entry has to
    // exist.
    r[kReadKey] = 7;
    return r;
  }();
  return m;
}

void int_read_ours(benchmark::State& state) {
  CIntSettingData* s = fixture().perCollection;
  // Each thread of a multi-threaded run executes the whole function, so each makes this call
  // itself before the timing starts.
  RmSetSID(0);
  for (auto _ : state) benchmark::DoNotOptimize(s->GetValue());
}

void int_read_atomic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_atomic.load(std::memory_order_acquire));
}

void int_read_shared_map(benchmark::State& state) {
  auto& m = shared_map();
  // Built outside the loop, so that the row pays for the lock, the hash and the compare but not
  // for creating a string.
  const std::string key = kReadKey;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> lock(g_sharedMutex);
    benchmark::DoNotOptimize(m.find(key)->second);
  }
}

void global_read_ours(benchmark::State& state) {
  CIntSettingData* s = fixture().global;
  for (auto _ : state) benchmark::DoNotOptimize(s->GetValue());
}

void global_read_atomic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_atomic.load(std::memory_order_relaxed));
}

// Keys of depth 4 to 6 under one prefix per key count, in mixed case.
std::vector<std::string> make_keys(int count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Depth counts the dotted parts, prefix included. For count 10000 and i = 100 the depth is 5
    // and the key is Lookup10000.Group8.Group4.Group0.Value0.
    const int depth = 4 + i % 3;
    std::string k = "Lookup" + std::to_string(count);
    int v = i;
    for (int d = 1; d < depth; ++d) {
      k += (d == depth - 1) ? ".Value" + std::to_string(v) : ".Group" + std::to_string(v % 23);
      // Taking i apart in base 23 keeps the keys distinct: the groups hold the low digits and the
      // last part holds all that remains.
      v /= 23;
    }
    keys.push_back(k);
  }
  return keys;
}

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = char(tolower(static_cast<unsigned char>(c)));
  return r;
}

struct LookupSet {
  std::vector<std::string> keys;
  std::unordered_map<std::string, int> map;
  explicit LookupSet(int count) : keys(make_keys(count)) {
    // The tree must be initialized before the loop adds settings to it.
    fixture();
    for (size_t i = 0; i < keys.size(); ++i) {
      auto* s = new CIntSettingData(0, int(i));
      // When another setting comes back, the new one was not taken into the tree and is still
      // owned here.
      if (AddChildNodeSPtr(keys[i].c_str(), s) != s) delete s;
      map[lower(keys[i])] = int(i);
    }
  }
};

// Built on first use, so that the smaller tree is measured before the larger
// one exists.
LookupSet& lookup_set(int count) {
  if (count == 10000) {
    static LookupSet small(10000);
    return small;
  }
  static LookupSet large(100000);
  return large;
}

void lookup_ours(benchmark::State& state) {
  LookupSet& set = lookup_set(int(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    bool found;
    benchmark::DoNotOptimize(StsManRoot->SearchChildNode(set.keys[i].c_str(), &found));
    // The stride shares no factor with 10,000 or 100,000, so all keys are visited in scattered
    // order before one repeats.
    i = (i + 7919) % set.keys.size();
  }
}

void lookup_unordered_map(benchmark::State& state) {
  LookupSet& set = lookup_set(int(state.range(0)));
  size_t i = 0;
  std::string key;
  for (auto _ : state) {
    const std::string& k = set.keys[i];
    key.assign(k);
    // The map holds lower-case keys, so folding the mixed-case key belongs to the cost of a
    // lookup. The string is reused between iterations to spare an allocation.
    for (char& c : key) c = char(tolower(static_cast<unsigned char>(c)));
    benchmark::DoNotOptimize(set.map.find(key));
    i = (i + 7919) % set.keys.size();
  }
}

void create_collection_ours(benchmark::State& state) {
  lookup_set(10000);  // 10,000 settings with slots
  // The static initializer runs the writes once, however often the benchmark function is
  // re-entered to find its iteration count.
  static bool written = [] {
    for (auto& k : lookup_set(10000).keys) {
      bool found;
      CStsTreeNode* n = StsManRoot->SearchChildNode(k.c_str(), &found);
      static_cast<CIntSettingData*>(n->GetSetting())->SetValue(1);
    }
    return true;
  }();
  (void)written;
  for (auto _ : state) {
    const int sid = RmCreateSettingsCollection(0);
    benchmark::DoNotOptimize(sid);
    // Deletion is timed along with creation; in the peer, the copy is likewise destroyed within
    // the iteration.
    RmDeleteSettingsCollection(sid);
  }
}

void create_collection_unordered_map(benchmark::State& state) {
  const auto& m = lookup_set(10000).map;
  for (auto _ : state) {
    std::unordered_map<std::string, int> copy(m);
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(int_read_ours)->Name("int read/ours")->Threads(1)->Threads(4)->Threads(15)->UseRealTime();
BENCHMARK(int_read_atomic)->Name("int read/std::atomic")->Threads(1)->Threads(4)->Threads(15)->UseRealTime();
BENCHMARK(int_read_shared_map)
    ->Name("int read/shared_mutex+unordered_map")
    ->Threads(1)
    ->Threads(4)
    ->Threads(15)
    ->UseRealTime();
BENCHMARK(global_read_ours)->Name("global int read/ours")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(global_read_atomic)->Name("global int read/std::atomic")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(create_collection_ours)->Name("create collection 10k/ours");
BENCHMARK(create_collection_unordered_map)->Name("create collection 10k/unordered_map deep copy");
BENCHMARK(lookup_ours)->Name("dotted key lookup/ours")->Arg(10000);
BENCHMARK(lookup_unordered_map)->Name("dotted key lookup/unordered_map")->Arg(10000);
BENCHMARK(lookup_ours)->Name("dotted key lookup/ours")->Arg(100000);
BENCHMARK(lookup_unordered_map)->Name("dotted key lookup/unordered_map")->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
