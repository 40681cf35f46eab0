// file_buffer.cpp - the text-file line reader and its encoding detection.
#include "vostrel/file_buffer.h"

#include <errno.h>
#include <string.h>

#include "platform/syscalls.h"
#include "text/file_read_hook.h"
#include "text/invalid_parameter.h"
#include "vostrel/conversion_holders.h"

namespace {

// Byte classes: 0x10 NUL; 0x08 control bytes outside TAB..CR; 0x02 text
// bytes (BS, TAB..CR and 0x20..0x7F); 0x01 bytes that may belong to UTF-8
// (continuations and the leads of two- to four-byte sequences); 0x04 bytes
// that never occur in UTF-8 (C0, C1, F5..FF).
constexpr unsigned char kNul = 0x10, kControl = 0x08, kText = 0x02, kUtf8 = 0x01, kNever = 0x04;

constexpr struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    of[0] = kNul;
    for (int b = 0x01; b <= 0x07; ++b) of[b] = kControl;
    for (int b = 0x0E; b <= 0x1F; ++b) of[b] = kControl;
    for (int b = 0x08; b <= 0x0D; ++b) of[b] = kText;
    for (int b = 0x20; b <= 0x7F; ++b) of[b] = kText;
    for (int b = 0x80; b <= 0xBF; ++b) of[b] = kUtf8;
    for (int b = 0xC2; b <= 0xF4; ++b) of[b] = kUtf8;
    of[0xC0] = of[0xC1] = kNever;
    for (int b = 0xF5; b <= 0xFF; ++b) of[b] = kNever;
  }
} kClasses;

inline bool is_continuation(unsigned b) { return (b & 0xC0) == 0x80; }

// Bytes at the end of `data` that begin a UTF-8 sequence without finishing
// it (0 to 3).
size_t incomplete_tail(const unsigned char* data, size_t count) {
  if (count == 0 || data[count - 1] < 0x80) return 0;
  if (count == 1) return 1;
  size_t k = 1;  // bytes from the end to the sequence's lead
  while (k <= 3 && k < count && is_continuation(data[count - k])) ++k;
  const unsigned lead = data[count - k];
  const size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  return need > k ? k : 0;
}

// Whether `data` holds only legal UTF-8 (ASCII included).
bool is_legal_utf8(const unsigned char* p, const unsigned char* end) {
  while (p != end) {
    const unsigned b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    size_t need;
    unsigned low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (size_t(end - p) <= need || p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i <= need; ++i) {
      if (!is_continuation(p[i])) return false;
    }
    p += need + 1;
  }
  return true;
}

// Whether every byte is of class kText, the common case of a text file's
// chunk. Written as a plain reduction, which compilers turn into vector code.
bool all_text(const unsigned char* p, size_t n) {
  uint8_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    bad |= uint8_t(uint8_t(b - 0x20) >= 0x60) & uint8_t(uint8_t(b - 0x08) >= 6);
  }
  return bad == 0;
}

}  // namespace

void file_buffer::set_to(FILE* f) {
  m_data = m_buffer;
  m_count = m_limit = m_position = 0;
  m_stream = f;
  m_handle = 0;
  m_codePage = kUnknown;
  m_last = false;
}

void file_buffer::set_to(unsigned long handle) {
  set_to(static_cast<FILE*>(nullptr));
  m_handle = handle;
}

bool file_buffer::set_buff(const unsigned char* p, unsigned long n) {
  if (!p) n = 0;
  m_data = p;
  m_count = m_limit = n;
  m_position = 0;
  m_stream = nullptr;
  m_handle = 0;
  m_codePage = kUnknown;
  m_last = true;
  if (n > 0) detect_cp();
  return m_codePage == kUtf8 || m_codePage == kUtf16LE;
}

