// recording_log.h - a logger that keeps the lines written to it, for tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vostrel/logmodule.h"

namespace vtest {

struct LoggedLine {
  int levelWord;
  std::string srcFile;
  int line;
  std::string text;  // prefix + message + suffix, as the logger would write it
};

// Formats with the C library (so only formats it shares with the library's
// engine belong in tests) and prints every "%p" of a message format as
// "[ptr %p]", as the log formatter does. Thread-safe.
class RecordingLog : public ILogModule {
 public:
  const char* GetLogDir() override { return "/tmp/"; }
  int BeginMessage(const char* fmt, ...) override;
  int AppendMessage(const char* fmt, ...) override;
  int EndMessage(int levelWord, const char* srcFile, int line) override;
  int Log(int levelWord, const char* srcFile, int line, const char* fmt, ...) override;
  int LogV(const char* prefixFmt, int p1, const char* p2, const char* msgFmt, va_list args, const char* suffix,
           int levelWord, const char* srcFile, int line) override;
  int LogF(const char* fmt, int p1, const char* p2, unsigned int p3, int levelWord, const char* srcFile,
           int line) override;
  int Disable() override { return 0; }

  std::vector<LoggedLine> lines() const;
  std::vector<std::string> texts() const;
  void clear();

 private:
  void add(int levelWord, const char* srcFile, int line, std::string text);
  mutable std::mutex m_mutex;
  std::vector<LoggedLine> m_lines;
  std::string m_pending;
};

// Places a RecordingLog in g_QorLogModules[module] for its lifetime and puts
// back what was there before.
class ScopedLogModule {
 public:
  explicit ScopedLogModule(int module);
  ~ScopedLogModule();
  RecordingLog& log() { return m_log; }
  RecordingLog* operator->() { return &m_log; }

 private:
  int m_module;
  ILogModule* m_previous;
  RecordingLog m_log;
};

// "%p" becomes "[ptr %p]".
std::string log_format_rewrite(const char* fmt);

}  // namespace vtest
