// file_buffer_fuzz.cpp - fuzz target of the text-file line reader.
//
// The input is read three ways: as a block (set_buff) and through a file
// handle on a read-only memory view of it, line by line as UTF-8, and once
// more as 16-bit lines. The block is an exact-size heap copy, so any read
// past its end is a sanitizer finding. Checks: each read returns the length
// of the line it made; a block read as ASCII or UTF-8 gives back exactly its
// bytes without the '\r's (and without a byte-order mark); every way ends.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "vostrel/file_buffer.h"
#include "vostrel/fileaccess.h"
#include "vostrel/strings_r.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void ignore_report(const char*) {}

template <class Line, class Read>
size_t drain(file_buffer& fb, size_t size, Read read, std::string* joined) {
  Line line;
  size_t lines = 0;
  for (;;) {
    const size_t n = read(fb, line);
    check(n == line.size());
    if (n == 0) break;
    if (joined) joined->append(reinterpret_cast<const char*>(line.str()), n * sizeof(line.str()[0]));
    check(++lines <= size + 1);
  }
  return lines;
}

size_t narrow(file_buffer& fb, buff_of<char>& line) { return fb.getline(line); }
size_t wide(file_buffer& fb, buff_of<wchar_t>& line) { return fb.wgetline(line); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  set_invalid_parameter_CB(ignore_report);
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  if (size) memcpy(block.get(), data, size);

  file_buffer fb;
  fb.set_buff(block.get(), size);
  std::string joined;
  drain<buff_of<char>>(fb, size, narrow, &joined);
  const int cp = fb.code_page();
  if (cp == file_buffer::kAscii || cp == file_buffer::kUtf8) {
    std::string expected(reinterpret_cast<const char*>(data), size);
    if (expected.compare(0, 3, "\xEF\xBB\xBF") == 0) expected.erase(0, 3);
    std::string without_cr;
    for (char c : expected)
      if (c != '\r') without_cr += c;
    check(joined == without_cr);
  }
  fb.set_buff(block.get(), size);
  drain<buff_of<wchar_t>>(fb, size, wide, nullptr);

  if (size) {
    buff_of<char> name = MemFileName(block.get(), unsigned(size));
    FileApiHandle handle = 0;
    if (kQorOpenU8(name.str(), 2, &handle, nullptr) == QOR_OK) {
      fb.set_to(handle);
      drain<buff_of<char>>(fb, size, narrow, nullptr);
      kQorSeek(handle, 0, 0);
      fb.set_to(handle);
      drain<buff_of<wchar_t>>(fb, size, wide, nullptr);
      kQorClose(handle);
    }
  }
  return 0;
}
