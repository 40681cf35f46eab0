// error_table.h - the indexed lookup of the result-code table.
#pragma once

#include "vostrel/qorerr.h"

namespace vostrel {

struct ErrorLookup {
  ErrorTableRow* row;  // the first row with the code; null when there is none
  int category;        // RmGetErrorInfo's category; -1 when there is no row
};

// Finds `code` through an index built once from the table, so the cost does
// not depend on the row's position. Lock-free after the first call.
ErrorLookup lookup_error(QORERR code);

// The category of a row with `code` and `symbol`, by the ordered rules of
// RmGetErrorInfo.
int error_category(QORERR code, const char* symbol);

}  // namespace vostrel
