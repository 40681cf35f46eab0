// printf_bench.cpp - the printf engine against glibc snprintf and {fmt}, on the same formats and values.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdio.h>

#include <iterator>
#include <string>
#include <vector>

#include "vostrel/buff_of.h"
#include "vostrel/printf_r.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// Times formatted printing into fixed buffers and into growing strings, with matching arguments
// for each side. A macro list generates the short-format benchmarks, where an Impl value picks the
// engine inside the loop, so that each engine pays for the same switch; the handwritten ones cover
// wide text, repeated appends and long literal text. RegisterAll adds them during static
// initialisation, so they are known before main runs them. A round counter, masked to the size of
// each table, changes the arguments from round to round.
constexpr int kSize = 256;

// Values rotate so that no call sees constants.
const int kInts[8] = {7, -42, 123456, 0, 99, -2147483647, 65535, 1000000007};
// The length must stay a power of two, as the index is masked with & 3; the same holds for the
// other tables and their masks.
const char* const kNames[4] = {"/var/lib/engine/pages", "tmp", "kQorOpenFile", "settings.ini"};
// Under %08.3f these give 0003.142, -000.500, 1234.568 and 0000.001, so zero padding, a sign
// before the padding and rounding all occur.
const double kDoubles[4] = {3.14159, -0.5, 1234.5678, 0.001};
const wchar_t* const kWide[2] = {L"Gr\u00fc\u00dfe, Welt", L"Stra\u00dfe 12"};
// The literals are split after \x9f because a hex escape takes as many hex digits as follow, and
// the e of the next letter is one: unsplit, it would be read as \x9fe.
const char* const kWideAsUtf8[2] = {"Gr\xc3\xbc\xc3\x9f" "e, Welt", "Stra\xc3\x9f" "e 12"};

enum Impl { kOursSprintf, kOursSnprintf, kGlibc, kFmt };

// Each format in its three spellings: ours and glibc share one, {fmt} its own.
#define VOSTREL_FORMATS(X)                                                                          \
  X(Int, "%d", "{}", kInts[i & 7])                                                                  \
  X(Path, "%s/%s.%d", "{}/{}.{}", kNames[i & 3], kNames[(i + 1) & 3], kInts[i & 7])                 \
  X(Trace, "[%i]>%s(", "[{}]>{}(", kInts[i & 7], kNames[i & 3])                                     \
  X(Hex, "%#x", "{:#x}", unsigned(kInts[i & 7]))                                                    \
  X(Columns, "%-20s|%5d|%#010x", "{:<20}|{:>5}|{:#010x}", kNames[i & 3], kInts[i & 7],              \
    unsigned(kInts[(i + 3) & 7]))                                                                   \
  X(Float, "%08.3f", "{:08.3f}", kDoubles[i & 3])

// Defines one benchmark function per entry of the list. The entries' arguments mention i, so the
// counter here must keep that name. format_to_n writes no terminator: it gets kSize - 1 characters
// of room, so that r.out, the place after the last one written, is still inside buf for the zero.
// r.size is the full length before any cut, which matches what snprintf returns.
#define VOSTREL_BENCH(name, printf_format, fmt_format, ...)                                          \
  void name(benchmark::State& state, Impl impl) {                                                   \
    char buf[kSize];                                                                                \
    unsigned i = 0;                                                                                 \
    for (auto _ : state) {                                                                          \
      int n = 0;                                                                                    \
      switch (impl) {                                                                               \
        case kOursSprintf: n = sprintf_r(buf, kSize, printf_format, __VA_ARGS__); break;            \
        case kOursSnprintf: n = snprintf_r(buf, kSize, printf_format, __VA_ARGS__); break;          \
        case kGlibc: n = snprintf(buf, kSize, printf_format, __VA_ARGS__); break;                   \
        case kFmt: {                                                                                \
          auto r = fmt::format_to_n(buf, kSize - 1, fmt_format, __VA_ARGS__);                       \
          *r.out = 0;                                                                               \
          n = int(r.size);                                                                          \
          break;                                                                                    \
        }                                                                                           \
      }                                                                                             \
      benchmark::DoNotOptimize(n);                                                                  \
      benchmark::ClobberMemory();                                                                   \
      ++i;                                                                                          \
    }                                                                                               \
  }
