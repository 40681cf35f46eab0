// parse_of.h - a cursor that reads numbers, words and escapes from the front of a text.
#pragma once

#include <stdint.h>

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

// Reads from a piece of text of char (bytes) or wchar_t (16-bit units) that
// the caller keeps alive; the parser owns nothing and copying it copies the
// cursor. No read passes the end mark and no member throws: a read that
// cannot deliver sets a sticky failure flag, writes one line through log
// module 3 (when that module logs) naming what went wrong with up to 20
// elements of context, and still returns a value (0, an empty word, or a
// clamped number). Parse a whole record, then test failed() once.
//
// White space is exactly space, TAB, LF and CR. With skip_white set, these
// reads skip white first: getDouble, getSkip, getInt64, getInt, getUInt64,
// getUInt, getChar, getStringTo, getWord_until and getWord. Skipping stops at
// the end mark. One thread at a time per parser.
template <class T>
class VOSTREL_API parse_of {
 public:
  // Bits of the flags of skip_until, getWord_until and getWord.
  enum : int {
    kDoubleQuotes = 0x001,   // "..." is one piece: terminators and white inside
                             // do not end the word; the quotes are dropped
    kSingleQuotes = 0x002,   // the same for '...'
    kEscapes = 0x004,        // backslash escapes are converted (skip_until
                             // passes the backslash and the element after it)
    kLeadingDouble = 0x008,  // the text must begin with a double quote, and the
                             // closing quote ends the word
    kLeadingSingle = 0x010,  // the same with a single quote (with 0x008: either)
    kKeepTerminator = 0x020, // the position stays on the terminator
    kWhiteEnds = 0x100,      // white ends the word as the terminator does, and
                             // the end mark is a proper end
  };

  // The text up to its NUL (a null `s` is an empty text).
  explicit parse_of(const T* s) : parse_of(s, false) {}
  parse_of(const T* s, bool skip_white);
  // The buffer's text; the buffer must outlive the parser.
  explicit parse_of(const buff_of<T>& b) : parse_of(b.str(), int(b.size()), false) {}
  parse_of(const buff_of<T>& b, bool skip_white) : parse_of(b.str(), int(b.size()), skip_white) {}
  // `n` elements from `s`, NULs included; a negative `n` is an empty text.
  parse_of(const T* s, int n) : parse_of(s, n, false) {}
  parse_of(const T* s, int n, bool skip_white)
      : m_position(s), m_end(s && n > 0 ? s + n : s), m_failed(false), m_skip_white(skip_white), m_terminator(0) {}

