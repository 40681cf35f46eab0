// buff_of.h - the library's growable, always terminated text buffer.
#pragma once

#include <stdio.h>
#include <string.h>

#include "vostrel/memory.h"
#include "vostrel/types.h"
#include "vostrel/wcs.h"

namespace vostrel {

// Elements before the terminator: strlen for narrow text, the library's own
// 16-bit measure for wide text.
inline size_t text_length(const char* s) { return strlen(s); }
inline size_t text_length(const wchar_t* s) { return nsWCrt_wcslen(s); }

}  // namespace vostrel

// A text of char (UTF-8) or wchar_t (UTF-16 units), always NUL-terminated.
// Texts of up to 31 elements live inside the object; longer ones in a block
// from D_RmAlloc whose capacity is a multiple of 64 elements and at most 2^30.
// No member throws: misuse and allocation failure go to the invalid-parameter
// callback with a "buff_r ..." message, and the operation is clamped (nothing
// changed, or the text cut to the room left). Counts are in elements of T.
// One thread at a time per buffer.
template <class T>
class VOSTREL_API buff_of {
 public:
  // Fills a 4,096-element work array with a terminated text; returns QOR_OK or
  // a failure code (the text is used either way; a failure is reported).
  typedef QORERR (*fill_fn)(T* buffer, int size);

  enum : size_t {
    kInline = 32,                  // elements of the inline array
    kMaxCapacity = size_t(1) << 30 // no heap capacity exceeds this
  };

  buff_of() : m_text(m_inline), m_capacity(kInline), m_length(0) { m_inline[0] = 0; }
  // Empty text with room for `n` elements.
  explicit buff_of(size_t n);
  buff_of(const buff_of& other);
  buff_of(const T* s) : buff_of() { add(s); }
  buff_of(size_t n, const T* s);
  explicit buff_of(fill_fn fill);
  buff_of(size_t n, fill_fn fill);
  buff_of(fill_fn fill, const T* s);
  buff_of(size_t n, fill_fn fill, const T* s);
  ~buff_of() {
    if (m_text != m_inline) D_RmFree(m_text);
    m_text = m_inline;
  }

  // Sets the object up as buff_of(n) does, ignoring what it held before; for
  // storage that owns no heap block.
  void init(size_t n);
  // Moves an inline text into a heap block with room for `n` more elements.
  // Returns false (buffer unchanged) when that is not possible.
  bool reinit(size_t n);
  // Grows the capacity by at least `n` elements to the next multiple of 64.
  // Returns false (buffer unchanged) when the limit or the heap refuses.
  bool extend(size_t n);
  // Returns the terminator position with room for `n` more elements and a
  // terminator, or null when the buffer cannot grow. Follow with added().
  T* reserve_add(size_t n) {
    if (m_capacity - m_length <= n && !extend(n)) return nullptr;
    return m_text + m_length;
  }
  // Accounts for `n` elements written at reserve_add()'s position.
  void added(size_t n);
  // Hands the text over in a D_RmAlloc block (free it with D_RmFree) and
  // leaves the buffer empty and inline. Returns null, text kept, when an
  // inline text cannot be copied out.
  T* detach();
  // Empties the text; the capacity stays.
  void reset() {
    m_length = 0;
    m_text[0] = 0;
  }

  T* str() { return m_text; }
  const T* str() const { return m_text; }
  operator const T*() const { return m_text; }
  size_t size() const { return m_length; }
  size_t capacity() const { return m_capacity; }
  T& operator[](int i) { return m_text[i]; }
  T operator[](int i) const { return m_text[i]; }

