// RmErr.cpp - recording result codes in the thread's error state; error sections.
//
// An interface function that fails records its code with _kQorSetError. The
// thread's error state keeps the primary code (the first error since the
// last reset, or a warning until an error comes), the last code, a "; "-joined
// error text and an XML error report with one element per code, grouped by
// the named error sections that are open. Errors also become error lines of
// log module 2, and errors and warnings are offered to the error dump.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <new>

#include "runtime/error_dump.h"
#include "runtime/error_state.h"
#include "runtime/error_table.h"
#include "runtime/trace.h"
#include "vostrel/memory.h"
#include "vostrel/qorerr.h"
#include "vostrel/tls.h"

// The section-mismatch lines, written where they are found.
#define LOG_SECTION_LINE(...)                                          \
  do {                                                                 \
    if (ILogModule* log_ = g_QorLogModules[QORMOD_KERNELAPI])          \
      log_->Log(LOGWORD_ERROR_LINE, "RmErr", __LINE__, __VA_ARGS__);   \
  } while (0)

namespace {

constexpr QORERR kErrorBit = 0x80000000u;

std::atomic<QORERR> g_globalIOError{0};

bool is_error(QORERR code) { return (code & kErrorBit) != 0; }

// The end-of-list warnings: they add no report element and become the
// primary code only in an outermost call.
bool is_end_of_list(QORERR code) {
  return code == FILE_NOMORE_WARN || code == CHR_NOMORE_WARN || code == IMG_NOMORE_WARN ||
         code == SPL_NOMORE_WARN || code == ZNTX_NOMORE_WARN;
}

// True when `p` points into the storage of `text`.
bool inside(const char* p, const buff_of<char>& text) {
  return uintptr_t(p) - uintptr_t(text.str()) < text.capacity();
}

int clamp_int(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : int(n); }

// Whether `text` is already in the joined error text: the whole of it, or
// its first or its last part.
bool already_joined(const buff_of<char>& joined, const char* text, size_t length) {
  size_t n = joined.size();
  const char* s = joined.str();
  if (n == length && memcmp(s, text, length) == 0) return true;
  if (n <= length + 2) return false;
  if (memcmp(s, text, length) == 0 && s[length] == ';') return true;
  return memcmp(s + n - length - 2, "; ", 2) == 0 && memcmp(s + n - length, text, length) == 0;
}

void join_text(buff_of<char>& joined, const char* text, size_t length, bool always) {
  if (!always && already_joined(joined, text, length)) return;
  if (joined.size()) joined.add("; ", 2);
  joined.add(text, length);
}

void add_element(APIERROR& error, QORERR code, int category, const char* symbol, int extra, const char* text,
                 size_t length, int mode) {
  buff_of<char>& report = error.XmlReport;
  if (report.size()) report.add("\n", 1);
  vostrel::WritePendingSections(error.Section, report, false);
  report.add(' ', int(error.Section.Level));
  report.add(category == 1 ? "<warning" : "<error");
  report.add_attribute("code", int(code));
  if (symbol) report.add_attribute("sym", symbol, -1);
  if (extra) report.add_attribute("ext", extra);
  if (length) {
    if (mode == 1) {
      if (text[0] != ' ') report.add(" ", 1);
      report.add(text, length);
    } else {
      report.add_attribute("str", text, clamp_int(length));
    }
  }
  report.add("/>", 2);
}

void free_strings(ErrorSection& section) {
  D_RmFree(section.Name);
  D_RmFree(section.Attributes);
  section.Name = nullptr;
  section.Attributes = nullptr;
}

void write_closing_tag(const ErrorSection& section, buff_of<char>& report) {
  report.add("\n", 1);
  report.add(' ', int(section.Level));
  report.add("</", 2);
  report.add(section.Name);
  report.add(">", 1);
}

}  // namespace