void file_buffer::detect_cp() {
  const unsigned char* data = m_data;
  if (m_codePage == kUnknown && m_count >= 2) {
    if (data[0] == 0xFF && data[1] == 0xFE) {
      m_codePage = kUtf16LE;
      m_position = 2;
      return;
    }
    if (m_count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      m_codePage = kUtf8;
      m_position = 3;
      return;
    }
  }
  const size_t tail = incomplete_tail(data, m_count);
  const bool cut_at_end = m_last && tail != 0;
  if (!m_last) m_limit = m_count - tail;

  const size_t limit = m_limit;
  if (all_text(data, limit)) {
    m_codePage = kAscii;
    return;
  }
  unsigned combined = 0;
  size_t controls = 0, crlf = 0;
  unsigned previous = 0x100;  // no byte before the first
  for (size_t i = 0; i < limit; ++i) {
    const unsigned b = data[i];
    const unsigned c = kClasses.of[b];
    combined |= c;
    if (c == kControl) ++controls;
    if (b == 0x0A && previous == 0x0D) ++crlf;
    previous = b;
  }

  if (combined == kText) {
    m_codePage = kAscii;
    return;
  }
  if (controls >= 6 && crlf == 0) combined |= kNul;
  if (combined & kNul) {
    m_codePage = m_codePage == kUnknown ? kUtf16LE : kCurrentCodePage;
    m_limit = m_count;
  } else if (combined & kNever) {
    m_codePage = kCurrentCodePage;
    m_limit = m_count;
  } else if (cut_at_end) {
    m_codePage = kCurrentCodePage;
  } else if (!is_legal_utf8(data, data + m_limit)) {
    m_codePage = kCurrentCodePage;
    m_limit = m_count;
  } else {
    m_codePage = kUtf8;
  }
}

size_t file_buffer::read_source(size_t total) {
  while (total < kBufferSize) {
    const size_t want = kBufferSize - total;
    size_t got = 0;
    bool failed = false;
    if (m_stream) {
      got = vostrel::sys_fread(m_buffer + total, 1, want, m_stream);
      // A short fread is the end of the stream only when the stream says so;
      // an interrupted one is tried again.
      failed = got < want && !feof(m_stream);
      if (failed && errno == EINTR) {
        clearerr(m_stream);
        total += got;
        continue;
      }
    } else if (m_handle) {
      unsigned int read = 0;
      if (vostrel::g_file_read_hook(m_handle, m_buffer + total, unsigned(want), &read) != QOR_OK) {
        failed = true;
      } else {
        got = read <= want ? read : want;
      }
    }
    total += got;
    if (failed) {
      vostrel::invalid_parameter("file_buffer read");
      m_stream = nullptr;
      m_handle = 0;
      break;
    }
    if (got == 0) break;
    if (m_stream && got < want) break;
  }
  return total;
}

void file_buffer::fillup() {
  if (m_position < m_limit || m_data != m_buffer) return;
  refill();
}

void file_buffer::refill() {
  const size_t kept = m_count - m_position;
  if (kept) memmove(m_buffer, m_buffer + m_position, kept);
  const size_t total = m_last ? kept : read_source(kept);
  m_count = m_limit = total;
  m_position = 0;
  m_last = total < kBufferSize;
  if (total != 0 && (m_codePage == kUnknown || m_codePage == kAscii)) detect_cp();
}

bool file_buffer::readch(void* out, int n) {
  if (n < 1 || n > 2) return false;
  fillup();
  // An odd byte left before the limit joins the next refill.
  if (m_limit - m_position < size_t(n) && !m_last && m_data == m_buffer) refill();
  if (m_limit - m_position < size_t(n)) return false;
  memcpy(out, m_data + m_position, size_t(n));
  m_position += size_t(n);
  return true;
}

// The first '\n' in [p, end), or end; *cr tells whether a '\r' comes
// before it. Sixteen bytes at a time in the compilers' portable vectors
// (lanes of 0xFF where a byte matches); both of the library's targets are
// little-endian, so the lowest set bit is the first match.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

