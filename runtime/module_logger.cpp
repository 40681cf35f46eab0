// module_logger.cpp - the module logger and the layout of a log line.
#include <stdarg.h>
#include <string.h>

#include <new>

#include "Toolib/critical_section.h"
#include "platform/syscalls.h"
#include "runtime/log_manager.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"
#include "vostrel/rmsections.h"
#include "vostrel/threads.h"

namespace vostrel {

std::atomic<int> g_logWriters{0};

namespace {

constexpr int kTextBytes = 2000;

const char* const kLevelTags[8] = {"<Unknown> ", "<FatalError> ", "<Error> ", "<Assert> ",
                                   "<Event> ",   "<Warning> ",    "",         ""};

const char* level_tag(int levelWord) {
  unsigned level = unsigned(levelWord) & 0xFF;
  return level < 8 ? kLevelTags[level] : "";
}

// The thread that wrote the previous line, for the thread tag; read and
// written under the manager's lock.
uint32_t g_previousThread = 0;

// Counts the calling thread as a writer for its lifetime (see log_manager.h).
class WriterPass {
 public:
  WriterPass() { g_logWriters.fetch_add(1, std::memory_order_seq_cst); }
  ~WriterPass() { g_logWriters.fetch_sub(1, std::memory_order_release); }
  WriterPass(const WriterPass&) = delete;
  WriterPass& operator=(const WriterPass&) = delete;
};

// Builds a line in a stack buffer and queues it in large pieces.
class LineOut {
 public:
  explicit LineOut(LogManImpl* manager) : m_manager(manager) {}
  void add(const char* text, size_t n) {
    while (n > 0) {
      size_t room = sizeof m_buffer - m_used;
      if (room == 0) {
        flush_buffer();
        room = sizeof m_buffer;
      }
      size_t take = n < room ? n : room;
      memcpy(m_buffer + m_used, text, take);
      m_used += take;
      text += take;
      n -= take;
    }
  }
  void add(const char* text) { add(text, strlen(text)); }
  void add(char c, size_t n) {
    char run[128];
    memset(run, c, sizeof run);
    for (; n > sizeof run; n -= sizeof run) add(run, sizeof run);
    add(run, n);
  }
  void addf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[64];
    va_list args;
    va_start(args, format);
    int n = vsprintf_r(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0) add(piece, size_t(n));
  }
  // A decimal number, as "%d" prints it.
  void add_int(int value) {
    char digits[16];
    char* p = digits + sizeof digits;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
      *--p = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = '-';
    add(p, size_t(digits + sizeof digits - p));
  }
  // Queues what is left; returns the line's ticket.
  uint64_t finish() {
    uint64_t ticket = m_manager->queue(m_buffer, m_used, true);
    m_used = 0;
    return ticket;
  }

 private:
  void flush_buffer() {
    if (m_used) m_manager->queue(m_buffer, m_used, false);
    m_used = 0;
  }
  LogManImpl* m_manager;
  size_t m_used = 0;
  char m_buffer[4096];
};

// Storage of the library's image for the first loggers: a logger stays valid
// after the shutdown for a caller that still holds it (loggers are disabled,
// never deleted, then), and the storage goes with the image when the
// library is unloaded, so nothing is left behind on the heap.
constexpr unsigned kStaticLoggers = 2 * QORMOD_COUNT;
alignas(LogModuleImpl) unsigned char g_loggerStorage[kStaticLoggers][sizeof(LogModuleImpl)];
std::atomic<unsigned> g_loggerStorageUsed{0};

bool in_static_storage(const void* p) {
  const unsigned char* c = static_cast<const unsigned char*>(p);
  return c >= &g_loggerStorage[0][0] && c < &g_loggerStorage[0][0] + sizeof g_loggerStorage;
}

// Heap-made loggers retired at shutdown, kept reachable.
std::atomic<LogModuleImpl*> g_retired{nullptr};

}  // namespace

