// dumper_clients.cpp - the default memory-dump receiver and the one that appends to a file.
#include <ctype.h>
#include <string.h>

#include "platform/syscalls.h"
#include "vostrel/files.h"
#include "vostrel/memdiag.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"

// Renders a memory block as a text column and a hex column and passes each piece to DumpClient,
// which discards it in the default class and appends it to a file in the other.
CRmDefaultDumperClient::~CRmDefaultDumperClient() { D_RmFree(m_filter); }

void CRmDefaultDumperClient::DumpClient(char const*) {}
void CRmDefaultDumperClient::DumpCrtMemoryBlockHeader(_CrtMemBlockHeader*) {}

void CRmDefaultDumperClient::DumpDataClient(void const* data, unsigned long length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (!bytes) length = 0;
  // The caps match the buffers: 99 characters plus end mark and terminator fill text[101], and 33
  // cells of three characters plus terminator fill hex[100].
  const unsigned long w = m_maxDumpDataLength < 99 ? m_maxDumpDataLength : 99;
  const unsigned long h = m_maxDumpDataLength < 33 ? m_maxDumpDataLength : 33;
  DumpClient(" <");
  char text[101];
  bool closed = false;
  for (unsigned long i = 0; i < w; ++i) {
    if (i < length) {
      text[i] = isprint(bytes[i]) ? char(bytes[i]) : ' ';
    } else {
      // Marks where short data ends: 3 bytes "abc" at width 6 give "abc>" and blanks, while data
      // filling the width gets its mark after the loop.
      text[i] = closed ? ' ' : '>';
      closed = true;
    }
  }
  text[w] = length >= w ? '>' : ' ';
  text[w + 1] = 0;
  DumpClient(text);
  char hex[100];
  size_t n = 0;
  for (unsigned long j = 0; j < h; ++j) {
    if (j < length)
      n += size_t(sprintf_r(hex + n, int64_t(sizeof hex - n), " %.2X", bytes[j]));
    else
      n += size_t(sprintf_r(hex + n, int64_t(sizeof hex - n), "   "));
  }
  hex[n] = 0;
  DumpClient(hex);
}

void CRmDefaultDumperClient::SetFilterString(char const* filter) {
  D_RmFree(m_filter);
  m_filter = filter ? D_rm_strdup(filter) : nullptr;
}

// A returned filter pointer lasts only until the next SetFilterString or destruction.
char const* CRmDefaultDumperClient::GetFilterString() const { return m_filter ? m_filter : ""; }

// After a failed open m_file is null and dumped text is dropped.
CRmToFileDumperClient::CRmToFileDumperClient(char const* fileName)
    : m_file(fileName ? fopenU8(fileName, "a+") : nullptr) {}

CRmToFileDumperClient::~CRmToFileDumperClient() { Close(); }

void CRmToFileDumperClient::DumpClient(char const* text) {
  if (m_file && text) fputs(text, m_file);
}

void CRmToFileDumperClient::Close() {
  if (m_file) vostrel::sys_fclose(m_file);
  // Cleared so that the destructor does not close the file again after an explicit Close.
  m_file = nullptr;
}