inline const unsigned char* find_line_end(const unsigned char* p, const unsigned char* end, bool* cr) {
  bool seen_cr = false;
  while (end - p >= 16) {
    Bytes16 v;
    memcpy(&v, p, 16);
    const Bytes16 lf = v == '\n';
    const Bytes16 crs = v == '\r';
    uint64_t lf_words[2], cr_words[2];
    memcpy(lf_words, &lf, 16);
    memcpy(cr_words, &crs, 16);
    if (lf_words[0] | lf_words[1]) {
      // A '\r' of this block counts only before the '\n'.
      uint64_t before;
      int at;
      if (lf_words[0]) {
        at = __builtin_ctzll(lf_words[0]) / 8;
        before = cr_words[0] & ((uint64_t(1) << (8 * at)) - 1);
      } else {
        at = 8 + __builtin_ctzll(lf_words[1]) / 8;
        before = cr_words[0] | (cr_words[1] & ((uint64_t(1) << (8 * (at - 8))) - 1));
      }
      *cr = seen_cr || before != 0;
      return p + at;
    }
    seen_cr |= (cr_words[0] | cr_words[1]) != 0;
    p += 16;
  }
  for (; p != end; ++p) {
    if (*p == '\n') break;
    seen_cr |= *p == '\r';
  }
  *cr = seen_cr;
  return p;
}

void file_buffer::add_without_cr(buff_of<char>& line, const unsigned char* from, const unsigned char* to) {
  while (from != to) {
    const unsigned char* cr = static_cast<const unsigned char*>(memchr(from, '\r', size_t(to - from)));
    const unsigned char* stop = cr ? cr : to;
    line.add(reinterpret_cast<const char*>(from), size_t(stop - from));
    from = cr ? cr + 1 : to;
  }
}

size_t file_buffer::getline(buff_of<char>& line) {
  line.reset();
  fillup();
  if (m_codePage == kUtf16LE) {
    buff_of<wchar_t> wide;
    if (wgetline(wide) == 0) return 0;
    // The formatter reads 16-bit text up to a NUL; a NUL unit of the line
    // is carried over between the pieces.
    const wchar_t* p = wide.str();
    const wchar_t* end = p + wide.size();
    for (;;) {
      line.addf("%S", p);
      p += nsWCrt_wcslen(p);
      if (p == end) break;
      line.add(char(0), 1);
      ++p;
    }
    return line.size();
  }
  for (;;) {
    if (m_position >= m_limit) {
      fillup();
      if (m_position >= m_limit) break;
    }
    const unsigned char* from = m_data + m_position;
    const unsigned char* end = m_data + m_limit;
    bool cr;
    const unsigned char* lf = find_line_end(from, end, &cr);
    const unsigned char* stop = lf != end ? lf + 1 : end;
    if (cr) {
      add_without_cr(line, from, stop);
    } else {
      line.add(reinterpret_cast<const char*>(from), size_t(stop - from));
    }
    m_position += size_t(stop - from);
    if (lf != end) break;
  }
  if (m_codePage == kCurrentCodePage && line.size() != 0) {
    // Converted piece by piece between NUL bytes, which the line keeps.
    buff_of<char> text;
    text.set(line);
    line.reset();
    const char* p = text.str();
    const char* end = p + text.size();
    for (;;) {
      Utf8Str utf8(p, 1);
      if (utf8.str) line.add(utf8.str);
      p += strlen(p);
      if (p == end) break;
      line.add(char(0), 1);
      ++p;
    }
  }
  return line.size();
}

size_t file_buffer::wgetline(buff_of<wchar_t>& line) {
  line.reset();
  fillup();
  if (m_codePage != kUtf16LE) {
    buff_of<char> narrow;
    if (getline(narrow) == 0) return 0;
    // The wide formatter reads UTF-8 up to a NUL; a NUL of the line is
    // carried over between the pieces.
    const char* p = narrow.str();
    const char* end = p + narrow.size();
    for (;;) {
      line.addf(L"%s", p);
      p += strlen(p);
      if (p == end) break;
      line.add(wchar_t(0), 1);
      ++p;
    }
    return line.size();
  }
  wchar_t units[64];
  size_t n = 0;
  for (;;) {
    unsigned char pair[2];
    if (m_limit - m_position >= 2) {
      pair[0] = m_data[m_position];
      pair[1] = m_data[m_position + 1];
      m_position += 2;
    } else if (!readch(pair, 2)) {
      break;
    }
    const wchar_t unit = wchar_t(pair[0] | pair[1] << 8);
    if (unit == 0x000D) continue;
    units[n++] = unit;
    if (n == 64) {
      line.add(units, n);
      n = 0;
    }
    if (unit == 0x000A) break;
  }
  line.add(units, n);
  return line.size();
}
