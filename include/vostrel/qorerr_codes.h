// qorerr_codes.h - the one list of result codes: the constants of qorerr.h
// and the rows of the result-code table are both made from it.
//
// VOSTREL_RESULT_CODES(C, R, E, W) names every row of the table in order
// (grouped by group, ordered by index):
//   C(symbol, code, message)  a code of this library: a constant and a row
//   R(symbol, code, message)  a row without a constant
//   E(group, index)           an error of another module of the engine
//   W(group, index)           a warning of another module of the engine
// E and W rows are named ENG_<group>_<index>_ERR or _WARN, with the code
// 0x8004 or 0x0004 followed by the group and the index.
#pragma once

// clang-format off
#define VOSTREL_RESULT_CODES(C, R, E, W) \
  R(QOR_OK, 0x00000000u, "Successful operation, no error.") \
  E(C0, 01) \
  E(C0, 02) \
  E(C0, 03) \
  E(C0, 04) \
  E(C0, 05) \
  E(C0, 06) \
  W(C0, 07) \
  E(C0, 08) \
  E(C0, 09) \
  E(C0, 0A) \
  E(C0, 0B) \
  E(C0, 0C) \
  E(C0, 0D) \
  W(C0, 0E) \
  E(C0, 0F) \
  E(C0, 10) \
  C(FILE_ERR, 0x8004C101u, "File operation internal error.") \
  C(FILE_SYNTAX_ERR, 0x8004C102u, "File handling syntax error.") \
  C(FILE_OPEN_ERR, 0x8004C103u, "File open error.") \
  C(FILE_NOTFOUND_ERR, 0x8004C104u, "File not found.") \
  C(FILE_READ_ERR, 0x8004C105u, "File read error.") \
  C(FILE_WRITE_ERR, 0x8004C106u, "File write error.") \
  C(FILE_ACCESS_ERR, 0x8004C107u, "File access denied.") \
  C(FILE_REMOVE_ERR, 0x8004C108u, "File removal error.") \
  C(FILE_CREATE_ERR, 0x8004C109u, "File creation error.") \
  C(FILE_SEEK_ERR, 0x8004C10Au, "File seek error.") \
  C(FILE_MEM_ERR, 0x8004C10Bu, "Out of memory during file I/O.") \
  C(FILE_DISKFULL_ERR, 0x8004C10Cu, "Disk full.") \
  C(FILE_IO_ERR, 0x8004C10Du, "File I/O error.") \
  C(FILE_SHARE_ERR, 0x8004C10Eu, "Sharing violation.") \
  C(FILE_ALREADYEXIST_ERR, 0x8004C10Fu, "File already exists") \
  C(FILE_INVALIDFLAG_ERR, 0x8004C110u, "Invalid flag specified in a function call") \
  C(FILE_INVALIDPARAMETER_ERR, 0x8004C111u, "Invalid parameter specified in a function call") \
  C(FILE_LOCKVIOLATION_ERR, 0x8004C112u, "File locking error") \
  C(FILE_DIRNOTEMPTY_ERR, 0x8004C113u, "Directory is not empty") \
  C(FILE_INVALIDHANDLE_ERR, 0x8004C114u, "Invalid handle specified in a function call") \
  C(FILE_TOOLARGE_ERR, 0x8004C115u, "File size limit error.") \
  C(FILE_MUTEX_NOTAVAILABLE_ERR, 0x8004C116u, "Mutex is not available") \
  C(FILE_CANTCREATE_MUTEX_ERR, 0x8004C117u, "Mutex cannot be created") \
  C(FILE_CANTRELEASE_MUTEX_ERR, 0x8004C118u, "Mutex cannot be released") \
  C(FILE_INIT_ERR, 0x8004C119u, "File system initialization error.") \
  C(FILE_QUIT_ERR, 0x8004C11Au, "File Manager's module quit error") \
  C(FILE_NOT_IMPLEMENTED_ERR, 0x8004C11Bu, "Function call not implemented yet") \
  C(FILE_INVALIDPOINTER_ERR, 0x8004C11Cu, "Invalid pointer specified in a function call") \
  C(FILE_INVALIDFUNCTION_ERR, 0x8004C11Du, "The specified flag combination is not supported") \
  C(FILE_NOMORE_WARN, 0x0004C11Eu, "Internal use only") \
  C(MEM_NOTENOUGH_ERR, 0x8004C201u, "Not enough memory for this memory operation.") \
  C(MEM_INVALIDPOINTER_ERR, 0x8004C202u, "Invalid pointer to a memory object.") \
  E(C3, 01) \
  E(C3, 02) \
  C(CHR_NOMORE_WARN, 0x0004C303u, "End of list of available Code Pages.") \
  E(C3, 04) \
  E(C3, 05) \
  E(C3, 06) \
  W(C3, 07) \
  E(C3, 08) \
  E(C3, 09) \
  E(C3, 0A) \
  E(C3, 0B) \
  E(C3, 0C) \
  E(C4, 01) \
  E(C4, 02) \
  E(C4, 03) \
  E(C4, 04) \
  E(C4, 05) \
  C(API_PROCESS_FINISH, 0x8004C406u, "Application has terminated the current recognition process. Recognized text is kept.") \
  W(C4, 07) \
  E(C4, 08) \
  E(C4, 09) \
  E(C4, 0A) \
  E(C4, 0B) \
  C(API_NOT_AVAILABLE_ERR, 0x8004C40Cu, "The requested function is not available.") \
  C(API_ERROR_ERR, 0x8004C40Du, "General error in the Engine.") \
  C(API_GPFAULT_ERR, 0x8004C40Eu, "General Protection Fault in the Engine.") \
  E(C4, 0F) \
  E(C4, 10) \
  E(C4, 11) \
  E(C4, 12) \
  E(C4, 13) \
  C(API_PARAMETER_ERR, 0x8004C414u, "Invalid parameters.") \
  W(C4, 15) \
  E(C4, 16) \
  E(C4, 17) \
  C(API_FILEFORMAT_ERR, 0x8004C418u, "Format error in the actual file.") \
  E(C4, 19) \
  E(C4, 1A) \
  E(C4, 1B) \
  C(API_CRYPT_MISS_WARN, 0x0004C41Cu, "Crypt module missing.") \
  E(C4, 1D) \
  E(C4, 1E) \
  E(C4, 1F) \
  E(C4, 20) \
  E(C4, 21) \
  E(C4, 22) \
  W(C4, 23) \
  E(C4, 24) \
  E(C4, 25) \
  E(C4, 26) \
  E(C4, 27) \
  E(C4, 28) \
  R(ENG_C5_01_MEM_ERR, 0x8004C501u, "Out of memory in a module of the engine (group 0xC5, index 0x01); not returned by this library.") \
  R(ENG_C5_02_FILE_ERR, 0x8004C502u, "File error in a module of the engine (group 0xC5, index 0x02); not returned by this library.") \
  E(C5, 03) \
  E(C5, 04) \
  E(C5, 05) \
  E(C5, 06) \
  W(C5, 07) \
  E(C5, 08) \
  E(C5, 09) \
  E(C5, 0A) \
  E(C5, 0B) \
  E(C5, 0C) \
  E(C5, 0D) \
  W(C5, 0E) \
  E(C5, 0F) \
  E(C5, 10) \
  E(C5, 11) \
  E(C5, 12) \
  E(C5, 13) \
  E(C5, 14) \
  W(C5, 15) \
  E(C5, 16) \
  E(C5, 17) \
  E(C5, 18) \
  E(C6, 01) \
  E(C6, 02) \
  E(C6, 03) \
  E(C6, 04) \
  E(C6, 05) \
  E(C6, 06) \
  W(C6, 07) \
  E(C6, 08) \
  E(C6, 09) \
  C(IMF_COMP_ERR, 0x8004C60Au, "Error in image compression.") \
  E(C6, 0B) \
  E(C6, 0C) \
  E(C6, 0D) \
  W(C6, 0E) \
  E(C6, 0F) \
  E(C6, 10) \
  E(C6, 11) \
  E(C6, 12) \
  E(C6, 13) \
  E(C6, 14) \
  W(C6, 15) \
  E(C6, 16) \
  E(C6, 17) \
  E(C6, 18) \
  C(IMF_PASSWORD_ERR, 0x8004C619u, "Wrong password.") \
  E(C6, 1A) \
  E(C6, 1B) \
  W(C6, 1C) \
  E(C6, 1D) \
  E(C6, 1E) \
  E(C6, 1F) \
  E(C6, 20) \
  E(C7, 01) \
  E(C7, 02) \
  E(C7, 03) \
  E(C7, 04) \
  E(C7, 05) \
  E(C7, 06) \
  W(C7, 07) \
  E(C7, 08) \
  E(C7, 09) \
  E(C7, 0A) \
  E(C7, 0B) \
  E(C7, 0C) \
  C(IMG_NOMORE_WARN, 0x0004C70Du, "No more lines in defined image area.") \
  W(C7, 0E) \
  E(C7, 0F) \
  E(C7, 10) \
  E(C7, 11) \
  E(C7, 12) \
  E(C7, 13) \
  E(C7, 14) \
  E(C8, 01) \
  E(C8, 02) \
  E(C8, 03) \
  E(C8, 04) \
  E(C8, 05) \
  E(C8, 06) \
  W(C8, 07) \
  E(C8, 08) \
  E(C8, 09) \
  E(C8, 0A) \
  E(C8, 0B) \
  E(C8, 0C) \
  E(C8, 0D) \
  W(C8, 0E) \
  E(C8, 0F) \
  E(C8, 10) \
  E(CA, 01) \
  E(CA, 02) \
  E(CA, 03) \
  E(CA, 04) \
  E(CA, 05) \
  E(CA, 06) \
  W(CA, 07) \
  E(CA, 08) \
  E(CA, 09) \
  E(CA, 0A) \
  E(CA, 0B) \
  E(CA, 0C) \
  E(CA, 0D) \
  W(CA, 0E) \
  E(CA, 0F) \
  E(CA, 10) \
  E(CB, 01) \
  E(CB, 02) \
  E(CB, 03) \
  E(CB, 04) \
  E(CB, 05) \
  E(CB, 06) \
  W(CB, 07) \
  E(CB, 08) \
  E(CB, 09) \
  E(CB, 0A) \
  E(CB, 0B) \
  E(CB, 0C) \
  E(CB, 0D) \
  W(CB, 0E) \
  E(CB, 0F) \
  E(CB, 10) \
  E(CC, 01) \
  E(CC, 02) \
  E(CC, 03) \
  E(CC, 04) \
  E(CC, 05) \
  E(CC, 06) \
  W(CC, 07) \
  E(CC, 08) \
  E(CC, 09) \
  E(CC, 0A) \
  E(CC, 0B) \
  E(CC, 0C) \
  E(CC, 0D) \
  W(CC, 0E) \
  E(CC, 0F) \
  E(CC, 10) \
  E(CD, 01) \
  E(CD, 02) \
  E(CD, 03) \
  E(CD, 04) \
  E(CD, 05) \
  E(CD, 06) \
  W(CD, 07) \
  E(CD, 08) \
  E(CD, 09) \
  E(CD, 0A) \
  E(CD, 0B) \
  E(CD, 0C) \
  E(CD, 0D) \
  W(CD, 0E) \
  E(CD, 0F) \
  E(CD, 10) \
  E(CE, 01) \
  E(CE, 02) \
  E(CE, 03) \
  E(CE, 04) \
  E(CE, 05) \
  E(CE, 06) \
  W(CE, 07) \
  E(CE, 08) \
  E(CE, 09) \
  E(CE, 0A) \
  E(CE, 0B) \
  E(CE, 0C) \
  E(CE, 0D) \
  W(CE, 0E) \
  E(CE, 0F) \
  E(CE, 10) \
  E(CF, 01) \
  E(CF, 02) \
  E(CF, 03) \
  E(CF, 04) \
  E(CF, 05) \
  E(CF, 06) \
  W(CF, 07) \
  E(CF, 08) \
  E(CF, 09) \
  E(CF, 0A) \
  E(CF, 0B) \
  E(CF, 0C) \
  E(CF, 0D) \
  W(CF, 0E) \
  E(CF, 0F) \
  E(CF, 10) \
  E(D0, 01) \
  E(D0, 02) \
  E(D0, 03) \
  E(D0, 04) \
  E(D0, 05) \
  E(D0, 06) \
  W(D0, 07) \
  E(D0, 08) \
  E(D0, 09) \
  E(D0, 0A) \
  C(SPL_NOMORE_WARN, 0x0004D00Bu, "No more suggestions/items available.") \
  E(D0, 0C) \
  E(D0, 0D) \
  W(D0, 0E) \
  E(D0, 0F) \
  E(D0, 10) \
  E(D1, 01) \
  E(D1, 02) \
  C(ZNTX_NOMORE_WARN, 0x0004D103u, "No more items available.") \
  E(D1, 04) \
  E(D1, 05) \
  E(D1, 06) \
  W(D1, 07) \
  E(D1, 08) \
  E(D1, 09) \
  E(D1, 0A) \
  E(D1, 0B) \
  E(D1, 0C) \
  E(D2, 01) \
  E(D2, 02) \
  E(D2, 03) \
  E(D2, 04) \
  E(D2, 05) \
  E(D2, 06) \
  W(D2, 07) \
  E(D2, 08) \
  E(D2, 09) \
  E(D2, 0A) \
  E(D2, 0B) \
  E(D2, 0C) \
  E(D2, 0D) \
  W(D2, 0E) \
  E(D2, 0F) \
  E(D2, 10) \
  E(D3, 01) \
  E(D3, 02) \
  E(D3, 03) \
  E(D3, 04) \
  E(D3, 05) \
  E(D3, 06) \
  W(D3, 07) \
  E(D3, 08) \
  E(D3, 09) \
  E(D3, 0A) \
  E(D3, 0B) \
  E(D3, 0C) \
  E(D3, 0D) \
  W(D3, 0E) \
  E(D3, 0F) \
  E(D3, 10) \
  E(D4, 01) \
  E(D4, 02) \
  E(D4, 03) \
  E(D4, 04) \
  E(D4, 05) \
  E(D4, 06) \
  W(D4, 07) \
  E(D4, 08) \
  E(D4, 09) \
  E(D4, 0A) \
  E(D4, 0B) \
  E(D4, 0C) \
  E(D4, 0D) \
  W(D4, 0E) \
  E(D4, 0F) \
  E(D4, 10) \
  E(D5, 01) \
  E(D5, 02) \
  E(D5, 03) \
  E(D5, 04) \
  E(D5, 05) \
  E(D5, 06) \
  W(D5, 07) \
  E(D5, 08) \
  E(D5, 09) \
  E(D5, 0A) \
  E(D5, 0B) \
  E(D5, 0C) \
  E(D5, 0D) \
  W(D5, 0E) \
  E(D5, 0F) \
  E(D5, 10) \
  E(D6, 01) \
  E(D6, 02) \
  E(D6, 03) \
  E(D6, 04) \
  E(D6, 05) \
  E(D6, 06) \
  W(D6, 07) \
  E(D6, 08) \
  E(D6, 09) \
  E(D6, 0A) \
  E(D6, 0B) \
  E(D6, 0C) \
  E(D6, 0D) \
  W(D6, 0E) \
  E(D6, 0F) \
  E(D6, 10) \
  E(D7, 01) \
  E(D7, 02) \
  E(D7, 03) \
  E(D7, 04) \
  E(D7, 05) \
  E(D7, 06) \
  W(D7, 07) \
  E(D7, 08) \
  E(D7, 09) \
  E(D7, 0A) \
  E(D7, 0B) \
  E(D7, 0C) \
  E(D7, 0D) \
  W(D7, 0E) \
  E(D7, 0F) \
  E(D7, 10) \
  E(D8, 01) \
  E(D8, 02) \
  E(D8, 03) \
  E(D8, 04) \
  E(D8, 05) \
  E(D8, 06) \
  W(D8, 07) \
  E(D8, 08) \
  E(D8, 09) \
  E(D8, 0A) \
  E(D8, 0B) \
  E(D8, 0C) \
  E(D8, 0D) \
  W(D8, 0E) \
  E(D8, 0F) \
  E(D8, 10) \
  C(STSMN_HANDLE_ERR, 0x8004D901u, "StsMan invalid node handle error.") \
  C(STSMN_NOSETTING_ERR, 0x8004D902u, "No settings in node.") \
  C(STSMN_BADTYPE_ERR, 0x8004D903u, "Improper setting type.") \
  C(STSMN_OPNOTALLOWED_ERR, 0x8004D904u, "Operation not allowed for setting or node.") \
  C(STSMN_PARAMETER_ERR, 0x8004D905u, "Invalid parameter.") \
  C(STSMN_INVALIDFILE_ERR, 0x8004D906u, "Settings file content invalid.") \
  C(STSMN_NOTFOUND_ERR, 0x8004D907u, "Node not found.") \
  C(STSMN_FULLSAVEDTREE_WARN, 0x0004D908u, "The loaded settings file may contain default values.") \
  C(STSMN_BADORMISSINGREF_ERR, 0x8004D909u, "The reference of a symbolic link subtree is invalid or the referenced setting does not exist yet.") \
  C(STSMN_EMPTYPENDVAL_WARN, 0x0004D90Au, "Pending setting has no value in the current Settings Collection.") \
  C(STSMN_NOSESSION_ERR, 0x8004D90Bu, "Storage of settings collections does not exist or too many settings collections are created.") \
  C(STSMN_NOMORE_WARN, 0x0004D90Cu, "End of enumeration.") \
  E(D9, 0D) \
  W(D9, 0E) \
  E(D9, 0F) \
  E(D9, 10) \
  E(DA, 01) \
  E(DA, 02) \
  E(DA, 03) \
  E(DA, 04) \
  E(DA, 05) \
  E(DA, 06) \
  W(DA, 07) \
  E(DA, 08) \
  E(DA, 09) \
  E(DA, 0A) \
  E(DA, 0B) \
  E(DA, 0C) \
  E(DA, 0D) \
  E(DB, 01) \
  E(DB, 02) \
  E(DB, 03) \
  E(DB, 04) \
  E(DB, 05) \
  E(DB, 06) \
  W(DB, 07) \
  E(DB, 08) \
  E(DB, 09) \
  E(DB, 0A) \
  E(DB, 0B) \
  E(DB, 0C) \
  E(DB, 0D) \
  E(DC, 01) \
  E(DC, 02) \
  E(DC, 03) \
  E(DC, 04) \
  E(DC, 05) \
  E(DC, 06) \
  W(DC, 07) \
  E(DC, 08) \
  E(DC, 09) \
  E(DC, 0A) \
  E(DC, 0B) \
  E(DC, 0C) \
  E(DC, 0D) \
  E(DD, 01) \
  E(DD, 02) \
  E(DD, 03) \
  E(DD, 04) \
  E(DD, 05) \
  E(DD, 06) \
  W(DD, 07) \
  E(DD, 08) \
  E(DD, 09) \
  E(DD, 0A) \
  E(DD, 0B) \
  E(DD, 0C) \
  E(DD, 0D) \
  E(DE, 01) \
  E(DE, 02) \
  E(DE, 03) \
  E(DE, 04) \
  E(DE, 05) \
  E(DE, 06) \
  W(DE, 07) \
  E(DE, 08) \
  E(DE, 09) \
  E(DE, 0A) \
  E(DE, 0B) \
  E(DE, 0C) \
  E(DF, 01) \
  E(DF, 02) \
  E(DF, 03) \
  E(DF, 04) \
  E(DF, 05) \
  E(DF, 06) \
  W(DF, 07) \
  E(DF, 08) \
  E(DF, 09) \
  E(DF, 0A) \
  E(DF, 0B) \
  E(DF, 0C)                                                                                                                                     
// clang-format on
