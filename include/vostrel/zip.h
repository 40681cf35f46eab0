// zip.h - zip archive reader and writer, and the file-function tables they do
// all their archive I/O through.
//
// The reader and writer follow PKWARE's published zip format (stored and
// deflated members, zip64, data descriptors, traditional encryption). One
// variant of this library's own: an archive may be written with every
// signature in a lower-case form, 'p','k' in place of 'P','K' (the signature
// XOR 0x2020); the reader accepts both forms. Other tools refuse that form.
//
// Traditional zip encryption is a legacy format kept for exchange with other
// tools. It gives no real confidentiality: known-plaintext attacks recover the
// keys in minutes. Passwords are never logged or kept after a member closes.
//
// Results are small integers (ZIP_OK / UNZ_OK 0 and the negative codes below);
// zlib's own codes are passed on where a call says so.
#pragma once

#include <stdint.h>

#include "vostrel/export.h"

VOSTREL_BEGIN_C

// ---- file-function tables --------------------------------------------------

// Mode bits of the open slot.
#define ZLIB_FILEFUNC_MODE_READ 1
#define ZLIB_FILEFUNC_MODE_WRITE 2
#define ZLIB_FILEFUNC_MODE_READWRITEFILTER 3
#define ZLIB_FILEFUNC_MODE_EXISTING 4
#define ZLIB_FILEFUNC_MODE_CREATE 8

// Origins of the seek slots.
#define ZLIB_FILEFUNC_SEEK_SET 0
#define ZLIB_FILEFUNC_SEEK_CUR 1
#define ZLIB_FILEFUNC_SEEK_END 2

typedef void* (*open_file_func)(void* opaque, const char* filename, int mode);
typedef void* (*open64_file_func)(void* opaque, const void* filename, int mode);
// Both give the count transferred.
typedef unsigned long (*read_file_func)(void* opaque, void* stream, void* buf, unsigned long size);
typedef unsigned long (*write_file_func)(void* opaque, void* stream, const void* buf, unsigned long size);
// A 32-bit position; all ones when it cannot be had.
typedef uint32_t (*tell_file_func)(void* opaque, void* stream);
typedef uint64_t (*tell64_file_func)(void* opaque, void* stream);
// 0 or -1.
typedef long (*seek_file_func)(void* opaque, void* stream, uint32_t offset, int origin);
typedef long (*seek64_file_func)(void* opaque, void* stream, uint64_t offset, int origin);
typedef int (*close_file_func)(void* opaque, void* stream);
// Non-zero once a call on the stream failed.
typedef int (*testerror_file_func)(void* opaque, void* stream);

typedef struct zlib_filefunc_def_s {
  open_file_func zopen_file;
  read_file_func zread_file;
  write_file_func zwrite_file;
  tell_file_func ztell_file;
  seek_file_func zseek_file;
  close_file_func zclose_file;
  testerror_file_func zerror_file;
  void* opaque;
} zlib_filefunc_def;

typedef struct zlib_filefunc64_def_s {
  open64_file_func zopen64_file;
  read_file_func zread_file;
  write_file_func zwrite_file;
  tell64_file_func ztell64_file;
  seek64_file_func zseek64_file;
  close_file_func zclose_file;
  testerror_file_func zerror_file;
  void* opaque;
} zlib_filefunc64_def;

// The table the archive code keeps: the 64-bit slots, and the 32-bit open,
// tell and seek beside them, used where the 64-bit slot is null.
typedef struct zlib_filefunc64_32_def_s {
  zlib_filefunc64_def zfile_func64;
  open_file_func zopen32_file;
  tell_file_func ztell32_file;
  seek_file_func zseek32_file;
} zlib_filefunc64_32_def;

// The set over the C stdio functions (32-bit, resp. 64-bit positions).
VOSTREL_API void fill_fopen_filefunc(zlib_filefunc_def* table);
VOSTREL_API void fill_fopen64_filefunc(zlib_filefunc64_def* table);
// A 64-bit table over a 32-bit one.
VOSTREL_API void fill_zlib_filefunc64_32_def_from_filefunc32(zlib_filefunc64_32_def* out,
                                                             const zlib_filefunc_def* in);
