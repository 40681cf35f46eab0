// zip_fixture.cpp - a scratch folder and peer tools for the archive tests.
#include "zip_fixture.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace ztest {

// Gives the archive tests a private folder, shell and Python runners, file helpers and repeatable
// data. ScratchDir's destructor and python() both go through run(), which hands its text to the
// shell, so paths need quote() first.
ScratchDir::ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vostrel-zip-XXXXXX";
  // mkdtemp writes the final name into its argument, hence a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  // On failure m_path stays empty and the destructor removes nothing.
  if (mkdtemp(buf.data())) m_path = buf.data();
}

ScratchDir::~ScratchDir() {
  if (!m_path.empty()) run("rm -rf " + quote(m_path));
}

int run(const std::string& command) {
  int status = system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int python(const std::string& program, const std::string& args) {
  char path[] = "/tmp/vostrel-py-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  ssize_t w = write(fd, program.data(), program.size());
  close(fd);
  // A partly written program is not run.
  int r = w == ssize_t(program.size()) ? run("python3 " + std::string(path) + " " + args) : -1;
  unlink(path);
  return r;
}

bool have_tool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string make_bytes(size_t n, uint32_t seed, bool text) {
  static const char* words[] = {"zip ", "member ", "archive ", "deflate ", "the ", "of ", "data\n", "vostrel "};
  std::string out;
  out.reserve(n);
  // The + 1 keeps seed 0 from giving state 0, which the shifts could never leave.
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (text)
      out += words[x & 7];
    else
      out += char(x >> 24);
  }
  // The last word may overshoot n.
  out.resize(n);
  return out;
}

}  // namespace ztest
