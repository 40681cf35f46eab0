// filebuf_r.cpp - the stream buffer over a file handle and the two file streams.
//
// Reading: the get area is the buffer (or a memory file's own bytes);
// m_position is the file offset of its first byte. A refill keeps the last
// byte of the previous fill as the first one, so one byte can be put back
// across it. Writing: the put area is the buffer; m_position is the file
// offset where its first byte goes.
#include <string.h>

#include "fileaccess/open_file_table.h"
#include "vostrel/descriptors.h"

namespace std {

filebuf_r::filebuf_r()
    : m_handle(0), m_memory(false), m_size(0), m_position(0), m_buffer(nullptr), m_filled(false) {}

// Writes what is still buffered but leaves the handle open: closing belongs to whoever attached
// it. The streams below detach first, so this finds nothing pending for them.
filebuf_r::~filebuf_r() {
  write_pending();
  delete[] m_buffer;
}

// Puts all three pointers at the buffer's end, so the next read goes to underflow, and m_position
// + (gptr() - eback()) is simply m_position. Clearing m_filled stops that underflow from keeping a
// byte that belongs to the place before a seek.
void filebuf_r::empty_get_area() {
  if (m_buffer)
    setg(m_buffer + kBufferSize, m_buffer + kBufferSize, m_buffer + kBufferSize);
  else
    setg(nullptr, nullptr, nullptr);
  m_filled = false;
}

// Detach the previous handle first: the put area is reset here without writing its bytes. A handle
// need not stand at 0, so the starting offset comes from kQorTell and stays 0 if that fails.
void filebuf_r::attachHandle(unsigned long handle, bool forWriting) {
  m_handle = handle;
  m_position = 0;
  m_size = 0;
  m_memory = false;
  m_filled = false;
  setp(nullptr, nullptr);
  setg(nullptr, nullptr, nullptr);
  int64_t here = 0;
  if (handle && kQorTell(handle, &here) == QOR_OK) m_position = here;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!forWriting && kQorIsMemFile(handle) == QOR_OK && vostrel::mem_file_span(handle, &data, &size)) {
    // Read in place: the get area is the handle's own bytes.
    m_memory = true;
    m_size = size;
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    // A position past the data is clamped: position 10 in a 4-byte file gives at = 4, an empty
    // remainder that reads as end of file.
    const uint64_t at = uint64_t(m_position) < size ? uint64_t(m_position) : size;
    setg(begin, begin + at, begin + size);
    // The get area starts at the data's first byte, not at the current position, so its base
    // offset is 0 and seekoff can reach the whole file by moving gptr.
    m_position = 0;
    return;
  }
  if (!m_buffer) m_buffer = new char[kBufferSize];
  if (forWriting)
    setp(m_buffer, m_buffer + kBufferSize);
  else
    empty_get_area();
}

// Hands the handle back unclosed and keeps m_buffer for the next attach. The outcome of the last
// write is not returned, which is why ofstream_r::close syncs beforehand.
unsigned long filebuf_r::detachHandle() {
  write_pending();
  const unsigned long handle = m_handle;
  m_handle = 0;
  m_memory = false;
  m_size = 0;
  m_position = 0;
  m_filled = false;
  setp(nullptr, nullptr);
  setg(nullptr, nullptr, nullptr);
  return handle;
}

// Returns true when nothing is pending, which includes read mode, where the put area is null. On
// success the base offset moves along with the emptied buffer: 30 bytes pending at m_position 100
// leave it at 130.
bool filebuf_r::write_pending() {
  const ptrdiff_t n = pptr() - pbase();
  if (n <= 0) return true;
  unsigned put = 0;
  const QORERR rc = m_handle ? kQorWrite(m_handle, pbase(), unsigned(n), &put) : API_PARAMETER_ERR;
  if (rc != QOR_OK || put != unsigned(n)) return false;
  m_position += n;
  setp(m_buffer, m_buffer + kBufferSize);
  return true;
}

int filebuf_r::sync() { return write_pending() ? 0 : -1; }

filebuf_r::int_type filebuf_r::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A memory file's get area already holds all its bytes, so running out of them is the end of the
  // file.
  if (m_memory || !m_handle || !m_buffer) return traits_type::eof();
  size_t keep = 0;
  // The last byte must be saved before the read overwrites the buffer. After a fill of 100 bytes
  // from offset 0, byte 99 moves to m_buffer[0], m_position becomes 99 and new data lands from
  // m_buffer + 1, which is offset 100. Calling again at end of file finds old = 1, so m_position
  // does not drift.
  if (m_filled && egptr() > eback()) {
    const ptrdiff_t old = egptr() - eback();
    m_buffer[0] = egptr()[-1];
    m_position += old - 1;
    keep = 1;
  }
  unsigned got = 0;
  const QORERR rc = kQorRead(m_handle, reinterpret_cast<unsigned char*>(m_buffer + keep),
                             unsigned(kBufferSize - keep), &got);
  if (rc != QOR_OK || got == 0) {
    // The kept byte stays readable backwards only.
    setg(m_buffer, m_buffer + keep, m_buffer + keep);
    m_filled = keep != 0;
    return traits_type::eof();
  }
  setg(m_buffer, m_buffer + keep, m_buffer + keep + got);
  m_filled = true;
  return traits_type::to_int_type(*gptr());
}

