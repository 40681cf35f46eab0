// exception.h - the engine's exception base class.
#pragma once

#include "vostrel/logmodule.h"
#include "vostrel/types.h"

// Carries a result code, the source position that raised it, the raising
// module's number and a serial number unique in the process. Layout and
// virtual slot order (destructor, deleting destructor, GetErrDescription) are
// ABI.
class VOSTREL_API CQorException {
 public:
  // Code 0, file "Unknown", line -1, module 0 and the next serial number
  // (the first exception of the process gets 1), drawn atomically.
  CQorException();
  virtual ~CQorException();

  // Keeps `file` as given (not copied): pass a string that outlives the object.
  void SetModulInfo(char const* file, int line, tagQORMODULES module);
  void SetErrCode(int code) { m_nErrCode = code; }
  int GetErrCode() const { return m_nErrCode; }
  const char* GetSourceFile() const { return m_sSourceFile; }
  int GetSourceLine() const { return m_nSourceLine; }
  int GetQorModID() const { return m_nModule; }
  int GetID() const { return m_lID; }
  // The current value of m_sDefErrString; derived classes give their own text.
  virtual const char* GetErrDescription();

  // The last serial number drawn; 0 at load.
  static int m_lExcID;
  // The description of an exception that has no text of its own,
  // "Unspecified error." at load; writable.
  static const char* m_sDefErrString;

 private:
  int m_nErrCode;
  const char* m_sSourceFile;
  int m_nSourceLine;
  int m_nModule;
  int m_lID;
};

static_assert(sizeof(CQorException) == 40, "CQorException layout is ABI");

// Called on entry to each try block of the library; does nothing.
VOSTREL_API void really_try();