// Call the 64-bit slot when set, else the 32-bit one. call_zseek64 fails
// (-1) for an offset the 32-bit slot cannot carry; call_ztell64 gives -1
// (all ones) when the position cannot be had.
VOSTREL_API void* call_zopen64(const zlib_filefunc64_32_def* table, const void* filename, int mode);
VOSTREL_API long call_zseek64(const zlib_filefunc64_32_def* table, void* stream, uint64_t offset,
                              int origin);
VOSTREL_API uint64_t call_ztell64(const zlib_filefunc64_32_def* table, void* stream);

// ---- reader ----------------------------------------------------------------

#define UNZ_OK 0
#define UNZ_END_OF_LIST_OF_FILE (-100)
#define UNZ_ERRNO (-1)
#define UNZ_EOF 0
#define UNZ_PARAMERROR (-102)
#define UNZ_BADZIPFILE (-103)
#define UNZ_INTERNALERROR (-104)
#define UNZ_CRCERROR (-105)

typedef void* unzFile;

typedef struct tm_unz_s {
  int tm_sec;   // 0-59
  int tm_min;   // 0-59
  int tm_hour;  // 0-23
  int tm_mday;  // 1-31
  int tm_mon;   // 0-11
  int tm_year;  // the full year, e.g. 2024
} tm_unz;

typedef struct unz_global_info64_s {
  uint64_t number_entry;
  unsigned long size_comment;
} unz_global_info64;

typedef struct unz_global_info_s {
  unsigned long number_entry;
  unsigned long size_comment;
} unz_global_info;

// A member as its central-directory record describes it.
typedef struct unz_file_info64_s {
  unsigned long version;
  unsigned long version_needed;
  unsigned long flag;
  unsigned long compression_method;
  unsigned long dosDate;
  unsigned long crc;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  unsigned long size_filename;
  unsigned long size_file_extra;
  unsigned long size_file_comment;
  unsigned long disk_num_start;
  unsigned long internal_fa;
  unsigned long external_fa;
  tm_unz tmu_date;
} unz_file_info64;

typedef struct unz_file_info_s {
  unsigned long version;
  unsigned long version_needed;
  unsigned long flag;
  unsigned long compression_method;
  unsigned long dosDate;
  unsigned long crc;
  unsigned long compressed_size;
  unsigned long uncompressed_size;
  unsigned long size_filename;
  unsigned long size_file_extra;
  unsigned long size_file_comment;
  unsigned long disk_num_start;
  unsigned long internal_fa;
  unsigned long external_fa;
  tm_unz tmu_date;
} unz_file_info;

typedef struct unz_file_pos_s {
  unsigned long pos_in_zip_directory;
  unsigned long num_of_file;
} unz_file_pos;

typedef struct unz64_file_pos_s {
  uint64_t pos_in_zip_directory;
  uint64_t num_of_file;
} unz64_file_pos;

// Open an archive for reading (null table: the stdio functions). Returns
// null when it cannot be opened or is not a zip archive; nothing stays open.
VOSTREL_API unzFile unzOpen(const char* path);
VOSTREL_API unzFile unzOpen64(const void* path);
VOSTREL_API unzFile unzOpen2(const char* path, zlib_filefunc_def* table);
VOSTREL_API unzFile unzOpen2_64(const void* path, zlib_filefunc64_def* table);
// Closes the member being read (no CRC check) and the archive.
VOSTREL_API int unzClose(unzFile file);

VOSTREL_API int unzGetGlobalInfo(unzFile file, unz_global_info* info);
VOSTREL_API int unzGetGlobalInfo64(unzFile file, unz_global_info64* info);
// Bytes of the archive comment copied (at most size; NUL-terminated when the
// buffer is larger).
VOSTREL_API int unzGetGlobalComment(unzFile file, char* comment, unsigned long size);

