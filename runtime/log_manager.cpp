// log_manager.cpp - the log manager: the log ini file, the log file and the
// loggers it makes.
#include "runtime/log_manager.h"

#include <string.h>

#include <string>
#include <thread>

#include "Toolib/critical_section.h"
#include "platform/TempAndPath.h"
#include "platform/syscalls.h"
#include "vostrel/conversion_holders.h"
#include "vostrel/filefind.h"
#include "vostrel/files.h"
#include "vostrel/folders.h"
#include "vostrel/modules.h"
#include "vostrel/printf_r.h"
#include "vostrel/threads.h"

ILogMan* g_ILogManager = nullptr;

namespace vostrel {
namespace {

// The manager CreateLogMan made, for ReleaseLogMan.
std::atomic<LogManImpl*> g_logMan{nullptr};

constexpr size_t kIniPiece = 999;  // the longest piece of an ini line read at once
constexpr int kFolderBytes = 4096;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equals_nocase(const char* a, size_t n, const char* b) {
  size_t i = 0;
  for (; i < n && b[i]; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return i == n && b[i] == 0;
}

bool starts_nocase(const char* text, size_t n, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= n || lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Opens the ini file for reading when it is safe to take logging orders
// from it: a regular file of the effective user or root that neither group
// nor others may write.
FILE* open_ini(const char* path) {
  FILE* ini = fopenU8(path, "r");
  if (!ini) return nullptr;
  struct stat st;
  if (sys_fstat(fileno(ini), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    sys_fclose(ini);
    return nullptr;
  }
  return ini;
}

// The whole file, or false on a read error.
bool read_all(FILE* file, std::string& out) {
  char chunk[8192];
  for (;;) {
    size_t n = sys_fread(chunk, 1, sizeof chunk, file);
    out.append(chunk, n);
    // A short read is the end only when the stream says so.
    if (n < sizeof chunk) return feof(file) && !ferror(file);
  }
}

// Where a keyword leads the reader.
enum class Reader { kTop, kModule, kMarker };

// The value of a line: after its first '=', without leading blanks and tabs
// and trailing blanks, tabs, CRs and LFs. False when there is none.
bool line_value(const char* line, size_t n, std::string& value) {
  const char* eq = static_cast<const char*>(memchr(line, '=', n));
  if (!eq) return false;
  const char* b = eq + 1;
  const char* e = line + n;
  while (b < e && is_blank(*b)) ++b;
  while (e > b && (is_blank(e[-1]) || e[-1] == '\r' || e[-1] == '\n')) --e;
  value.assign(b, size_t(e - b));
  return !value.empty();
}

// -1 when the text names no level.
int level_of(const std::string& value) {
  static const char* const kNames[] = {"unknown", "fatalerror", "error", "assert",
                                       "event",   "warning",    "trace", "verbose"};
  for (int i = 0; i < 8; ++i)
    if (equals_nocase(value.data(), value.size(), kNames[i])) return i;
  if (equals_nocase(value.data(), value.size(), "trace trace")) return LOG_VERBOSE;
  return -1;
}

void add_folder(QORERR (*getter)(char*, int), std::string& out) {
  char folder[kFolderBytes];
  folder[0] = 0;
  getter(folder, kFolderBytes);
  out += folder;
}

}  // namespace

// ---- the file-name expression of "logfilename" -----------------------------

namespace {

// Expands `text`; empty when a part is not understood or a quote is left
// open. `exeBase` is the executable's name without folder and extension.
std::string expand_file_name(const std::string& text, const std::string& iniPath, const char* exeBase) {
  std::string out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\\' && i + 1 < n && text[i + 1] == '"') {
          out += '"';
          i += 2;
        } else if (text[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          out += text[i++];
        }
      }
      if (!closed) return std::string();
      continue;
    }
    size_t end = i;
    while (end < n && !is_separator(text[end])) ++end;
    const char* word = text.data() + i;
    const size_t length = end - i;
    i = end;
    if (word[0] == '~') {
      buff_of<char> home;
      GetHomePath(home);
      out += home.str();
      out += '/';
    } else if (starts_nocase(word, length, "app_path")) {
      add_folder(RmGetDataPath, out);
    } else if (starts_nocase(word, length, "usr_path")) {
      add_folder(RmGetUserAppPath, out);
    } else if (starts_nocase(word, length, "doc_path")) {
      add_folder(RmGetMyDocumentsPath, out);
    } else if (starts_nocase(word, length, "ini_path")) {
      size_t slash = iniPath.rfind('/');
      if (slash != std::string::npos) out.append(iniPath, 0, slash + 1);
    } else if (starts_nocase(word, length, "proc_name") || starts_nocase(word, length, "append_proc_name")) {
      out += exeBase;
    } else if (starts_nocase(word, length, "proc_id")) {
      char id[24];
      sprintf_r(id, sizeof id, "%d", int(nsW32_GetCurrentProcessId()));
      out += id;
    } else if (starts_nocase(word, length, "proc_64")) {
      out += "64";
    } else {
      return std::string();
    }
  }
  if (!out.empty() && !(out.size() >= 4 && equals_nocase(out.data() + out.size() - 4, 4, ".log"))) out += ".log";
  return out;
}

}  // namespace

// ---- the manager ------------------------------------------------------------

LogManImpl::LogManImpl() { nsW32_InitializeCriticalSection(&m_lock); }

LogManImpl::~LogManImpl() {
  // The loggers outlive the manager (a caller may still hold one) and
  // write nothing more.
  for (LogModuleImpl* logger : m_loggers) {
    logger->detach_manager();
    LogModuleImpl::retire(logger);
  }
  // Writers that read this manager before the pointers were cleared finish
  // their line (or their open message) first.
  while (g_logWriters.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  drain(false);
  if (is_open()) {
    buff_of<char> line;
    line.setf("<LOG_SYS> Process exit: %s (PID %d)\n", exe_path(), int(nsW32_GetCurrentProcessId()));
    sys_write_full(fileno(m_file), line.str(), line.size());
  }
  close_file();
  nsW32_DeleteCriticalSection(&m_lock);
}

void LogManImpl::close_file() {
  m_open.store(0, std::memory_order_release);
  drain(true);
}

const char* LogManImpl::exe_path() {
  if (m_exePath.size() == 0) {
    wchar_t path[kFolderBytes];
    path[0] = 0;
    nsW32_GetModuleFileNameW(nullptr, path, kFolderBytes);
    Utf8Str narrow(path, 2);
    m_exePath.set(narrow.str ? narrow.str : "");
  }
  return m_exePath.str();
}

const char* LogManImpl::log_dir() {
  CriticalSectionLock hold(&m_lock);
  if (!m_logDirKept) {
    m_logDir.set(m_logFileName);
    m_logDir.remove_name();
    m_logDirKept = true;
  }
  return m_logDir.str();
}

void LogManImpl::write_header() {
  time_t now = sys_time(nullptr);
  struct tm local;
  char when[64] = "\n";
  if (sys_localtime_r(&now, &local)) asctime_r(&local, when);
  buff_of<char> header;
  header.setf("Log file generated on %s", when);
  header.addf("Ini file: %s\n", m_iniPath.str());
  header.add('-', 80);
  header.add("\n");
  header.addf("<LOG_SYS> New process: %s (PID %d)\n", exe_path(), int(nsW32_GetCurrentProcessId()));
  // Lines go to the stream's descriptor whole (see flush_through), so
  // nothing is ever left in the stream's buffer.
  sys_write_full(fileno(m_file), header.str(), header.size());
}

int LogManImpl::Init(const char* iniPath) {
  {
    // A second Init starts with the old file closed.
    CriticalSectionLock hold(&m_lock);
    close_file();
  }
  if (!iniPath || kQorAccessU8(iniPath, 4) != QOR_OK) return -1;
  FILE* ini = open_ini(iniPath);
  if (!ini) return -1;
  m_iniPath.set(iniPath);
  m_lineCounter = 1;
  memset(m_flags, 0, sizeof m_flags);
  // The ini path with ".log" for its extension; a '.' of a folder name is
  // not an extension.
  m_logFileName.set(iniPath);
  const char* slash = strrchr(iniPath, '/');
  const char* dot = strrchr(slash ? slash : iniPath, '.');
  if (dot) m_logFileName.resize(size_t(dot - iniPath));
  m_logFileName.add(".log");

  const bool read = read_ini(ini);
  sys_fclose(ini);
  if (!read) return -1;

  int fd = sys_open(m_logFileName.str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  FILE* file = sys_fdopen(fd, "w");
  if (!file) {
    sys_close(fd);
    return -1;
  }
  CriticalSectionLock hold(&m_lock);
  {
    std::lock_guard<std::mutex> out(m_outMutex);
    m_file = file;
  }
  write_header();
  m_open.store(1, std::memory_order_release);
  return 0;
}

bool LogManImpl::read_ini(FILE* ini) {
  std::string data;
  if (!read_all(ini, data)) return false;
  std::string exeBase = exe_path();
  size_t cut = exeBase.find_last_of("/\\");
  if (cut != std::string::npos) exeBase.erase(0, cut + 1);
  cut = exeBase.find('.');
  if (cut != std::string::npos) exeBase.erase(cut);

  Reader state = Reader::kTop;
  std::string name;
  ModuleDef def = {0, 0};
  std::string value;
  for (size_t at = 0; at < data.size();) {
    // One piece: what fgets gives into 1,000 bytes.
    size_t end = at;
    while (end < data.size() && end - at < kIniPiece) {
      if (data[end++] == '\n') break;
    }
    const char* line = data.data() + at;
    size_t n = end - at;
    at = end;
    // Comments begin at a blank, then at a tab, followed by "//".
    for (char lead : {' ', '\t'})
      for (size_t i = 0; i + 2 < n; ++i)
        if (line[i] == lead && line[i + 1] == '/' && line[i + 2] == '/') {
          n = i;
          break;
        }
    while (n > 0 && is_blank(*line)) ++line, --n;
    if (n == 0) continue;

    if (starts_nocase(line, n, "begin_moduledef")) {
      name.clear();
      def = {0, 0};
      state = Reader::kModule;
    } else if (starts_nocase(line, n, "end_moduledef")) {
      state = Reader::kTop;
      if (!name.empty()) m_modules[name] = def;
    } else if (starts_nocase(line, n, "begin_marker")) {
      state = Reader::kMarker;
    } else if (starts_nocase(line, n, "end_marker")) {
      state = Reader::kModule;
    } else if (starts_nocase(line, n, "name")) {
      if (!line_value(line, n, value)) return false;
      if (state == Reader::kModule) {
        for (char& c : value) c = lower(c);
        name = value;
      }
    } else if (starts_nocase(line, n, "state")) {
      if (!line_value(line, n, value)) return false;
      if (state == Reader::kModule) def.active = equals_nocase(value.data(), value.size(), "active");
    } else if (starts_nocase(line, n, "loglevel")) {
      if (!line_value(line, n, value)) return false;
      if (state == Reader::kModule) {
        int level = level_of(value);
        if (level < 0) return false;
        def.level = level;
      }
    } else if (starts_nocase(line, n, "logfilename")) {
      if (!line_value(line, n, value)) return false;
      if (state == Reader::kTop) {
        std::string file = expand_file_name(value, m_iniPath.str(), exeBase.c_str());
        if (!file.empty()) m_logFileName.set(file.c_str());
      }
    } else if (starts_nocase(line, n, "messageformat")) {
      if (!line_value(line, n, value)) return false;
      if (state == Reader::kTop) {
        for (char& c : value) c = lower(c);
        if (value.find("lognumber") != std::string::npos) m_flags[kLineNumber] = 1;
        if (value.find("time") != std::string::npos) m_flags[kLineTime] = 1;
        if (value.find("modulename") != std::string::npos) m_flags[kLineModule] = 1;
        if (value.find("threadname") != std::string::npos || value.find("threadid") != std::string::npos)
          m_flags[kLineThread] = 1;
        if (value.find("memsize") != std::string::npos) m_flags[kLineMemSize] = 1;
      }
    }
  }
  return true;
}

int LogManImpl::CreateModule(const char* name, ILogModule** out) {
  if (out) *out = nullptr;
  if (!out || !name || !is_open()) return -1;
  std::string key(name);
  for (char& c : key) c = lower(c);
  auto found = m_modules.find(key);
  if (found == m_modules.end() || !found->second.active) return -1;
  LogModuleImpl* logger = new LogModuleImpl(name, found->second.level, this);
  m_loggers.push_back(logger);
  *out = logger;
  return 0;
}

int LogManImpl::ReleaseModules() {
  for (LogModuleImpl* logger : m_loggers) delete logger;
  m_loggers.clear();
  return 0;
}

}  // namespace vostrel

int CreateLogMan(ILogMan** out) {
  vostrel::LogManImpl* manager = new vostrel::LogManImpl;
  vostrel::g_logMan.store(manager);
  if (out) *out = manager;
  return 0;
}

void ReleaseLogMan(void) {
  // A second call finds nothing to destroy.
  delete vostrel::g_logMan.exchange(nullptr);
}
