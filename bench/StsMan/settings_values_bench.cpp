// Benchmarks of the value settings against hand-made peers: typed reads of a
// double, a text and an array, setting a 1 KiB text and a 1,000-element
// array from text, and the double's text form.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>
#include <vector>

#include "vostrel/setting_values.h"
#include "vostrel/settings_store.h"
#include "vostrel/settings_tree.h"

namespace {

// Times reads and writes of double, text and array settings next to the standard C++ or C way of
// doing the same. One Fixture holds the three settings and the source texts, and is built when
// fx() is first called, ahead of a timed loop. The write benchmarks change the settings they share
// with the read benchmarks, so the reads are registered first and see the values the Fixture gave
// them.
struct Fixture {
  CDoubleSettingData* d;
  CStringSettingData* text;
  CIntArraySettingData* array;
  std::string arrayText;
  std::string kib;
  Fixture() {
    StsManInitRoot();
    RmInitSettingsCollection();
    d = static_cast<CDoubleSettingData*>(AddChildNodeSPtr("Bench.V.d", new CDoubleSettingData(0, 1.0)));
    d->SetValue(2.5);
    text = static_cast<CStringSettingData*>(AddChildNodeSPtr("Bench.V.text", new CStringSettingData(0, "", nullptr)));
    text->SetValue("a setting text of moderate length");
    // The empty parentheses zero the 1,000 initial elements.
    array = static_cast<CIntArraySettingData*>(
        AddChildNodeSPtr("Bench.V.array", new CIntArraySettingData(0, 1000, new int[1000]())));
    // The numbers spread over -5000 to 94999, so signs and different lengths occur: the text
    // starts with -5000,2919.
    for (int i = 0; i < 1000; ++i) arrayText += (i ? "," : "") + std::to_string(i * 7919 % 100000 - 5000);
    kib.assign(1024, 'k');
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

std::atomic<double> g_double{2.5};
std::mutex g_mutex;
// Equal to the text the Fixture sets, so both text reads deal with 33 characters.
std::string g_text = "a setting text of moderate length";

void double_read_ours(benchmark::State& state) {
  CDoubleSettingData* d = fx().d;
  for (auto _ : state) benchmark::DoNotOptimize(d->GetValue());
}
void double_read_atomic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_double.load(std::memory_order_acquire));
}

void text_read_ours(benchmark::State& state) {
  CStringSettingData* t = fx().text;
  for (auto _ : state) benchmark::DoNotOptimize(t->GetValue());
}
void text_read_locked_string(benchmark::State& state) {
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy is needed because the text may change once the lock is released. At 33 characters
    // it exceeds the in-object buffer of the common std::string implementations, so it also
    // allocates.
    std::string copy = g_text;
    benchmark::DoNotOptimize(copy);
  }
}

void array_read_ours(benchmark::State& state) {
  CIntArraySettingData* a = fx().array;
  for (auto _ : state) benchmark::DoNotOptimize(a->GetValue());
}

void set_text_ours(benchmark::State& state) {
  CStringSettingData* t = fx().text;
  const std::string& kib = fx().kib;
  for (auto _ : state) t->SetValue(kib.c_str());
}
void set_text_string(benchmark::State& state) {
  const std::string& kib = fx().kib;
  std::string target;
  for (auto _ : state) {
    // Passing a bare pointer makes assign search for the terminator, since the setter in the row
    // above is given no length either. The target keeps its capacity, so later iterations do not
    // allocate.
    target.assign(kib.c_str());
    benchmark::DoNotOptimize(target);
  }
}

void set_array_ours(benchmark::State& state) {
  CIntArraySettingData* a = fx().array;
  const std::string& text = fx().arrayText;
  for (auto _ : state) benchmark::DoNotOptimize(a->SetValueAsString(text.c_str()));
}
void set_array_from_chars(benchmark::State& state) {
  const std::string& text = fx().arrayText;
  std::vector<int> out(1000);
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 1000 && p < end; ++i) {
      auto r = std::from_chars(p, end, out[i]);
      // from_chars stops at the comma, and the added one steps over it. After the last number p
      // lies beyond end, which also ends the loop.
      p = r.ptr + 1;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void double_text_ours(benchmark::State& state) {
  CDoubleSettingData* d = fx().d;
  d->SetValue(0.1234567890123);
  char buf[32];
  for (auto _ : state) {
    // The size is passed by address, so it is set afresh for each call.
    unsigned int n = sizeof buf;
    benchmark::DoNotOptimize(d->GetValueAsString(buf, &n));
  }
}
void double_text_snprintf(benchmark::State& state) {
  double v = 0.1234567890123;
  char buf[32];
  for (auto _ : state) {
    // Makes the compiler treat v as possibly changed, so that the formatting cannot be done once
    // or ahead of time.
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%.15g", v));
  }
}

// Rows run in the order registered here. Moving a set row or the double text row ahead of the
// reads would change what the reads fetch.
BENCHMARK(double_read_ours)->Name("double read/ours");
BENCHMARK(double_read_atomic)->Name("double read/std::atomic");
BENCHMARK(text_read_ours)->Name("text read/ours");
BENCHMARK(text_read_locked_string)->Name("text read/locked std::string copy");
BENCHMARK(array_read_ours)->Name("array read/ours");
BENCHMARK(double_read_atomic)->Name("array read/std::atomic pointer");
BENCHMARK(set_text_ours)->Name("set 1 KiB text/ours");
BENCHMARK(set_text_string)->Name("set 1 KiB text/std::string assign");
BENCHMARK(set_array_ours)->Name("set 1000-element array from text/ours");
BENCHMARK(set_array_from_chars)->Name("set 1000-element array from text/from_chars loop");
BENCHMARK(double_text_ours)->Name("double as text/ours");
BENCHMARK(double_text_snprintf)->Name("double as text/snprintf %.15g");

}  // namespace

BENCHMARK_MAIN();
