// parse_log.h - a module-3 logger for parser tests that formats with the library's engine.
#pragma once

#include <stdarg.h>

#include <string>
#include <vector>

#include "vostrel/logmodule.h"
#include "vostrel/printf_r.h"

namespace vtest {

// The parser's wide lines carry 16-bit text (%S, %lS), which only the
// library's own engine formats, so this logger uses it for every line.
class ParseLog : public ILogModule {
 public:
  struct Line {
    int level;
    std::string src;
    int line;
    std::string text;
  };

  ParseLog() : m_previous(g_QorLogModules[QORMOD_KERNEL]) { g_QorLogModules[QORMOD_KERNEL] = this; }
  ~ParseLog() override { g_QorLogModules[QORMOD_KERNEL] = m_previous; }

  const char* GetLogDir() override { return "/tmp/"; }
  int BeginMessage(const char*, ...) override { return 0; }
  int AppendMessage(const char*, ...) override { return 0; }
  int EndMessage(int, const char*, int) override { return 0; }
  int Log(int level, const char* src, int line, const char* fmt, ...) override {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsprintf_r(text, sizeof text, fmt, args);
    va_end(args);
    m_lines.push_back({level, src, line, text});
    return 0;
  }
  int LogV(const char*, int, const char*, const char*, va_list, const char*, int, const char*, int) override {
    return 0;
  }
  int LogF(const char*, int, const char*, unsigned, int, const char*, int) override { return 0; }
  int Disable() override { return 0; }

  // The lines since the last take(), then forgets them.
  std::vector<Line> take() {
    std::vector<Line> lines;
    lines.swap(m_lines);
    return lines;
  }
  // The texts of the lines since the last take().
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Line& l : take()) out.push_back(l.text);
    return out;
  }
  // The failure word of each line since the last take(): the text after
  // "parse_r: " or "wparse_r: " up to " " plus the detail and " [".
  std::vector<std::string> words() {
    static const char* const kWords[] = {
        "no double",    "uint64 overflow", "no uint",       "short uint",    "can't skip",   "int underflow",
        "int overflow", "sign only",       "uint overflow", "no int64",      "int64 underflow", "int64 overflow",
        "no uint64",    "no char",         "oops string",   "empty string",  "long string",  "not quoted",
        "lonely bs",    "invalid esc",     "no term",       "wrong term",    "no end quote", "empty word",
        "no word",      "short binary",    "wrong len",     "short mem"};
    std::vector<std::string> out;
    for (const Line& l : take()) {
      size_t at = l.text.find("parse_r: ");
      std::string rest = at == std::string::npos ? l.text : l.text.substr(at + 9);
      std::string best = "?" + l.text;
      size_t best_length = 0;
      for (const char* w : kWords) {
        std::string word(w);
        if (rest.compare(0, word.size() + 1, word + " ") == 0 && word.size() > best_length) {
          best = word;
          best_length = word.size();
        }
      }
      out.push_back(best);
    }
    return out;
  }

 private:
  ILogModule* m_previous;
  std::vector<Line> m_lines;
};

}  // namespace vtest
