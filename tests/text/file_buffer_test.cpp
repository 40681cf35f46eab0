// Tests of the text-file line reader: generated files in every encoding it
// detects, read from streams, handles and memory, against Python's reading.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/syscall_faults.h"
#include "python_oracle.h"
#include "support/reports.h"
#include "vostrel/fileaccess.h"
#include "vostrel/file_buffer.h"

namespace {

using vostrel::sys::Call;
using vostrel::sys::SysFaultScope;

std::string hex(const void* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

std::string hex_units(const buff_of<wchar_t>& line) {
  std::string bytes;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned u = uint16_t(line.str()[i]);
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return hex(bytes.data(), bytes.size());
}

// Every line of a reader, as UTF-8 hex or as UTF-16LE hex.
std::vector<std::string> narrow_lines(file_buffer& fb) {
  std::vector<std::string> out;
  buff_of<char> line;
  while (fb.getline(line) != 0) out.push_back(hex(line.str(), line.size()));
  return out;
}
std::vector<std::string> wide_lines(file_buffer& fb) {
  std::vector<std::string> out;
  buff_of<wchar_t> line;
  while (fb.wgetline(line) != 0) out.push_back(hex_units(line));
  return out;
}

std::string temp_file(const std::string& bytes) {
  char path[] = "/tmp/vostrel-lines-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  return path;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void put_utf16(std::string& out, char32_t c) {
  auto unit = [&out](unsigned u) {
    out += char(u & 0xFF);
    out += char(u >> 8);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

enum Kind { kAscii, kUtf8, kUtf8Bom, kUtf8Emoji, kUtf16Bom, kUtf16Plain, kLatin1 };

struct Sample {
  std::string path;
  const char* python_encoding;
  int code_page;
  bool compare_wide;
};

// Text of random lines in the kind's characters with every line-end form;
// some lines are long enough that the 512-byte refills cut them, and
// multi-byte characters fall on the refill boundaries.
std::string make_file(Kind kind, std::mt19937& rng, bool* non_ascii) {
  std::vector<char32_t> text;
  const int lines = 5 + int(rng() % 60);
  for (int l = 0; l < lines; ++l) {
    int length = int(rng() % 7 == 0 ? 400 + rng() % 800 : rng() % 90);
    for (int i = 0; i < length; ++i) {
      unsigned pick = rng() % 10;
      char32_t c = 0x20 + rng() % 0x5F;
      if (pick == 0) c = '\t';
      if (pick == 1) c = '\r';  // a lone CR, dropped
      if (kind != kAscii && pick >= 7) {
        switch (kind) {
          case kLatin1: c = 0xA0 + rng() % 0x60; break;
          case kUtf8Emoji: c = pick == 9 ? char32_t(0x1F600 + rng() % 0x50) : char32_t(0x4E00 + rng() % 0x5000); break;
          default: c = pick == 9 ? char32_t(0x4E00 + rng() % 0x5000) : char32_t(0xA0 + rng() % 0x700); break;
        }
        // A text in the current code page must not read as UTF-8: its
        // non-ASCII bytes are followed by ASCII.
        if (kind == kLatin1) {
          text.push_back(c);
          c = 'a' + rng() % 26;
        }
      }
      text.push_back(c);
    }
    static const char* const kEnds[] = {"\n", "\r\n", "\r\r\n", "\n", "\r\n"};
    if (l + 1 < lines || rng() % 2) {
      for (const char* e = kEnds[rng() % 5]; *e; ++e) text.push_back(char32_t(*e));
    }
  }
  // An ASCII kind of text is ASCII throughout, the others are sure to hold
  // something else past the first refill too.
  if (kind != kAscii && kind != kLatin1) {
    text.push_back(kind == kUtf8Emoji ? char32_t(0x1F601) : char32_t(0x4E2D));
  } else if (kind == kLatin1) {
    text.push_back(0xE9);
    text.push_back('!');
  }
  std::string bytes;
  if (kind == kUtf8Bom) bytes = "\xEF\xBB\xBF";
  if (kind == kUtf16Bom) bytes = "\xFF\xFE";
  *non_ascii = false;
  for (char32_t c : text) {
    if (c >= 0x80) *non_ascii = true;
    if (kind == kUtf16Bom || kind == kUtf16Plain) {
      put_utf16(bytes, c);
    } else if (kind == kLatin1) {
      bytes += char(c);
    } else {
      put_utf8(bytes, c);
    }
  }
  return bytes;
}

// --- against Python --------------------------------------------------------------

TEST(FileBuffer, GeneratedFilesMatchPython) {
  std::mt19937 rng(17);
  std::vector<Sample> samples;
  std::vector<std::string> contents;
  std::vector<std::string> queries;
  for (int round = 0; round < 6; ++round) {
    for (Kind kind : {kAscii, kUtf8, kUtf8Bom, kUtf8Emoji, kUtf16Bom, kUtf16Plain, kLatin1}) {
      bool non_ascii;
      std::string bytes = make_file(kind, rng, &non_ascii);
      Sample s;
      s.path = temp_file(bytes);
      switch (kind) {
        case kAscii: s = {s.path, "ascii", file_buffer::kAscii, true}; break;
        case kUtf8: s = {s.path, "utf-8", file_buffer::kUtf8, true}; break;
        case kUtf8Bom: s = {s.path, "utf-8-sig", file_buffer::kUtf8, true}; break;
        // Four-byte sequences travel as raw-byte units in 16-bit text.
        case kUtf8Emoji: s = {s.path, "utf-8", file_buffer::kUtf8, false}; break;
        case kUtf16Bom: s = {s.path, "utf-16", file_buffer::kUtf16LE, true}; break;
        case kUtf16Plain: s = {s.path, "utf-16-le", file_buffer::kUtf16LE, true}; break;
        case kLatin1: s = {s.path, "latin-1", file_buffer::kCurrentCodePage, true}; break;
      }
      samples.push_back(s);
      contents.push_back(bytes);
      queries.push_back(s.path + " " + s.python_encoding);
    }
  }
  const std::vector<std::string> answer = vtest::run_python(VTEST_FILE_LINES_ORACLE, queries);
  if (answer.empty()) {
    for (const Sample& s : samples) unlink(s.path.c_str());
    GTEST_SKIP() << "python3 cannot run the oracle";
  }
  size_t at = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    ASSERT_LT(at, answer.size());
    const size_t n = size_t(atol(answer[at++].c_str()));
    std::vector<std::string> expected8, expected16;
    for (size_t k = 0; k < n; ++k) {
      const std::string& pair = answer[at++];
      expected8.push_back(pair.substr(0, pair.find(' ')));
      expected16.push_back(pair.substr(pair.find(' ') + 1));
    }

    FILE* f = fopen(s.path.c_str(), "rb");
    ASSERT_TRUE(f);
    file_buffer fb;
    fb.set_to(f);
    EXPECT_EQ(narrow_lines(fb), expected8) << s.path << " " << s.python_encoding;
    EXPECT_EQ(fb.code_page(), s.code_page) << s.path << " " << s.python_encoding;
    if (s.compare_wide) {
      rewind(f);
      fb.set_to(f);
      EXPECT_EQ(wide_lines(fb), expected16) << s.path << " " << s.python_encoding;
    }
    fclose(f);

    // The same through a file handle and over the bytes in memory.
    FileApiHandle handle = 0;
    ASSERT_EQ(kQorOpenU8(s.path.c_str(), 2, &handle, nullptr), QOR_OK);
    fb.set_to(handle);
    EXPECT_EQ(narrow_lines(fb), expected8) << s.path << " by handle";
    EXPECT_EQ(kQorClose(handle), QOR_OK);
    const std::string& bytes = contents[i];
    fb.set_buff(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // A block is detected as a whole: an ASCII start does not decide it.
    if (s.code_page != file_buffer::kCurrentCodePage) EXPECT_EQ(narrow_lines(fb), expected8) << s.path << " in memory";
    unlink(s.path.c_str());
  }
}

// --- one-line cases ---------------------------------------------------------------

struct Lines {
  std::vector<std::string> lines;
  int code_page;
};

Lines read_block(const std::string& bytes);
Lines read_block(const char* bytes, size_t n) { return read_block(std::string(bytes, n)); }
Lines read_block(const char* bytes) { return read_block(std::string(bytes)); }

Lines read_block(const std::string& bytes) {
  file_buffer fb;
  fb.set_buff(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  Lines out;
  buff_of<char> line;
  while (fb.getline(line) != 0) out.lines.push_back(std::string(line.str(), line.size()));
  out.code_page = fb.code_page();
  return out;
}

Lines read_stream(const std::string& bytes) {
  std::string path = temp_file(bytes);
  FILE* f = fopen(path.c_str(), "rb");
  file_buffer fb;
  fb.set_to(f);
  Lines out;
  buff_of<char> line;
  while (fb.getline(line) != 0) out.lines.push_back(std::string(line.str(), line.size()));
  out.code_page = fb.code_page();
  fclose(f);
  unlink(path.c_str());
  return out;
}

typedef std::vector<std::string> V;

TEST(FileBuffer, Cases) {
  EXPECT_EQ(read_block("a\r\nb").lines, (V{"a\n", "b"}));
  EXPECT_EQ(read_block("a\rb\r").lines, (V{"ab"}));
  EXPECT_EQ(read_block("\xEF\xBB\xBFx\n").lines, (V{"x\n"}));
  EXPECT_EQ(read_block("\xFF\xFEx\0\n\0", 6).lines, (V{"x\n"}));
  EXPECT_EQ(read_stream("").lines, V{});
  EXPECT_EQ(read_block("").lines, V{});
  EXPECT_EQ(read_block("caf\xC0 ok\n\xE9t\xE9\n").lines, (V{"caf\xC3\x80 ok\n", "\xC3\xA9t\xC3\xA9\n"}));
  EXPECT_EQ(read_block("caf\xC0\n").code_page, file_buffer::kCurrentCodePage);
  EXPECT_EQ(read_block("x\0y\0", 4).code_page, file_buffer::kUtf16LE);
  EXPECT_EQ(read_block("\x01\x02\x03\x04\x05\x06 text").code_page, file_buffer::kUtf16LE);
  EXPECT_EQ(read_block("\x01\x02\x03\x04\x05\x06 text\r\n").code_page, file_buffer::kUtf8);
  // A UTF-8 sequence cut by the end of the data is no UTF-8.
  EXPECT_EQ(read_block("ab\xE4\xB8").code_page, file_buffer::kCurrentCodePage);
  EXPECT_EQ(read_block("ab\xF0\x9F\x98\x80").code_page, file_buffer::kUtf8);
  EXPECT_EQ(read_block("ab\xED\xA0\x80").code_page, file_buffer::kUtf8);
  EXPECT_EQ(read_block("ab\xF4\x90\x80\x80").code_page, file_buffer::kCurrentCodePage);
  EXPECT_EQ(read_block("ab\xF5\x80\x80\x80").code_page, file_buffer::kCurrentCodePage);

  file_buffer fb;
  const std::string utf8 = "d\xC3\xA9j\xC3\xA0";
  EXPECT_TRUE(fb.set_buff(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()));
  EXPECT_FALSE(fb.set_buff(reinterpret_cast<const unsigned char*>("plain"), 5));
  EXPECT_FALSE(fb.set_buff(reinterpret_cast<const unsigned char*>(""), 0));
  EXPECT_FALSE(fb.set_buff(nullptr, 10));
  buff_of<char> nothing;
  EXPECT_EQ(fb.getline(nothing), 0u);
  EXPECT_TRUE(fb.set_buff(reinterpret_cast<const unsigned char*>("\xFF\xFE"), 2));

  // readch reads one or two bytes at a time and stops at the end.
  fb.set_buff(reinterpret_cast<const unsigned char*>("abc"), 3);
  char two[2];
  EXPECT_TRUE(fb.readch(two, 2));
  EXPECT_EQ(std::string(two, 2), "ab");
  EXPECT_FALSE(fb.readch(two, 2));
  EXPECT_FALSE(fb.readch(two, 3));
  EXPECT_TRUE(fb.readch(two, 1));
  EXPECT_EQ(two[0], 'c');
  EXPECT_FALSE(fb.readch(two, 1));
}

// Detection at the 512-byte boundary of a stream: a sequence cut by the
// refill is held back, so the file stays UTF-8, four-byte sequences included.
TEST(FileBuffer, SequencesCutByTheRefill) {
  for (const char* character : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
    const size_t width = strlen(character);
    for (size_t shift = 1; shift < width; ++shift) {
      std::string bytes(512 - shift, 'a');
      bytes += character;
      bytes += "\nend\n";
      Lines got = read_stream(bytes);
      EXPECT_EQ(got.code_page, file_buffer::kUtf8) << width << " " << shift;
      ASSERT_EQ(got.lines.size(), 2u);
      EXPECT_EQ(got.lines[0], std::string(512 - shift, 'a') + character + "\n");
    }
  }
  // ASCII first, the current code page later: the later lines are converted.
  std::string late(700, 'a');
  late += "\n\xE9t\xE9\n";
  Lines got = read_stream(late);
  EXPECT_EQ(got.code_page, file_buffer::kCurrentCodePage);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[1], "\xC3\xA9t\xC3\xA9\n");
  // A NUL byte in the first 512 bytes makes UTF-16 of a file without a mark.
  std::string units;
  for (char c : std::string(300, 'z') + "\n") {
    units += c;
    units += '\0';
  }
  EXPECT_EQ(read_stream(units).code_page, file_buffer::kUtf16LE);
  // NUL bytes and units stay in the lines of every encoding.
  EXPECT_EQ(read_stream(std::string("\xFF\xFE" "a\0\0\0b\0\xE9\0\n\0", 12)).lines,
            (V{std::string("a\0b\xC3\xA9\n", 6)}));
  std::string nul_late(600, 'a');
  nul_late += std::string("\nx\0\xE9\n", 5);
  got = read_stream(nul_late);
  EXPECT_EQ(got.code_page, file_buffer::kCurrentCodePage);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[1], std::string("x\0\xC3\xA9\n", 5));
  // An odd UTF-16 tail: the last byte alone is no unit.
  EXPECT_EQ(read_stream(std::string("\xFF\xFEx\0y", 5)).lines, (V{"x"}));
}

// A read error ends the reading and is reported; it is not the end of the file.
TEST(FileBuffer, ReadErrorsAreReported) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "line number " + std::to_string(i) + "\n";
  std::string path = temp_file(bytes);
  vtest::ReportRecorder reports;
  for (int by_handle = 0; by_handle < 2; ++by_handle) {
    FILE* f = nullptr;
    FileApiHandle handle = 0;
    file_buffer fb;
    if (by_handle) {
      ASSERT_EQ(kQorOpenU8(path.c_str(), 2, &handle, nullptr), QOR_OK);
      fb.set_to(handle);
    } else {
      f = fopen(path.c_str(), "rb");
      fb.set_to(f);
    }
    size_t lines = 0;
    buff_of<char> line;
    {
      SysFaultScope faults;
      faults.fail(Call::fread, 2, EIO, 0);
      while (fb.getline(line) != 0) ++lines;
    }
    // The first 512 bytes were read; the line cut there is the last.
    EXPECT_EQ(lines, 35u) << by_handle;
    EXPECT_EQ(reports.take(), V{"file_buffer read"}) << by_handle;
    EXPECT_EQ(fb.getline(line), 0u);
    if (f) fclose(f);
    if (handle) kQorClose(handle);
    reports.take();
  }
  // An interrupted read is tried again.
  FILE* f = fopen(path.c_str(), "rb");
  file_buffer fb;
  fb.set_to(f);
  size_t lines = 0;
  {
    SysFaultScope faults;
    faults.fail(Call::fread, 2, EINTR, 1);
    buff_of<char> line;
    while (fb.getline(line) != 0) ++lines;
  }
  EXPECT_EQ(lines, 100u);
  EXPECT_EQ(reports.take(), V{});
  fclose(f);
  unlink(path.c_str());
}

}  // namespace
