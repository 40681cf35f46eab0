// Differential test of the narrow printf engine against glibc's snprintf over a
// generated grid, on the conversions where the two grammars agree.
#include <float.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "vostrel/printf_r.h"
#include "vostrel/strings_r.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

// Compares one format and argument on a roomy buffer and on a short one:
// text and return value of snprintf_r against snprintf, and the stored count
// of sprintf_r.
class Differ {
 public:
  Differ() : previous_(set_invalid_parameter_CB(nullptr)) {}
  ~Differ() { set_invalid_parameter_CB(previous_); }

  template <class... A>
  void check(const std::string& format, A... args) {
    ++cases_;
    for (size_t size : {size_t(600), size_t(7)}) {
      char ours[600], theirs[600];
      memset(ours, '#', sizeof ours);
      memset(theirs, '#', sizeof theirs);
      int r_ours = snprintf_r(ours, int64_t(size), format.c_str(), args...);
      int r_theirs = snprintf(theirs, size, format.c_str(), args...);
      size_t stored = size_t(r_theirs) < size ? size_t(r_theirs) : size - 1;
      bool same = r_ours == r_theirs && memcmp(ours, theirs, stored + 1) == 0;
      char fixed[600];
      int r_fixed = sprintf_r(fixed, int64_t(size), format.c_str(), args...);
      same = same && r_fixed == int(stored) && memcmp(fixed, theirs, stored + 1) == 0;
      if (!same && ++failures_ <= 25) {
        ADD_FAILURE() << "format \"" << format << "\" size " << size << ": ours " << r_ours << " \""
                      << std::string(ours, r_ours >= 0 && size_t(r_ours) < size ? size_t(r_ours) : size - 1)
                      << "\", glibc " << r_theirs << " \"" << std::string(theirs, stored) << "\"";
      }
    }
  }

  int cases() const { return cases_; }

 private:
  invalid_parameter_CB previous_;
  int cases_ = 0;
  int failures_ = 0;
};

// Every subset of `flags`, each as the flag characters in order.
std::vector<std::string> flag_sets(const std::string& flags) {
  std::vector<std::string> sets;
  for (unsigned mask = 0; mask < (1u << flags.size()); ++mask) {
    std::string s;
    for (size_t i = 0; i < flags.size(); ++i)
      if (mask & (1u << i)) s += flags[i];
    sets.push_back(s);
  }
  return sets;
}

const std::vector<std::string> kWidths = {"", "1", "6", "23"};
const std::vector<std::string> kPrecisions = {"", ".", ".0", ".1", ".4", ".17"};

template <class F>
void for_each_conversion(const std::string& flags, const std::vector<std::string>& precisions, F f) {
  for (const std::string& fl : flag_sets(flags))
    for (const std::string& w : kWidths)
      for (const std::string& p : precisions) f("%" + fl + w + p);
}

const int kInts[] = {0, 1, -1, 7, 8, 42, -42, 127, 128, 255, 256, 4095, 65535, 65536, -65536,
                     1234567, -1234567, INT_MAX, INT_MIN};
const long long kLongs[] = {0, 1, -1, 255, 1234567, -1234567, INT_MAX, 1LL << 32, -(1LL << 32),
                            0x123456789abcdefLL, LLONG_MAX, LLONG_MIN};

TEST(PrintfAgainstGlibc, Integers) {
  Differ d;
  const char* letters[] = {"d", "i", "u", "o", "x", "X", "b"};
  for (const char* c : letters) {
    // '#' on d, i and u is dropped by our engine and ignored by glibc alike.
    for_each_conversion("-0+ #", kPrecisions, [&](const std::string& conv) {
      for (const char* len : {"", "hh", "h"})
        for (int v : kInts) d.check(conv + len + c, v);
      for (long long v : kLongs) {
        d.check(conv + "ll" + c, v);
        d.check(conv + "j" + c, static_cast<intmax_t>(v));
        d.check(conv + "z" + c, static_cast<size_t>(v));
        d.check(conv + "t" + c, static_cast<ptrdiff_t>(v));
      }
    });
  }
  // Width and precision from arguments, negative width included.
  for (int w : {-8, -1, 0, 3, 12})
    for (int p : {0, 2, 9})
      for (int v : {0, -5, 77, INT_MIN}) {
        d.check("%*.*d|%-*x", w, p, v, w, v);
        d.check("%0*d", w, v);
      }
  EXPECT_GT(d.cases(), 100000);
}

TEST(PrintfAgainstGlibc, CharactersAndStrings) {
  Differ d;
  for_each_conversion("-#", {""}, [&](const std::string& conv) {
    for (int v : {int('a'), int('Z'), int(' '), int('~'), 0, 0x141})
      if (v != 0 || conv.find('#') == std::string::npos) d.check(conv + "c", v);
  });
  // ASCII strings agree under every precision; UTF-8 ones where precision and
  // width count bytes in both (no precision, no '#').
  const char* ascii[] = {"", "a", "hello", "a longer string of text", "tab\there"};
  for_each_conversion("-", kPrecisions, [&](const std::string& conv) {
    for (const char* s : ascii) {
      d.check(conv + "s", s);
      d.check(conv + "hs", s);
      d.check("<" + conv + "s|" + conv + "s>", s, s);
    }
  });
  for (const std::string& w : kWidths)
    for (const char* s : {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80"}) {
      d.check("%" + w + "s", s);
      d.check("%-" + w + "s!", s);
    }
  // A null string prints "(null)" where its width does not matter.
  for (const char* conv : {"%s", "%.6s", "%.10s", "%-10s|", "%10.8s", "%.0s", "%.5s"})
    d.check(conv, static_cast<const char*>(nullptr));
  EXPECT_GT(d.cases(), 300);
}

TEST(PrintfAgainstGlibc, FloatingPoint) {
  Differ d;
  const double values[] = {0.0, -0.0, 1.0, -1.5, 0.1, 2.5, 3.14159265358979, 1e-5, 123456.789,
                           1e15, 1e300, -1e-300, DBL_MAX, DBL_MIN, 5e-324, HUGE_VAL, -HUGE_VAL, NAN};
  const char* letters[] = {"f", "e", "E", "g", "G"};
  for (const char* c : letters) {
    for_each_conversion("-0+ #", {"", ".", ".0", ".3", ".17"}, [&](const std::string& conv) {
      for (double v : values) d.check(conv + c, v);
      d.check(conv + "L" + c, 1.25L);
      d.check(conv + "L" + c, -1e100L);
    });
  }
  // Texts longer than the 4,096-byte work area.
  d.check("%Lf", -LDBL_MAX);
  d.check("%+.30Lf|%Le", LDBL_MAX, LDBL_MIN);
  d.check("%.4000f", 1e300);
  d.check("%4095.3e|%-4000g|", 2.5, -7.0);
  EXPECT_GT(d.cases(), 30000);
}

TEST(PrintfAgainstGlibc, LiteralsAndMixedFormats) {
  Differ d;
  d.check("plain text, no conversion");
  d.check("");
  d.check("100%% sure %d%%", 5);
  d.check("[%i]>%s(", 12, "kQorOpen");
  d.check("%s/%s.%d", "/tmp/work", "page", 17);
  d.check("%-20s|%5d|%#010x", "name", -3, 48879);
  d.check("%08.3f and %+.2e, %c%c%c", 3.14159, -12345.678, 'a', 'b', 'c');
  d.check("%hhu %hu %u %llu", 300, 70000, -1, -1LL);
  EXPECT_EQ(d.cases(), 8);
}

}  // namespace
