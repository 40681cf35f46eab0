// printf_fuzz.cpp - fuzz target of the printf engines: format strings and argument lists.
//
// Input: a selector byte (destination, engine, format width), a two-byte
// fixed-buffer size, a two-byte format length, the format, then the bytes
// that feed the argument values and up to four strings. The target parses
// each format with the engine's own grammar to learn the type of every
// argument, so that each call receives exactly the types it reads; a format
// is formatted in chunks of at most four arguments, appended to one
// destination.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "vostrel/buff_of.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"
#include "vostrel/strings_r.h"

namespace {

enum Kind : uint8_t { kInt, kLongLong, kPointer, kDouble, kLongDouble };

struct Arg {
  Kind kind;
  int i;
  long long ll;
  const void* p;
  double d;
};

struct Item {
  size_t begin, end;  // the conversion's span in the format
  std::vector<Kind> kinds;
};

// The most one conversion takes ("%*.*d"); every argument shape up to it is
// instantiated, so one more multiplies the build time by five.
constexpr size_t kMaxArgsPerCall = 3;
// Widths and precisions above this make a growable destination allocate
// too much for a fuzzing run; such formats go to a fixed buffer instead.
constexpr unsigned kBigField = 20000;

template <class T>
bool is_flag(T c) {
  return c == T('-') || c == T('0') || c == T('+') || c == T(' ') || c == T('#') || c == T('\'');
}

template <class T>
bool is_digit(T c) {
  return c >= T('0') && c <= T('9');
}

// The engine's grammar, enough to know what each conversion fetches.
template <class T>
std::vector<Item> parse(const T* f, size_t n, bool* big) {
  std::vector<Item> items;
  size_t pos = 0;
  while (pos < n) {
    size_t pct = pos;
    while (pct < n && f[pct] != T('%')) ++pct;
    if (pct >= n) break;
    size_t p = pct + 1;
    if (p < n && (f[p] == T('/') || f[p] == T('%'))) {
      pos = p + 1;
      continue;
    }
    Item item{pct, 0, {}};
    while (p < n && is_flag(f[p])) ++p;
    if (p < n && f[p] == T('*')) {
      item.kinds.push_back(kInt);
      ++p;
    } else {
      unsigned w = 0;
      while (p < n && is_digit(f[p])) w = w * 10 + unsigned(f[p++] - T('0'));
      if (int(w) > int(kBigField)) *big = true;
    }
    if (p < n && f[p] == T('.')) {
      ++p;
      if (p < n && f[p] == T('*')) {
        item.kinds.push_back(kInt);
        ++p;
      } else {
        unsigned v = 0;
        while (p < n && is_digit(f[p])) v = v * 10 + unsigned(f[p++] - T('0'));
        if (int(v) > int(kBigField)) *big = true;
      }
    }
    bool wide64 = false, long_double = false;
    T c = p < n ? f[p] : T(0);
    T c1 = p + 1 < n ? f[p + 1] : T(0), c2 = p + 2 < n ? f[p + 2] : T(0);
    if (c == T('h')) {
      p += c1 == T('h') ? 2 : 1;
    } else if (c == T('l')) {
      wide64 = c1 == T('l');
      p += wide64 ? 2 : 1;
    } else if (c == T('L')) {
      long_double = true;
      ++p;
    } else if (c == T('j') || c == T('z') || c == T('t')) {
      wide64 = true;
      ++p;
    } else if (c == T('w')) {
      ++p;
    } else if (c == T('I')) {
      if (c1 == T('6') && c2 == T('4')) {
        wide64 = true;
        p += 3;
      } else if (c1 == T('3') && c2 == T('2')) {
        p += 3;
      } else {
        wide64 = true;
        ++p;
      }
    }
    T letter = p < n ? f[p] : T(0);
    Kind kind;
    switch (letter) {
      case T('d'): case T('i'): case T('u'): case T('o'): case T('x'): case T('X'): case T('b'):
        kind = wide64 ? kLongLong : kInt;
        break;
      case T('c'): case T('C'):
        kind = kInt;
        break;
      case T('s'): case T('S'): case T('p'):
        kind = kPointer;
        break;
      case T('f'): case T('e'): case T('E'): case T('g'): case T('G'):
        kind = long_double ? kLongDouble : kDouble;
        break;
      default:
        // Not a conversion: the '%' is literal and scanning resumes after it.
        item.end = pct + 1;
        items.push_back(item);
        pos = pct + 1;
        continue;
    }
    item.kinds.push_back(kind);
    item.end = p + 1;
    items.push_back(item);
    pos = p + 1;
  }
  return items;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  unsigned u16() { return byte() | unsigned(byte()) << 8; }
  const uint8_t* take(size_t n, size_t* got) {
    *got = n < size_ - pos_ ? n : size_ - pos_;
    const uint8_t* p = data_ + pos_;
    pos_ += *got;
    return p;
  }
  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Calls fn with the typed values of args[0..n).
template <class Fn, class... A>
void invoke(Fn& fn, const Arg* args, size_t n, A... a) {
  if constexpr (sizeof...(A) < kMaxArgsPerCall) {
    if (n > 0) {
      switch (args->kind) {
        case kInt: return invoke(fn, args + 1, n - 1, a..., args->i);
        case kLongLong: return invoke(fn, args + 1, n - 1, a..., args->ll);
        case kPointer: return invoke(fn, args + 1, n - 1, a..., args->p);
        case kDouble: return invoke(fn, args + 1, n - 1, a..., args->d);
        case kLongDouble: return invoke(fn, args + 1, n - 1, a..., static_cast<long double>(args->d));
      }
    }
  }
  fn(a...);
}

enum Destination {
  kFixed, kFixedSnprintf, kFixedWide, kFixedWideRt, kHeap, kHeapWide, kHeapWideRt,
  kBuffOf, kBuffOfWide, kBuffOfFrontEnd, kStream, kStreamWide, kDestinations
};

void ignore_report(const char*) {}

FILE* null_stream() {
  static FILE* f = fopen("/dev/null", "w");
  return f;
}

#define CHECK(c) \
  do {           \
    if (!(c)) __builtin_trap(); \
  } while (0)

template <class T>
void run(Destination dest, size_t fixed_size, const std::vector<T>& format, const std::vector<Arg>& pool) {
  bool big = false;
  std::vector<Item> items = parse(format.data(), format.size(), &big);
  if (big && dest != kFixed && dest != kFixedSnprintf && dest != kFixedWide && dest != kFixedWideRt)
    dest = sizeof(T) == 1 ? kFixed : kFixedWide;

  // Chunks of whole conversions with at most kMaxArgsPerCall arguments.
  std::vector<std::pair<size_t, size_t>> chunks;
  std::vector<std::vector<Arg>> chunk_args;
  size_t start = 0, next_arg = 0;
  std::vector<Arg> current;
  for (const Item& item : items) {
    if (current.size() + item.kinds.size() > kMaxArgsPerCall) {
      chunks.push_back({start, item.begin});
      chunk_args.push_back(current);
      current.clear();
      start = item.begin;
    }
    for (Kind k : item.kinds) {
      Arg a = pool[next_arg++ % pool.size()];
      a.kind = k;
      current.push_back(a);
    }
  }
  chunks.push_back({start, format.size()});
  chunk_args.push_back(current);

  std::vector<T> fixed(fixed_size);
  size_t used = 0;  // elements stored in the fixed buffer so far
  T* heap = nullptr;
  buff_of<T> buff;
  int last = 0;
  for (size_t c = 0; c < chunks.size(); ++c) {
    std::vector<T> piece(format.begin() + long(chunks[c].first), format.begin() + long(chunks[c].second));
    piece.push_back(T(0));
    const T* f = piece.data();
    bool first = c == 0;
    auto call = [&](auto... a) {
      if constexpr (sizeof(T) == 1) {
        switch (dest) {
          case kFixed:
            last = sprintf_r(fixed.data() + used, int64_t(fixed_size - used), f, a...);
            CHECK(last >= 0 && size_t(last) < fixed_size - used && fixed[used + size_t(last)] == 0);
            used += size_t(last);
            break;
          case kFixedSnprintf:
            if (first) {
              last = snprintf_r(fixed.data(), int64_t(fixed_size), f, a...);
              CHECK(last >= 0);
            }
            break;
          case kHeap:
            last = first ? asprintf_r(&heap, f, a...) : reasprintf_r(&heap, f, a...);
            CHECK(last >= 0 && heap && heap[last] == 0);
            break;
          case kBuffOf:
            last = first ? buff.setf(f, a...) : buff.addf(f, a...);
            CHECK(last >= 0 && size_t(last) == buff.size() && buff.str()[buff.size()] == 0);
            break;
          case kBuffOfFrontEnd:
            last = first ? asprintf_r(buff, f, a...) : reasprintf_r(buff, f, a...);
            CHECK(last >= 0 && size_t(last) == buff.size());
            break;
          case kStream:
            last = fprintf_r(null_stream(), f, a...);
            break;
          default:
            break;
        }
      } else {
        switch (dest) {
          case kFixedWide:
          case kFixedWideRt:
            last = dest == kFixedWide ? swprintf_r(fixed.data() + used, int64_t(fixed_size - used), f, a...)
                                      : swprintf_rt(fixed.data() + used, int64_t(fixed_size - used), f, a...);
            CHECK(last >= 0 && size_t(last) < fixed_size - used && fixed[used + size_t(last)] == 0);
            used += size_t(last);
            break;
          case kHeapWide:
            last = first ? aswprintf_r(&heap, f, a...) : reaswprintf_r(&heap, f, a...);
            CHECK(last >= 0 && heap && heap[last] == 0);
            break;
          case kHeapWideRt:
            if (first) {
              auto vcall = [&](const T* format, ...) {
                va_list args;
                va_start(args, format);
                int n = vaswprintf_rt(&heap, format, args);
                va_end(args);
                return n;
              };
              last = vcall(f, a...);
              CHECK(last >= 0 && heap && heap[last] == 0);
            }
            break;
          case kBuffOfWide:
            last = first ? buff.setf(f, a...) : buff.addf(f, a...);
            CHECK(last >= 0 && size_t(last) == buff.size() && buff.str()[buff.size()] == 0);
            break;
          case kStreamWide:
            last = fwprintf_r(null_stream(), f, a...);
            break;
          default:
            break;
        }
      }
    };
    invoke(call, chunk_args[c].data(), chunk_args[c].size());
  }
  D_RmFree(heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (set_invalid_parameter_CB(&ignore_report), true);
  (void)installed;
  Reader in(data, size);
  uint8_t selector = in.byte();
  size_t fixed_size = 1 + in.u16() % 512;
  size_t format_length = in.u16() % 1024;

  bool wide = (selector & 0x80) != 0;
  Destination dest = Destination((selector & 0x7F) % kDestinations);
  bool wide_dest = dest == kFixedWide || dest == kFixedWideRt || dest == kHeapWide || dest == kHeapWideRt ||
                   dest == kBuffOfWide || dest == kStreamWide;

  // Wide formats take a unit from one byte, or from two bytes after a 0x01
  // byte, so that units above 0xFF occur too.
  size_t got;
  const uint8_t* fbytes = in.take(format_length, &got);
  std::vector<char> narrow_format;
  std::vector<wchar_t> wide_format;
  for (size_t i = 0; i < got; ++i) {
    if (!wide_dest) {
      narrow_format.push_back(char(fbytes[i]));
    } else if (wide && fbytes[i] == 0x01 && i + 2 < got) {
      wide_format.push_back(wchar_t(fbytes[i + 1] | fbytes[i + 2] << 8));
      i += 2;
    } else {
      wide_format.push_back(wchar_t(fbytes[i]));
    }
  }
  // The formats end at their first NUL, as the engine reads them.
  for (size_t i = 0; i < narrow_format.size(); ++i)
    if (narrow_format[i] == 0) narrow_format.resize(i);
  for (size_t i = 0; i < wide_format.size(); ++i)
    if (wide_format[i] == 0) wide_format.resize(i);

  // Strings readable both as narrow and as 16-bit text: the bytes, then a
  // zero unit.
  std::vector<std::vector<wchar_t>> strings;
  for (int s = 0; s < 4 && in.left() > 16; ++s) {
    size_t n;
    const uint8_t* bytes = in.take(in.byte() % 96, &n);
    std::vector<wchar_t> text(n / 2 + 2, 0);
    memcpy(text.data(), bytes, n);
    strings.push_back(text);
  }
  std::vector<Arg> pool;
  for (int i = 0; i < 8; ++i) {
    Arg a{};
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= uint64_t(in.byte()) << (8 * b);
    a.ll = static_cast<long long>(bits);
    a.i = int(bits);
    // Widths and precisions from '*' stay moderate.
    if ((a.i > int(kBigField) || a.i < -int(kBigField))) a.i %= int(kBigField);
    memcpy(&a.d, &bits, sizeof a.d);
    unsigned pick = unsigned(bits >> 56) % (strings.size() + 1);
    a.p = pick < strings.size() ? static_cast<const void*>(strings[pick].data()) : nullptr;
    pool.push_back(a);
  }

  if (wide_dest)
    run(dest, fixed_size, wide_format, pool);
  else
    run(dest, fixed_size, narrow_format, pool);
  return 0;
}
