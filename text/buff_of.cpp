// buff_of.cpp - the growable text buffer: set-up, growth and the text members.
#include "vostrel/buff_of.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "text/invalid_parameter.h"

namespace {

constexpr size_t kGrain = 64;  // heap capacities are multiples of this
constexpr int kFillElements = 4096;
// Growth to at most this many bytes takes a fresh block and copies the text:
// the C heap serves such blocks from a per-thread cache that realloc
// bypasses, which makes realloc several times slower there. Larger blocks
// are reallocated, which often grows them in place.
constexpr size_t kCopyGrowthBytes = 1024;

// True when `p` points into the `count` elements at `block`.
template <class T>
bool lies_in(const T* p, const T* block, size_t count) {
  return uintptr_t(p) - uintptr_t(block) < count * sizeof(T);
}

// Runs `fill` on `work` (kFillElements elements) and returns the length of
// the text it left. A failure is reported with `failure`; the text counts all
// the same. The last element is forced to NUL, so a fill that writes the
// whole array without a terminator is cut rather than over-read.
template <class T>
size_t run_fill(QORERR (*fill)(T*, int), T* work, const char* failure) {
  work[0] = 0;
  QORERR result = fill(work, kFillElements);
  work[kFillElements - 1] = 0;
  if (result != QOR_OK) vostrel::invalid_parameter(failure);
  return vostrel::text_length(work);
}

}  // namespace

template <class T>
buff_of<T>::buff_of(size_t n) {
  init(n);
}

template <class T>
buff_of<T>::buff_of(const buff_of& other) : buff_of() {
  add(other.m_text, other.m_length);
}

template <class T>
buff_of<T>::buff_of(size_t n, const T* s) {
  init(n);
  add(s);
}

template <class T>
buff_of<T>::buff_of(fill_fn fill) {
  T work[kFillElements];
  size_t length = run_fill(fill, work, "buff_r func ctor");
  init(length);
  add(work, length);
}

template <class T>
buff_of<T>::buff_of(size_t n, fill_fn fill) {
  init(n);
  add(fill);
}

template <class T>
buff_of<T>::buff_of(fill_fn fill, const T* s) : buff_of() {
  add(fill, s);
}

template <class T>
buff_of<T>::buff_of(size_t n, fill_fn fill, const T* s) {
  init(n);
  add(fill, s);
}

template <class T>
void buff_of<T>::init(size_t n) {
  m_text = m_inline;
  m_capacity = kInline;
  m_length = 0;
  if (n >= kInline) {
    // n + 1 elements must fit, so n = 2^30 - 1 and above are refused.
    T* block = nullptr;
    size_t capacity = (n + kGrain) & ~(kGrain - 1);
    if (n < kMaxCapacity - 1) block = static_cast<T*>(D_RmAlloc(capacity * sizeof(T)));
    if (block) {
      m_text = block;
      m_capacity = capacity;
    } else {
      vostrel::invalid_parameter("buff_r alloc");
    }
  }
  m_text[0] = 0;
}

template <class T>
bool buff_of<T>::reinit(size_t n) {
  // An inline text moves to a fresh block exactly as extend() moves it; a
  // heap text keeps its block and only grows.
  return extend(n);
}

template <class T>
bool buff_of<T>::extend(size_t n) {
  bool inline_text = m_text == m_inline;
  T* block = nullptr;
  size_t capacity = 0;
  if (m_capacity < kMaxCapacity && n < kMaxCapacity - m_capacity) {
    capacity = (m_capacity + n + kGrain - 1) & ~(kGrain - 1);
    if (inline_text || capacity * sizeof(T) <= kCopyGrowthBytes) {
      // A heap block is copied whole, as realloc would, since a source being
      // appended may lie past the length (insert_at's); an inline text
      // stays where it is, so its terminator is enough.
      block = static_cast<T*>(D_RmAlloc(capacity * sizeof(T)));
      size_t keep = inline_text ? m_length + 1 : m_capacity;
      if (block) memcpy(block, m_text, keep * sizeof(T));
      if (block && !inline_text) D_RmFree(m_text);
    } else {
      block = static_cast<T*>(D_RmReAlloc(m_text, capacity * sizeof(T)));
    }
  }
  if (!block) {
    vostrel::invalid_parameter(inline_text ? "buff_r alloc" : "buff_r extend");
    return false;
  }
  m_text = block;
  m_capacity = capacity;
  return true;
}