int log_format(char* target, const char* fmt, va_list args) {
  // Most formats hold no "%p" and are short: they are used as they are.
  bool rewrite = false;
  size_t length = 0;
  for (; fmt[length]; ++length) {
    if (fmt[length] != '%') continue;
    if (fmt[length + 1] == 'p') rewrite = true;
    if (fmt[length + 1] == '%' || fmt[length + 1] == 'p') ++length;
  }
  if (!rewrite && length < size_t(kTextBytes)) return vsprintf_r(target, kTextBytes, fmt, args);

  // The rewritten format holds at most 1,999 characters. It is cut at a
  // whole piece, never inside an inserted "[ptr %p]" or a "%%".
  char format[kTextBytes];
  size_t n = 0;
  for (const char* s = fmt; *s;) {
    const char* piece;
    size_t pieceLength;
    if (s[0] == '%' && s[1] == 'p') {
      piece = "[ptr %p]";
      pieceLength = 8;
      s += 2;
    } else if (s[0] == '%' && s[1] == '%') {
      piece = s;
      pieceLength = 2;
      s += 2;
    } else {
      piece = s;
      pieceLength = 1;
      s += 1;
    }
    if (n + pieceLength > size_t(kTextBytes - 1)) break;
    memcpy(format + n, piece, pieceLength);
    n += pieceLength;
  }
  // A lone '%' left at the cut would start a conversion that is not there.
  size_t percents = 0;
  while (percents < n && format[n - 1 - percents] == '%') ++percents;
  if (percents % 2) --n;
  format[n] = 0;
  return vsprintf_r(target, kTextBytes, format, args);
}

// ---- the line writer --------------------------------------------------------

uint64_t LogManImpl::queue(const char* text, size_t n, bool lineEnds) {
  std::lock_guard<std::mutex> hold(m_outMutex);
  m_out.append(text, n);
  return lineEnds ? ++m_queued : 0;
}

void LogManImpl::flush_through(uint64_t ticket) {
  // Another thread's batch may have taken this line already.
  if (m_writtenSoFar.load(std::memory_order_acquire) >= ticket) return;
  std::unique_lock<std::mutex> hold(m_outMutex);
  while (m_written < ticket) {
    if (m_writing) {
      m_outWritten.wait(hold);
      continue;
    }
    // This thread writes the whole queue, its own line and the lines of
    // every thread that queued meanwhile.
    m_writing = true;
    std::string batch;
    batch.swap(m_spare);
    batch.swap(m_out);
    const uint64_t upTo = m_queued;
    FILE* file = m_file;
    hold.unlock();
    // The stream holds nothing unwritten (its header was flushed), so the
    // batch goes to its descriptor in one write: what fwrite and fflush
    // would do, without the copy.
    if (file && !batch.empty()) sys_write_full(fileno(file), batch.data(), batch.size());
    batch.clear();
    hold.lock();
    m_spare.swap(batch);
    m_written = upTo;
    m_writtenSoFar.store(upTo, std::memory_order_release);
    m_writing = false;
    m_outWritten.notify_all();
  }
}

void LogManImpl::drain(bool close) {
  std::unique_lock<std::mutex> hold(m_outMutex);
  while (m_writing) m_outWritten.wait(hold);
  if (m_file && !m_out.empty()) sys_write_full(fileno(m_file), m_out.data(), m_out.size());
  m_out.clear();
  m_written = m_queued;
  m_writtenSoFar.store(m_written, std::memory_order_release);
  if (close && m_file) {
    sys_fclose(m_file);
    m_file = nullptr;
  }
  m_outWritten.notify_all();
}