// Takes what the get area holds, then either reads directly or refills, until n bytes are copied
// or the source runs dry. Returns the number copied, which may be less than n.
streamsize filebuf_r::xsgetn(char* s, streamsize n) {
  streamsize done = 0;
  while (done < n) {
    const streamsize avail = egptr() - gptr();
    if (avail > 0) {
      const streamsize k = n - done < avail ? n - done : avail;
      memcpy(s + done, gptr(), size_t(k));
      gbump(int(k));
      done += k;
      continue;
    }
    if (m_memory || !m_handle || !m_buffer) break;
    if (n - done >= streamsize(kBufferSize)) {
      // Whole buffers' worth go straight into the caller's memory; the last
      // byte stays in the buffer so that it can be put back.
      const int64_t fileOffset = m_position + (egptr() - eback());
      // kQorRead takes an unsigned count, so a request is cut into pieces of at most 1 GiB and the
      // loop goes round for the rest.
      const streamsize big = n - done < streamsize(1) << 30 ? n - done : streamsize(1) << 30;
      unsigned got = 0;
      const QORERR rc = kQorRead(m_handle, reinterpret_cast<unsigned char*>(s + done), unsigned(big), &got);
      if (got > 0) {
        done += got;
        m_buffer[0] = s[done - 1];
        setg(m_buffer, m_buffer + 1, m_buffer + 1);
        // m_position names the kept byte, not the next one: 10000 bytes read from offset 500 end
        // with byte 10499, so m_position is 10499 and gptr stands for 10500, where the handle is.
        m_position = fileOffset + got - 1;
        m_filled = true;
      }
      if (rc != QOR_OK || got < unsigned(big)) break;
      continue;
    }
    // underflow only makes bytes available and consumes none; the next round copies them.
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
  }
  return done;
}

// The put area decides between the writing and the reading rules; the openmode argument is
// ignored. Failure is reported as position -1.
filebuf_r::pos_type filebuf_r::seekoff(off_type offset, ios_base::seekdir direction, ios_base::openmode) {
  const pos_type failed = pos_type(off_type(-1));
  if (!m_handle) return failed;
  if (pbase()) {
    // Writing: pending bytes go first, so they land where they were put and
    // the current place counts them.
    if (!write_pending()) return failed;
    int64_t target = offset;
    if (direction == ios_base::cur) {
      target += m_position;
    } else if (direction == ios_base::end) {
      uint64_t size = 0;
      if (kQorGetFileSize(m_handle, &size) != QOR_OK) return failed;
      target += int64_t(size);
    }
    if (target < 0) return failed;
    if (target != m_position) {
      if (kQorSeek(m_handle, target, 0) != QOR_OK) return failed;
      m_position = target;
    }
    return pos_type(off_type(target));
  }
  // From here on the stream is reading. The handle itself usually stands ahead, at the end of the
  // buffered bytes, so the current place is worked out from gptr.
  const int64_t current = m_position + (gptr() - eback());
  int64_t target = offset;
  bool foundSize = false;
  if (direction == ios_base::cur) {
    target += current;
  } else if (direction == ios_base::end) {
    // The size is found by moving the handle to its end and is then kept for later seeks. That
    // move breaks the match between handle and buffer, so foundSize forces the real seek below
    // even when the target is already buffered.
    if (m_size == 0 && !m_memory) {
      int64_t end = 0;
      if (kQorSeek(m_handle, 0, 2) != QOR_OK || kQorTell(m_handle, &end) != QOR_OK) return failed;
      m_size = uint64_t(end);
      foundSize = true;
    }
    target += int64_t(m_size);
  }
  if (target < 0) return failed;
  if (!foundSize) {
    if (target == current) return pos_type(off_type(target));
    // A target inside the buffered bytes only moves gptr. With m_position 99 and 50 bytes
    // buffered, 99 to 149 qualify; 149 is the end, where the handle already stands, so the next
    // refill continues correctly.
    if (target >= m_position && target <= m_position + (egptr() - eback()) && eback()) {
      setg(eback(), eback() + (target - m_position), egptr());
      return pos_type(off_type(target));
    }
  }
  if (m_memory) return failed;
  if (kQorSeek(m_handle, target, 0) != QOR_OK) return failed;
  empty_get_area();
  m_position = target;
  return pos_type(off_type(target));
}

