// log_manager.h - the log manager and the module logger (internal).
//
// Lock protocol:
//   - Every line is written under the manager's lock m_lock, which also
//     guards the log file, the line counter and the remembered thread of the
//     thread tag. BeginMessage enters it and EndMessage of the same message
//     leaves it; only those two and AppendMessage touch a logger's pending
//     text, and only with the lock held by the message's thread.
//   - The open flag and a logger's manager pointer and enabled flag are
//     atomics, read without a lock by the acceptance test; a writer checks
//     "open" again once it holds the lock.
//   - Composed lines are queued in m_out (under m_outMutex) in the order the
//     lock gives them; one thread at a time takes the whole queue and writes
//     and flushes it, and every call that queued a line returns only once
//     its line is flushed. So a line is in the file when its call returns,
//     and threads that log together share one write.
//   - A writer counts itself in g_logWriters before it reads its manager
//     pointer and out again when it no longer uses the manager. The manager's
//     destructor clears the pointer of each of its loggers, then waits for
//     the count to reach zero before it closes the file and frees the lock,
//     so a thread that is still logging at exit never meets a freed manager.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vostrel/buff_of.h"
#include "vostrel/critsec.h"
#include "vostrel/logman.h"

namespace vostrel {

class LogModuleImpl;

extern std::atomic<int> g_logWriters;

// One module of the ini file.
struct ModuleDef {
  uint8_t active;
  int level;  // an ELogLevel
};

// The line-format flags of "messageformat".
enum LineFlag { kLineNumber, kLineTime, kLineModule, kLineThread, kLineMemSize, kLineFlagCount };

class LogManImpl final : public ILogMan {
 public:
  LogManImpl();
  ~LogManImpl() override;
  int Init(const char* iniPath) override;
  int CreateModule(const char* name, ILogModule** out) override;
  int ReleaseModules() override;

  bool is_open() const { return m_open.load(std::memory_order_acquire) != 0; }
  tagCRITICAL_SECTION* lock() { return &m_lock; }
  // The log file's folder, kept from the first request.
  const char* log_dir();
  // Lays out one line and queues it; the caller holds lock() and has seen
  // is_open() under it. `message` holds `messageLength` bytes, possibly
  // several lines. Returns the line's ticket for flush_through().
  uint64_t write_line(const char* loggerName, int levelWord, const char* prefix, const char* message,
                      size_t messageLength, const char* suffix, const char* srcFile, int line);
  // Appends to the queue, with lock() held; the piece that ends a line
  // returns the line's ticket.
  uint64_t queue(const char* text, size_t n, bool lineEnds);
  // Returns once every line up to `ticket` is written and flushed. Needs no
  // lock; may be called with lock() held.
  void flush_through(uint64_t ticket);

 private:
  // Reads the ini file by its grammar; false on a bad line or a read error.
  bool read_ini(FILE* ini);
  // The executable's full path, found once.
  const char* exe_path();
  void close_file();
  // Writes what is queued, then closes the file when `close`; with lock()
  // held or no writer left.
  void drain(bool close);
  void write_header();

  FILE* m_file = nullptr;
  buff_of<char> m_logDir;
  buff_of<char> m_logFileName;
  buff_of<char> m_iniPath;
  buff_of<char> m_exePath;
  tagCRITICAL_SECTION m_lock;
  std::atomic<uint8_t> m_open{0};
  uint32_t m_lineCounter = 1;
  std::vector<LogModuleImpl*> m_loggers;
  std::map<std::string, ModuleDef> m_modules;
  uint8_t m_flags[kLineFlagCount] = {};
  bool m_logDirKept = false;
  std::mutex m_outMutex;
  std::condition_variable m_outWritten;
  std::string m_out;       // queued lines
  std::string m_spare;     // the buffer of the previous write, for reuse
  uint64_t m_queued = 0;   // lines queued so far
  uint64_t m_written = 0;  // lines written and flushed
  std::atomic<uint64_t> m_writtenSoFar{0};  // m_written, for waiting without the mutex
  bool m_writing = false;  // a thread is writing a batch
};

class LogModuleImpl final : public ILogModule {
 public:
  LogModuleImpl(const char* name, int level, LogManImpl* manager);
  ~LogModuleImpl() override;
  // The first loggers live in storage of the library's own image (see
  // module_logger.cpp); the rest on the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  const char* GetLogDir() override;
  int BeginMessage(const char* fmt, ...) override;
  int AppendMessage(const char* fmt, ...) override;
  int EndMessage(int levelWord, const char* srcFile, int line) override;
  int Log(int levelWord, const char* srcFile, int line, const char* fmt, ...) override;
  int LogV(const char* prefixFmt, int p1, const char* p2, const char* msgFmt, va_list args, const char* suffix,
           int levelWord, const char* srcFile, int line) override;
  int LogF(const char* fmt, int p1, const char* p2, unsigned int p3, int levelWord, const char* srcFile,
           int line) override;
  int Disable() override;

  // Called by the manager's destructor: the logger writes nothing afterwards.
  void detach_manager() { m_manager.store(nullptr, std::memory_order_seq_cst); }
  const char* name() const { return m_name.str(); }
  // Keeps a disabled logger reachable for the rest of the process.
  static void retire(LogModuleImpl* logger);

 private:
  // The level test and the enabled test in one load: m_gate is the level
  // while enabled, -1 once disabled.
  bool accepts_level(int levelWord) const { return (levelWord & 0xFF) <= m_level; }
  bool passes_gate(int levelWord) const { return (levelWord & 0xFF) <= m_gate.load(std::memory_order_relaxed); }
  void clear_pending();
  int log_line(int levelWord, const char* srcFile, int line, const char* fmt, va_list args) __attribute__((noinline));
  // Ends this thread's open message: drops the text, leaves the lock that
  // BeginMessage entered and ends its writer pass.
  void end_message();

  buff_of<char> m_pending;
  std::atomic<LogManImpl*> m_manager;
  buff_of<char> m_name;
  std::atomic<uint8_t> m_enabled{1};
  int m_level;
  std::atomic<int> m_gate;
  // The thread whose message is open (BeginMessage to EndMessage), 0 none.
  std::atomic<uint32_t> m_messageThread{0};
  tagCRITICAL_SECTION* m_heldLock = nullptr;  // used by that thread only
  LogModuleImpl* m_nextRetired = nullptr;
};

// The log formatter: fmt with every "%p" conversion printed as "[ptr %p]",
// into `target` (2,000 bytes). Returns the length written.
int log_format(char* target, const char* fmt, va_list args);

}  // namespace vostrel
