// descriptors.h - C-runtime style integer descriptors and C++ stream buffers
// over the library's file handles.
//
// Everything kQorOpenU8 can open (plain files, memory files, views, served
// streams, archive contents) can be read through a descriptor or a stream;
// memory files are read in place by the stream buffers, without copying.
#pragma once

#include <stdint.h>

#include <istream>
#include <ostream>
#include <streambuf>

#include "vostrel/fileaccess.h"

VOSTREL_BEGIN_C
// Opens `name` (UTF-8) and returns the lowest free descriptor, or -1 with
// errno: EINVAL for a permission mode with bits other than 0x100 (read) and
// 0x80 (write) or flags the file layer refuses, ENOENT for any other failed
// open, ENOMEM when the descriptor table cannot grow. Flags are the
// platform's O_ constants: O_CREAT without O_TRUNC keeps an existing file's
// bytes and creates a missing one; O_TRUNC empties or creates; O_APPEND
// writes at the end.
VOSTREL_API int _open_r(char const* name, int flags, int mode);
// Bytes read or written, or -1.
VOSTREL_API int _read_r(int fd, void* buffer, unsigned int count);
VOSTREL_API int _write_r(int fd, void const* buffer, unsigned int count);
// The position, the new position after a seek (origin 0 start, 1 current,
// 2 end), or the size; -1 on failure.
VOSTREL_API int64_t _tell_r(int fd);
VOSTREL_API int64_t _lseek_r(int fd, int64_t offset, int origin);
VOSTREL_API int64_t _filelength_r(int fd);
// Closes the descriptor's file; descriptors that name nothing (negative
// ones included) are ignored.
VOSTREL_API void _close_r(int fd);
VOSTREL_END_C

namespace std {

// A stream buffer over a FileApiHandle with a 4 KiB buffer. A memory file
// opened for reading is read in place: its bytes are the get area.
class VOSTREL_API filebuf_r : public streambuf {
 public:
  filebuf_r();
  ~filebuf_r() override;
  filebuf_r(const filebuf_r&) = delete;
  filebuf_r& operator=(const filebuf_r&) = delete;

  // Prepares the buffer for `handle`, for writing or for reading.
  void attachHandle(unsigned long handle, bool forWriting);
  // Writes pending bytes, then lets go of the handle (nothing is closed)
  // and returns it.
  unsigned long detachHandle();
  unsigned long handle() const { return m_handle; }

 protected:
  pos_type seekoff(off_type offset, ios_base::seekdir direction, ios_base::openmode which) override;
  pos_type seekpos(pos_type position, ios_base::openmode which) override;
  int sync() override;
  int_type underflow() override;
  streamsize xsgetn(char* s, streamsize n) override;
  streamsize xsputn(const char* s, streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  enum : size_t { kBufferSize = 4096 };
  bool write_pending();
  void empty_get_area();

  unsigned long m_handle;
  bool m_memory;     // a memory file read in place
  uint64_t m_size;   // the file's size once asked for (0: not yet)
  int64_t m_position;  // file offset of the first byte of the buffer
  char* m_buffer;
  bool m_filled;     // the get area holds bytes read by the last refill
};

class VOSTREL_API ifstream_r : public istream {
 public:
  ifstream_r();
  explicit ifstream_r(char const* name, unsigned int mode = ios_base::in);
  ~ifstream_r() override;
  // Mode in, or in | binary; failbit when a file is open already, for other
  // modes or when the open fails (the result code is status()).
  void open(char const* name, unsigned int mode = ios_base::in);
  // failbit when no file is open.
  void close();
  bool is_open() const { return m_buf.handle() != 0; }
  QORERR status() const { return m_status; }
  filebuf_r* rdbuf() { return &m_buf; }

 private:
  QORERR m_status;
  filebuf_r m_buf;
};

class VOSTREL_API ofstream_r : public ostream {
 public:
  ofstream_r();
  explicit ofstream_r(char const* name, unsigned int mode = ios_base::out);
  ~ofstream_r() override;
  // Mode out, or out | binary: the file is created or emptied.
  void open(char const* name, unsigned int mode = ios_base::out);
  // Writes the pending bytes and closes; badbit when they could not be
  // written, failbit when no file is open.
  void close();
  bool is_open() const { return m_buf.handle() != 0; }
  QORERR status() const { return m_status; }
  filebuf_r* rdbuf() { return &m_buf; }

 private:
  QORERR m_status;
  filebuf_r m_buf;
};

}  // namespace std
