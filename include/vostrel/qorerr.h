// qorerr.h - result codes, the engine-wide result-code table and the thread's error state.
//
// A QORERR is 32 bits: bit 31 set for an error, clear for a warning; bits
// 16-27 hold 0x004 in every defined code; bits 8-15 the group (0xC0-0xDF);
// bits 0-7 the index inside the group, counted from 1. QOR_OK (0) is success.
#pragma once

#include "vostrel/qorerr_codes.h"
#include "vostrel/types.h"

// Set only in the code argument of _kQorSetError, never in a defined code:
// `extra` is then the length of `text`, which need not be terminated.
#define QORERR_TEXT_LENGTH_FLAG ((QORERR)0x10000000u)

// Codes this library returns or names, one constant per C row of the list.
#define VOSTREL_CODE_CONSTANT(symbol, code, message) constexpr QORERR symbol = code;
#define VOSTREL_NO_CONSTANT(...)
VOSTREL_RESULT_CODES(VOSTREL_CODE_CONSTANT, VOSTREL_NO_CONSTANT, VOSTREL_NO_CONSTANT, VOSTREL_NO_CONSTANT)
#undef VOSTREL_CODE_CONSTANT
#undef VOSTREL_NO_CONSTANT

// One row of the result-code table. Layout is ABI.
struct ErrorTableRow {
  QORERR code;
  const char* symbol;   // e.g. "FILE_OPEN_ERR"; null only in the closing row
  const char* message;  // English
  char* translated;     // null until a message file supplies it; owned by the table
};
static_assert(sizeof(ErrorTableRow) == 32, "ErrorTableRow layout is ABI");

#define VOSTREL_COUNT_ROW(...) +1
enum : int {
  kErrorTableRows = 0 VOSTREL_RESULT_CODES(VOSTREL_COUNT_ROW, VOSTREL_COUNT_ROW, VOSTREL_COUNT_ROW,
                                           VOSTREL_COUNT_ROW),  // rows before the closing row
};
#undef VOSTREL_COUNT_ROW
static_assert(kErrorTableRows == 521, "the table's size is ABI");

// The engine-wide result-code table: kErrorTableRows rows, then a closing row
// whose code and pointers are all zero. Row 0 is QOR_OK. Code, symbol and
// message never change after load; only `translated` does, and lookups read
// the table without a lock.
VOSTREL_API extern ErrorTableRow ErrorTable[kErrorTableRows + 1];

// The first row whose code is `code`, or null when no row before the closing
// row has it. Takes the same time for every row.
VOSTREL_API ErrorTableRow* FindErrSym(QORERR code);

// Stores the code's symbol through `lpErrSym` (null for an unknown code; a
// null `lpErrSym` stores nothing) and returns its category:
//   0 QOR_OK;  1 a warning, and API_PROCESS_FINISH;
//   2 an error whose symbol contains "MEMORY" or "MEM_";
//   4 an error of group 0xC5;  3 an error whose symbol contains "FILE";
//   5-8 any other error, by group;  -1 a code that is not in the table.
// Traced as the interface call "kQorGetErrorInfo".
VOSTREL_API int RmGetErrorInfo(QORERR code, char const** lpErrSym);

// Records `code` in the calling thread's error state and returns it; code 0
// changes nothing. The state keeps:
//   - the primary code: set when it is 0, or when `code` is an error and the
//     primary code a warning (with `extra` as the primary extra value);
//   - the last code and one element of the XML error report, inside the
//     open error sections;
//   - `text`, joined to the error text with "; " unless it is there already.
// The end-of-list warnings (FILE_NOMORE_WARN, CHR_NOMORE_WARN,
// IMG_NOMORE_WARN, SPL_NOMORE_WARN, ZNTX_NOMORE_WARN) write no element, leave
// the last code and become the primary code only at API level 0 or 1. A null
// `text` for a code that is already the primary or the last one, once an
// element or a section end was written since the state was last clean, only
// sets the last code. An error is also written as an error line through log
// module 2, and errors and warnings are offered to the error dump.
//   mode -1: neither the log line nor the error dump line;
//   mode  1: `text` is preformatted attribute text for the report element,
//            joined even when it is there already;
//   other:   the normal mode.
// With QORERR_TEXT_LENGTH_FLAG in `code`, the flag is removed, `extra` is the
// length of `text` (a negative length is no text) and the extra value
// recorded is 0.
VOSTREL_API QORERR _kQorSetError(QORERR code, int extra, char const* text, int mode, char const* srcFile,
                                 int line);

// Opens an error section one level deeper and returns its level (1 for the
// first). Its opening tag reaches the report only when an element is
// recorded inside it (or it is stopped with force).
VOSTREL_API int kQorStartErrorSection(char const* name, char const* attributes);
// Closes the sections deeper than `level`, then the one at `level`. A level
// that does not match the current one is reported and repaired. With
// `force`, a section that holds no element is written as an empty element.
VOSTREL_API void kQorStopErrorSection(int level, bool force);

// Clears the codes, the extra value, the error text, the report and both
// counters; every open section is kept but will write its opening again.
VOSTREL_API void kQorResetErrors();
// As kQorResetErrors, and also closes every section without writing and
// marks the state clean.
VOSTREL_API void kQorResetErrorsAndLevels();

// A heap copy of the thread's error state (null when no memory can be had),
// then the thread's last code is 0. Give the copy to kQorRestoreError or
// kQorForgetError.
VOSTREL_API void* kQorSaveError();
// Puts a saved copy back as the thread's error state and frees it; `saved`
// becomes null. A null `saved` does nothing.
VOSTREL_API void kQorRestoreError(void*& saved);
// Frees a saved copy without using it; `saved` becomes null.
VOSTREL_API void kQorForgetError(void*& saved);

// The process-wide I/O error (not per thread), 0 at load. The setters return
// the previous value.
VOSTREL_API QORERR kQorSetGlobalIOError(QORERR code);
VOSTREL_API QORERR kQorGetGlobalIOError();
VOSTREL_API QORERR kQorResetGlobalIOError();
