// special_names.cpp - view names, archive names and the path text functions of the file layer.
#include <string.h>

#include "fileaccess/open_file_table.h"
#include "vostrel/memory.h"
#include "vostrel/printf_r.h"
#include "vostrel/wcs.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits from `p` (possibly empty): its value, and where it
// ends. False when the value does not fit in 64 bits.
bool read_decimal(const char* p, uint64_t* value, const char** end) {
  uint64_t v = 0;
  for (; is_digit(*p); ++p) {
    unsigned d = unsigned(*p - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  *end = p;
  return true;
}

template <class C>
bool starts_with(const C* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (*s != C(*prefix)) return false;
  return true;
}

template <class C>
bool special_path(const C* path) {
  return path && (path[0] == C('*') || starts_with(path, "zip:") || starts_with(path, "gzip:"));
}

}  // namespace

bool is_mem_file_name_for_read(unsigned long* address, unsigned int* size, char const* name) {
  if (!name || name[0] != '*') return false;
  const char* comma = strchr(name, ',');
  if (!comma || comma == name + 1) return false;
  uint64_t addr = 0, sz = 0;
  const char* end = nullptr;
  // Digits only on both sides: a sign or blanks, which strtoul would take,
  // could make a small size wrap into a huge one.
  if (!read_decimal(name + 1, &addr, &end) || end != comma) return false;
  if (!read_decimal(comma + 1, &sz, &end) || *end != 0 || end == comma + 1) return false;
  if (addr == 0 || sz == 0 || sz > UINT32_MAX || addr + sz < addr) return false;
  if (address) *address = (unsigned long)addr;
  if (size) *size = (unsigned int)sz;
  return true;
}

buff_of<char> MemFileName(void const* address, unsigned int size) {
  char text[48];
  snprintf_r(text, sizeof text, "*%Iu,%u", (size_t)address, size);
  return buff_of<char>(text);
}

namespace vostrel {

bool parse_archive_path(char const* name, size_t* start, size_t* length, uint64_t* offset) {
  if (!name) return false;
  size_t prefix;
  bool zip;
  if (strncmp(name, "zip:", 4) == 0) {
    prefix = 4;
    zip = true;
  } else if (strncmp(name, "gzip:", 5) == 0) {
    prefix = 5;
    zip = false;
  } else {
    return false;
  }
  uint64_t off = 0, len = 0;
  const char* p = nullptr;
  if (!read_decimal(name + prefix, &off, &p)) return false;
  if (*p == '#') {
    if (!read_decimal(p + 1, &len, &p)) return false;
  }
  const char* path;
  if (*p == ':') {
    path = p + 1;
  } else if (zip && p == name + prefix) {
    // "zip:" directly followed by the archive name.
    path = p;
  } else {
    return false;
  }
  size_t pathStart = size_t(path - name);
  if (len == 0 && zip) {
    const char* sep = strstr(path, "/:/");
    if (!sep) return false;
    len = uint64_t(sep - path);
    // An empty archive name is no archive.
    if (len == 0) return false;
  } else if (len != 0) {
    // The stated length must end exactly at the "/:/" inside the name.
    size_t rest = strlen(path);
    if (len > rest || rest - size_t(len) < 3 || memcmp(path + len, "/:/", 3) != 0) return false;
  }
  if (start) *start = pathStart;
  if (length) *length = size_t(len);
  if (offset) *offset = off;
  return true;
}

}  // namespace vostrel

bool isAbsolutePath(char const* path) { return path && path[0] == '/'; }
bool isAbsolutePath(wchar_t const* path) { return path && path[0] == L'/'; }

bool isRelativePath(char const* path) {
  return path && path[0] != 0 && path[0] != '/' && !special_path(path);
}
bool isRelativePath(wchar_t const* path) {
  return path && path[0] != 0 && path[0] != L'/' && !special_path(path);
}

bool isQorSpecialPath(char const* path) { return special_path(path); }
bool isQorSpecialPath(wchar_t const* path) { return special_path(path); }

char const* RelativePathTo(char const* base, char const* path) {
  if (!path) return path;
  if (base) {
    size_t n = strlen(base);
    // A folder is a prefix only where a '/' or the end of the text follows
    // it ("/a/b" is no prefix of "/a/bc/d"); a base ending in '/' is whole.
    if (n != 0 && strncmp(path, base, n) == 0 &&
        (base[n - 1] == '/' || path[n] == '/' || path[n] == 0)) {
      const char* p = path + n;
      while (*p == '/') ++p;
      return p;
    }
  }
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

SaveCWD::~SaveCWD() {
  if (m_saved) D_RmFree(m_saved);
}