namespace vostrel {

void WritePendingSections(ErrorSection& section, buff_of<char>& report, bool leaveOpen) {
  if (section.Opened) return;
  if (section.Enclosing) WritePendingSections(*section.Enclosing, report, false);
  if (!section.Name) return;
  report.add(' ', int(section.Level));
  report.add("<", 1);
  report.add(section.Name);
  if (section.Attributes && section.Attributes[0]) {
    if (section.Attributes[0] != ' ') report.add(" ", 1);
    report.add(section.Attributes);
  }
  if (!leaveOpen) report.add(">\n", 2);
  section.Opened = 1;
}

void CloseErrorSection(APIERROR& error, bool emptyElement) {
  ErrorSection& section = error.Section;
  if (section.Level == 0) return;
  if (section.Opened && section.Name) {
    if (emptyElement)
      error.XmlReport.add("/>", 2);
    else
      write_closing_tag(section, error.XmlReport);
  }
  free_strings(section);
  if (ErrorSection* enclosing = section.Enclosing) {
    section = *enclosing;
    D_RmFree(enclosing);
  } else {
    section.Level -= 1;
    section.Opened = 0;
  }
}

void FreeErrorSection(ErrorSection& section) {
  ErrorSection* enclosing = section.Enclosing;
  while (enclosing) {
    ErrorSection* next = enclosing->Enclosing;
    free_strings(*enclosing);
    D_RmFree(enclosing);
    enclosing = next;
  }
  free_strings(section);
  section.Enclosing = nullptr;
  section.Level = 0;
  section.Opened = 0;
}

void CopyErrorSection(ErrorSection& target, const ErrorSection& source) {
  if (&target == &source) return;
  FreeErrorSection(target);
  ErrorSection* to = &target;
  for (const ErrorSection* from = &source; from; from = from->Enclosing) {
    to->Level = from->Level;
    to->Opened = from->Opened;
    to->Name = D_rm_strdup(from->Name);
    to->Attributes = D_rm_strdup(from->Attributes);
    to->Enclosing = nullptr;
    if (!from->Enclosing) break;
    void* block = D_RmAlloc(sizeof(ErrorSection));
    if (!block) break;  // the copy keeps the inner sections it has
    to->Enclosing = new (block) ErrorSection{0, 0, nullptr, nullptr, nullptr};
    to = to->Enclosing;
  }
}

}  // namespace vostrel

namespace {

__attribute__((noinline)) void trace_error_info(QORERR code, char const** lpErrSym, const char* symbol,
                                                int category) {
  vostrel::TraceScope trace(vostrel::TraceScope::ApiCall{}, QORMOD_DEFAULT, 0, "kQorGetErrorInfo", "RmErr",
                            __LINE__);
  if (!trace.log()) return;
  trace.enter("re=%#x, lpErrSym=%p", code, lpErrSym);
  if (symbol)
    trace.message(LOG_TRACE, "Sym=%s", symbol);
  else
    trace.message(LOG_TRACE, "Sym=UNKNOWN");
  trace.exit_ok(QORERR(category));
}

}  // namespace

int RmGetErrorInfo(QORERR code, char const** lpErrSym) {
  vostrel::ErrorLookup found = vostrel::lookup_error(code);
  const char* symbol = found.row ? found.row->symbol : nullptr;
  if (lpErrSym) *lpErrSym = symbol;
  // The call counts as an interface call only for its trace lines: without a
  // logger the scope could choose, nothing sees the API level rise and fall.
  if (g_QorLogModules[QORMOD_DEFAULT] || g_QorLogModules[QORMOD_KERNELAPI])
    trace_error_info(code, lpErrSym, symbol, found.category);
  return found.category;
}

QORERR _kQorSetError(QORERR code, int extra, char const* text, int mode, char const* srcFile, int line) {
  if (code == QOR_OK) return QOR_OK;
  size_t length = 0;
  if (code & QORERR_TEXT_LENGTH_FLAG) {
    code &= ~QORERR_TEXT_LENGTH_FLAG;
    if (code == QOR_OK) return QOR_OK;
    length = text && extra > 0 ? size_t(extra) : 0;
    extra = 0;
  } else if (text) {
    length = strlen(text);
  }

  RMTLSDATA* data = GetRmTLSData();
  APIERROR& error = data->Error;
  if (!text && !error.Clean && (code == error.PrimaryCode || code == error.LastCode)) {
    error.LastCode = code;
    return code;
  }

  // A text taken from the thread's own error texts (kQorGetErrorText, say)
  // moves when they grow below: it is read from a copy.
  buff_of<char> own;
  if (length && (inside(text, error.ErrorText) || inside(text, error.XmlReport))) {
    own.set(text, length);
    text = own.str();
    length = own.size();
  }

  const char* symbol = nullptr;
  int category = RmGetErrorInfo(code, &symbol);

  if (mode != -1) {
    ILogModule* log = is_error(code) ? g_QorLogModules[QORMOD_KERNELAPI] : nullptr;
    bool dump = vostrel::error_dump_on();
    if (log || dump) {
      buff_of<char> errorLine;
      errorLine.setf("%s(%d):error code = %#X (%s) \"%.*s\"\n", srcFile ? srcFile : "", line, code,
                     symbol ? symbol : "(null)", clamp_int(length), text ? text : "");
      if (log) log->Log(LOGWORD_ERROR_LINE, "RmErr", __LINE__, "%s", errorLine.str());
      if (dump) vostrel::error_dump_line(errorLine.str(), errorLine.size());
    }
  }

  if (length) join_text(error.ErrorText, text, length, mode == 1);

  bool endOfList = is_end_of_list(code);
  if (!endOfList) add_element(error, code, category, symbol, extra, text, length, mode);

  bool primaryIsWarning = error.PrimaryCode != QOR_OK && !is_error(error.PrimaryCode);
  if ((error.PrimaryCode == QOR_OK || (is_error(code) && primaryIsWarning)) && (!endOfList || data->ApiLevel <= 1)) {
    error.PrimaryCode = code;
    error.PrimaryExtra = uint32_t(extra);
  }
  if (!endOfList) {
    error.LastCode = code;
    error.Clean = 0;
  }
  return code;
}

