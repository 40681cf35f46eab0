// file_support.h - helpers of the file-layer tests: a private temporary
// folder, whole-file reads and the thread's recorded error.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vostrel/fileaccess.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

namespace vtest {

// A fresh folder under TMPDIR (or /tmp), removed with its files when done.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vostrel-fa-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) m_path = buf.data();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string read_whole(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline void write_whole(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// The calling thread's error text and primary code; reset clears both.
inline std::string error_text() {
  const APIERROR& e = GetRmTLSData()->Error;
  return std::string(e.ErrorText.str(), e.ErrorText.size());
}
inline QORERR primary_error() { return GetRmTLSData()->Error.PrimaryCode; }
inline void reset_errors() { kQorResetErrorsAndLevels(); }

// Reads everything left from a handle in records of `record` bytes.
inline std::string read_rest(FileApiHandle h, unsigned record = 4096) {
  std::string out;
  std::vector<unsigned char> buf(record);
  for (;;) {
    unsigned got = 0;
    if (kQorRead(h, buf.data(), record, &got) != QOR_OK || got == 0) break;
    out.append(reinterpret_cast<char*>(buf.data()), got);
  }
  return out;
}

inline QORERR write_text(FileApiHandle h, const std::string& s) {
  unsigned put = 0;
  return kQorWrite(h, s.data(), unsigned(s.size()), &put);
}

}  // namespace vtest
