// python_oracle.h - runs a Python oracle script over lines of queries, for tests.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vtest {

// Feeds `queries` (one per line) to `python3 script` and returns its output
// lines. Empty when Python cannot run the script or it fails.
inline std::vector<std::string> run_python(const char* script, const std::vector<std::string>& queries) {
  char in_path[] = "/tmp/vostrel-oracle-XXXXXX";
  int fd = mkstemp(in_path);
  if (fd < 0) return {};
  std::string all;
  for (const std::string& q : queries) all += q + "\n";
  const bool written = write(fd, all.data(), all.size()) == ssize_t(all.size());
  close(fd);
  std::vector<std::string> lines;
  if (written) {
    std::string command = std::string("python3 ") + script + " < " + in_path + " 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      std::string line;
      int c;
      while ((c = fgetc(pipe)) != EOF) {
        if (c == '\n') {
          lines.push_back(line);
          line.clear();
        } else {
          line += char(c);
        }
      }
      if (pclose(pipe) != 0) lines.clear();
    }
  }
  unlink(in_path);
  return lines;
}

}  // namespace vtest
