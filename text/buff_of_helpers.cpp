// buff_of_helpers.cpp - the text buffer's Unicode, XML, module-name, extension and line-reading members.
#include <stdint.h>
#include <string.h>

#include "Toolib/port.h"
#include "text/invalid_parameter.h"
#include "vostrel/buff_of.h"
#include "vostrel/utf.h"

namespace {

// Element values compared as unsigned: bytes 0..255, units 0..65535.
inline unsigned value_of(char c) { return static_cast<unsigned char>(c); }
inline unsigned value_of(wchar_t c) { return static_cast<uint16_t>(c); }

// Appends ASCII text to a buffer of either element type.
template <class T>
void add_ascii(buff_of<T>& b, const char* s, size_t n) {
  if constexpr (sizeof(T) == 1) {
    b.add(s, n);
  } else {
    T wide[16];
    for (size_t i = 0; i < n; ++i) wide[i] = T(static_cast<unsigned char>(s[i]));
    b.add(wide, n);
  }
}

// The XML entity table, in this order; escaping writes the first four.
struct Entity {
  const char* text;
  size_t length;
  char character;
};
const Entity kEntities[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// What XML text and attribute values cannot hold as it is, by element value
// below 0x80: an entity (its index in kEntities plus 1), or a control
// character U+0001..U+001F.
constexpr uint8_t kPlain = 0;
constexpr uint8_t kControl = 0xFF;
constexpr struct EscapeTable {
  uint8_t kind[128] = {};
  constexpr EscapeTable() {
    for (int c = 1; c < 0x20; ++c) kind[c] = kControl;
    kind[int('<')] = 1;
    kind[int('>')] = 2;
    kind[int('&')] = 3;
    kind[int('"')] = 4;
  }
} kEscapes;

template <class T>
void add_escape(buff_of<T>& b, uint8_t kind, unsigned c) {
  if (kind == kControl) {
    static const char kHex[] = "0123456789abcdef";
    const char control[6] = {'&', '#', 'x', kHex[c >> 4], kHex[c & 15], ';'};
    add_ascii(b, control, 6);
  } else {
    add_ascii(b, kEntities[kind - 1].text, kEntities[kind - 1].length);
  }
}

// True when `p` begins with the `n` ASCII characters of `s`. Reading stops at
// the first difference, so a NUL of `p` ends it.
template <class T>
bool starts_with(const T* p, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (value_of(p[i]) != static_cast<unsigned char>(s[i])) return false;
  }
  return true;
}

inline int hex_digit(unsigned c) {
  if (c - '0' < 10) return int(c - '0');
  if ((c | 0x20) - 'a' < 6) return int((c | 0x20) - 'a' + 10);
  return -1;
}

constexpr unsigned kFirstUnrepresentable = 0x10000;

// Length of the entity at `p` (an ampersand), or 0 when none begins there;
// *value receives its character. A numeric value stops growing at
// kFirstUnrepresentable, so that no run of digits wraps round to a
// character.
template <class T>
size_t match_entity(const T* p, unsigned* value) {
  for (const Entity& e : kEntities) {
    if (starts_with(p, e.text, e.length)) {
      *value = static_cast<unsigned char>(e.character);
      return e.length;
    }
  }
  if (!starts_with(p, "&#x", 3)) return 0;
  unsigned v = 0;
  size_t i = 3;
  for (int d; (d = hex_digit(value_of(p[i]))) >= 0; ++i) {
    v = v * 16 + unsigned(d);
    if (v > kFirstUnrepresentable) v = kFirstUnrepresentable;
  }
  if (value_of(p[i]) != ';') return 0;
  *value = v;
  return i + 1;
}

}  // namespace

template <class T>
void buff_of<T>::remove_ext() {
  resize(find_ext());
}

template <class T>
void buff_of<T>::add_dll(const T* name) {
  if (!starts_with(name, "lib", 3)) add_ascii(*this, "lib", 3);
  add(name);
  remove_ext();
  const char* suffix = vostrel::port::kLoadableModuleSuffix;
  add_ascii(*this, suffix, strlen(suffix));
}

template <class T>
void buff_of<T>::add_uni(wchar_t c) {
  if constexpr (sizeof(T) == 1) {
    if (static_cast<uint16_t>(c) < 0x80) {
      add(char(c), 1);
    } else {
      char bytes[3];
      add(bytes, size_t(w80_to_u8(c, bytes)));
    }
  } else {
    add(c, 1);
  }
}

