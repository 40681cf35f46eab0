// RmParse.cpp - the text parser parse_of, over bytes and over 16-bit units.
#include <fenv.h>
#include <langinfo.h>
#include <string.h>

#include <charconv>

#include "vostrel/logmodule.h"
#include "vostrel/memory.h"
#include "vostrel/parse_of.h"
#include "vostrel/strings_r.h"

namespace {

// Failure lines go to module 3 at trace level; readers of the log key on
// this file's name and on the line of each of the two statements below.
constexpr const char* kSrc = "RmParse";

void report(const char* what, const char* detail, int n, const char* at, const char* suffix) {
  ILogModule* log = vostrel::log_module(QORMOD_KERNEL);
  if (!log) return;
  log->Log(LOG_TRACE, kSrc, __LINE__, "parse_r: %s %s [%.*hs%s]", what, detail, n, at, suffix);
}

// Element values compared as unsigned: bytes 0..255, units 0..65535.
inline unsigned value_of(char c) { return static_cast<unsigned char>(c); }
inline unsigned value_of(wchar_t c) { return static_cast<uint16_t>(c); }

// The empty text of either element type; it stands in for a null detail,
// which every report accepts.
inline const char* empty_of(const char*) { return ""; }
inline const wchar_t* empty_of(const wchar_t*) { return L""; }

// The 16-bit parser's line: the detail and the context are 16-bit text,
// and the context is cut to the count's worth of UTF-8 bytes.
void report(const char* what, const wchar_t* detail, int n, const wchar_t* at, const char* suffix) {
  ILogModule* log = vostrel::log_module(QORMOD_KERNEL);
  if (!log) return;
  log->Log(LOG_TRACE, kSrc, __LINE__, "wparse_r: %s %S [%.*lS%s]", what, detail, n, at, suffix);
}

// Elements of context a failure line shows.
constexpr ptrdiff_t kContext = 20;

// Value of a digit of radix up to 36 ('0'-'9', then either case of 'a'-'z'),
// 36 or more for anything else.
template <class T>
inline unsigned digit_value(T c) {
  unsigned v = value_of(c);
  if (v - '0' < 10) return v - '0';
  v |= 0x20;
  if (v - 'a' < 26) return v - 'a' + 10;
  return 99;
}

inline bool is_digit(unsigned v) { return v - '0' < 10; }

// The bytes that can belong to a number strtod reads: digits, signs, '.',
// exponent and hexadecimal letters, and the letters, underscores and
// parentheses of "inf", "nan" and "nan(...)". The locale's radix character
// is added by the caller.
constexpr struct NumberAlphabet {
  bool in[128] = {};
  constexpr NumberAlphabet() {
    for (int c = '0'; c <= '9'; ++c) in[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) in[c] = in[c - 0x20] = true;
    in[int('+')] = in[int('-')] = in[int('.')] = in[int('_')] = in[int('(')] = in[int(')')] = true;
  }
} kNumberAlphabet;

inline bool in_number_alphabet(unsigned v, unsigned radix) {
  return (v < 0x80 && kNumberAlphabet.in[v]) || v == radix;
}

// Whether from_chars reads numbers as strtod does in the calling thread's
// current state: a "." radix and rounding to nearest.
inline bool from_chars_agrees() {
  const char* radix = nl_langinfo(RADIXCHAR);
  return radix[0] == '.' && radix[1] == 0 && fegetround() == FE_TONEAREST;
}

// The plain decimal numbers that from_chars reads as strtod does: an
// optional sign, then a digit or '.' and a digit, and no "0x" prefix. `s` to
// `end` need not be terminated. Returns false, with nothing read, for every
// other text and for values out of range, which strtod must read.
inline bool read_plain_double(const char* s, const char* end, double* value, size_t* used) {
  const char* p = s;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  if (p == end) return false;
  const bool next_is_digit = p + 1 != end && is_digit(value_of(p[1]));
  if (!(is_digit(value_of(*p)) || (*p == '.' && next_is_digit))) return false;
  if (*p == '0' && p + 1 != end && (p[1] | 0x20) == 'x') return false;
  if (!from_chars_agrees()) return false;
  std::from_chars_result r = std::from_chars(*s == '+' ? s + 1 : s, end, *value);
  if (r.ec != std::errc()) return false;
  *used = size_t(r.ptr - s);
  return true;
}

// Reads a double from the terminated ASCII text `s` of `n` bytes as strtod
// reads it; `*used` receives the bytes read (0: no number).
double read_double(const char* s, size_t n, size_t* used) {
  double value;
  if (read_plain_double(s, s + n, &value, used)) return value;
  char* stop = nullptr;
  value = strtod_r(s, &stop);
  *used = size_t(stop - s);
  return value;
}

}  // namespace

