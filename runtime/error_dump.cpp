// error_dump.cpp - the error dump file.
//
// Each line is appended by its own open, write and close, so lines of several
// threads and processes interleave whole. The file is opened without
// following a final symbolic link and written only when it is a regular file
// of the effective user with one link: a dump line never lands in a file
// that someone else placed there.
#include "runtime/error_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/folders.h"
#include "vostrel/settings_tree.h"
#include "vostrel/wcs.h"

namespace vostrel {

namespace {

const char kDefaultName[] = "QorErr.log";

std::string dump_file_name() {
  wchar_t const* name = sts_dumpErrorFileW;
  std::string utf8;
  if (name && *name) {
    const int need = nsW32_WideCharToMultiByte(65001, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (need > 0) {
      utf8.resize(size_t(need));
      nsW32_WideCharToMultiByte(65001, 0, name, -1, &utf8[0], need, nullptr, nullptr);
      utf8.resize(size_t(need - 1));
    }
  }
  if (!utf8.empty() && utf8 != kDefaultName) return utf8;
  char folder[4096];
  if (RmGetSysTemp(folder, sizeof folder) != 0) return std::string();
  return std::string(folder) + kDefaultName;
}

}  // namespace

// The settings live in the tree, which unload destroys before these handles:
// without a tree there is no dump.
bool error_dump_on() {
  return __atomic_load_n(&StsManRoot, __ATOMIC_ACQUIRE) != nullptr && sts_dumpError.GetIntSettingData() != nullptr &&
         bool(sts_dumpError);
}

void error_dump_line(const char* line, size_t length) {
  if (!error_dump_on()) return;
  std::string name;
  try {
    name = dump_file_name();
  } catch (...) {
    return;
  }
  if (name.empty()) return;
  const int fd = sys_open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1)
    sys_write_full(fd, line, length);
  sys_close(fd);
}

}  // namespace vostrel
