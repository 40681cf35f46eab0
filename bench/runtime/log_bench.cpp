// Log lines: a call that the logger's level filters off against an empty
// inline function and an empty function called out of line, and lines written to a file at 1 and 8 threads against
// spdlog's synchronous basic file sink, with the same text. Our lines are
// flushed one by one (a line is in the file when the call returns); spdlog
// runs as it comes ("spdlog") and flushing every line ("spdlog_flush").
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "vostrel/vostrel.h"

namespace {

std::string g_dir;
ILogModule* g_log = nullptr;
std::shared_ptr<spdlog::logger> g_spd;
std::shared_ptr<spdlog::logger> g_spdFlush;

void remove_files() {
  for (const char* name : {"/bench.ini", "/bench.log", "/spdlog.log", "/spdlog_flush.log"})
    unlink((g_dir + name).c_str());
  rmdir(g_dir.c_str());
}

void setup_once() {
  char pattern[] = "/tmp/vbench-log-XXXXXX";
  g_dir = mkdtemp(pattern);
  atexit(remove_files);
  const std::string ini = g_dir + "/bench.ini";
  FILE* f = fopen(ini.c_str(), "w");
  fputs("begin_moduledef\nname = Kernel\nstate = active\nloglevel = event\nend_moduledef\n", f);
  fclose(f);
  ReleaseLogMan();
  g_ILogManager = nullptr;
  ILogMan* man = nullptr;
  CreateLogMan(&man);
  man->Init(ini.c_str());
  man->CreateModule("Kernel", &g_log);
  g_spd = spdlog::basic_logger_mt("bench", g_dir + "/spdlog.log", true);
  g_spd->set_pattern("%v");
  g_spdFlush = spdlog::basic_logger_mt("bench_flush", g_dir + "/spdlog_flush.log", true);
  g_spdFlush->set_pattern("%v");
  g_spdFlush->flush_on(spdlog::level::trace);
}

// Threads of one benchmark all call it; the first sets up.
void setup() {
  static const bool done = (setup_once(), true);
  (void)done;
}

inline void empty_inline(int level, const char*, int, const char*, int) { benchmark::DoNotOptimize(level); }

__attribute__((noinline)) void empty_call(int level, const char*, int, const char*, int) {
  benchmark::DoNotOptimize(level);
}

void log_filtered_ours(benchmark::State& state) {
  setup();
  ILogModule* log = g_log;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log);
    log->Log(6, "bench", 1, "filtered %d", 1);
  }
}
BENCHMARK(log_filtered_ours)->Name("log_filtered/ours");

void log_filtered_inline(benchmark::State& state) {
  for (auto _ : state) {
    int level = 6;
    benchmark::DoNotOptimize(level);
    empty_inline(level, "bench", 1, "filtered %d", 1);
  }
}
BENCHMARK(log_filtered_inline)->Name("log_filtered/empty_inline");

// The price of any call that is not inlined.
void log_filtered_call(benchmark::State& state) {
  for (auto _ : state) {
    int level = 6;
    benchmark::DoNotOptimize(level);
    empty_call(level, "bench", 1, "filtered %d", 1);
  }
}
BENCHMARK(log_filtered_call)->Name("log_filtered/empty_call");

void log_file_ours(benchmark::State& state) {
  setup();
  int n = 0;
  for (auto _ : state) g_log->Log(4, "bench", 7, "thread %d line %d value %s", state.thread_index(), ++n, "text");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_file_ours)->Name("log_file_1t/ours")->Threads(1)->UseRealTime();
BENCHMARK(log_file_ours)->Name("log_file_8t/ours")->Threads(8)->UseRealTime();

void log_file_spdlog(benchmark::State& state) {
  setup();
  int n = 0;
  for (auto _ : state) g_spd->info("thread {} line {} value {}", int(state.thread_index()), ++n, "text");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_file_spdlog)->Name("log_file_1t/spdlog")->Threads(1)->UseRealTime();
BENCHMARK(log_file_spdlog)->Name("log_file_8t/spdlog")->Threads(8)->UseRealTime();

void log_file_spdlog_flush(benchmark::State& state) {
  setup();
  int n = 0;
  for (auto _ : state) g_spdFlush->info("thread {} line {} value {}", int(state.thread_index()), ++n, "text");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(log_file_spdlog_flush)->Name("log_file_1t/spdlog_flush")->Threads(1)->UseRealTime();
BENCHMARK(log_file_spdlog_flush)->Name("log_file_8t/spdlog_flush")->Threads(8)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