template <class T>
parse_of<T>::parse_of(const T* s, bool skip_white)
    : m_position(s), m_end(s ? s + vostrel::text_length(s) : s), m_failed(false), m_skip_white(skip_white),
      m_terminator(0) {}

template <class T>
void parse_of<T>::log_failed(const char* what, const T* detail, const T* at) {
  m_failed = true;
  if (!vostrel::log_module(QORMOD_KERNEL)) return;
  ptrdiff_t left = m_end - at;
  if (left < 0) left = 0;
  const int n = int(left >= kContext ? kContext : left);
  report(what, detail ? detail : empty_of(detail), n, at, left >= kContext ? "..." : "");
}

// --- skipping -------------------------------------------------------------

template <class T>
bool parse_of<T>::skip(const T* s) {
  if (!s) return true;
  const T* p = m_position;
  for (; *s; ++s, ++p) {
    if (p == m_end || *p != *s) return false;
  }
  m_position = p;
  return true;
}

template <class T>
bool parse_of<T>::skip(const T* s, int n) {
  if (n < 0 || m_end - m_position < n || (n > 0 && !s)) return false;
  if (n > 0 && memcmp(m_position, s, size_t(n) * sizeof(T)) != 0) return false;
  m_position += n;
  return true;
}

template <class T>
bool parse_of<T>::skip2(const T* s1, const T* s2) {
  const T* start = m_position;
  if (skip(s1)) {
    while (m_position != m_end && (*m_position == ' ' || *m_position == '\t')) ++m_position;
    if (skip(s2)) return true;
  }
  m_position = start;
  return false;
}

template <class T>
int parse_of<T>::skip_separ(const T* set) {
  if (!set) return 0;
  const T* start = m_position;
  for (; m_position != m_end; ++m_position) {
    const T* s = set;
    while (*s && *s != *m_position) ++s;
    if (!*s) break;
  }
  return int(m_position - start);
}

template <class T>
void parse_of<T>::getSkip(const T* s) {
  skip_white_if();
  if (!skip(s)) log_failed("can't skip", s, m_position);
}

// --- numbers --------------------------------------------------------------

template <class T>
T parse_of<T>::getChar() {
  skip_white_if();
  if (m_position == m_end) {
    log_failed("no char", m_position);
    return T(0);
  }
  return *m_position++;
}

template <class T>
double parse_of<T>::getDouble() {
  skip_white_if();
  const T* start = m_position;
  if constexpr (sizeof(T) == 1) {
    // Byte text that from_chars reads needs no copy: it stops within the
    // end mark by itself.
    double value;
    size_t used;
    if (read_plain_double(start, m_end, &value, &used)) {
      m_position = start + used;
      return value;
    }
  }
  const char* radix_text = nl_langinfo(RADIXCHAR);
  const unsigned radix = radix_text[1] == 0 ? value_of(radix_text[0]) : '.';
  const T* p = start;
  while (p != m_end && in_number_alphabet(value_of(*p), radix)) ++p;
  const size_t run = size_t(p - start);
  if (run == 0) {
    log_failed("no double", start);
    return 0.0;
  }
  // strtod needs a terminated copy; the run is bounded by the end mark, so
  // what follows the text is never read.
  char local[128];
  char* text = local;
  if (run >= sizeof local) {
    text = static_cast<char*>(D_RmAlloc(run + 1));
    if (!text) {
      log_failed("no double", start);
      return 0.0;
    }
  }
  for (size_t i = 0; i < run; ++i) text[i] = char(start[i]);
  text[run] = 0;
  size_t used = 0;
  const double value = read_double(text, run, &used);
  if (text != local) D_RmFree(text);
  if (used == 0) {
    log_failed("no double", start);
    return 0.0;
  }
  m_position = start + used;
  return value;
}