filebuf_r::pos_type filebuf_r::seekpos(pos_type position, ios_base::openmode which) {
  return seekoff(off_type(position), ios_base::beg, which);
}

// Fills the put area first and writes it out once full, before any direct write, so bytes reach
// the file in order. Returns 0 when there is no put area, as in read mode.
streamsize filebuf_r::xsputn(const char* s, streamsize n) {
  if (!pbase()) return 0;
  streamsize taken = 0;
  while (taken < n) {
    const streamsize room = epptr() - pptr();
    if (room > 0) {
      const streamsize k = n - taken < room ? n - taken : room;
      memcpy(pptr(), s + taken, size_t(k));
      pbump(int(k));
      taken += k;
      continue;
    }
    if (!write_pending()) break;
    // Whole buffers' worth go straight to the file.
    if (n - taken >= streamsize(kBufferSize)) {
      // Rounded down to whole buffers: with two and a half buffers left, two are written directly
      // and the half is copied into the emptied put area on the next round.
      const streamsize k = (n - taken) / streamsize(kBufferSize) * streamsize(kBufferSize);
      unsigned put = 0;
      if (kQorWrite(m_handle, s + taken, unsigned(k), &put) != QOR_OK) {
        taken += put;
        m_position += put;
        break;
      }
      taken += k;
      m_position += k;
    }
  }
  return taken;
}

// Flushes to make room, then stores c. Called with eof it only flushes, and returns a value other
// than eof to signal success.
filebuf_r::int_type filebuf_r::overflow(int_type c) {
  if (!write_pending()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // With a null put area write_pending succeeds trivially, so this test is what rejects the
  // character.
  if (pptr() >= epptr()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return traits_type::to_int_type(traits_type::to_char_type(c));
}

// ---------------------------------------------------------------------------

ifstream_r::ifstream_r() : istream(nullptr), m_status(FILE_OPEN_ERR) { init(&m_buf); }

ifstream_r::ifstream_r(char const* name, unsigned int mode) : ifstream_r() { open(name, mode); }

// Detaching before the close leaves m_buf without a handle, so its own destructor does not touch
// the closed one.
ifstream_r::~ifstream_r() {
  if (is_open()) kQorClose(m_buf.detachHandle());
}

// Accepts exactly in or in | binary; other flags, or a stream already open, set failbit and leave
// any open file attached.
void ifstream_r::open(char const* name, unsigned int mode) {
  const unsigned in = unsigned(ios_base::in), binary = unsigned(ios_base::binary);
  if (is_open() || (mode != in && mode != (in | binary))) {
    setstate(ios_base::failbit);
    return;
  }
  FileApiHandle h = 0;
  m_status = kQorOpenU8(name, 2, &h, nullptr);
  if (m_status != QOR_OK) {
    setstate(ios_base::failbit);
    return;
  }
  m_buf.attachHandle(h, false);
  // Drops eof and fail bits left from an earlier file, so the stream can be reused.
  clear();
}

void ifstream_r::close() {
  if (!is_open()) {
    setstate(ios_base::failbit);
    return;
  }
  kQorClose(m_buf.detachHandle());
  m_status = FILE_OPEN_ERR;
}

// The ostream base is constructed before m_buf, so it gets null, and init binds the buffer once it
// exists, also clearing the badbit a null buffer sets.
ofstream_r::ofstream_r() : ostream(nullptr), m_status(FILE_OPEN_ERR) { init(&m_buf); }

ofstream_r::ofstream_r(char const* name, unsigned int mode) : ofstream_r() { open(name, mode); }

// Write and close errors are not reported here; a caller who needs them calls close() first.
ofstream_r::~ofstream_r() {
  if (is_open()) {
    m_buf.pubsync();
    kQorClose(m_buf.detachHandle());
  }
}

void ofstream_r::open(char const* name, unsigned int mode) {
  const unsigned out = unsigned(ios_base::out), binary = unsigned(ios_base::binary);
  if (is_open() || (mode != out && mode != (out | binary))) {
    setstate(ios_base::failbit);
    return;
  }
  FileApiHandle h = 0;
  // Mode 5 is also what open_by_flags uses for a write-only descriptor that truncates or creates.
  m_status = kQorOpenU8(name, 5, &h, nullptr);
  if (m_status != QOR_OK) {
    setstate(ios_base::failbit);
    return;
  }
  m_buf.attachHandle(h, true);
  clear();
}

void ofstream_r::close() {
  if (!is_open()) {
    setstate(ios_base::failbit);
    return;
  }
  // Pending bytes that cannot be written are an error the caller sees.
  const bool written = m_buf.pubsync() == 0;
  // The handle is closed even when the flush failed; either failure then sets badbit.
  const QORERR rc = kQorClose(m_buf.detachHandle());
  if (!written || rc != QOR_OK) setstate(ios_base::badbit);
  m_status = FILE_OPEN_ERR;
}

}  // namespace std
