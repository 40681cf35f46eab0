// Code-page conversions against ICU and memcpy: UTF-8 to UTF-16 and back on
// ASCII, Latin, CJK and emoji text of 64 bytes and of 1 MiB. The memcpy rows
// copy the source bytes of the conversion: the speed of memory, the bound.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vostrel/crt.h"

namespace {

// Compares the library's UTF-8 and UTF-16 conversions with ICU on generated text, with memcpy as
// the bound. main registers the rows in a loop, passing each function a corpus index that stands
// for a kind of text and a size. corpus() builds that text on first use, in both encodings, and
// keeps it, so the rows of a group convert identical input. Rates in all rows are based on the
// UTF-8 length.
constexpr UINT kUtf8 = 65001;

// A surrogate counts as 2 bytes, so that a pair adds up to the 4 bytes of its UTF-8 form. U+00E9
// gives 2 and U+4E00 gives 3.
size_t utf8_bytes(char16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : (u & 0xF800) == 0xD800 ? 2 : 3; }

// Text of words drawn from `alphabet` (pairs of units when `pairs`), each
// word followed by one of `separators`, whose UTF-8 form takes at most
// `bytes` bytes, with a fixed seed so that every run converts the same text.
std::u16string make_text(size_t bytes, const std::u16string& alphabet, int word_min, int word_max, bool pairs,
                         const std::u16string& separators = u" ") {
  // The output of mt19937 is fixed by the standard while that of the library distributions is not,
  // which is why the code takes plain remainders.
  std::mt19937 rng(7);
  std::u16string s;
  size_t length = 0;
  const size_t step = pairs ? 2 : 1;
  const size_t letters = alphabet.size() / step;
  auto add = [&](const char16_t* units, size_t n) {
    size_t more = 0;
    for (size_t i = 0; i < n; ++i) more += utf8_bytes(units[i]);
    // The check comes before the append, so a refused letter leaves the text as it was. A
    // surrogate pair is added in one call and so is never cut in half.
    if (length + more > bytes) return false;
    s.append(units, n);
    length += more;
    return true;
  };
  for (;;) {
    // For word lengths 2 to 9 the remainder is 0 to 7.
    const int n = word_min + int(rng() % unsigned(word_max - word_min + 1));
    for (int i = 0; i < n; ++i) {
      if (!add(alphabet.data() + (rng() % letters) * step, step)) return s;
    }
    if (!add(&separators[rng() % separators.size()], 1)) return s;
  }
}

// Both ends are included. Code points from 0x10000 up become two units: 0x1F600 gives D83D and
// DE00.
std::u16string alphabet_range(char32_t from, char32_t to) {
  std::u16string a;
  for (char32_t c = from; c <= to; ++c) {
    if (c < 0x10000) {
      a += char16_t(c);
    } else {
      a += char16_t(0xD800 + ((c - 0x10000) >> 10));
      // Subtracting 0x10000 first is not needed here, as its low ten bits are zero.
      a += char16_t(0xDC00 + (c & 0x3FF));
    }
  }
  return a;
}

std::string to_utf8(const std::u16string& s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  // With no buffer, ICU only reports the length and leaves an overflow error in err. ICU functions
  // return at once when handed a failure, so err is reset before the second call.
  u_strToUTF8(nullptr, 0, &n, s.data(), int32_t(s.size()), &err);
  std::string out(size_t(n), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(&out[0], n, &n, s.data(), int32_t(s.size()), &err);
  return out;
}

// The same text in both forms.
struct Corpus {
  explicit Corpus(std::u16string text) : utf16(std::move(text)), utf8(to_utf8(utf16)) {}
  // Has to stay declared before utf8: members are initialized in declaration order, and utf8 is
  // converted from this one.
  std::u16string utf16;
  std::string utf8;
};

constexpr size_t kSizes[] = {64, size_t(1) << 20};
const char* const kSizeNames[] = {"64B", "1MiB"};

Corpus make_corpus(int kind, size_t bytes) {
  switch (kind) {
    case 0:  // English-like prose: ASCII letters only.
      return Corpus(make_text(bytes, u"etaoinshrdlucmfwypvbgkjqxzETAOINSHRDLU", 2, 9, false));
    case 1:  // French and German: mostly ASCII with one accented letter in about five.
      // Repeated letters weigh the draw: 8 of the 36 characters are accented.
      return Corpus(make_text(bytes, u"eeeeaaaiiinnnsssrrrtttoooluu\u00E9\u00E8\u00E0\u00FC\u00F6\u00E4\u00DF\u00E7", 2, 9, false));
    case 2:  // CJK ideographs in phrases of 4 to 20, between ideographic commas and full stops.
      // The separators take 3 bytes like the ideographs, so this text has no ASCII at all; the
      // 64-byte size holds 21 characters in 63 bytes.
      return Corpus(make_text(bytes, alphabet_range(0x4E00, 0x9FA5), 4, 20, false, u"\u3001\u3001\u3002"));
    default:  // Emoji in groups of 1 to 3 between blanks: four-byte sequences, surrogate pairs.
      return Corpus(make_text(bytes, alphabet_range(0x1F600, 0x1F64F), 1, 3, true));
  }
}

// kind * 2 + size index.
const Corpus& corpus(int which) {
  static const Corpus* corpora[8] = {};
  // Index 5 is kind 2 (cjk) at size 1 (1 MiB). A corpus is not freed, so the returned reference
  // stays valid.
  if (!corpora[which]) corpora[which] = new Corpus(make_corpus(which / 2, kSizes[which % 2]));
  return *corpora[which];
}

const char* const kNames[] = {"ascii", "latin", "cjk", "emoji"};

void set_counters(benchmark::State& state, const Corpus& c) {
  // Takes the UTF-8 size in both directions. The ASCII row of CopyUtf16Bytes thus moves 2 MiB but
  // counts 1 MiB, which keeps it comparable with the conversions beside it.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.utf8.size()));
}

// Here and in the functions below, kind is the combined corpus index from 0 to 7, not the kind
// that make_corpus takes.
void Utf8ToUtf16Ours(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  std::vector<wchar_t> out(c.utf16.size() + 16);
  for (auto _ : state) {
    int n = nsW32_MultiByteToWideChar(kUtf8, 0, c.utf8.data(), int(c.utf8.size()), out.data(), int(out.size()));
    benchmark::DoNotOptimize(n);
    // Forces the output to be treated as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void Utf8ToUtf16Icu(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  std::vector<UChar> out(c.utf16.size() + 16);
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(out.data(), int32_t(out.size()), &n, c.utf8.data(), int32_t(c.utf8.size()), &err);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void Utf16ToUtf8Ours(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  // Copied unit by unit before the timing, so the row does not include the change of element type.
  std::vector<wchar_t> in(c.utf16.begin(), c.utf16.end());
  std::string out(c.utf8.size() + 16, '\0');
  for (auto _ : state) {
    int n = nsW32_WideCharToMultiByte(kUtf8, 0, in.data(), int(in.size()), &out[0], int(out.size()), nullptr,
                                      nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void Utf16ToUtf8Icu(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  std::string out(c.utf8.size() + 16, '\0');
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(&out[0], int32_t(out.size()), &n, c.utf16.data(), int32_t(c.utf16.size()), &err);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void CopyUtf16Bytes(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  std::u16string out(c.utf16.size() + 16, u'\0');
  for (auto _ : state) {
    memcpy(&out[0], c.utf16.data(), c.utf16.size() * sizeof(char16_t));
    benchmark::DoNotOptimize(&out[0]);
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void CopyUtf8Bytes(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  std::string out(c.utf8.size() + 16, '\0');
  for (auto _ : state) {
    memcpy(&out[0], c.utf8.data(), c.utf8.size());
    benchmark::DoNotOptimize(&out[0]);
    benchmark::ClobberMemory();
  }
  set_counters(state, c);
}

void Utf8CountOurs(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  for (auto _ : state) {
    // A null buffer of size 0 asks only for the length the result would need.
    int n = nsW32_MultiByteToWideChar(kUtf8, 0, c.utf8.data(), int(c.utf8.size()), nullptr, 0);
    benchmark::DoNotOptimize(n);
  }
  set_counters(state, c);
}

void Utf8CountIcu(benchmark::State& state, int kind) {
  const Corpus& c = corpus(kind);
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    // The length query leaves an overflow error in err each time, so err must start clean in every
    // iteration.
    int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, c.utf8.data(), int32_t(c.utf8.size()), &err);
    benchmark::DoNotOptimize(n);
  }
  set_counters(state, c);
}

}  // namespace

int main(int argc, char** argv) {
  struct Pair {
    const char* operation;
    void (*ours)(benchmark::State&, int);
    void (*icu)(benchmark::State&, int);
    // Null when the operation writes no output and a copy would be no meaningful bound.
    void (*copy)(benchmark::State&, int);
  };
  const Pair pairs[] = {
      {"MultiByteToWideChar utf8", Utf8ToUtf16Ours, Utf8ToUtf16Icu, CopyUtf8Bytes},
      {"MultiByteToWideChar utf8 size query", Utf8CountOurs, Utf8CountIcu, nullptr},
      {"WideCharToMultiByte utf8", Utf16ToUtf8Ours, Utf16ToUtf8Icu, CopyUtf16Bytes},
  };
  // Gives 64 rows: 2 sizes, 4 kinds, and 8 functions over the three operations. A name reads like
  // "WideCharToMultiByte utf8 cjk 1MiB/icu".
  for (int size = 0; size < 2; ++size) {
    for (const Pair& p : pairs) {
      for (int kind = 0; kind < 4; ++kind) {
        const std::string op = std::string(p.operation) + " " + kNames[kind] + " " + kSizeNames[size];
        const int which = kind * 2 + size;
        benchmark::RegisterBenchmark((op + "/ours").c_str(), p.ours, which);
        benchmark::RegisterBenchmark((op + "/icu").c_str(), p.icu, which);
        if (p.copy) benchmark::RegisterBenchmark((op + "/memcpy").c_str(), p.copy, which);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  // Runs what has been registered so far, so the loop above has to come first.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