// Expands to the functions Int, Path, Trace, Hex, Columns and Float, which RegisterAll names one
// by one; a new entry in the list must be added there as well.
VOSTREL_FORMATS(VOSTREL_BENCH)

// %S converts 16-bit text; the peers write the same text from its UTF-8 form.
void Wide(benchmark::State& state, Impl impl) {
  char buf[kSize];
  unsigned i = 0;
  for (auto _ : state) {
    int n = 0;
    switch (impl) {
      case kOursSprintf: n = sprintf_r(buf, kSize, "%S", kWide[i & 1]); break;
      case kOursSnprintf: n = snprintf_r(buf, kSize, "%S", kWide[i & 1]); break;
      // The peers only copy bytes here: the first text is 11 characters in 13 bytes, the second 9
      // characters in 10, since each non-ASCII letter takes two.
      case kGlibc: n = snprintf(buf, kSize, "%s", kWideAsUtf8[i & 1]); break;
      case kFmt: {
        auto r = fmt::format_to_n(buf, kSize - 1, "{}", kWideAsUtf8[i & 1]);
        *r.out = 0;
        n = int(r.size);
        break;
      }
    }
    benchmark::DoNotOptimize(n);
    // Makes the compiler assume that memory is read here, so the writes to buf cannot be dropped
    // as unused.
    benchmark::ClobberMemory();
    ++i;
  }
}

void BuffSetf(benchmark::State& state, bool ours) {
  buff_of<char> b;
  std::string s;
  unsigned i = 0;
  for (auto _ : state) {
    if (ours) {
      b.setf("%s/%s.%d", kNames[i & 3], kNames[(i + 1) & 3], kInts[i & 7]);
      benchmark::DoNotOptimize(b.str());
    } else {
      // clear keeps the capacity of s, so the string pays for its growth in the first rounds only.
      s.clear();
      fmt::format_to(std::back_inserter(s), "{}/{}.{}", kNames[i & 3], kNames[(i + 1) & 3], kInts[i & 7]);
      benchmark::DoNotOptimize(s.data());
    }
    benchmark::ClobberMemory();
    ++i;
  }
}

// Sixteen appends to one text, as a log line or a path is built.
void BuffAddf(benchmark::State& state, bool ours) {
  buff_of<char> b;
  std::string s;
  unsigned i = 0;
  for (auto _ : state) {
    if (ours) {
      // Emptied in each round; otherwise the text would go on growing from one iteration to the
      // next. An iteration is sixteen appends, so the reported time is for all of them. With i = 0
      // the text begins [7]>/var/lib/engine/pages([-42]>tmp(.
      b.reset();
      for (int k = 0; k < 16; ++k) b.addf("[%i]>%s(", kInts[(i + k) & 7], kNames[k & 3]);
      benchmark::DoNotOptimize(b.str());
    } else {
      s.clear();
      for (int k = 0; k < 16; ++k) fmt::format_to(std::back_inserter(s), "[{}]>{}(", kInts[(i + k) & 7], kNames[k & 3]);
      benchmark::DoNotOptimize(s.data());
    }
    benchmark::ClobberMemory();
    ++i;
  }
}

// Literal text between conversions: 1 KiB and 16 KiB of text with one
// conversion in the middle, written to a buffer that holds it all.
std::string literal_format(size_t size) {
  std::string text;
  while (text.size() < size) text += "The quick brown fox jumps over the lazy dog; ";
  // The 45-character sentence is repeated past the size and then cut: for 1024, 23 copies make
  // 1035 characters, of which 1024 stay. The conversion goes in at 512, giving a format of 1026.
  // The sentence holds no percent sign, so the single int argument is all the format asks for.
  text.resize(size);
  text.insert(size / 2, "%d");
  return text;
}