  // Replacing. A source may lie inside the buffer itself.
  buff_of& operator=(const T* s) {
    set(s);
    return *this;
  }
  buff_of& operator=(const buff_of& b) {
    set(b);
    return *this;
  }
  void set(const T* s) { set(s, vostrel::text_length(s)); }
  void set(const T* s, size_t n) {
    // The source is read before anything is written, so it may be this
    // buffer's own text.
    m_length = 0;
    add(s, n);
  }
  void set(const buff_of& b) {
    if (&b != this) set(b.m_text, b.m_length);
  }
  // Replaces the text by `n` copies of `c`, checked as add(c, n) is.
  void set(T c, int n);
  void set(fill_fn fill);
  void set(fill_fn fill, const T* s);

  // Appending. Never fails: on growth failure the text is cut to the room
  // left after one report. A source may lie inside the buffer itself.
  buff_of& operator+=(const T* s) {
    add(s);
    return *this;
  }
  buff_of& operator+=(const buff_of& b) {
    add(b);
    return *this;
  }
  void add(const T* s) { add(s, vostrel::text_length(s)); }
  void add(const T* s, size_t n) {
    size_t length = m_length;
    if (n < m_capacity - length) {
      T* text = m_text;
      memmove(text + length, s, n * sizeof(T));
      length += n;
      m_length = length;
      text[length] = 0;
    } else {
      add_growing(s, n);
    }
  }
  void add(const buff_of& b) { add(b.m_text, b.m_length); }
  // Appends `n` copies of `c`. A negative `n` is reported and appends
  // nothing; a non-NUL `c` with `n` of 201 or more is reported and appended.
  void add(T c, int n) {
    size_t length = m_length;
    if (unsigned(n) < 201u && size_t(n) < m_capacity - length) {
      T* text = m_text;
      for (int i = 0; i < n; ++i) text[length + i] = c;
      length += size_t(n);
      m_length = length;
      text[length] = 0;
    } else {
      add_repeated(c, n);
    }
  }
  void add(fill_fn fill);
  void add(fill_fn fill, const T* s);

  // Inserts `n` elements of `s` before element `pos`; a `pos` past the end is
  // reported and the elements are appended.
  void insert_at(size_t pos, const T* s, size_t n);
  void insert_at(size_t pos, const T* s);
  void insert_at(size_t pos, const T& c);
  // Removes up to `n` elements at `pos`; a `pos` past the end is reported.
  void remove_at(size_t pos, size_t n);
  // Removes `n` elements from the end; more than the length is reported and
  // empties the text.
  void remove(size_t n);
  // Shortens the text to `n` elements; never lengthens.
  void resize(size_t n);

  // Formatting with the library's printf grammar (vostrel/printf_r.h; no _rt
  // convention): setf replaces the text, addf appends to it. Returns the whole
  // length, or -1 when the buffer could not grow (the text is then cut after
  // one report). No argument may point into this buffer.
  int setf(const T* format, ...);
  int addf(const T* format, ...);

  // Lines and paths; the path separator is '/'.
  // Ends the text with exactly one '\n' (a trailing "\n" and the '\r's right
  // before it are replaced).
  void close_line();
  // Removes a trailing "\n" and the '\r's right before it.
  void remove_eol();
  // Appends '/' unless the text ends with one; an empty text is reported.
  void close_path();
  // Removes every trailing '/'.
  void remove_pathsep();
  // Keeps the text up to and including its last '/'; empty without one.
  void remove_name();
  // Goes up one folder, resolving "." and ".." components. Returns whether
  // text remains.
  bool remove_folder();
  // Index just after the last '/', 0 without one.
  size_t find_name() const;
  // Index of the last '.' of the name, or the length when the name has no
  // '.' or that '.' begins it (as in .profile).
  size_t find_ext() const;
  // Cuts the text at find_ext(): the extension and its '.' go.
  void remove_ext();
  // Appends the loadable-module file name made from `name`: "lib" unless
  // `name` begins with it, then `name`; the whole text is then cut at its
  // extension and the platform's module suffix appended. So foo, foo.dll and
  // libfoo.so all give libfoo.so on Linux and libfoo.dylib on macOS.
  void add_dll(const T* name);

