// CFMError.cpp - the file manager's error record and exception.
#include "vostrel/fmerror.h"

#include <stdlib.h>
#include <string.h>

#include <new>

CFMError::CFMError() : m_Str(nullptr) {}

CFMError::CFMError(CFMError const& other) : CQorException(other), m_Str(nullptr) { set_m_Str(other.m_Str); }

CFMError& CFMError::operator=(CFMError const& other) {
  if (this != &other) copy_from(other);
  return *this;
}

CFMError::~CFMError() { free(m_Str); }

// The text is copied first: if that throws std::bad_alloc, the base part still holds its old code.
void CFMError::copy_from(CFMError const& other) {
  set_m_Str(other.m_Str);
  static_cast<CQorException&>(*this) = other;
}

void CFMError::set_m_Str(char const* text) {
  free(m_Str);
  // Cleared before the copy is made, so a throw below leaves no freed pointer for the destructor
  // to free again.
  m_Str = nullptr;
  if (!text) return;
  char* copy = strdup(text);
  if (!copy) throw std::bad_alloc();
  m_Str = copy;
}

bool CFMError::operator==(CFMError const& other) const {
  if (GetErrCode() != other.GetErrCode()) return false;
  // Two missing texts are equal, but a missing text differs from an empty one.
  if (!m_Str || !other.m_Str) return !m_Str && !other.m_Str;
  return strcmp(m_Str, other.m_Str) == 0;
}

int CFMError::GetLastErrorId() {
  int code = GetErrCode();
  SetErrCode(0);
  free(m_Str);
  m_Str = nullptr;
  return code;
}

void CFMError::SetError(char const* text, _FM_ERROR code) {
  // The first error stays until GetLastErrorId sets the code back to 0; later ones are dropped.
  if (GetErrCode() != 0) return;
  set_m_Str(text);
  SetErrCode(int(code));
}

void CFMError::SetError(CFMError& other) {
  if (GetErrCode() != 0 || &other == this) return;
  copy_from(other);
}

const char* CFMError::GetErrDescription() { return m_Str ? m_Str : ""; }
