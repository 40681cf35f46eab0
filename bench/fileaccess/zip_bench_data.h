// zip_bench_data.h - what the archive benchmarks share: a scratch folder, shell
// commands for the peers, and compressible generated text.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

namespace zipbench {

// A private folder made once per program, named after `tag`.
inline std::string scratch(const char* tag) {
  static std::string dir = [tag] {
    std::string pattern = std::string("/tmp/vostrel-") + tag + "-XXXXXX";
    return std::string(mkdtemp(&pattern[0]));
  }();
  return dir;
}

// Runs a command of a peer; its exit status, or -1.
inline int sh(const std::string& cmd) {
  int s = system(cmd.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// n bytes of word text that deflates like ordinary files, the same for a seed.
inline std::string bytes(size_t n, uint32_t seed) {
  static const char* words[] = {"zip ", "member ", "archive ", "deflate ", "the ", "of ", "data\n", "42 "};
  std::string out;
  out.reserve(n + 16);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += words[x & 7];
    if ((x >> 8 & 15) == 0) out += char('A' + (x >> 16) % 26);
  }
  out.resize(n);
  return out;
}

}  // namespace zipbench
