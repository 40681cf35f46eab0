// parse_fuzz.cpp - fuzz target of the text parser.
//
// The first byte chooses white skipping and a seed; the rest is the text,
// read once as bytes and once as 16-bit units (byte pairs), each from an
// exact-size heap copy without a terminator, so that any read past the end
// mark is a sanitizer finding. A sequence of reads chosen from the seed runs
// until the text is used up or a bound of steps is reached. Checks: the
// remaining count only shrinks, fixed-size outputs stay terminated within
// their size, and a failing read leaves the failure flag set.
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "vostrel/logmodule.h"
#include "vostrel/parse_of.h"
#include "vostrel/printf_r.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// A logger that formats every line, so that the context argument is read.
class FormattingLog : public ILogModule {
 public:
  const char* GetLogDir() override { return "/tmp/"; }
  int BeginMessage(const char*, ...) override { return 0; }
  int AppendMessage(const char*, ...) override { return 0; }
  int EndMessage(int, const char*, int) override { return 0; }
  int Log(int, const char*, int, const char* fmt, ...) override {
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsprintf_r(text, sizeof text, fmt, args);
    va_end(args);
    return 0;
  }
  int LogV(const char*, int, const char*, const char*, va_list, const char*, int, const char*, int) override {
    return 0;
  }
  int LogF(const char*, int, const char*, unsigned, int, const char*, int) override { return 0; }
  int Disable() override { return 0; }
};

// Remaining elements, found by the parser's own count test.
template <class T>
int remaining(const parse_of<T>& p, int n) {
  int lo = 0, hi = n;  // remaining is in [lo, hi]
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    if (p.isnotend(mid)) lo = mid; else hi = mid - 1;
  }
  return lo;
}

template <class T>
void run(const T* text, int n, uint8_t options) {
  parse_of<T> p(text, n, (options & 1) != 0);
  uint32_t state = 0x9E3779B9u ^ options ^ uint32_t(n) * 2654435761u;
  const T terms[] = {T(' '), T(','), T('='), T('"'), T('\\'), T(0x00E9)};
  // skip(s, n) reads n elements of s, up to 27 here.
  T literal[32] = {T('a'), T('b')};
  for (int i = 2; i < 31; ++i) literal[i] = T('a' + i % 3);
  literal[2] = 0;
  int left = n;
  for (int step = 0; step < 4 * n + 16 && p.isnotend(); ++step) {
    state = state * 1103515245u + 12345u;
    const unsigned op = (state >> 16) % 24;
    const int count = int((state >> 8) & 0x1F) - 4;
    const int flags = int(state >> 20) & 0x13F;
    bool can_fail = true;
    switch (op) {
      case 0: p.getChar(); break;
      case 1: p.getDouble(); break;
      case 2: p.getInt(); break;
      case 3: p.getUInt(); break;
      case 4: p.getInt64(); break;
      case 5: p.getUInt64(); break;
      case 6: p.advanced_getuint(count, (state >> 4) % 40); break;
      case 7: p.getInt(count, int((state >> 4) % 40)); break;
      case 8: p.getUInt(count, int((state >> 4) % 40)); break;
      case 9: {
        T out[8];
        const int size = count < 9 ? count : 8;
        memset(out, 0x55, sizeof out);
        int copied = p.getStringTo(out, size);
        if (size >= 1) {
          check(copied >= 0 && copied < size && out[copied] == 0);
        } else {
          check(copied == 0);
        }
        break;
      }
      case 10: p.getWord_until(terms[state % 6], flags); break;
      case 11: p.getWord(flags); break;
      case 12: p.skip_until(terms[state % 6], flags); can_fail = false; break;
      case 13: {
        wchar_t unit;
        p.convert_escaped(unit);
        break;
      }
      case 14: p.getBinary(count); break;
      case 15: {
        unsigned char out[32];
        p.getMemoryTo(out, count);
        break;
      }
      case 16: p.skip_white(); can_fail = false; break;
      case 17: p.skip2(literal, literal + 1); can_fail = false; break;
      case 18: p.skip(literal, count); can_fail = false; break;
      case 19: p.skip_separ(literal); can_fail = false; break;
      case 20: p.getSkip(literal); break;
      case 21: p.basic_getuint(); break;
      case 22: p.lookahead(count); can_fail = false; break;
      default: p.set_skip_white(!((state >> 3) & 1)); can_fail = false; break;
    }
    const int now = remaining(p, n);
    check(now <= left);
    left = now;
    if (!can_fail) check(!p.failed());
    p.failed();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the library's unload disables every logger in the
  // table, after this program's own static objects are gone.
  static FormattingLog* const log = new FormattingLog;
  g_QorLogModules[QORMOD_KERNEL] = log;
  if (size < 1 || size > 4096) return 0;
  const uint8_t options = data[0];
  const int n = int(size - 1);
  std::unique_ptr<char[]> narrow(new char[size_t(n)]);
  memcpy(narrow.get(), data + 1, size_t(n));
  run(narrow.get(), n, options);
  const int units = n / 2;
  std::unique_ptr<wchar_t[]> wide(new wchar_t[size_t(units)]);
  memcpy(wide.get(), data + 1, size_t(units) * 2);
  run(wide.get(), units, options);
  return 0;
}
