// temp_folder.h - a private temporary folder for tests on a real file system.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vtest {

// Makes a fresh 0700 folder under `base` and removes it with everything in
// it (read-only folders included, links not followed) when destroyed.
class TempFolder {
 public:
  explicit TempFolder(const std::string& base = "/tmp") {
    std::string pattern = base + "/vtest-XXXXXX";
    if (char* made = mkdtemp(&pattern[0])) m_path = made;
  }
  ~TempFolder() {
    if (m_path.empty()) return;
    nftw(m_path.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
      if (type == FTW_D || type == FTW_DNR) chmod(p, 0700);
      return 0;
    }, 64, FTW_PHYS);
    nftw(m_path.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
      return (type == FTW_DP ? rmdir(p) : unlink(p)) == 0 ? 0 : 0;
    }, 64, FTW_PHYS | FTW_DEPTH);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Writes `content` to a new file at `path`; false on any failure.
inline bool write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, content.data(), content.size()) == ssize_t(content.size());
  return close(fd) == 0 && ok;
}

// The whole content of the file, or "<missing>".
inline std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(fd);
  return out;
}

// Runs `body` in a forked child and returns its exit status (its result),
// or -1 when the child died otherwise. For tests that need a fresh process
// state (caches, overrides) without touching the parent's. With `unload`
// the child ends through exit(), so the library's unload steps run.
inline int in_child(const std::function<int()>& body, bool unload = false) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = body();
    if (unload) exit(code);
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vtest
