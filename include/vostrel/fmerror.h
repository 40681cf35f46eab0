// fmerror.h - the file manager's error class, result codes and open flags.
#pragma once

#include "vostrel/exception.h"
#include "vostrel/qorerr.h"
#include "vostrel/types.h"

// A result code raised by the file manager: one of the FILE_ codes of
// qorerr.h (group 0xC1). FILE_IO_ERR stands wherever a system failure has no
// code of its own.
enum _FM_ERROR : uint32_t {};

// Open flags: one word passed to every open, create and clone.
enum : unsigned {
  FM_CREATE = 0x1,       // streams "w+" with a write flag; a folder is created and must not exist
  FM_READ = 0x2,         // alone: "r"
  FM_WRITE = 0x4,        // "a+" with FM_APPEND, "w+" with FM_CREATE or FM_CREATE_PATH, else "r+"
  FM_RDWR = 0x8,         // as FM_WRITE
  FM_APPEND = 0x10,      // with FM_WRITE or FM_RDWR: "a+"
  FM_CREATE_PATH = 0x20, // missing folders on the way are created; the last part gets FM_CREATE
  FM_DIRECT = 0x100,     // named only
  FM_SHARE_DENY_NONE = 0x10000,
  FM_SHARE_DENY_READ = 0x20000,
  FM_SHARE_DENY_WRITE = 0x40000,
  FM_SHARE_EXCLUSIVE = 0x80000,
  FM_BUFFERED = 0x100000, // a 4,096-byte window cache in front of an opened stream
};

// What the file manager throws. Keeps the first error recorded in it until
// GetLastErrorId collects it. Layout and slot order (destructor, deleting
// destructor, GetErrDescription) are ABI.
class VOSTREL_API CFMError : public CQorException {
 public:
  CFMError();
  CFMError(CFMError const& other);
  CFMError& operator=(CFMError const& other);
  ~CFMError() override;

  // Replaces the message by a copy of `text` (null: none). When no copy can
  // be made the message is left empty and std::bad_alloc passes on.
  void set_m_Str(char const* text);
  bool operator==(CFMError const& other) const;
  bool operator!=(CFMError const& other) const { return !(*this == other); }
  // Returns the code and empties the record (code 0, no message).
  int GetLastErrorId();
  // The message, or null.
  char const* GetLastErrorStr() const { return m_Str; }
  // Records text and code only while the record is empty (code 0).
  void SetError(char const* text, _FM_ERROR code);
  void SetError(CFMError& other);
  // The message, or "".
  const char* GetErrDescription() override;

 private:
  void copy_from(CFMError const& other);
  char* m_Str;
};

static_assert(sizeof(CFMError) == 48, "CFMError layout is ABI");