namespace {

// A copy of the at most `n` elements of `text` (up to a NUL) when they lie
// inside `b`'s own storage, which the appends below may move; false (nothing
// copied) otherwise.
template <class T>
bool copy_if_inside(const buff_of<T>& b, const T* text, int n, buff_of<T>& copy) {
  if (uintptr_t(text) - uintptr_t(b.str()) >= b.capacity() * sizeof(T)) return false;
  size_t length = 0;
  while ((n < 0 || length < size_t(n)) && text[length]) ++length;
  copy.set(text, length);
  return true;
}

}  // namespace

template <class T>
void buff_of<T>::add_escaped(const T* text, int n) {
  if (n == 0) return;
  buff_of copy;
  if (copy_if_inside(*this, text, n, copy)) {
    text = copy.str();
    n = int(copy.size());
  }
  size_t left = n < 0 ? SIZE_MAX : size_t(n);
  const T* run = text;
  const T* p = text;
  for (; left != 0 && *p; ++p, --left) {
    const unsigned c = value_of(*p);
    if (c >= 0x80 || kEscapes.kind[c] == kPlain) continue;
    add(run, size_t(p - run));
    add_escape(*this, kEscapes.kind[c], c);
    run = p + 1;
  }
  add(run, size_t(p - run));
}

template <class T>
void buff_of<T>::add_attribute(const T* name, const T* value, int n) {
  buff_of copy;
  if (n != 0 && copy_if_inside(*this, value, n, copy)) {
    value = copy.str();
    n = int(copy.size());
  }
  if constexpr (sizeof(T) == 1) {
    addf(" %s=\"", name);
  } else {
    addf(L" %S=\"", name);
  }
  add_escaped(value, n);
  add(T('"'), 1);
}

template <class T>
void buff_of<T>::add_attribute(const T* name, int value) {
  if constexpr (sizeof(T) == 1) {
    addf(" %s=\"%#x\"", name, value);
  } else {
    addf(L" %S=\"%#x\"", name, value);
  }
}

template <class T>
void buff_of<T>::add_unescaped(const T* text, int n) {
  if (n == 0) return;
  size_t left = n < 0 ? SIZE_MAX : size_t(n);
  const T* run = text;
  const T* p = text;
  while (left != 0 && *p) {
    --left;
    unsigned c;
    size_t length;
    if (*p != '&' || (length = match_entity(p, &c)) == 0) {
      ++p;
      continue;
    }
    add(run, size_t(p - run));
    if (c >= kFirstUnrepresentable) {
      vostrel::invalid_parameter("unescape wch");
      c = '@';
    }
    add_uni(wchar_t(c));
    p += length;
    run = p;
  }
  add(run, size_t(p - run));
}

// Members defined here, instantiated for both element types.
#define VOSTREL_BUFF_OF_HELPERS(T)                                  \
  template void buff_of<T>::remove_ext();                           \
  template void buff_of<T>::add_dll(const T*);                      \
  template void buff_of<T>::add_uni(wchar_t);                       \
  template void buff_of<T>::add_escaped(const T*, int);             \
  template void buff_of<T>::add_attribute(const T*, const T*, int); \
  template void buff_of<T>::add_attribute(const T*, int);           \
  template void buff_of<T>::add_unescaped(const T*, int);
VOSTREL_BUFF_OF_HELPERS(char)
VOSTREL_BUFF_OF_HELPERS(wchar_t)
#undef VOSTREL_BUFF_OF_HELPERS

size_t fgetline_r(buff_of<char>& line, FILE* stream) {
  line.reset();
  // fgets does not say how many bytes it stored; with the chunk preset to
  // 0x01 the last NUL is its terminator, so NUL bytes of the data are kept.
  char chunk[64];
  for (;;) {
    memset(chunk, 1, sizeof chunk);
    if (!fgets(chunk, sizeof chunk, stream)) break;
    size_t n = sizeof chunk - 1;
    while (chunk[n] != 0) --n;
    line.add(chunk, n);
    if (n != 0 && chunk[n - 1] == '\n') {
      const size_t lf = line.size() - 1;
      size_t first_cr = lf;
      while (first_cr > 0 && line[int(first_cr - 1)] == '\r') --first_cr;
      if (first_cr != lf) line.remove_at(first_cr, lf - first_cr);
      break;
    }
  }
  return line.size();
}
