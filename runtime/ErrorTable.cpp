// ErrorTable.cpp - the engine-wide result-code table and its index.
//
// The rows come from the list in qorerr_codes.h, grouped by group and
// ordered by index. The groups C1, C2 and the named rows of C3, C4, C6, C7,
// D0, D1 and D9 are this library's own codes; the ENG_ rows are the codes of
// the engine's other modules, kept so that the whole engine's codes have
// names and messages.
#include <string.h>

#include "runtime/error_table.h"

#define VOSTREL_ROW(symbol, code, message) {code, #symbol, message, nullptr},
#define VOSTREL_ENGINE_ERROR(group, index)                                                       \
  {0x8004##group##index, "ENG_" #group "_" #index "_ERR",                                        \
   "Error of a module of the engine (group 0x" #group ", index 0x" #index "); not returned by this library.", nullptr},
#define VOSTREL_ENGINE_WARNING(group, index)                                                     \
  {0x0004##group##index, "ENG_" #group "_" #index "_WARN",                                       \
   "Warning of a module of the engine (group 0x" #group ", index 0x" #index "); not returned by this library.", nullptr},

ErrorTableRow ErrorTable[kErrorTableRows + 1] = {
    VOSTREL_RESULT_CODES(VOSTREL_ROW, VOSTREL_ROW, VOSTREL_ENGINE_ERROR, VOSTREL_ENGINE_WARNING)
    {0, nullptr, nullptr, nullptr},
};

#undef VOSTREL_ROW
#undef VOSTREL_ENGINE_ERROR
#undef VOSTREL_ENGINE_WARNING

namespace vostrel {

namespace {

constexpr QORERR kLayoutMask = 0x7FFF0000u;  // bits 16-30: 0x004 and no flags
constexpr QORERR kLayoutBits = 0x00040000u;
constexpr unsigned kFirstGroup = 0xC0;
constexpr unsigned kGroups = 0x20;
constexpr unsigned kOddRows = 8;

// Row numbers + 1 (0: no row) by severity, group and index: one load finds a
// code of the defined layout. Codes outside the layout (QOR_OK) are kept in
// a short list of their own. Zero-initialised, built once, never freed, so
// lookups stay valid while static objects are torn down.
struct Index {
  uint16_t slot[2][kGroups][256];
  int8_t category[kErrorTableRows + 1];
  uint16_t odd_rows[kOddRows];
  unsigned odd_count;
  bool odd_overflow;  // more odd rows than the list holds: scan the table for them
};
Index g_index;

bool in_layout(QORERR code) {
  return (code & kLayoutMask) == kLayoutBits && ((code >> 8) & 0xFF) - kFirstGroup < kGroups;
}

uint16_t& slot_of(QORERR code) { return g_index.slot[code >> 31][((code >> 8) & 0xFF) - kFirstGroup][code & 0xFF]; }

// Indexes the rows before the first row with a null symbol, keeping the first
// row of each code.
__attribute__((noinline)) bool build_index() {
  for (unsigned r = 0; r < unsigned(kErrorTableRows) && ErrorTable[r].symbol; ++r) {
    const ErrorTableRow& row = ErrorTable[r];
    g_index.category[r] = int8_t(error_category(row.code, row.symbol));
    if (in_layout(row.code)) {
      uint16_t& slot = slot_of(row.code);
      if (!slot) slot = uint16_t(r + 1);
      continue;
    }
    bool seen = false;
    for (unsigned k = 0; k < g_index.odd_count; ++k) seen = seen || ErrorTable[g_index.odd_rows[k]].code == row.code;
    if (seen) continue;
    if (g_index.odd_count < kOddRows)
      g_index.odd_rows[g_index.odd_count++] = uint16_t(r);
    else
      g_index.odd_overflow = true;
  }
  return true;
}

__attribute__((noinline)) ErrorLookup lookup_odd(QORERR code) {
  for (unsigned k = 0; k < g_index.odd_count; ++k) {
    uint16_t r = g_index.odd_rows[k];
    if (ErrorTable[r].code == code) return ErrorLookup{&ErrorTable[r], g_index.category[r]};
  }
  if (g_index.odd_overflow)
    for (ErrorTableRow* row = ErrorTable; row->symbol; ++row)
      if (row->code == code) return ErrorLookup{row, error_category(code, row->symbol)};
  return ErrorLookup{nullptr, -1};
}

}  // namespace

int error_category(QORERR code, const char* symbol) {
  // Indexed by group - 0xC6, for groups 0xC6 to 0xDB.
  static const int8_t kByGroup[22] = {5, 5, 5, 8, 6, 6, 6, 6, 6, 6, 8, 8, 6, 6, 6, 6, 6, 6, 6, 8, 7, 7};
  if (code == QOR_OK) return 0;
  if (!(code & 0x80000000u) || code == API_PROCESS_FINISH) return 1;
  if (symbol && (strstr(symbol, "MEMORY") || strstr(symbol, "MEM_"))) return 2;
  unsigned group = (code >> 8) & 0xFF;
  if (group == 0xC5) return 4;
  if (symbol && strstr(symbol, "FILE")) return 3;
  return group - 0xC6 < 22 ? kByGroup[group - 0xC6] : 8;
}

ErrorLookup lookup_error(QORERR code) {
  static const bool built = build_index();
  (void)built;
  if (!in_layout(code)) return lookup_odd(code);
  unsigned r = slot_of(code);
  if (!r) return ErrorLookup{nullptr, -1};
  return ErrorLookup{&ErrorTable[r - 1], g_index.category[r - 1]};
}

}  // namespace vostrel

ErrorTableRow* FindErrSym(QORERR code) { return vostrel::lookup_error(code).row; }
