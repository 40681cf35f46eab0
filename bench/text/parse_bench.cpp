// parse_bench.cpp - the text parser's numbers and the date texts against the C++ and C libraries.
//
// Numbers: one text of a million space-separated values, read to its end by
// the parser (white skipping on) and by std::from_chars (skipping the spaces
// itself), and, for doubles, by strtod. Dates: formatting and reading the
// same moments as conv_time2str / conv_str2time and as gmtime_r + strftime /
// strptime + timegm.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vostrel/datetime_text.h"
#include "vostrel/parse_of.h"

namespace {

// Times reading of integers, doubles and date texts and the formatting of dates, each job with the
// vostrel code and with one or two library peers. The inputs are built on first use from a fixed
// seed and kept in statics, so the sides of a comparison read identical data, and each benchmark
// fetches its input before the timed loop starts. Every number is followed by one space, the last
// one too, and the parse loops have to cope with that. The date benchmarks walk one table of 4096
// moments with a masked counter.
constexpr int kNumbers = 1000000;

const std::string& integer_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(1);
    std::string s;
    char buf[32];
    for (int i = 0; i < kNumbers; ++i) {
      // digits is an upper bound on the length: with digits = 3, 123456789 % 1000 gives 789, but
      // 123456007 gives 7. At most nine digits keep each value inside an int, the type from_chars
      // reads into below.
      int digits = 1 + int(rng() % 9);
      long v = long(rng() % 1000000000) % long(std::pow(10, digits));
      if (rng() % 4 == 0) v = -v;
      // append copies from buf only after snprintf has filled it, as both arguments are evaluated
      // before the call. The longest text, -999999999 and its space, takes 11 characters.
      s.append(buf, size_t(snprintf(buf, sizeof buf, "%ld ", v)));
    }
    return s;
  }();
  return text;
}

const std::string& double_text() {
  static const std::string text = [] {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    std::string s;
    char buf[40];
    for (int i = 0; i < kNumbers; ++i) {
      // Odd rounds print 17 significant digits, enough to give back the exact double; even rounds
      // print six decimals.
      s.append(buf, size_t(snprintf(buf, sizeof buf, i % 2 ? "%.17g " : "%.6f ", dist(rng))));
    }
    return s;
  }();
  return text;
}

void parse_int_ours(benchmark::State& state) {
  const std::string& text = integer_text();
  for (auto _ : state) {
    parse_of<char> p(text.data(), int(text.size()), true);
    long sum = 0;
    while (p.isnotend()) {
      sum += p.getInt();
      // Steps over the separator, also the one after the last number, before isnotend is asked
      // again.
      p.skip_white();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void parse_int_from_chars(benchmark::State& state) {
  const std::string& text = integer_text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    long sum = 0;
    while (p != end) {
      int v = 0;
      // from_chars skips no leading white space, and when it finds no number it returns the
      // pointer it was given. Without the skip below, p would stay on the space and the loop would
      // not end.
      p = std::from_chars(p, end, v).ptr;
      sum += v;
      while (p != end && *p == ' ') ++p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void parse_double_ours(benchmark::State& state) {
  const std::string& text = double_text();
  for (auto _ : state) {
    parse_of<char> p(text.data(), int(text.size()), true);
    double sum = 0;
    while (p.isnotend()) {
      sum += p.getDouble();
      p.skip_white();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void parse_double_from_chars(benchmark::State& state) {
  const std::string& text = double_text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0;
    while (p != end) {
      double v = 0;
      p = std::from_chars(p, end, v).ptr;
      sum += v;
      while (p != end && *p == ' ') ++p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void parse_double_strtod(benchmark::State& state) {
  const std::string& text = double_text();
  for (auto _ : state) {
    // strtod is given no end pointer, so it depends on the terminator that c_str provides.
    const char* p = text.c_str();
    const char* end = p + text.size();
    double sum = 0;
    while (p != end) {
      char* next;
      // strtod skips leading spaces itself, but after the last space there is no number: it would
      // set next back to p, and p would never reach end. Hence the skip by hand.
      sum += strtod(p, &next);
      p = next;
      while (p != end && *p == ' ') ++p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

// Moments from 1901 to 2100.
const std::vector<long>& moments() {
  static const std::vector<long> m = [] {
    std::mt19937_64 rng(3);
    std::vector<long> v;
    // -2145916800 is 1902-01-01T00:00:00Z and 6311433600 seconds are 73049 days, so the latest
    // possible moment is 2101-12-31T23:59:59Z. The table size is a power of two because the
    // benchmarks index it with & 4095.
    for (int i = 0; i < 4096; ++i) v.push_back(-2145916800L + long(rng() % 6311433600ull));
    return v;
  }();
  return m;
}

const std::vector<std::string>& moment_texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v;
    for (long m : moments()) {
      buff_of<char> b = conv_time2str(m, time2str_style(TIME2STR_UTC | TIME2STR_SECONDS));
      // The text is copied into a string, as b lives for one round only.
      v.emplace_back(b.str(), b.size());
    }
    return v;
  }();
  return t;
}

void date_format_ours(benchmark::State& state) {
  const std::vector<long>& m = moments();
  size_t i = 0;
  for (auto _ : state) {
    // The result buffer is created and destroyed in each round, so that cost is part of the
    // measured time.
    buff_of<char> b = conv_time2str(m[i++ & 4095], time2str_style(TIME2STR_UTC | TIME2STR_SECONDS));
    benchmark::DoNotOptimize(b.str());
  }
}

void date_format_strftime(benchmark::State& state) {
  const std::vector<long>& m = moments();
  size_t i = 0;
  for (auto _ : state) {
    time_t t = m[i++ & 4095];
    struct tm f;
    gmtime_r(&t, &f);
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &f);
    benchmark::DoNotOptimize(out);
  }
}

void date_parse_ours(benchmark::State& state) {
  const std::vector<std::string>& texts = moment_texts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = texts[i++ & 4095];
    benchmark::DoNotOptimize(conv_str2time(s.data(), s.size()));
  }
}

void date_parse_strptime(benchmark::State& state) {
  const std::vector<std::string>& texts = moment_texts();
  size_t i = 0;
  for (auto _ : state) {
    // Cleared in each round, because strptime need not set every field and timegm reads several of
    // them. timegm takes the fields as UTC, where mktime would apply the local zone.
    struct tm f = {};
    strptime(texts[i++ & 4095].c_str(), "%Y-%m-%dT%H:%M:%SZ", &f);
    benchmark::DoNotOptimize(timegm(&f));
  }
}

}  // namespace

BENCHMARK(parse_int_ours)->Name("parse_int/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_int_from_chars)->Name("parse_int/from_chars")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_double_ours)->Name("parse_double/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_double_from_chars)->Name("parse_double/from_chars")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_double_strtod)->Name("parse_double/strtod")->Unit(benchmark::kMillisecond);
BENCHMARK(date_format_ours)->Name("date_format/ours");
BENCHMARK(date_format_strftime)->Name("date_format/strftime");
BENCHMARK(date_parse_ours)->Name("date_parse/ours");
BENCHMARK(date_parse_strptime)->Name("date_parse/strptime");

BENCHMARK_MAIN();