  // Unicode and XML text.
  // Appends one character given as a 16-bit unit: the unit itself in a
  // 16-bit buffer, its UTF-8 form in a narrow one (one byte below 0x80, a
  // raw-byte unit U+EC80..U+ECFF its single byte, else 2 or 3 bytes).
  void add_uni(wchar_t c);
  // Appends at most `n` elements of `text` (up to its NUL when `n` is
  // negative) XML-escaped: U+0001..U+001F as "&#x%02x;", and the double
  // quote, ampersand, less-than and greater-than signs as entities. Every
  // other element, the apostrophe and elements of 0x80 and above included,
  // is copied.
  void add_escaped(const T* text, int n);
  // Appends ` name="value"` with at most `n` elements of `value` escaped as
  // add_escaped does; the name is not escaped.
  void add_attribute(const T* name, const T* value, int n);
  // Appends ` name="0x.."`: the value in lower-case hexadecimal, 0 as "0".
  void add_attribute(const T* name, int value);
  // Appends `text` with "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and the
  // numeric references "&#x<hex digits>;" resolved through add_uni; `n`
  // counts items (a plain element or a whole entity), a negative `n` meaning
  // up to the NUL. A numeric value of 0x10000 or more is reported
  // "unescape wch" and appended as '@'. Anything else after an ampersand
  // (decimal or "&#X" references, a missing semicolon) stays as it is.
  void add_unescaped(const T* text, int n);

 protected:
  // The append step when the text must grow first: extends by `n` (or cuts
  // `n` to the room left) and keeps a source inside the old block valid.
  void add_growing(const T* s, size_t n);
  // add(c, n) with its checks, growing as needed.
  void add_repeated(T c, int n);

  T* m_text;          // m_inline, or the owned heap block
  size_t m_capacity;  // elements at m_text, terminator included
  size_t m_length;    // elements before the terminator
  T m_inline[kInline];
};

extern template class VOSTREL_API buff_of<char>;
extern template class VOSTREL_API buff_of<wchar_t>;

// A buff_of built from a formatted text; adds nothing else.
template <class T>
class VOSTREL_API buff_of_f : public buff_of<T> {
 public:
  // Empty inline buffer, then setf(format, ...).
  explicit buff_of_f(const T* format, ...);
  // Room for `n` elements (as buff_of(n)), then setf(format, ...).
  buff_of_f(size_t n, const T* format, ...);
};

extern template class VOSTREL_API buff_of_f<char>;
extern template class VOSTREL_API buff_of_f<wchar_t>;

// Reads the next line of `stream` into `line`, NUL bytes included; the '\n'
// stays and the '\r's right before it go (CR LF and CR CR LF become LF).
// Returns the line's length: 0 at the end of the stream, which leaves `line`
// empty. A last line without '\n' comes back without one.
VOSTREL_API size_t fgetline_r(buff_of<char>& line, FILE* stream);

// The name of `path`: just after its last '/', or `path` itself without one.
template <class T>
inline const T* find_name(const T* path) {
  const T* name = path;
  for (const T* p = path; *p; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

// The extension of `name`: its last '.' after the last '/', or the
// terminator when there is none or that '.' begins the text or a path
// component (as in dir/.profile).
template <class T>
inline const T* find_ext(const T* name) {
  const T* dot = nullptr;
  const T* p = name;
  for (; *p; ++p) {
    if (*p == '/') {
      dot = nullptr;
    } else if (*p == '.') {
      dot = p;
    }
  }
  if (!dot || dot == name || dot[-1] == '/') return p;
  return dot;
}

static_assert(sizeof(buff_of<char>) == 24 + 32, "buff_of<char> layout is ABI");
static_assert(sizeof(buff_of<wchar_t>) == 24 + 64, "buff_of<wchar_t> layout is ABI");
static_assert(sizeof(buff_of_f<char>) == sizeof(buff_of<char>), "buff_of_f adds no field");
static_assert(sizeof(buff_of_f<wchar_t>) == sizeof(buff_of<wchar_t>), "buff_of_f adds no field");