uint64_t LogManImpl::write_line(const char* loggerName, int levelWord, const char* prefix, const char* message,
                                size_t messageLength, const char* suffix, const char* srcFile, int line) {
  LineOut out(this);
  // 1. the thread tag
  char threadTag[32] = "";
  bool newThread = false;
  if (m_flags[kLineThread]) {
    uint32_t self = nsW32_GetCurrentThreadId();
    if (self != g_previousThread) {
      sprintf_r(threadTag, sizeof threadTag, "TH=%p", reinterpret_cast<void*>(uintptr_t(self)));
      g_previousThread = self;
      newThread = true;
    } else {
      strcpy(threadTag, "TH");
    }
  }
  // 2. the message's end (one ending line feed not counted) and its last line
  size_t end = messageLength;
  if (end > 0 && message[end - 1] == '\n') --end;
  const char* lastLf = end ? static_cast<const char*>(memrchr(message, '\n', end)) : nullptr;
  size_t prefixLength = strlen(prefix);
  size_t suffixLength = strlen(suffix);

  // 3. a continuation line
  if (messageLength > 0 && message[0] == '|') {
    out.add(level_tag(levelWord));
    if (newThread) {
      out.add(threadTag);
      out.add(' ', 1);
    }
    out.add(prefix, prefixLength);
    if (end > 1) out.add(message + 1, end - 1);
    out.add(suffix, suffixLength);
    out.add('\n', 1);
    return out.finish();
  }

  // 4. a normal line
  if (m_flags[kLineNumber]) {
    out.add_int(int(m_lineCounter++));
    out.add(' ', 1);
  }
  if (m_flags[kLineTime]) {
    timeb_r now;
    ftime_r(&now);
    time_t seconds = time_t(now.time);
    struct tm local;
    if (sys_localtime_r(&seconds, &local))
      out.addf("%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec, int(now.millitm));
  }
  if (m_flags[kLineModule]) {
    const char* name = loggerName;
    if (levelWord & LOGWORD_SHOW_MODULE) {
      // A module number outside the table keeps the logger's own name.
      unsigned module = (unsigned(levelWord) >> 8) & 0xFF;
      if (module < unsigned(QORMOD_COUNT) && g_QorModNames[module]) name = g_QorModNames[module];
    }
    out.add(name);
    out.add('(', 1);
  }
  out.add(threadTag);
  if (m_flags[kLineMemSize]) {
    if (threadTag[0]) out.add(", ");
    out.add("0.0MB");
  }
  if (m_flags[kLineModule]) out.add("):");
  out.add(' ', 1);
  out.add(level_tag(levelWord));
  out.add(prefix, prefixLength);
  out.add(message, end);
  out.add(suffix, suffixLength);
  size_t w = lastLf ? size_t(message + end - (lastLf + 1)) : prefixLength + end + suffixLength;
  size_t pad = w < 70 ? 70 - w : 10 * (w / 10) + 10 - w;
  out.add(' ', pad);
  out.add("Src: ");
  out.add(srcFile ? srcFile : "(null)");
  out.add(" Line: ", 7);
  out.add_int(line);
  out.add('\n', 1);
  return out.finish();
}

// ---- the logger -------------------------------------------------------------

void* LogModuleImpl::operator new(size_t size) {
  unsigned slot = g_loggerStorageUsed.fetch_add(1, std::memory_order_relaxed);
  if (size == sizeof(LogModuleImpl) && slot < kStaticLoggers) return g_loggerStorage[slot];
  return ::operator new(size);
}

void LogModuleImpl::operator delete(void* p) {
  if (!in_static_storage(p)) ::operator delete(p);
}

LogModuleImpl::LogModuleImpl(const char* name, int level, LogManImpl* manager)
    : m_manager(manager), m_name(name ? name : ""), m_level(level), m_gate(level) {}

LogModuleImpl::~LogModuleImpl() { Disable(); }

void LogModuleImpl::retire(LogModuleImpl* logger) {
  if (in_static_storage(logger)) return;
  logger->m_nextRetired = g_retired.load(std::memory_order_relaxed);
  while (!g_retired.compare_exchange_weak(logger->m_nextRetired, logger)) {
  }
}

void LogModuleImpl::clear_pending() {
  // A long message gives its heap block back, so that a retired logger
  // holds none.
  if (m_pending.capacity() > size_t(buff_of<char>::kInline)) {
    D_RmFree(m_pending.detach());
  } else {
    m_pending.reset();
  }
}

const char* LogModuleImpl::GetLogDir() {
  WriterPass pass;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  return manager ? manager->log_dir() : "";
}

int LogModuleImpl::Disable() {
  m_enabled.store(0, std::memory_order_relaxed);
  m_gate.store(-1, std::memory_order_relaxed);
  return 0;
}

// Log is on every hot path: a filtered-off call returns after two loads,
// with the formatting and its 2,000-byte buffers out of line.
int LogModuleImpl::Log(int levelWord, const char* srcFile, int line, const char* fmt, ...) {
  if (__builtin_expect(!passes_gate(levelWord), 1)) return 0;
  va_list args;
  va_start(args, fmt);
  int result = log_line(levelWord, srcFile, line, fmt, args);
  va_end(args);
  return result;
}

int LogModuleImpl::log_line(int levelWord, const char* srcFile, int line, const char* fmt, va_list args) {
  WriterPass pass;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  if (!manager || !manager->is_open()) return 0;
  if (!fmt) return -1;
  char text[kTextBytes];
  int n = log_format(text, fmt, args);
  uint64_t ticket = 0;
  {
    CriticalSectionLock hold(manager->lock());
    if (manager->is_open())
      ticket = manager->write_line(name(), levelWord, "", text, n > 0 ? size_t(n) : 0, "", srcFile, line);
  }
  if (ticket) manager->flush_through(ticket);
  return 0;
}

int LogModuleImpl::LogV(const char* prefixFmt, int p1, const char* p2, const char* msgFmt, va_list args,
                        const char* suffix, int levelWord, const char* srcFile, int line) {
  if (!prefixFmt || !accepts_level(levelWord) || !m_enabled.load(std::memory_order_relaxed)) return 0;
  WriterPass pass;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  if (!manager || !manager->is_open()) return 0;
  char prefix[kTextBytes];
  sprintf_r(prefix, kTextBytes, prefixFmt, p1, p2);
  char text[kTextBytes];
  int n = 0;
  text[0] = 0;
  if (msgFmt) {
    va_list copy;
    va_copy(copy, args);
    n = log_format(text, msgFmt, copy);
    va_end(copy);
  }
  uint64_t ticket = 0;
  {
    CriticalSectionLock hold(manager->lock());
    if (manager->is_open())
      ticket = manager->write_line(name(), levelWord, prefix, text, n > 0 ? size_t(n) : 0, suffix ? suffix : "",
                                   srcFile, line);
  }
  if (ticket) manager->flush_through(ticket);
  return 0;
}

int LogModuleImpl::LogF(const char* fmt, int p1, const char* p2, unsigned int p3, int levelWord, const char* srcFile,
                        int line) {
  if (!fmt || !accepts_level(levelWord) || !m_enabled.load(std::memory_order_relaxed)) return 0;
  WriterPass pass;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  if (!manager || !manager->is_open()) return 0;
  char prefix[kTextBytes];
  sprintf_r(prefix, kTextBytes, fmt, p1, p2, p3);
  uint64_t ticket = 0;
  {
    CriticalSectionLock hold(manager->lock());
    if (manager->is_open()) ticket = manager->write_line(name(), levelWord, prefix, "", 0, "", srcFile, line);
  }
  if (ticket) manager->flush_through(ticket);
  return 0;
}

// A message holds the manager's lock and one writer pass from BeginMessage
// to EndMessage; m_messageThread tells which thread holds them, and only
// that thread touches the pending text.
int LogModuleImpl::BeginMessage(const char* fmt, ...) {
  const uint32_t self = nsW32_GetCurrentThreadId();
  const bool mine = m_messageThread.load(std::memory_order_relaxed) == self;
  if (!mine) g_logWriters.fetch_add(1, std::memory_order_seq_cst);
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  if (!fmt || !m_enabled.load(std::memory_order_relaxed) || !manager || !manager->is_open()) {
    if (mine) {
      end_message();
    } else {
      g_logWriters.fetch_sub(1, std::memory_order_release);
    }
    return -1;
  }
  char text[kTextBytes];
  va_list args;
  va_start(args, fmt);
  int n = log_format(text, fmt, args);
  va_end(args);
  if (!mine) {
    tagCRITICAL_SECTION* lock = manager->lock();
    nsW32_EnterCriticalSection(lock);
    m_heldLock = lock;
    m_messageThread.store(self, std::memory_order_relaxed);
  }
  m_pending.set(text, n > 0 ? size_t(n) : 0);
  return 0;
}

int LogModuleImpl::AppendMessage(const char* fmt, ...) {
  if (m_messageThread.load(std::memory_order_relaxed) != nsW32_GetCurrentThreadId()) return -1;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  if (!fmt || !m_enabled.load(std::memory_order_relaxed) || !manager || !manager->is_open()) {
    clear_pending();
    return -1;
  }
  char text[kTextBytes];
  va_list args;
  va_start(args, fmt);
  int n = log_format(text, fmt, args);
  va_end(args);
  if (n > 0) m_pending.add(text, size_t(n));
  return 0;
}

int LogModuleImpl::EndMessage(int levelWord, const char* srcFile, int line) {
  if (m_messageThread.load(std::memory_order_relaxed) != nsW32_GetCurrentThreadId()) return 0;
  LogManImpl* manager = m_manager.load(std::memory_order_seq_cst);
  uint64_t ticket = 0;
  if (accepts_level(levelWord) && m_enabled.load(std::memory_order_relaxed) && manager && manager->is_open())
    ticket = manager->write_line(name(), levelWord, "", m_pending.str(), m_pending.size(), "", srcFile, line);
  // The writer pass of the message lasts until the line is flushed.
  g_logWriters.fetch_add(1, std::memory_order_seq_cst);
  end_message();
  if (ticket) manager->flush_through(ticket);
  g_logWriters.fetch_sub(1, std::memory_order_release);
  return 0;
}

void LogModuleImpl::end_message() {
  clear_pending();
  m_messageThread.store(0, std::memory_order_relaxed);
  tagCRITICAL_SECTION* lock = m_heldLock;
  m_heldLock = nullptr;
  nsW32_LeaveCriticalSection(lock);
  g_logWriters.fetch_sub(1, std::memory_order_release);
}

}  // namespace vostrel