VOSTREL_API int unzGoToFirstFile(unzFile file);
VOSTREL_API int unzGoToNextFile(unzFile file);
// Case mode 1: exact; any other value folds ASCII a-z only. Returns UNZ_OK
// (now current) or UNZ_END_OF_LIST_OF_FILE (current member unchanged).
VOSTREL_API int unzLocateFile(unzFile file, const char* name, int caseMode);
VOSTREL_API int unzStringFileNameCompare(const char* name1, const char* name2, int caseMode);

// Each buffer gets at most its size; the name is NUL-terminated when its
// buffer is larger than the name.
VOSTREL_API int unzGetCurrentFileInfo64(unzFile file, unz_file_info64* info, char* name, unsigned long nameSize,
                                        void* extra, unsigned long extraSize, char* comment,
                                        unsigned long commentSize);
VOSTREL_API int unzGetCurrentFileInfo(unzFile file, unz_file_info* info, char* name, unsigned long nameSize,
                                      void* extra, unsigned long extraSize, char* comment,
                                      unsigned long commentSize);
// 1 when the current member's central record has the lower-case signature.
VOSTREL_API int unzIsLowercaseSignature(unzFile file);

VOSTREL_API uint64_t unzGetOffset64(unzFile file);
VOSTREL_API unsigned long unzGetOffset(unzFile file);
VOSTREL_API int unzSetOffset64(unzFile file, uint64_t pos);
VOSTREL_API int unzSetOffset(unzFile file, unsigned long pos);
VOSTREL_API int unzGetFilePos(unzFile file, unz_file_pos* pos);
VOSTREL_API int unzGoToFilePos(unzFile file, unz_file_pos* pos);
VOSTREL_API int unzGetFilePos64(unzFile file, unz64_file_pos* pos);
VOSTREL_API int unzGoToFilePos64(unzFile file, const unz64_file_pos* pos);

// Opens the current member. The password applies only to a member whose
// encryption flag is set; a wrong one shows as UNZ_CRCERROR at the close of
// a member read to its end, or as a zlib error while reading. Raw mode
// delivers the stored (compressed) bytes.
VOSTREL_API int unzOpenCurrentFile(unzFile file);
VOSTREL_API int unzOpenCurrentFilePassword(unzFile file, const char* password);
VOSTREL_API int unzOpenCurrentFile2(unzFile file, int* method, int* level, int raw);
VOSTREL_API int unzOpenCurrentFile3(unzFile file, int* method, int* level, int raw, const char* password);
// Bytes delivered, 0 at the end of the member, negative on error. A member
// that inflates to more or fewer bytes than its record declares fails.
VOSTREL_API int unzReadCurrentFile(unzFile file, void* buf, unsigned int len);
// UNZ_CRCERROR when the member was read to its end (not raw) and its CRC differs.
VOSTREL_API int unzCloseCurrentFile(unzFile file);
VOSTREL_API long unztell(unzFile file);
VOSTREL_API uint64_t unztell64(unzFile file);
VOSTREL_API int unzeof(unzFile file);
VOSTREL_API uint64_t unzGetCurrentFileZStreamPos64(unzFile file);
// Bytes of the local extra field copied; a null buffer asks for the bytes left.
VOSTREL_API int unzGetLocalExtrafield(unzFile file, void* buf, unsigned int len);

// ---- writer ----------------------------------------------------------------

#define ZIP_OK 0
#define ZIP_EOF 0
#define ZIP_ERRNO (-1)
#define ZIP_PARAMERROR (-102)
#define ZIP_BADZIPFILE (-103)
#define ZIP_INTERNALERROR (-104)

// Append argument of the open functions, plus APPEND_STATUS_LOWERCASE for
// the lower-case-signature form.
#define APPEND_STATUS_CREATE 0
#define APPEND_STATUS_CREATEAFTER 1
#define APPEND_STATUS_ADDINZIP 2
#define APPEND_STATUS_LOWERCASE 4

typedef void* zipFile;

