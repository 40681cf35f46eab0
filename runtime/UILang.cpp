// UILang.cpp - translated messages of the result-code table, from message files.
//
// A message file "ErrMsg_<lang>.txt" in the data folder, or a member of that
// name in the data folder's "ErrMsg.txz" archive, holds lines
//   SYMBOL_NAME  text | "quoted text" | 'quoted text'   [# ; // comment]
// whose text replaces the row's English message. A language code is taken
// only when it matches [A-Za-z0-9_-]+; anything else counts as no file.
// Nothing is locked: loading is meant to happen while no other thread reads
// translations.
#include <string.h>

#include <new>
#include <string>

#include "vostrel/fileaccess.h"
#include "vostrel/folders.h"
#include "vostrel/qorerr.h"
#include "vostrel/qorzip.h"
#include "vostrel/strings_r.h"
#include "vostrel/uilang.h"
#include "vostrel/filefind.h"

namespace vostrel {
namespace {

constexpr const char kSrc[] = "UILang";
constexpr unsigned kReadBlock = 512;

char g_CurrentLang[4] = "";
int g_LookupPos = -1;

bool valid_lang(char const* lang) {
  if (!lang || !*lang) return false;
  for (char const* p = lang; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void free_translations() {
  for (int i = 0; i < kErrorTableRows; ++i) {
    delete[] ErrorTable[i].translated;
    ErrorTable[i].translated = nullptr;
  }
}

// The row whose symbol is exactly name[0..n), searched from the row after the
// last match, once round; -1 when none.
int find_row(char const* name, size_t n) {
  int start = g_LookupPos;
  for (int k = 1; k <= kErrorTableRows; ++k) {
    int i = (start + k) % kErrorTableRows;
    if (i < 0) i += kErrorTableRows;
    char const* sym = ErrorTable[i].symbol;
    if (sym && strlen(sym) == n && memcmp(sym, name, n) == 0) return i;
  }
  return -1;
}

void report(int lineNo, char const* what, size_t n) {
  char number[16];
  snprintf(number, sizeof number, "#%d", lineNo);
  _kQorSetError(API_FILEFORMAT_ERR, 0, number, 0, kSrc, __LINE__);
  _kQorSetError(API_FILEFORMAT_ERR | QORERR_TEXT_LENGTH_FLAG, int(n), what, 0, kSrc, __LINE__);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool comment_at(char const* p, char const* e) {
  return p < e && (*p == '#' || *p == ';' || (*p == '/' && p + 1 < e && p[1] == '/'));
}

struct Reader {
  int lineNo = 0;
  bool counted = false;  // a section header or a message line was read
  bool stop = false;

  // One line without its line feed.
  void line(char const* p, char const* e) {
    ++lineNo;
    while (e > p && e[-1] == '\r') --e;
    if (e - p >= 3 && uint8_t(p[0]) == 0xEF && uint8_t(p[1]) == 0xBB && uint8_t(p[2]) == 0xBF) p += 3;
    while (p < e && (*p == 0 || is_blank(*p))) ++p;
    if (p == e || comment_at(p, e)) return;
    if (*p == '[') {
      if (counted) stop = true;
      counted = true;
      return;
    }
    counted = true;
    char const* name = p;
    while (p < e && !is_blank(*p) && *p != '=') ++p;
    size_t nameLen = size_t(p - name);
    while (p < e && (is_blank(*p) || *p == '=')) ++p;
    if (p == e) return;

    std::string text;
    char const* after = e;
    if (*p == '"' || *p == '\'') {
      char q = *p++;
      while (p < e) {
        char c = *p;
        if (c == q) {
          if (p + 1 < e && p[1] == q) {
            text += q;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        if (c == '\\' && p + 1 < e && (p[1] == 'n' || p[1] == '\\' || p[1] == q)) {
          text += p[1] == 'n' ? '\n' : p[1];
          p += 2;
          continue;
        }
        text += c;
        ++p;
      }
      after = p;
    } else {
      char const* t = p;
      while (t < e && *t) ++t;
      text.assign(p, t);
      after = t < e ? t + 1 : e;
    }
    char const* g = after;
    while (g < e && (is_blank(*g) || *g == 0)) ++g;
    bool garbage = g < e && !comment_at(g, e);

    int row = find_row(name, nameLen);
    if (row < 0) {
      g_LookupPos = -1;
      report(lineNo, name, nameLen);
    } else if (ErrorTable[row].translated) {
      g_LookupPos = row;
      report(lineNo, name, nameLen);
    } else {
      g_LookupPos = row;
      char* copy = new (std::nothrow) char[text.size() + 1];
      if (copy) {
        memcpy(copy, text.data(), text.size());
        copy[text.size()] = 0;
        ErrorTable[row].translated = copy;
      }
    }
    if (garbage) report(lineNo, g, size_t(e - g));
  }
};

bool exists(std::string const& path) { return kQorAccessU8(path.c_str(), 0) == QOR_OK; }

// The source to read: a plain file, else a member of ErrMsg.txz; empty when
// there is none.
std::string choose_source(std::string const& dir, char const* lang, char const* fallback) {
  bool langOk = valid_lang(lang), fallbackOk = valid_lang(fallback) && strcmp(fallback, lang ? lang : "") != 0;
  std::string n1 = langOk ? "ErrMsg_" + std::string(lang) + ".txt" : "";
  std::string n2 = fallbackOk ? "ErrMsg_" + std::string(fallback) + ".txt" : "";
  if (langOk && exists(dir + n1)) return dir + n1;
  if (fallbackOk && exists(dir + n2)) return dir + n2;
  std::string archive = dir + "ErrMsg.txz";
  for (std::string const* n : {&n1, &n2}) {
    if (n->empty()) continue;
    ZipFindHandle* h = nullptr;
    char const* path = nullptr;
    QORERR r = kQorZipFindThis(archive.c_str(), n->c_str(), &h, &path);
    std::string found = r == QOR_OK && path ? path : "";
    if (h) kQorZipFindClose(h);
    if (!found.empty()) return found;
  }
  return "";
}

}  // namespace
}  // namespace vostrel

using namespace vostrel;

extern "C" {

VOSTREL_API void free_UIlang_strings() {
  g_CurrentLang[0] = 0;
  free_translations();
}

VOSTREL_API void load_UIlang_strings(char const* lang, char const* fallbackLang) {
  if (lang && strcmp(lang, g_CurrentLang) == 0 && g_CurrentLang[0]) return;
  free_UIlang_strings();
  char folder[1025];
  RmGetDataPath(folder, sizeof folder);
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';

  void* saved = kQorSaveError();
  std::string source = choose_source(dir, lang, fallbackLang);
  FileApiHandle h = 0;
  QORERR opened = source.empty() ? FILE_NOTFOUND_ERR : kQorOpenU8(source.c_str(), 2, &h, nullptr);
  kQorRestoreError(saved);
  if (opened != QOR_OK) return;

  Reader reader;
  std::string pending;
  unsigned char block[kReadBlock];
  for (;;) {
    unsigned got = 0;
    if (kQorRead(h, block, sizeof block, &got) != QOR_OK) got = 0;
    bool atEnd = got == 0;
    pending.append(reinterpret_cast<char*>(block), got);
    size_t start = 0;
    for (size_t nl; !reader.stop && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      reader.line(pending.data() + start, pending.data() + nl);
    pending.erase(0, start);
    if (reader.stop) break;
    if (atEnd) {
      if (!pending.empty()) reader.line(pending.data(), pending.data() + pending.size());
      break;
    }
  }
  kQorClose(h);
  strcpy_r(g_CurrentLang, sizeof g_CurrentLang, lang ? lang : "");
}

}  // extern "C"
