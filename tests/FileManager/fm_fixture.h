// fm_fixture.h - a private folder per test and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileManager/CPath.h"
#include "vostrel/fmerror.h"
#include "vostrel/utf.h"

namespace fmtest {

// UTF-8 never decodes to more wide units than it has bytes, so the size plus two leaves room for
// the terminator. A temporary result lives until the end of the full expression, which covers the
// call it is passed to.
inline vostrel::fm::WStr W(const std::string& s) {
  std::vector<wchar_t> w(s.size() + 2);
  u8str_to_wcs(s.c_str(), w.data(), int(w.size()));
  return vostrel::fm::WStr(w.data());
}

inline void put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A missing file reads as "", the same as an empty one; use exists() where the difference matters.
inline std::string get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat looks at the name itself, so a link counts as existing even when its target does not.
inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The code a call throws as CFMError, 0 when it throws nothing.
template <class F>
QORERR code_of(F&& f) {
  try {
    f();
  } catch (CFMError& e) {
    return QORERR(e.GetErrCode());
  }
  return 0;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/vostrel-fm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    root += "/";
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken rights away, and removal could not enter such a folder. Errors go to
    // ec, so cleanup does not throw.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // Links are skipped because changing permissions follows them and could alter a target outside
    // the folder.
    for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
      if (!e.is_symlink()) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                                        std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root, ec);
  }
  std::string root;  // ends in '/'
};

}  // namespace fmtest