// A broken-down date: tm_mon 0-11; tm_year the full year (1980-2107), or
// 80-207 counted from 1900, or below 80 counted from 1980. Dates outside
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 are clamped to those bounds.
typedef struct tm_zip_s {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
} tm_zip;

typedef struct zip_fileinfo_s {
  tm_zip tmz_date;
  unsigned long dosDate;  // used when not 0
  unsigned long internal_fa;
  unsigned long external_fa;
} zip_fileinfo;

VOSTREL_API zipFile zipOpen(const char* path, int append);
VOSTREL_API zipFile zipOpen64(const void* path, int append);
VOSTREL_API zipFile zipOpen2(const char* path, int append, const char** globalComment, zlib_filefunc_def* table);
VOSTREL_API zipFile zipOpen2_64(const void* path, int append, const char** globalComment,
                                zlib_filefunc64_def* table);
// `globalComment` (may be null) receives the comment of an archive added to
// (append 2); it lives until zipClose.
VOSTREL_API zipFile zipOpen3(const void* path, int append, const char** globalComment,
                             zlib_filefunc64_32_def* table);

// Names, extra fields and comments longer than 65,535 bytes are refused
// with ZIP_PARAMERROR before anything is written. A null name is stored as "-".
VOSTREL_API int zipOpenNewFileInZip4_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int windowBits,
                                        int memLevel, int strategy, const char* password,
                                        unsigned long crcForCrypting, unsigned long versionMadeBy,
                                        unsigned long flagBase, int zip64);
VOSTREL_API int zipOpenNewFileInZip4(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw, int windowBits, int memLevel,
                                     int strategy, const char* password, unsigned long crcForCrypting,
                                     unsigned long versionMadeBy, unsigned long flagBase);
VOSTREL_API int zipOpenNewFileInZip3(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw, int windowBits, int memLevel,
                                     int strategy, const char* password, unsigned long crcForCrypting);
VOSTREL_API int zipOpenNewFileInZip3_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int windowBits,
                                        int memLevel, int strategy, const char* password,
                                        unsigned long crcForCrypting, int zip64);
VOSTREL_API int zipOpenNewFileInZip2(zipFile file, const char* name, const zip_fileinfo* info,
                                     const void* extraLocal, unsigned int sizeExtraLocal,
                                     const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                     int method, int level, int raw);
VOSTREL_API int zipOpenNewFileInZip2_64(zipFile file, const char* name, const zip_fileinfo* info,
                                        const void* extraLocal, unsigned int sizeExtraLocal,
                                        const void* extraGlobal, unsigned int sizeExtraGlobal,
                                        const char* comment, int method, int level, int raw, int zip64);
VOSTREL_API int zipOpenNewFileInZip(zipFile file, const char* name, const zip_fileinfo* info,
                                    const void* extraLocal, unsigned int sizeExtraLocal, const void* extraGlobal,
                                    unsigned int sizeExtraGlobal, const char* comment, int method, int level);
VOSTREL_API int zipOpenNewFileInZip64(zipFile file, const char* name, const zip_fileinfo* info,
                                      const void* extraLocal, unsigned int sizeExtraLocal,
                                      const void* extraGlobal, unsigned int sizeExtraGlobal, const char* comment,
                                      int method, int level, int zip64);

VOSTREL_API int zipWriteInFileInZip(zipFile file, const void* buf, unsigned int len);
VOSTREL_API int zipCloseFileInZipRaw(zipFile file, unsigned long uncompressedSize, unsigned long crc32);
VOSTREL_API int zipCloseFileInZipRaw64(zipFile file, uint64_t uncompressedSize, unsigned long crc32);
VOSTREL_API int zipCloseFileInZip(zipFile file);
// Writes the central directory and end records and frees the archive, also
// after a failure. A comment over 65,535 bytes is refused with
// ZIP_PARAMERROR before anything is written; the archive then stays open.
VOSTREL_API int zipClose(zipFile file, const char* globalComment);
// Removes every block with `headerId` from an extra field in place.
VOSTREL_API int zipRemoveExtraInfoBlock(char* extra, int* length, short headerId);

VOSTREL_END_C
