// unicode_bench.cpp - property lookups against ICU, and bidi_page against
// ICU's ubidi with u_shapeArabic and against FriBidi.
//
// Lookups run over one mixed text of Latin, Arabic, Hebrew, CJK and
// punctuation. The bidi lines (80 and 1,000 units) mix Arabic, Hebrew,
// Latin, digits, spaces and brackets; every side shapes, reorders and
// mirrors the whole line and gives its display text.
#include <benchmark/benchmark.h>
#include <fribidi.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>

#include <random>
#include <string>
#include <vector>

#include "vostrel/bidi_page.h"
#include "vostrel/unicode_props.h"

namespace {

// Times single-character property lookups and the full conversion of a line to display order, with
// the same text for each library. MixedText draws units at random from one of two fixed sets; its
// constant seed makes each call with the same arguments return the same text. The lookup
// benchmarks share one static text and add up the results so that no call can be optimised away.
// The line benchmarks build their text before the timed loop and ask each library for a
// right-to-left paragraph.
std::u16string MixedText(size_t n, bool bidi_only) {
  static const char16_t lookup_set[] =
      u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789 .,;()[]\u00E9\u00C9\u0101\u0411\u0431"
      u"\u0628\u062A\u0644\u0627\u05D0\u05D1\u4E00\u4E8C\u56DB\u6C34\u3000\uFF21";
  // The run of five spaces makes a space five times as likely as a letter listed once, which
  // breaks the line into words.
  static const char16_t bidi_set[] =
      u"\u0628\u062A\u062C\u062F\u0631\u0633\u0639\u0644\u0645\u0646\u0627\u05D0\u05D1\u05D2"
      u"abcdefxyz     0123456789()[].,%\u0661\u0662";
  const char16_t* set = bidi_only ? bidi_set : lookup_set;
  // A char16_t takes two bytes, so half the size is the number of units; the one taken off is the
  // terminator, which must not be drawn.
  size_t count = (bidi_only ? sizeof bidi_set : sizeof lookup_set) / 2 - 1;
  std::mt19937 rng(7);
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += set[rng() % count];
  return s;
}

const std::u16string& LookupText() {
  // Both sets stay below U+10000 and hold no surrogates, so each unit is a whole character and can
  // be looked up alone.
  static const std::u16string text = MixedText(4096, false);
  return text;
}

void BM_BidiClassOurs(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += unsigned(bidiclass_uni(wchar_t(c)));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_BidiClassOurs)->Name("bidiclass/ours");

void BM_BidiClassIcu(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += unsigned(u_charDirection(UChar32(c)));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_BidiClassIcu)->Name("bidiclass/icu");

void BM_IsUpperOurs(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += isupper_uni(wchar_t(c));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_IsUpperOurs)->Name("isupper/ours");

void BM_IsUpperIcu(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += u_isupper(UChar32(c));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_IsUpperIcu)->Name("isupper/icu");

void BM_IsDigitOurs(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += isdigit_uni(wchar_t(c));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_IsDigitOurs)->Name("isdigit/ours");

void BM_IsDigitIcu(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += u_isdigit(UChar32(c));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_IsDigitIcu)->Name("isdigit/icu");

void BM_ToLowerOurs(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    // The cast keeps the result to 16 unsigned bits, so a unit such as U+FF21 cannot turn negative
    // in the sum.
    for (char16_t c : t) sum += uint16_t(tolower_uni(wchar_t(c), 0));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ToLowerOurs)->Name("tolower/ours");

void BM_ToLowerIcu(benchmark::State& state) {
  const std::u16string& t = LookupText();
  for (auto _ : state) {
    unsigned sum = 0;
    for (char16_t c : t) sum += unsigned(u_tolower(UChar32(c)));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ToLowerIcu)->Name("tolower/icu");

// --- one line to display ---------------------------------------------------

void BM_BidiPageOurs(benchmark::State& state) {
  std::u16string line = MixedText(size_t(state.range(0)), true);
  // One place per input unit; the loop below stores only shapes that are not 0, so n may end up
  // smaller than the record count.
  std::vector<char16_t> shown(line.size());
  bidi_page p;
  // Gives the same paragraph direction as level 1 does for ICU and FRIBIDI_PAR_RTL for FriBidi.
  p.left_to_right = 0;
  for (auto _ : state) {
    // The cast relies on wchar_t being 16 bits wide, like char16_t; with a wider type the units
    // would be read in pairs.
    p.set_line(reinterpret_cast<const wchar_t*>(line.data()), int(line.size()), 2);
    p.convert_ordering(true);
    size_t n = 0;
    for (int i = 0; i < p.record_count; ++i)
      if (p.display[i]->shape) shown[n++] = char16_t(p.display[i]->shape);
    benchmark::DoNotOptimize(shown.data());
    benchmark::DoNotOptimize(n);
  }
  // The arrays are released here by hand, and only after the last round, since the page is reused
  // and display is read in each one.
  delete[] p.text;
  delete[] p.records;
  delete[] p.display;
}
BENCHMARK(BM_BidiPageOurs)->Name("bidi_page/ours")->Arg(80)->Arg(1000);

void BM_BidiPageIcu(benchmark::State& state) {
  std::u16string line = MixedText(size_t(state.range(0)), true);
  std::vector<UChar> shaped(line.size() + 1), out(line.size() + 1);
  // Memory for the line length is reserved before timing; the 0 leaves the memory for runs to be
  // allocated when it is needed.
  UBiDi* bidi = ubidi_openSized(int32_t(line.size()), 0, nullptr);
  for (auto _ : state) {
    // Reset in each round, because ICU functions return at once when they are handed an error code
    // that already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    // Shaping comes before reordering because a letter's form depends on its neighbours in logical
    // order. n is the length after shaping, and the next step must use it instead of the line's.
    int32_t n = u_shapeArabic(reinterpret_cast<const UChar*>(line.data()), int32_t(line.size()),
                              shaped.data(), int32_t(shaped.size()),
                              U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL, &err);
    // ubidi keeps a pointer to this text instead of a copy, so shaped must stay unchanged until
    // writeReordered is done. The odd level 1 means right to left.
    ubidi_setPara(bidi, shaped.data(), n, 1, nullptr, &err);
    int32_t m = ubidi_writeReordered(bidi, out.data(), int32_t(out.size()),
                                     UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(m);
  }
  ubidi_close(bidi);
}
BENCHMARK(BM_BidiPageIcu)->Name("bidi_page/icu")->Arg(80)->Arg(1000);

void BM_BidiPageFribidi(benchmark::State& state) {
  std::u16string line = MixedText(size_t(state.range(0)), true);
  // FriBidi takes 32-bit characters. Copying unit by unit is enough without surrogates, and it
  // happens once, outside the measured time.
  std::vector<FriBidiChar> in(line.begin(), line.end()), out(line.size() + 1);
  for (auto _ : state) {
    // Set anew in each round, because log2vis takes the direction by pointer and may write the
    // resolved one back.
    FriBidiParType dir = FRIBIDI_PAR_RTL;
    fribidi_log2vis(in.data(), FriBidiStrIndex(in.size()), &dir, out.data(), nullptr, nullptr,
                    nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BidiPageFribidi)->Name("bidi_page/fribidi")->Arg(80)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