// --- the error state ------------------------------------------------------

APIERROR::APIERROR() : PrimaryCode(0), LastCode(0), PrimaryExtra(0), Section{0, 0, nullptr, nullptr, nullptr}, Clean(1) {}

APIERROR::~APIERROR() { vostrel::FreeErrorSection(Section); }

void FirstErrorInheritsFromSecond(APIERROR& first, APIERROR const& second) {
  if (&first == &second) return;
  first.PrimaryCode = second.PrimaryCode;
  first.LastCode = second.LastCode;
  first.PrimaryExtra = second.PrimaryExtra;
  first.ErrorText.set(second.ErrorText);
  first.XmlReport.set(second.XmlReport);
  vostrel::CopyErrorSection(first.Section, second.Section);
  first.Clean = second.Clean;
}

int kQorStartErrorSection(char const* name, char const* attributes) {
  APIERROR& error = GetRmTLSData()->Error;
  ErrorSection& section = error.Section;
  if (section.Name || section.Level > 0) {
    if (!section.Name) LOG_SECTION_LINE("XMLLEVEL not zero");
    void* block = D_RmAlloc(sizeof(ErrorSection));
    if (block) {
      section.Enclosing = new (block) ErrorSection(section);
    } else {
      // Without room to keep it, the section ends here, its closing tag
      // written so that the report stays well formed.
      if (section.Opened && section.Name) write_closing_tag(section, error.XmlReport);
      free_strings(section);
    }
  }
  section.Level += 1;
  section.Name = D_rm_strdup(name);
  section.Attributes = D_rm_strdup(attributes);
  section.Opened = 0;
  error.Clean = 1;
  return int(section.Level);
}

void kQorStopErrorSection(int level, bool force) {
  APIERROR& error = GetRmTLSData()->Error;
  ErrorSection& section = error.Section;
  bool anyOpen = section.Level > 0;
  if (int64_t(section.Level) != level) {
    LOG_SECTION_LINE("XMLLEVEL %d not matching section %d", int(section.Level), level);
    while (section.Level > 0 && int64_t(section.Level) > level) vostrel::CloseErrorSection(error, false);
  }
  if (!anyOpen) return;
  if (force && !section.Opened && section.Name) {
    if (error.XmlReport.size()) error.XmlReport.add("\n", 1);
    vostrel::WritePendingSections(section, error.XmlReport, true);
    vostrel::CloseErrorSection(error, true);
  } else {
    vostrel::CloseErrorSection(error, false);
  }
  error.Clean = 0;
}

void kQorResetErrors() {
  RMTLSDATA* data = GetRmTLSData();
  APIERROR& error = data->Error;
  error.PrimaryCode = QOR_OK;
  error.LastCode = QOR_OK;
  error.PrimaryExtra = 0;
  error.ErrorText.reset();
  error.XmlReport.reset();
  for (ErrorSection* s = &error.Section; s; s = s->Enclosing) s->Opened = 0;
  data->Counter0 = 0;
  data->Counter1 = 0;
}

void kQorResetErrorsAndLevels() {
  kQorResetErrors();
  APIERROR& error = GetRmTLSData()->Error;
  vostrel::FreeErrorSection(error.Section);
  error.Clean = 1;
}

void* kQorSaveError() {
  APIERROR& error = GetRmTLSData()->Error;
  APIERROR* copy = nullptr;
  if (void* block = D_RmAlloc(sizeof(APIERROR))) {
    copy = new (block) APIERROR();
    FirstErrorInheritsFromSecond(*copy, error);
  }
  error.LastCode = QOR_OK;
  return copy;
}

namespace {

void free_saved(void*& saved) {
  APIERROR* copy = static_cast<APIERROR*>(saved);
  copy->~APIERROR();
  D_RmFree(copy);
  saved = nullptr;
}

}  // namespace

void kQorRestoreError(void*& saved) {
  if (!saved) return;
  FirstErrorInheritsFromSecond(GetRmTLSData()->Error, *static_cast<APIERROR*>(saved));
  free_saved(saved);
}

void kQorForgetError(void*& saved) {
  if (saved) free_saved(saved);
}

QORERR kQorSetGlobalIOError(QORERR code) { return g_globalIOError.exchange(code); }

QORERR kQorGetGlobalIOError() { return g_globalIOError.load(); }

QORERR kQorResetGlobalIOError() { return g_globalIOError.exchange(QOR_OK); }