template <class T>
uint64_t parse_of<T>::basic_getuint() {
  const T* first = m_position;
  const T* p = first;
  uint64_t value = 0;
  bool overflow = false;
  for (; p != m_end; ++p) {
    const unsigned d = value_of(*p) - '0';
    if (d > 9) break;
    if (!overflow && (__builtin_mul_overflow(value, uint64_t(10), &value) || __builtin_add_overflow(value, d, &value))) {
      overflow = true;
      value = UINT64_MAX;
    }
  }
  m_position = p;
  if (overflow) log_failed("uint64 overflow", first);
  return value;
}

template <class T>
uint64_t parse_of<T>::getUInt64() {
  skip_white_if();
  if (m_position == m_end || !is_digit(value_of(*m_position))) {
    log_failed("no uint64", m_position);
    return 0;
  }
  return basic_getuint();
}

template <class T>
unsigned int parse_of<T>::getUInt() {
  const T* before = m_position;
  const uint64_t value = getUInt64();
  if (value > 0xFFFFFFFFu) {
    log_failed("uint overflow", before);
    return 0xFFFFFFFFu;
  }
  return unsigned(value);
}

// getInt64 and getInt share one body, inlined into each.
template <class T>
inline __attribute__((always_inline)) int64_t parse_of<T>::read_int64() {
  skip_white_if();
  const T* start = m_position;
  const T* p = start;
  bool negative = false;
  if (p != m_end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Nineteen digits cannot carry past 2^64 - 1; a longer number is read
  // again by basic_getuint, which clamps and reports.
  const T* digits = p;
  const T* quick_end = m_end - p > 19 ? p + 19 : m_end;
  uint64_t magnitude = 0;
  for (; p != quick_end; ++p) {
    const unsigned d = value_of(*p) - '0';
    if (d > 9) break;
    magnitude = magnitude * 10 + d;
  }
  if (p == digits) {
    log_failed("no int64", start);
    return 0;
  }
  m_position = p;
  if (p == quick_end && p != m_end && is_digit(value_of(*p))) {
    m_position = digits;
    magnitude = basic_getuint();
  }
  if (!negative) {
    if (__builtin_expect(magnitude > uint64_t(INT64_MAX), 0)) {
      log_failed("int64 overflow", start);
      return INT64_MAX;
    }
    return int64_t(magnitude);
  }
  if (__builtin_expect(magnitude > uint64_t(INT64_MAX) + 1, 0)) {
    log_failed("int64 underflow", start);
    return INT64_MIN;
  }
  return int64_t(0 - magnitude);
}

template <class T>
int64_t parse_of<T>::getInt64() {
  return read_int64();
}

template <class T>
int parse_of<T>::getInt() {
  const T* before = m_position;
  const int64_t value = read_int64();
  if (value > INT32_MAX) {
    log_failed("int overflow", before);
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    log_failed("int underflow", before);
    return INT32_MIN;
  }
  return int(value);
}

template <class T>
unsigned int parse_of<T>::advanced_getuint(int n, unsigned radix) {
  const T* start = m_position;
  unsigned limit = n < 0 ? 0u - unsigned(n) : unsigned(n);
  if (radix == 0) {
    radix = 10;
    if (m_end - m_position >= 2 && m_position[0] == '0' && (m_position[1] == 'x' || m_position[1] == 'X')) {
      radix = 16;
      // A count of one or two digits leaves no room for the prefix: the '0'
      // is then read as a digit and the 'x' stops the number.
      if (limit == 0 || limit >= 3) {
        m_position += 2;
        if (limit) limit -= 2;
      }
    }
  }
  unsigned value = 0;
  unsigned count = 0;
  for (; m_position != m_end && (limit == 0 || count < limit); ++m_position, ++count) {
    const unsigned d = digit_value(*m_position);
    if (d >= radix) break;
    value = value * radix + d;
  }
  if (count == 0) {
    m_position = start;
    log_failed("no uint", start);
    return 0;
  }
  if (n > 0 && count < limit) log_failed("short uint", start);
  return value;
}

template <class T>
unsigned int parse_of<T>::getUInt(int n, int radix) {
  skip_white_if();
  return advanced_getuint(n, unsigned(radix));
}

template <class T>
int parse_of<T>::getInt(int n, int radix) {
  skip_white_if();
  const T* start = m_position;
  bool negative = false;
  if (m_position != m_end && (*m_position == '+' || *m_position == '-')) {
    if (n == 1 || n == -1) {
      log_failed("sign only", start);
      return 0;
    }
    negative = *m_position == '-';
    ++m_position;
    if (n > 1) {
      --n;
    } else if (n < -1) {
      ++n;
    }
  }
  const T* digits = m_position;
  const unsigned value = advanced_getuint(n, unsigned(radix));
  // A sign without a number is not taken.
  if (m_position == digits) m_position = start;
  return int(negative ? 0u - value : value);
}

// --- text -----------------------------------------------------------------

template <class T>
int parse_of<T>::getStringTo(T* out, int size) {
  skip_white_if();
  const T* start = m_position;
  while (m_position != m_end && !is_white(*m_position)) ++m_position;
  const size_t run = size_t(m_position - start);
  if (size < 1) {
    log_failed("oops string", start);
    return 0;
  }
  size_t n = run;
  if (run == 0) {
    log_failed("empty string", start);
  } else if (run >= size_t(size)) {
    n = size_t(size) - 1;
    log_failed("long string", start);
  }
  memcpy(out, start, n * sizeof(T));
  out[n] = 0;
  return int(n);
}

template <class T>
bool parse_of<T>::convert_escaped(wchar_t& out) {
  if (m_position == m_end) return false;
  const unsigned c = value_of(*m_position);
  switch (c) {
    case ' ': case '"': case '\'': case '/': case '?': case '\\': out = wchar_t(c); break;
    case 'a': out = 0x07; break;
    case 'b': out = 0x08; break;
    case 'f': out = 0x0C; break;
    case 'n': out = 0x0A; break;
    case 'r': out = 0x0D; break;
    case 't': out = 0x09; break;
    case 'v': out = 0x0B; break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
      out = wchar_t(advanced_getuint(-3, 8));
      return true;
    case '8': case '9':
      log_failed("no uint", m_position);
      out = 0;
      return true;
    case 'u':
      ++m_position;
      out = wchar_t(advanced_getuint(4, 16));
      return true;
    case 'x':
      ++m_position;
      out = wchar_t(advanced_getuint(0, 16));
      return true;
    default:
      return false;
  }
  ++m_position;
  return true;
}

template <class T>
bool parse_of<T>::add_escape(buff_of<T>& word) {
  const T* backslash = m_position;
  if (m_end - backslash == 1) {
    log_failed("lonely bs", backslash);
    word.add(T('\\'), 1);
    m_position = m_end;
    return false;
  }
  m_position = backslash + 1;
  wchar_t unit;
  if (convert_escaped(unit)) {
    word.add_uni(unit);
  } else {
    log_failed("invalid esc", backslash);
    word.add(backslash, 2);
    m_position = backslash + 2;
  }
  return true;
}

template <class T>
bool parse_of<T>::read_section(buff_of<T>& word, T quote, int flags, const T* start) {
  const T* run = m_position;
  while (m_position != m_end) {
    const T c = *m_position;
    if (c == quote) {
      word.add(run, size_t(m_position - run));
      ++m_position;
      return true;
    }
    if (c == '\\' && (flags & kEscapes)) {
      word.add(run, size_t(m_position - run));
      if (!add_escape(word)) return false;
      run = m_position;
      continue;
    }
    ++m_position;
  }
  word.add(run, size_t(m_position - run));
  log_failed("no end quote", start);
  return false;
}

template <class T>
bool parse_of<T>::after_leading_quote(T term, T quote, int flags, const T* start, bool report) {
  m_terminator = quote;
  if (term == ' ') return true;
  skip_white();
  if (m_position == m_end) {
    if (flags & kWhiteEnds) return true;
    if (report) log_failed("no term", start);
    return false;
  }
  if (*m_position != term) {
    if (report) log_failed("wrong term", start);
    return false;
  }
  m_terminator = term;
  if (!(flags & kKeepTerminator)) ++m_position;
  return true;
}

template <class T>
buff_of<T> parse_of<T>::getWord_until(T term, int flags) {
  buff_of<T> word;
  m_terminator = 0;
  skip_white_if();
  const T* start = m_position;
  const bool leading = flags & (kLeadingDouble | kLeadingSingle);
  if (leading) {
    const T q = m_position != m_end ? *m_position : T(0);
    if ((q == '"' && (flags & kLeadingDouble)) || (q == '\'' && (flags & kLeadingSingle))) {
      ++m_position;
      if (read_section(word, q, flags, start)) after_leading_quote(term, q, flags, start, true);
      return word;
    }
    log_failed("not quoted", start);
  }
  const bool white_ends = flags & kWhiteEnds;
  const T* run = m_position;
  while (m_position != m_end) {
    const T c = *m_position;
    if (c == term || (white_ends && is_white(c))) break;
    if ((c == '"' && (flags & kDoubleQuotes)) || (c == '\'' && (flags & kSingleQuotes))) {
      word.add(run, size_t(m_position - run));
      ++m_position;
      if (!read_section(word, c, flags, start)) return word;
      if (leading) {
        after_leading_quote(term, c, flags, start, true);
        return word;
      }
      run = m_position;
      continue;
    }
    if (c == '\\' && (flags & kEscapes)) {
      word.add(run, size_t(m_position - run));
      if (!add_escape(word)) return word;
      run = m_position;
      continue;
    }
    ++m_position;
  }
  // Under skip_white a word is trimmed at both ends: the white before it was
  // skipped, the white that reaches its end is dropped here.
  const T* stop = m_position;
  if (m_skip_white && !white_ends) {
    while (stop != run && is_white(stop[-1])) --stop;
  }
  word.add(run, size_t(stop - run));
  const bool at_end = m_position == m_end;
  if (term == ' ') {
    if (!at_end) m_terminator = *m_position;
    if (white_ends) {
      if (word.size() == 0) log_failed("empty word", start);
    } else if (at_end) {
      if (word.size() == 0) log_failed("no word", start);
    } else if (!(flags & kKeepTerminator)) {
      ++m_position;
    }
  } else if (at_end) {
    if (!white_ends) log_failed("no term", start);
  } else {
    m_terminator = *m_position;
    if (!(flags & kKeepTerminator)) ++m_position;
  }
  return word;
}

template <class T>
bool parse_of<T>::walk_section(T quote, int flags) {
  while (m_position != m_end) {
    const T c = *m_position;
    if (c == quote) {
      ++m_position;
      return true;
    }
    if (c == '\\' && (flags & kEscapes)) {
      if (m_end - m_position == 1) {
        m_position = m_end;
        return false;
      }
      m_position += 2;
      continue;
    }
    ++m_position;
  }
  return false;
}

template <class T>
bool parse_of<T>::skip_until(T term, int flags) {
  m_terminator = 0;
  const bool leading = flags & (kLeadingDouble | kLeadingSingle);
  if (leading && m_position != m_end) {
    const T q = *m_position;
    if ((q == '"' && (flags & kLeadingDouble)) || (q == '\'' && (flags & kLeadingSingle))) {
      ++m_position;
      return walk_section(q, flags) && after_leading_quote(term, q, flags, m_position, false);
    }
  }
  const bool white_ends = flags & kWhiteEnds;
  while (m_position != m_end) {
    const T c = *m_position;
    if (c == term || (white_ends && is_white(c))) {
      m_terminator = c;
      if (!(flags & kKeepTerminator)) ++m_position;
      return true;
    }
    if ((c == '"' && (flags & kDoubleQuotes)) || (c == '\'' && (flags & kSingleQuotes))) {
      ++m_position;
      if (!walk_section(c, flags)) return false;
      if (leading) return after_leading_quote(term, c, flags, m_position, false);
      continue;
    }
    if (c == '\\' && (flags & kEscapes)) {
      if (m_end - m_position == 1) {
        m_position = m_end;
        return false;
      }
      m_position += 2;
      continue;
    }
    ++m_position;
  }
  return white_ends;
}

// --- binary data ------------------------------------------------------------

template <class T>
uint64_t parse_of<T>::getBinary(int n) {
  if (n < 1) {
    log_failed("wrong len", m_position);
    return 0;
  }
  if (m_end - m_position < n) {
    log_failed("short binary", m_position);
    return 0;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_position);
  m_position += n;
  if (n != 1 && n != 2 && n != 4 && n != 8) {
    log_failed("wrong len", m_position);
    return 0;
  }
  uint64_t value = 0;
  for (int i = n; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

template <class T>
void parse_of<T>::getMemoryTo(void* out, int n) {
  if (n < 0 || m_end - m_position < n) {
    log_failed("short mem", m_position);
    return;
  }
  if (n > 0) memcpy(out, m_position, size_t(n));
  m_position += n;
}

template class parse_of<char>;
template class parse_of<wchar_t>;
