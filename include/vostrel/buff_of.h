// buff_of.h - the library's growable, always terminated text buffer.
#pragma once

#include "vostrel/types.h"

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
    kMaxCapacity = size_t(1) << 30 // heap capacities stay below this
  };

  buff_of();
  // Empty text with room for `n` elements.
  explicit buff_of(size_t n);
  buff_of(const buff_of& other);
  buff_of(const T* s);
  buff_of(size_t n, const T* s);
  explicit buff_of(fill_fn fill);
  buff_of(size_t n, fill_fn fill);
  buff_of(fill_fn fill, const T* s);
  buff_of(size_t n, fill_fn fill, const T* s);
  ~buff_of();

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
  T* reserve_add(size_t n);
  // Accounts for `n` elements written at reserve_add()'s position.
  void added(size_t n);
  // Hands the text over in a D_RmAlloc block (free it with D_RmFree) and
  // leaves the buffer empty and inline. Returns null, text kept, when an
  // inline text cannot be copied out.
  T* detach();
  // Empties the text; the capacity stays.
  void reset();

  T* str() { return m_text; }
  const T* str() const { return m_text; }
  operator const T*() const { return m_text; }
  size_t size() const { return m_length; }
  size_t capacity() const { return m_capacity; }
  T& operator[](int i) { return m_text[i]; }
  T operator[](int i) const { return m_text[i]; }

  // Replacing. A source may lie inside the buffer itself.
  buff_of& operator=(const T* s);
  buff_of& operator=(const buff_of& b);
  void set(const T* s);
  void set(const T* s, size_t n);
  void set(const buff_of& b);
  void set(T c, int n);
  void set(fill_fn fill);
  void set(fill_fn fill, const T* s);

  // Appending. Never fails: on growth failure the text is cut to the room
  // left after one report. A source may lie inside the buffer itself.
  buff_of& operator+=(const T* s);
  buff_of& operator+=(const buff_of& b);
  void add(const T* s);
  void add(const T* s, size_t n);
  void add(const buff_of& b);
  void add(T c, int n);
  void add(fill_fn fill);
  void add(fill_fn fill, const T* s);

  void insert_at(size_t pos, const T* s, size_t n);
  void insert_at(size_t pos, const T* s);
  void insert_at(size_t pos, const T& c);
  void remove_at(size_t pos, size_t n);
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
  void close_line();
  void remove_eol();
  void close_path();
  void remove_pathsep();
  void remove_name();
  // Goes up one folder, resolving "." and ".." components. Returns whether
  // text remains.
  bool remove_folder();
  size_t find_name() const;
  size_t find_ext() const;

 protected:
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

static_assert(sizeof(buff_of<char>) == 24 + 32, "buff_of<char> layout is ABI");
static_assert(sizeof(buff_of<wchar_t>) == 24 + 64, "buff_of<wchar_t> layout is ABI");
static_assert(sizeof(buff_of_f<char>) == sizeof(buff_of<char>), "buff_of_f adds no field");
static_assert(sizeof(buff_of_f<wchar_t>) == sizeof(buff_of<wchar_t>), "buff_of_f adds no field");