  static bool is_white(T c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // --- state ---------------------------------------------------------------
  bool isend() const { return m_position == m_end; }
  bool isnotend() const { return m_position != m_end; }
  // Fewer than / at least `n` elements remain.
  bool isend(int n) const { return n > 0 && m_end - m_position < n; }
  bool isnotend(int n) const { return !isend(n); }
  // The element `k` places after the position; 0 at or past the end mark and
  // for a negative `k`.
  T lookahead(int k) const { return k >= 0 && k < m_end - m_position ? m_position[k] : T(0); }
  // Returns whether a read failed since the last call, and clears the flag.
  bool failed() {
    bool f = m_failed;
    m_failed = false;
    return f;
  }
  void set_failed() { m_failed = true; }
  // The element that ended the last skip_until or getWord_until; 0 when none.
  T found_terminator() const { return m_terminator; }
  void set_skip_white(bool on) { m_skip_white = on; }
  // Sets the flag and reports `what` with the context at `at` (default: the
  // position) and a detail text (null counts as empty).
  void log_failed(const char* what) { log_failed(what, nullptr, m_position); }
  void log_failed(const char* what, const T* at) { log_failed(what, nullptr, at); }
  void log_failed(const char* what, const T* detail, const T* at);

  // --- skipping (no reports, except getSkip) ---------------------------------
  // Returns the number of white elements skipped.
  int skip_white() {
    const T* start = m_position;
    while (m_position != m_end && is_white(*m_position)) ++m_position;
    return int(m_position - start);
  }
  parse_of& non_white() {
    skip_white();
    return *this;
  }
  // Passes one element equal to `c`; false, nothing moved, otherwise.
  bool skip(T c) {
    if (m_position == m_end || *m_position != c) return false;
    ++m_position;
    return true;
  }
  // Passes `s` (up to its NUL; an empty `s` always matches) when the text
  // continues with all of it; false, nothing moved, otherwise.
  bool skip(const T* s);
  // Passes `n` elements when at least `n` remain and they equal the first `n`
  // of `s`; false, nothing moved, otherwise (and for a negative `n`).
  bool skip(const T* s, int n);
  // Passes `s1`, any spaces and TABs, then `s2`; false, nothing moved, when a
  // part is missing.
  bool skip2(const T* s1, const T* s2);
  // Passes every element found in the terminated `set`; returns how many.
  int skip_separ(const T* set);
  // Walks the word grammar of getWord_until without building a word. Returns
  // true when `term` (or, with kWhiteEnds, white or the end mark) was reached;
  // false at the end mark otherwise, inside quotes, or after a backslash that
  // ends the text.
  bool skip_until(T term, int flags);
  // Skips white (per flag), then passes `s`; reports "can't skip" otherwise.
  void getSkip(const T* s);

  // --- reading -------------------------------------------------------------
  // The next element; 0 at the end mark ("no char").
  T getChar();
  // A double read as strtod_r reads it from the run of elements that can
  // belong to a number; the position passes what was read. 0 and "no double"
  // when no number starts at the position.
  double getDouble();
  // Decimal digits at the position, no white skipped; 0 silently without a
  // digit. Past 2^64 - 1: "uint64 overflow" once, the value held there and
  // the rest of the digits passed.
  uint64_t basic_getuint();
  // Unsigned decimal numbers ("no uint64"; getUInt: above 0xFFFFFFFF "uint
  // overflow" and 0xFFFFFFFF).
  uint64_t getUInt64();
  unsigned int getUInt();
  // Signed decimal numbers with one optional '+' or '-' ("no int64"; out of
  // range: "int64 overflow" / "int64 underflow", or "int overflow" /
  // "int underflow" for getInt, and the nearest limit).
  int64_t getInt64();
  int getInt();
  // Digits in `radix` (2 to 36; 0: decimal, or hexadecimal after "0x"),
  // wrapping in 32 bits, no white skipped. `n` > 0: exactly n digits ("short
  // uint" when fewer); `n` < 0: at most -n; 0: no limit. "no uint" and 0
  // without a digit.
  unsigned int advanced_getuint(int n, unsigned radix);
  // Skips white (per flag), then advanced_getuint(n, radix).
  unsigned int getUInt(int n, int radix);
  // An optional sign counted against `n`, then advanced_getuint; "sign only"
  // (nothing moved) when `n` leaves no room for a digit after a sign.
  int getInt(int n, int radix);
  // Copies the next run of non-white elements into `out` (`size` elements,
  // terminator included), always terminated; returns the number copied.
  // "oops string" for a size below 1 (nothing written), "empty string",
  // "long string" when the run is cut.
  int getStringTo(T* out, int size);
  // The next word up to `term`, under the grammar of the flag bits above.
  buff_of<T> getWord_until(T term, int flags);
  // getWord_until(' ', flags | kWhiteEnds).
  buff_of<T> getWord(int flags) { return getWord_until(T(' '), flags | kWhiteEnds); }
  // Converts the escape whose first element (the one after the backslash) is
  // at the position: \ " ' / ? and space, a b f n r t v, up to three octal
  // digits, 'u' and four hexadecimal digits, 'x' and any number of them.
  // Returns false, nothing moved, when that element begins no escape.
  bool convert_escaped(wchar_t& out);
  // The little-endian value of the next n bytes, n being 1, 2, 4 or 8. The
  // wide parser checks and passes n units and reads n bytes from them.
  uint64_t getBinary(int n);
  // Copies the next n bytes to `out` ("short mem" when fewer remain or for a
  // negative n); the wide parser checks and passes n units.
  void getMemoryTo(void* out, int n);

 private:
  // Skips white when the flag asks for it.
  void skip_white_if() {
    if (m_skip_white) skip_white();
  }
  // getInt64's work.
  int64_t read_int64();
  // Reads a quoted section up to its closing `quote` into the word; false
  // (reported) when the text ends first or with a lonely backslash.
  bool read_section(buff_of<T>& word, T quote, int flags, const T* start);
  // Appends the backslash escape at the position; false when the backslash
  // ends the text.
  bool add_escape(buff_of<T>& word);
  // After the closing quote in leading-quote mode: looks for the terminator.
  bool after_leading_quote(T term, T quote, int flags, const T* start, bool report);
  // skip_until's walk over a quoted section.
  bool walk_section(T quote, int flags);

  const T* m_position;
  const T* m_end;
  bool m_failed;
  bool m_skip_white;
  T m_terminator;
};

extern template class VOSTREL_API parse_of<char>;
extern template class VOSTREL_API parse_of<wchar_t>;

static_assert(sizeof(parse_of<char>) == 24, "parse_of<char> layout is ABI");
static_assert(sizeof(parse_of<wchar_t>) == 24, "parse_of<wchar_t> layout is ABI");
