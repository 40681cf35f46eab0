// Exception.cpp - the engine's exception base class.
#include "vostrel/exception.h"

#include "vostrel/critsec.h"

// Numbers exceptions from a shared counter: the atomic increment returns the new value, so the
// first object built by the default constructor gets 1. Its source position stays "Unknown" and -1
// until SetModulInfo.
int CQorException::m_lExcID = 0;
const char* CQorException::m_sDefErrString = "Unspecified error.";

CQorException::CQorException()
    : m_nErrCode(0),
      m_sSourceFile("Unknown"),
      m_nSourceLine(-1),
      m_nModule(0),
      m_lID(nsW32_InterlockedIncrement(&m_lExcID)) {}

CQorException::~CQorException() {}

void CQorException::SetModulInfo(char const* file, int line, tagQORMODULES module) {
  m_sSourceFile = file;
  m_nSourceLine = line;
  m_nModule = module;
}

const char* CQorException::GetErrDescription() { return m_sDefErrString; }

void really_try() {}
