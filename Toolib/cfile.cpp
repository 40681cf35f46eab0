// cfile.cpp - the Windows-style file classes nsW32_CFileA and nsW32_CFileW over C streams.
#include <errno.h>

#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/paths.h"
#include "vostrel/w32classes.h"

namespace {

// The C mode of the open flags, or null for flags the classes refuse.
const char* mode_of(unsigned flags) {
  // Share bits are dropped first, so they neither change the mode nor cause a refusal.
  flags &= ~unsigned(nsW32_CFile_shareMask);
  if (flags == nsW32_CFile_modeRead) return "rb";
  // "wb" empties an existing file, so modeWrite truncates even without modeCreate.
  if (flags == nsW32_CFile_modeWrite || flags == (nsW32_CFile_modeWrite | nsW32_CFile_modeCreate)) return "wb";
  return nullptr;
}

int64_t length_of(FILE* file) {
  if (!file) return -1;
  const int fd = fileno(file);
  // Moves the descriptor beneath the stream, so the old offset must be restored before the stream
  // is used again. A pipe cannot seek and gives -1 here.
  const off_t here = vostrel::sys_lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  const off_t end = vostrel::sys_lseek(fd, 0, SEEK_END);
  // The descriptor goes back where it was even when the end was not found.
  if (vostrel::sys_lseek(fd, here, SEEK_SET) < 0 || end < 0) return -1;
  return int64_t(end);
}

unsigned read_from(FILE* file, void* buffer, unsigned n) {
  // An item size of 1 makes the result a byte count. 0 can mean end of file, an error, no open
  // file or a request for nothing.
  return file && n ? unsigned(vostrel::sys_fread(buffer, 1, n, file)) : 0;
}

unsigned write_to(FILE* file, const void* buffer, unsigned n) {
  return file && n ? unsigned(vostrel::sys_fwrite(buffer, 1, n, file)) : 0;
}

int64_t seek_in(FILE* file, int64_t offset, int origin) {
  if (!file || origin < SEEK_SET || origin > SEEK_END) return -1;
  if (vostrel::sys_fseeko(file, off_t(offset), origin) != 0) return -1;
  // The result is the new position from the start of the file, whatever the origin was.
  return int64_t(vostrel::sys_ftello(file));
}

BOOL close_stream(FILE*& file) {
  if (!file) return TRUE;
  FILE* closing = file;
  // Cleared before fclose, because the stream is gone even when closing fails; a second Close then
  // finds null and returns TRUE.
  file = nullptr;
  // fclose flushes buffered output, so FALSE can mean that earlier writes did not reach the file.
  return vostrel::sys_fclose(closing) == 0 ? TRUE : FALSE;
}

}  // namespace

BOOL nsW32_CFileA::Open(const char* name, unsigned flags) {
  const char* mode = mode_of(flags);
  if (!mode || !name) return FALSE;
  // Bad flags or a null name return before this, leaving the current file open. Once past it, a
  // failed fopen leaves no file open, and m_path keeps its previous name.
  Close();
  m_file = vostrel::sys_fopen(name, mode);
  if (!m_file) return FALSE;
  m_path = name;
  return TRUE;
}

int64_t nsW32_CFileA::GetLength() { return length_of(m_file); }
unsigned nsW32_CFileA::Read(void* buffer, unsigned n) { return read_from(m_file, buffer, n); }
unsigned nsW32_CFileA::Write(const void* buffer, unsigned n) { return write_to(m_file, buffer, n); }
int64_t nsW32_CFileA::Seek(int64_t offset, int origin) { return seek_in(m_file, offset, origin); }
BOOL nsW32_CFileA::Close() { return close_stream(m_file); }

nsW32_CStringA nsW32_CFileA::GetFileTitle() const {
  const size_t slash = m_path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = m_path.rfind('.');
  // A dot counts only within the last component: "/a.b/file" gives "file", "/tmp/a.tar.gz" gives
  // "a.tar", and "/tmp/.rc" gives an empty title.
  const size_t end = dot != std::string::npos && dot >= base ? dot : m_path.size();
  return nsW32_CStringA(m_path.substr(base, end - base).c_str());
}

BOOL nsW32_CFileW::Open(const wchar_t* name, unsigned flags) {
  const char* mode = mode_of(flags);
  if (!mode || !name) return FALSE;
  // The mode goes through the same converter as every 16-bit text handed
  // to the system.
  wchar_t wide_mode[3] = {wchar_t(mode[0]), wchar_t(mode[1]), 0};
  char narrow_mode[3] = {};
  // Room for 1024 bytes of UTF-8 and the NUL; the limit is on converted bytes, so accented letters
  // use it up faster.
  char path[1025];
  if (ConvertUtf16ToCp1252(wide_mode, -1, narrow_mode, sizeof narrow_mode) != 0 ||
      ConvertUtf16ToUtf8(name, -1, path, sizeof path, 1) != 0) {
    // Set by hand, since no system call has failed yet that would have left a reason.
    errno = ENAMETOOLONG;
    return FALSE;
  }
  // Both conversions come first, so a name that does not fit leaves the current file open.
  Close();
  m_file = vostrel::sys_fopen(path, narrow_mode);
  if (!m_file) return FALSE;
  m_path = name;
  return TRUE;
}

int64_t nsW32_CFileW::GetLength() { return length_of(m_file); }
unsigned nsW32_CFileW::Read(void* buffer, unsigned n) { return read_from(m_file, buffer, n); }
unsigned nsW32_CFileW::Write(const void* buffer, unsigned n) { return write_to(m_file, buffer, n); }
int64_t nsW32_CFileW::Seek(int64_t offset, int origin) { return seek_in(m_file, offset, origin); }
BOOL nsW32_CFileW::Close() { return close_stream(m_file); }

nsW32_CStringW nsW32_CFileW::GetFileTitle() const {
  wchar_t base[256];
  base[0] = 0;
  nsWCrt_wsplitpath(m_path.c_str(), nullptr, nullptr, base, nullptr);
  return nsW32_CStringW(base);
}