void Literal(benchmark::State& state, bool ours) {
  const std::string format = literal_format(size_t(state.range(0)));
  // The spare 64 characters cover the number, at most 11 characters for -2147483647, and the
  // terminator, so no output is cut.
  std::vector<char> buf(format.size() + 64);
  unsigned i = 0;
  for (auto _ : state) {
    int n = ours ? snprintf_r(buf.data(), int(buf.size()), format.c_str(), kInts[i & 7])
                 : snprintf(buf.data(), buf.size(), format.c_str(), kInts[i & 7]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(format.size()));
}

// The same in 16-bit text; the peer writes the narrow text of the same length.
void LiteralWide(benchmark::State& state, bool ours) {
  const std::string format = literal_format(size_t(state.range(0)));
  // Widening character by character is enough because the text is ASCII. The range leaves out the
  // terminator, which the next line adds.
  std::vector<wchar_t> wformat(format.begin(), format.end());
  wformat.push_back(0);
  std::vector<wchar_t> wbuf(format.size() + 64);
  std::vector<char> buf(format.size() + 64);
  unsigned i = 0;
  for (auto _ : state) {
    int n = ours ? swprintf_r(wbuf.data(), int64_t(wbuf.size()), wformat.data(), kInts[i & 7])
                 : snprintf(buf.data(), buf.size(), format.c_str(), kInts[i & 7]);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    ++i;
  }
  // Counts one byte per format character for both sides, although ours writes wchar_t units, so
  // the two rates compare characters handled.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(format.size()));
}

void Register(const char* label, void (*fn)(benchmark::State&, Impl)) {
  for (const char* op : {"sprintf_r", "snprintf_r"}) {
    std::string base = std::string(op) + " " + label;
    // The second letter tells the names apart: p in sprintf_r, n in snprintf_r. The glibc and
    // {fmt} runs are the same under both names, so each of our functions has its peers listed
    // beside it.
    Impl ours = op[0] == 's' && op[1] == 'p' ? kOursSprintf : kOursSnprintf;
    benchmark::RegisterBenchmark((base + "/ours").c_str(), fn, ours);
    benchmark::RegisterBenchmark((base + "/glibc").c_str(), fn, kGlibc);
    benchmark::RegisterBenchmark((base + "/fmt").c_str(), fn, kFmt);
  }
}

int RegisterAll() {
  Register("\"%d\"", Int);
  Register("\"%s/%s.%d\"", Path);
  Register("\"[%i]>%s(\"", Trace);
  Register("\"%#x\"", Hex);
  Register("\"%-20s|%5d|%#010x\"", Columns);
  Register("\"%08.3f\"", Float);
  Register("\"%S\" short text", Wide);
  benchmark::RegisterBenchmark("buff_of setf \"%s/%s.%d\"/ours", BuffSetf, true);
  benchmark::RegisterBenchmark("buff_of setf \"%s/%s.%d\"/std::string+fmt", BuffSetf, false);
  benchmark::RegisterBenchmark("buff_of addf \"[%i]>%s(\" x16/ours", BuffAddf, true);
  benchmark::RegisterBenchmark("buff_of addf \"[%i]>%s(\" x16/std::string+fmt", BuffAddf, false);
  // Each size reaches the benchmark through Arg, as state.range(0).
  for (int size : {1024, 16384}) {
    benchmark::RegisterBenchmark("snprintf_r literal text/ours", Literal, true)->Arg(size);
    benchmark::RegisterBenchmark("snprintf_r literal text/glibc", Literal, false)->Arg(size);
    benchmark::RegisterBenchmark("swprintf_r literal text/ours", LiteralWide, true)->Arg(size);
    benchmark::RegisterBenchmark("swprintf_r literal text/glibc", LiteralWide, false)->Arg(size);
  }
  return 0;
}
// Exists for its initialiser, which does the registering; the returned 0 has no other use.
const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
