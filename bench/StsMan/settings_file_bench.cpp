// Benchmarks of settings files: loading and saving 100,000 entries against
// inih parsing the same entries as ini lines and std::ofstream writing them.
#include <benchmark/benchmark.h>
#include <ini.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "vostrel/setting_values.h"
#include "vostrel/settings_store.h"
#include "vostrel/settings_tree.h"

namespace {

// Times loading and saving one set of entries, against inih for parsing and std::ofstream for
// writing. The Fixture generates the keys and values once, puts them in the settings tree and
// writes them out in both file formats, so the load rows have their input before the first
// iteration. Both save rows overwrite the same scratch file, and the destructor removes the
// directory at exit.
constexpr int kEntries = 100000;

struct Fixture {
  std::string dir;
  std::string stsFile, iniFile, outFile;
  std::vector<std::string> keys, values;
  CStsTreeNode* subtree = nullptr;
  Fixture() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/sts-bench-XXXXXX";
    dir = mkdtemp(pattern);
    stsFile = dir + "/settings.sts";
    iniFile = dir + "/settings.ini";
    outFile = dir + "/out.txt";
    StsManInitRoot();
    RmInitSettingsCollection();
    for (int i = 0; i < kEntries; ++i) {
      keys.push_back("BenchFile.Group" + std::to_string(i % 97) + ".Sub" + std::to_string(i % 13) + ".Value" +
                     std::to_string(i));
      // Every third value is text, the others are integers: i = 3 gives "text value 3" and i = 4
      // gives 124. The largest product, 99,998 * 31, fits an int.
      values.push_back(i % 3 ? std::to_string(i * 31) : "text value " + std::to_string(i));
      CBaseSettingData* s = i % 3 ? static_cast<CBaseSettingData*>(new CIntSettingData(0, 0))
                                  : new CStringSettingData(0, "", nullptr);
      AddChildNodeSPtr(keys.back().c_str(), s);
      s->SetValueAsString(values.back().c_str());
    }
    bool found;
    subtree = StsManRoot->SearchChildNode("BenchFile", &found);
    subtree->SaveSubtree(stsFile.c_str(), false, false);
    std::ofstream ini(iniFile);
    std::string section;
    for (int i = 0; i < kEntries; ++i) {
      const std::string& k = keys[i];
      const size_t dot = k.rfind('.');
      // Neighbouring entries differ in their group number, so a section line precedes each entry
      // and the ini file has two lines per entry.
      if (k.compare(0, dot, section) != 0 || section.size() != dot) {
        section = k.substr(0, dot);
        ini << "[" << section << "]\n";
      }
      ini << k.substr(dot + 1) << " = " << values[i] << "\n";
    }
  }
  // rmdir removes only an empty directory, so the files go first.
  ~Fixture() {
    unlink(stsFile.c_str());
    unlink(iniFile.c_str());
    unlink(outFile.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

void load_ours(benchmark::State& state) {
  Fixture& f = fx();
  // The settings already exist from the Fixture, so loading assigns to them and does not build the
  // tree.
  for (auto _ : state) benchmark::DoNotOptimize(StsManRoot->LoadSubtree(f.stsFile.c_str(), nullptr));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

int count_entry(void* user, const char*, const char*, const char*) {
  // Counts the entry and drops its text, so the inih row covers parsing without storing. A nonzero
  // return tells inih to carry on.
  ++*static_cast<int*>(user);
  return 1;
}

void load_inih(benchmark::State& state) {
  Fixture& f = fx();
  for (auto _ : state) {
    int n = 0;
    benchmark::DoNotOptimize(ini_parse(f.iniFile.c_str(), count_entry, &n));
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void save_ours(benchmark::State& state) {
  Fixture& f = fx();
  for (auto _ : state) benchmark::DoNotOptimize(f.subtree->SaveSubtree(f.outFile.c_str(), false, false));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void save_ofstream(benchmark::State& state) {
  Fixture& f = fx();
  for (auto _ : state) {
    // Opening truncates the file, and the stream is destroyed at the end of the iteration, so
    // flushing and closing are timed too.
    std::ofstream out(f.outFile);
    out << ";PART\n";
    for (int i = 0; i < kEntries; ++i) out << f.keys[i] << " = " << f.values[i] << "\n";
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(load_ours)->Name("load 100k entries/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(load_inih)->Name("load 100k entries/inih")->Unit(benchmark::kMillisecond);
BENCHMARK(save_ours)->Name("save 100k entries/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(save_ofstream)->Name("save 100k entries/std::ofstream")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
