// zip_fixture.h - a scratch folder and peer tools for the archive tests.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace ztest {

// A fresh folder under the build's temporary place, removed with its
// contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Runs a shell command line; returns its exit status (-1 when it could not run).
int run(const std::string& command);
// Runs a Python 3 program given as text, with `args` after it.
int python(const std::string& program, const std::string& args = "");
bool have_tool(const char* name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Deterministic bytes: text-like when `text`, else noise that does not compress.
std::string make_bytes(size_t n, uint32_t seed, bool text);
std::string quote(const std::string& s);

}  // namespace ztest
