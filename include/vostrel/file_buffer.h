// file_buffer.h - reads a text file line by line, detecting its encoding.
#pragma once

#include <stdio.h>

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

// Reads a C stream, a file handle of the file functions (fileaccess.h) or a
// block of memory, 512 bytes at a time, and hands out each line as UTF-8
// (getline) or as 16-bit text (wgetline). The encoding is taken from a
// byte-order mark (FF FE: UTF-16 little-endian, EF BB BF: UTF-8), else from
// the bytes themselves: ASCII, UTF-8, UTF-16 little-endian (NUL bytes, or
// many control bytes without CR LF), or the current code page (bytes that
// are no UTF-8). Text that starts as ASCII is checked again at every refill,
// so a file may turn out to be UTF-8 or the current code page later on; a
// UTF-8 sequence cut by a refill is held back until the next one, so it is
// never taken for the current code page. Lines keep their '\n'; every '\r'
// is dropped.
//
// No constructor: set_to or set_buff makes an object usable. The reader owns
// nothing: the stream, handle or block stays the caller's and must outlive
// the reading. A read error of the source is reported "file_buffer read" to
// the invalid-parameter callback and ends the reading. One thread at a time
// per object.
class VOSTREL_API file_buffer {
 public:
  enum : int {
    kUnknown = 0,
    kAscii = 1,
    kUtf8 = 2,
    kUtf16LE = 3,
    kCurrentCodePage = 4,
  };
  enum : size_t { kBufferSize = 512 };

  // Reads from the stream `f`.
  void set_to(FILE* f);
  // Reads from the file handle `handle` (its current position onwards).
  void set_to(unsigned long handle);
  // Reads the `n` bytes at `p`, detecting their encoding at once. Returns
  // true when they are UTF-8 or UTF-16 little-endian, false otherwise (also
  // for plain ASCII and for n = 0).
  bool set_buff(const unsigned char* p, unsigned long n);
  // Runs the encoding detection over the bytes held.
  void detect_cp();
  // When every byte before the limit is used, moves what was held back to
  // the front and reads up to 512 bytes in all; then detects again while the
  // encoding is unknown or ASCII.
  void fillup();
  // Reads one character of `n` (1 or 2) bytes into `out`, refilling first
  // when needed. Returns false when fewer than `n` bytes are left.
  bool readch(void* out, int n);
  // The next line as UTF-8 text. Returns its length: 0 at the end.
  size_t getline(buff_of<char>& line);
  // The next line as 16-bit text. Returns its length: 0 at the end.
  size_t wgetline(buff_of<wchar_t>& line);
  // The encoding detected so far: one of the constants above.
  int code_page() const { return m_codePage; }

 private:
  // fillup's work, also when bytes before the limit remain (they are kept).
  void refill();
  // Reads into the buffer behind `total` bytes until it is full, the source
  // ends, or a read fails (reported; the source is then let go).
  size_t read_source(size_t total);
  // Appends the bytes [from, to) to the line without their '\r's.
  static void add_without_cr(buff_of<char>& line, const unsigned char* from, const unsigned char* to);

  unsigned char m_buffer[kBufferSize];
  const unsigned char* m_data;  // m_buffer, or the caller's block
  size_t m_count;               // bytes valid at m_data
  size_t m_limit;               // bytes that may be consumed now
  size_t m_position;            // next byte to consume
  FILE* m_stream;
  unsigned long m_handle;
  int m_codePage;
  bool m_last;  // the data held is the last there is
};

static_assert(sizeof(file_buffer) == 568, "file_buffer layout is ABI");
