// Tests of the result-code table: its invariants, the library's own rows and FindErrSym.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "vostrel/qorerr.h"

namespace {

// One expected row, written out independently of the table. It has no translated column, since the
// layout test requires that to be null throughout.
struct Row {
  QORERR code;
  const char* symbol;
  const char* message;
};

// The rows of the groups this library returns or names, exactly.
const Row kLibraryRows[] = {
    {0x00000000, "QOR_OK", "Successful operation, no error."},
    {0x8004C101, "FILE_ERR", "File operation internal error."},
    {0x8004C102, "FILE_SYNTAX_ERR", "File handling syntax error."},
    {0x8004C103, "FILE_OPEN_ERR", "File open error."},
    {0x8004C104, "FILE_NOTFOUND_ERR", "File not found."},
    {0x8004C105, "FILE_READ_ERR", "File read error."},
    {0x8004C106, "FILE_WRITE_ERR", "File write error."},
    {0x8004C107, "FILE_ACCESS_ERR", "File access denied."},
    {0x8004C108, "FILE_REMOVE_ERR", "File removal error."},
    {0x8004C109, "FILE_CREATE_ERR", "File creation error."},
    {0x8004C10A, "FILE_SEEK_ERR", "File seek error."},
    {0x8004C10B, "FILE_MEM_ERR", "Out of memory during file I/O."},
    {0x8004C10C, "FILE_DISKFULL_ERR", "Disk full."},
    {0x8004C10D, "FILE_IO_ERR", "File I/O error."},
    {0x8004C10E, "FILE_SHARE_ERR", "Sharing violation."},
    {0x8004C10F, "FILE_ALREADYEXIST_ERR", "File already exists"},
    {0x8004C110, "FILE_INVALIDFLAG_ERR", "Invalid flag specified in a function call"},
    {0x8004C111, "FILE_INVALIDPARAMETER_ERR", "Invalid parameter specified in a function call"},
    {0x8004C112, "FILE_LOCKVIOLATION_ERR", "File locking error"},
    {0x8004C113, "FILE_DIRNOTEMPTY_ERR", "Directory is not empty"},
    {0x8004C114, "FILE_INVALIDHANDLE_ERR", "Invalid handle specified in a function call"},
    {0x8004C115, "FILE_TOOLARGE_ERR", "File size limit error."},
    {0x8004C116, "FILE_MUTEX_NOTAVAILABLE_ERR", "Mutex is not available"},
    {0x8004C117, "FILE_CANTCREATE_MUTEX_ERR", "Mutex cannot be created"},
    {0x8004C118, "FILE_CANTRELEASE_MUTEX_ERR", "Mutex cannot be released"},
    {0x8004C119, "FILE_INIT_ERR", "File system initialization error."},
    {0x8004C11A, "FILE_QUIT_ERR", "File Manager's module quit error"},
    {0x8004C11B, "FILE_NOT_IMPLEMENTED_ERR", "Function call not implemented yet"},
    {0x8004C11C, "FILE_INVALIDPOINTER_ERR", "Invalid pointer specified in a function call"},
    {0x8004C11D, "FILE_INVALIDFUNCTION_ERR", "The specified flag combination is not supported"},
    {0x0004C11E, "FILE_NOMORE_WARN", "Internal use only"},
    {0x8004C201, "MEM_NOTENOUGH_ERR", "Not enough memory for this memory operation."},
    {0x8004C202, "MEM_INVALIDPOINTER_ERR", "Invalid pointer to a memory object."},
    {0x0004C303, "CHR_NOMORE_WARN", "End of list of available Code Pages."},
    {0x8004C406, "API_PROCESS_FINISH",
     "Application has terminated the current recognition process. Recognized text is kept."},
    {0x8004C40C, "API_NOT_AVAILABLE_ERR", "The requested function is not available."},
    {0x8004C40D, "API_ERROR_ERR", "General error in the Engine."},
    {0x8004C40E, "API_GPFAULT_ERR", "General Protection Fault in the Engine."},
    {0x8004C414, "API_PARAMETER_ERR", "Invalid parameters."},
    {0x8004C418, "API_FILEFORMAT_ERR", "Format error in the actual file."},
    {0x0004C41C, "API_CRYPT_MISS_WARN", "Crypt module missing."},
    {0x8004C60A, "IMF_COMP_ERR", "Error in image compression."},
    {0x8004C619, "IMF_PASSWORD_ERR", "Wrong password."},
    {0x0004C70D, "IMG_NOMORE_WARN", "No more lines in defined image area."},
    {0x0004D00B, "SPL_NOMORE_WARN", "No more suggestions/items available."},
    {0x0004D103, "ZNTX_NOMORE_WARN", "No more items available."},
    {0x8004D901, "STSMN_HANDLE_ERR", "StsMan invalid node handle error."},
    {0x8004D902, "STSMN_NOSETTING_ERR", "No settings in node."},
    {0x8004D903, "STSMN_BADTYPE_ERR", "Improper setting type."},
    {0x8004D904, "STSMN_OPNOTALLOWED_ERR", "Operation not allowed for setting or node."},
    {0x8004D905, "STSMN_PARAMETER_ERR", "Invalid parameter."},
    {0x8004D906, "STSMN_INVALIDFILE_ERR", "Settings file content invalid."},
    {0x8004D907, "STSMN_NOTFOUND_ERR", "Node not found."},
    {0x0004D908, "STSMN_FULLSAVEDTREE_WARN", "The loaded settings file may contain default values."},
    {0x8004D909, "STSMN_BADORMISSINGREF_ERR",
     "The reference of a symbolic link subtree is invalid or the referenced setting does not exist yet."},
    {0x0004D90A, "STSMN_EMPTYPENDVAL_WARN", "Pending setting has no value in the current Settings Collection."},
    {0x8004D90B, "STSMN_NOSESSION_ERR",
     "Storage of settings collections does not exist or too many settings collections are created."},
    {0x0004D90C, "STSMN_NOMORE_WARN", "End of enumeration."},
};

TEST(ErrorTable, ShapeAndLayout) {
  // Reads one row beyond the count, so the array must hold kErrorTableRows + 1 entries. The extra
  // one is the end mark.
  const ErrorTableRow& end = ErrorTable[kErrorTableRows];
  // The end mark shares code 0 with QOR_OK. A loop over the table therefore has to stop at the
  // count or at the null symbol, not at code 0.
  EXPECT_EQ(end.code, 0u);
  EXPECT_EQ(end.symbol, nullptr);
  EXPECT_EQ(end.message, nullptr);
  EXPECT_EQ(end.translated, nullptr);
  // Pins the size: adding or removing a row means changing this number too.
  EXPECT_EQ(kErrorTableRows, 521);

  std::set<QORERR> codes;
  // Holds the low 16 bits of each code, so an error and a warning with the same group and index
  // collide here even though their full codes differ.
  std::set<unsigned> groupAndIndex;
  std::set<std::string> symbols;
  for (int r = 0; r < kErrorTableRows; ++r) {
    const ErrorTableRow& row = ErrorTable[r];
    SCOPED_TRACE(r);
    // Asserted rather than expected, because the symbol is turned into a std::string below and
    // that must not be given a null pointer.
    ASSERT_NE(row.symbol, nullptr);
    ASSERT_NE(row.message, nullptr);
    EXPECT_NE(row.message[0], '\0');
    EXPECT_EQ(row.translated, nullptr);
    // insert reports false in second when the value is already present, which makes a duplicate
    // code fail on its second row.
    EXPECT_TRUE(codes.insert(row.code).second) << std::hex << row.code;
    EXPECT_TRUE(symbols.insert(row.symbol).second) << row.symbol;
    EXPECT_EQ(std::string(row.symbol).find(' '), std::string::npos) << row.symbol;
    // Row 0 is QOR_OK. Its code has neither group nor index, so the layout rules below do not
    // apply to it.
    if (r == 0) continue;
    // Callers add this bit to a code to say that the extra value is a text length, so a stored
    // code must leave it free.
    EXPECT_EQ(row.code & QORERR_TEXT_LENGTH_FLAG, 0u);
    // The mask leaves out bit 31, which separates errors from warnings: 0x8004C103 and 0x0004C11E
    // both give 0x00040000.
    EXPECT_EQ(row.code & 0x7FFF0000u, 0x00040000u) << std::hex << row.code;
    // For 0x8004C10A the group is 0xC1 and the index is 0x0A.
    unsigned group = (row.code >> 8) & 0xFF, index = row.code & 0xFF;
    EXPECT_GE(group, 0xC0u);
    EXPECT_LE(group, 0xDFu);
    // Index 0 is unused in each group, and the lookup test relies on that when it expects
    // 0x8004C100 to be unknown.
    EXPECT_GE(index, 1u);
    // Errors and warnings of a group share one index space.
    EXPECT_TRUE(groupAndIndex.insert(row.code & 0xFFFF).second) << std::hex << row.code;
    // Grouped by group, ordered by index.
    const ErrorTableRow& previous = ErrorTable[r - 1];
    // Comparing the low 16 bits keeps bit 31 out of the order: 0x8004C11D comes before 0x0004C11E
    // although it is larger as a whole number. The strict comparison also rules out equal
    // neighbours.
    if (r > 1) EXPECT_LT(previous.code & 0xFFFF, row.code & 0xFFFF) << std::hex << row.code;
  }
  EXPECT_EQ(ErrorTable[0].code, QOR_OK);
}

// Checks both directions: each expected row is in the table with exactly these texts, and three of
// the groups hold no row beyond the expected ones.
TEST(ErrorTable, LibraryRowsExactly) {
  std::set<QORERR> library;
  for (const Row& want : kLibraryRows) {
    SCOPED_TRACE(want.symbol);
    library.insert(want.code);
    // Looks the row up by code instead of by position, so rows added elsewhere in the table do not
    // disturb this check.
    const ErrorTableRow* row = FindErrSym(want.code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->code, want.code);
    EXPECT_STREQ(row->symbol, want.symbol);
    EXPECT_STREQ(row->message, want.message);
  }
  // The other modules' codes stay out of the groups 0xC1, 0xC2 and 0xC9.
  for (int r = 0; r < kErrorTableRows; ++r) {
    QORERR code = ErrorTable[r].code;
    unsigned group = (code >> 8) & 0xFF;
    // No expected row lies in group 0xC9, so a table row there fails at once. Other groups, such
    // as 0xC4, may hold rows that the list above does not name.
    if (group == 0xC1 || group == 0xC2 || group == 0xC9) EXPECT_TRUE(library.count(code)) << std::hex << code;
  }
}

TEST(ErrorTable, FindErrSymFindsEveryRowAndNothingElse) {
  // Compares addresses: the result has to be the row inside the table itself, not a copy with
  // equal contents.
  for (int r = 0; r < kErrorTableRows; ++r) EXPECT_EQ(FindErrSym(ErrorTable[r].code), &ErrorTable[r]) << r;
  // Near misses, which show that all 32 bits count. 0x0004C103 is FILE_OPEN_ERR without its error
  // bit, 0x8005C103 differs in the upper half, and the length flag is not stripped for the caller.
  // 0x8004BF01 and 0x8004E001 lie just outside the groups 0xC0 to 0xDF, and 0x8004C100 has index
  // 0.
  const QORERR unknown[] = {0x8004C1FF, 0x0004C1FF, 0x0004C103, FILE_OPEN_ERR | QORERR_TEXT_LENGTH_FLAG,
                            0x8004BF01, 0x8004E001,  0x8005C103, 0x00000001,   0xFFFFFFFF,
                            0x80040000, 0x8004C100,  0x8004DF0D};
  for (QORERR code : unknown) EXPECT_EQ(FindErrSym(code), nullptr) << std::hex << code;
}

}  // namespace
