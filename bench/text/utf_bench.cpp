// utf_bench.cpp - the unchecked whole-string conversions against ICU.
//
// Same text for both sides: NUL-terminated UTF-8 of one character width
// (ASCII, 2-byte Latin, 3-byte CJK, 4-byte emoji) and ICU's UTF-16 form of
// it. ICU is given the source length, its fastest form. memcpy of the same
// source bytes is the bound of memory speed.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vostrel/utf.h"

namespace {

struct Mix {
  const char* name;
  UChar32 first, last;
};

const Mix kMixes[] = {
    {"ascii", 0x20, 0x7E},
    {"latin", 0xC0, 0x17F},
    {"cjk", 0x4E00, 0x9FFF},
    {"emoji", 0x1F600, 0x1F64F},
};

struct Text {
  std::string u8;
  std::u16string u16;
  std::vector<wchar_t> w;  // u16 as our units, terminated
};

// Random characters of the mix, as many as fit in `bytes` UTF-8 bytes.
Text make_text(const Mix& mix, size_t bytes) {
  std::mt19937 rng(42);
  Text t;
  for (;;) {
    UChar32 cp = mix.first + UChar32(rng() % uint32_t(mix.last - mix.first + 1));
    if (t.u8.size() + size_t(U8_LENGTH(cp)) > bytes) break;
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, cp);
    t.u8.append(buf, size_t(n));
    UChar units[2];
    n = 0;
    U16_APPEND_UNSAFE(units, n, cp);
    t.u16.append(units, size_t(n));
  }
  for (char16_t u : t.u16) t.w.push_back(wchar_t(u));
  t.w.push_back(0);
  return t;
}

void register_mix(const Mix& mix, size_t bytes, const char* size_name) {
  auto text = std::make_shared<Text>(make_text(mix, bytes));
  std::string to16 = std::string("u8->u16 ") + mix.name + " " + size_name;
  std::string to8 = std::string("u16->u8 ") + mix.name + " " + size_name;
  // Our decoder gives four raw-byte units per four-byte sequence.
  size_t units = text->u8.size() + 1;
  size_t out_bytes = text->u16.size() * 3 + 1;

  benchmark::RegisterBenchmark((to16 + "/ours").c_str(), [text, units](benchmark::State& state) {
    std::vector<wchar_t> out(units);
    for (auto _ : state) {
      u8str_to_wcs_nocheck(text->u8.c_str(), out.data());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
  benchmark::RegisterBenchmark((to16 + "/icu").c_str(), [text, units](benchmark::State& state) {
    std::vector<UChar> out(units);
    for (auto _ : state) {
      UErrorCode err = U_ZERO_ERROR;
      int32_t len = 0;
      u_strFromUTF8(out.data(), int32_t(out.size()), &len, text->u8.data(), int32_t(text->u8.size()), &err);
      benchmark::DoNotOptimize(len);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
  // memcpy of the same source bytes: the speed of memory, the bound.
  benchmark::RegisterBenchmark((to16 + "/memcpy").c_str(), [text](benchmark::State& state) {
    std::vector<char> out(text->u8.size() + 1);
    for (auto _ : state) {
      memcpy(out.data(), text->u8.c_str(), text->u8.size() + 1);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
  benchmark::RegisterBenchmark((to8 + "/memcpy").c_str(), [text](benchmark::State& state) {
    std::vector<wchar_t> out(text->w.size());
    for (auto _ : state) {
      memcpy(out.data(), text->w.data(), text->w.size() * sizeof(wchar_t));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
  benchmark::RegisterBenchmark((to8 + "/ours").c_str(), [text, out_bytes](benchmark::State& state) {
    std::vector<char> out(out_bytes);
    for (auto _ : state) {
      wcs_to_u8str_nocheck(text->w.data(), out.data());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
  benchmark::RegisterBenchmark((to8 + "/icu").c_str(), [text, out_bytes](benchmark::State& state) {
    std::vector<char> out(out_bytes);
    for (auto _ : state) {
      UErrorCode err = U_ZERO_ERROR;
      int32_t len = 0;
      u_strToUTF8(out.data(), int32_t(out.size()), &len, text->u16.data(), int32_t(text->u16.size()), &err);
      benchmark::DoNotOptimize(len);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text->u8.size()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (const Mix& mix : kMixes) {
    register_mix(mix, 64, "64B");
    register_mix(mix, size_t(1) << 20, "1MiB");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
