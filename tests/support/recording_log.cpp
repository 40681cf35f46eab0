// recording_log.cpp - a logger that keeps the lines written to it, for tests.
#include "support/recording_log.h"

#include <stdio.h>

namespace vtest {

namespace {

// Keeps log output in memory so that tests can inspect it. Logging calls format their text before
// taking the mutex, and add() then stores the finished line. BeginMessage and AppendMessage
// instead build up a pending text that EndMessage turns into a line; it belongs to the logger, not
// to a thread, so one message must be finished before the next begins. ScopedLogModule puts such a
// logger into a module slot.
std::string vformat(const char* fmt, va_list args) {
  char buf[4096];
  // vsnprintf uses up the list it is given, so the first pass works on a copy and leaves args
  // intact for a second.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n does not count the terminator: 4095 characters still fit, while 4096 need the second pass.
  if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
  // One extra character gives vsnprintf room for its terminator; the resize below cuts it off.
  std::string out(size_t(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), fmt, args);
  out.resize(size_t(n));
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  return s;
}

}  // namespace

std::string log_format_rewrite(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    // An escaped percent is copied as a pair, so the "%p" inside "%%p" is not taken for a pointer.
    if (p[0] == '%' && p[1] == '%') {
      out += "%%";
      ++p;
    } else if (p[0] == '%' && p[1] == 'p') {
      out += "[ptr %p]";
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

int RecordingLog::BeginMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(log_format_rewrite(fmt).c_str(), args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces any text a previous message left unfinished.
  m_pending = s;
  return 0;
}

int RecordingLog::AppendMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(log_format_rewrite(fmt).c_str(), args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending += s;
  return 0;
}

int RecordingLog::EndMessage(int levelWord, const char* srcFile, int line) {
  std::string text;
  {
    // The lock ends with this block because add() takes the same mutex, which is not recursive,
    // and would otherwise deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    text.swap(m_pending);
  }
  add(levelWord, srcFile, line, text);
  return 0;
}

int RecordingLog::Log(int levelWord, const char* srcFile, int line, const char* fmt, ...) {
  // A missing format is reported as -1 here, whereas LogV and LogF return 0 for it.
  if (!fmt) return -1;
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(log_format_rewrite(fmt).c_str(), args);
  va_end(args);
  add(levelWord, srcFile, line, s);
  return 0;
}

int RecordingLog::LogV(const char* prefixFmt, int p1, const char* p2, const char* msgFmt, va_list args,
                       const char* suffix, int levelWord, const char* srcFile, int line) {
  if (!prefixFmt) return 0;
  // Only the message part gets the "%p" rewrite; the prefix is formatted as it stands.
  std::string text = format(prefixFmt, p1, p2);
  if (msgFmt) text += vformat(log_format_rewrite(msgFmt).c_str(), args);
  if (suffix) text += suffix;
  add(levelWord, srcFile, line, text);
  return 0;
}

int RecordingLog::LogF(const char* fmt, int p1, const char* p2, unsigned int p3, int levelWord,
                       const char* srcFile, int line) {
  if (!fmt) return 0;
  add(levelWord, srcFile, line, format(fmt, p1, p2, p3));
  return 0;
}

void RecordingLog::add(int levelWord, const char* srcFile, int line, std::string text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A std::string must not be built from a null pointer, so a missing source name is stored as
  // empty.
  m_lines.push_back(LoggedLine{levelWord, srcFile ? srcFile : "", line, std::move(text)});
}

std::vector<LoggedLine> RecordingLog::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

std::vector<std::string> RecordingLog::texts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const LoggedLine& l : m_lines) out.push_back(l.text);
  return out;
}

void RecordingLog::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
  m_pending.clear();
}

ScopedLogModule::ScopedLogModule(int module) : m_module(module), m_previous(g_QorLogModules[module]) {
  g_QorLogModules[module] = &m_log;
}

// Runs before m_log is destroyed, so the slot does not keep pointing at a dead logger. Nested
// scopes on one module must end in reverse order.
ScopedLogModule::~ScopedLogModule() { g_QorLogModules[m_module] = m_previous; }

}  // namespace vtest