template <class T>
void buff_of<T>::add_growing(const T* s, size_t n) {
  // realloc may move the block; a source inside it follows by its offset. A
  // source in the inline array stays put, since growth leaves that intact.
  bool in_block = m_text != m_inline && lies_in(s, m_text, m_capacity);
  size_t offset = in_block ? size_t(s - m_text) : 0;
  if (!extend(n))
    n = m_capacity - m_length - 1;
  else if (in_block)
    s = m_text + offset;
  memmove(m_text + m_length, s, n * sizeof(T));
  m_length += n;
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::added(size_t n) {
  if (n >= m_capacity - m_length) {
    vostrel::invalid_parameter("buff_r added");
    n = m_capacity - m_length - 1;
  }
  m_length += n;
  m_text[m_length] = 0;
}

template <class T>
T* buff_of<T>::detach() {
  T* result = m_text;
  if (m_text == m_inline) {
    result = static_cast<T*>(D_RmAlloc((m_length + 1) * sizeof(T)));
    if (!result) {
      vostrel::invalid_parameter("buff_r detach");
      return nullptr;
    }
    memcpy(result, m_inline, (m_length + 1) * sizeof(T));
  }
  m_text = m_inline;
  m_capacity = kInline;
  m_length = 0;
  m_inline[0] = 0;
  return result;
}

template <class T>
void buff_of<T>::set(T c, int n) {
  reset();
  add(c, n);
}

template <class T>
void buff_of<T>::set(fill_fn fill) {
  T work[kFillElements];
  size_t length = run_fill(fill, work, "buff_r func");
  m_length = 0;
  add(work, length);
}

template <class T>
void buff_of<T>::set(fill_fn fill, const T* s) {
  if (lies_in(s, m_text, m_capacity)) {
    buff_of copy(s);
    set(fill);
    add(copy.m_text, copy.m_length);
    return;
  }
  set(fill);
  add(s);
}

template <class T>
void buff_of<T>::add_repeated(T c, int n) {
  if (n < 0) {
    vostrel::invalid_parameter("buff_r addch");
    return;
  }
  if (c != 0 && n >= 201) vostrel::invalid_parameter("buff_r addch");
  size_t count = size_t(n);
  if (m_capacity - m_length <= count && !extend(count)) count = m_capacity - m_length - 1;
  std::fill_n(m_text + m_length, count, c);
  m_length += count;
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::add(fill_fn fill) {
  T work[kFillElements];
  size_t length = run_fill(fill, work, "buff_r func");
  add(work, length);
}

template <class T>
void buff_of<T>::add(fill_fn fill, const T* s) {
  if (lies_in(s, m_text, m_capacity)) {
    buff_of copy(s);
    add(fill);
    add(copy.m_text, copy.m_length);
    return;
  }
  add(fill);
  add(s);
}

template <class T>
void buff_of<T>::insert_at(size_t pos, const T* s, size_t n) {
  if (pos > m_length) vostrel::invalid_parameter("buff_r insert_at");
  if (pos >= m_length) {
    add(s, n);
    return;
  }
  size_t tail = m_length - pos;
  if (n < m_capacity - m_length && !lies_in(s, m_text, m_capacity)) {
    // Room enough: the same text as below without a temporary copy.
    memmove(m_text + pos + n, m_text + pos, tail * sizeof(T));
    memcpy(m_text + pos, s, n * sizeof(T));
    m_length += n;
    m_text[m_length] = 0;
    return;
  }
  // Growth, or a source inside this text: the tail goes aside, and each
  // piece is appended in turn, so a shortage cuts the inserted text first
  // and then the tail.
  buff_of saved(tail);
  saved.add(m_text + pos, tail);
  m_length = pos;
  add(s, n);
  add(saved.m_text, saved.m_length);
}

template <class T>
void buff_of<T>::insert_at(size_t pos, const T* s) {
  insert_at(pos, s, vostrel::text_length(s));
}

template <class T>
void buff_of<T>::insert_at(size_t pos, const T& c) {
  insert_at(pos, &c, 1);
}

template <class T>
void buff_of<T>::remove_at(size_t pos, size_t n) {
  if (pos > m_length) {
    vostrel::invalid_parameter("buff_r remove_at");
    return;
  }
  if (m_length - pos > n) {
    memmove(m_text + pos, m_text + pos + n, (m_length - pos - n) * sizeof(T));
    m_length -= n;
  } else {
    m_length = pos;
  }
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::remove(size_t n) {
  if (n > m_length) {
    vostrel::invalid_parameter("buff_r remove");
    n = m_length;
  }
  m_length -= n;
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::resize(size_t n) {
  if (n > m_length) {
    vostrel::invalid_parameter("buff_r resize");
    return;
  }
  m_length = n;
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::close_line() {
  remove_eol();
  const T lf = '\n';
  add(&lf, 1);
}

template <class T>
void buff_of<T>::remove_eol() {
  size_t length = m_length;
  if (length == 0 || m_text[length - 1] != '\n') return;
  --length;
  while (length > 0 && m_text[length - 1] == '\r') --length;
  m_length = length;
  m_text[length] = 0;
}

template <class T>
void buff_of<T>::close_path() {
  if (m_length == 0) {
    vostrel::invalid_parameter("buff_r /");
    return;
  }
  if (m_text[m_length - 1] != '/') {
    const T slash = '/';
    add(&slash, 1);
  }
}

template <class T>
void buff_of<T>::remove_pathsep() {
  while (m_length > 0 && m_text[m_length - 1] == '/') --m_length;
  m_text[m_length] = 0;
}

template <class T>
void buff_of<T>::remove_name() {
  m_length = find_name();
  m_text[m_length] = 0;
}

template <class T>
bool buff_of<T>::remove_folder() {
  // Each ".." adds one more folder to remove; a text that runs out first
  // gives false. Iterative, so a long run of ".." cannot exhaust the stack.
  size_t pending = 1;
  for (;;) {
    remove_pathsep();
    size_t k = find_name();
    size_t component = m_length - k;
    const T* name = m_text + k;
    bool dot = component == 1 && name[0] == '.';
    bool dotdot = component == 2 && name[0] == '.' && name[1] == '.';
    m_length = k;
    m_text[k] = 0;
    if (dot) continue;
    if (dotdot) {
      ++pending;
      continue;
    }
    if (m_length == 0) return false;
    if (--pending == 0) return true;
  }
}

template <class T>
size_t buff_of<T>::find_name() const {
  size_t i = m_length;
  while (i > 0 && m_text[i - 1] != '/') --i;
  return i;
}

template <class T>
size_t buff_of<T>::find_ext() const {
  for (size_t i = m_length; i > 0; --i) {
    T c = m_text[i - 1];
    if (c == '/') break;
    if (c == '.') {
      size_t dot = i - 1;
      if (dot == 0 || m_text[dot - 1] == '/') break;
      return dot;
    }
  }
  return m_length;
}

template class buff_of<char>;
template class buff_of<wchar_t>;
