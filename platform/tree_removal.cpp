// tree_removal.cpp - removal of a folder's contents relative to opened folders.
#include "platform/tree_removal.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/syscalls.h"

namespace vostrel {

namespace {

// Deletes everything below an open folder, depth first, naming each entry relative to its parent's
// open descriptor. contents() lists a folder and hands each name to entry(), which unlinks a
// non-folder at once, or opens a folder, has contents() empty it and then removes it. The path
// strings built on the way serve the report alone. An entry that fails turns the result false, but
// its siblings are still tried.
struct Identity {
  dev_t dev;
  ino_t ino;
};

class Remover {
 public:
  Remover(RemovalReport* report, bool force) : m_report(report), m_force(force) {}

  // Removes the contents of the folder open at `fd` (closed here) whose
  // path is `path`.
  bool contents(int fd, std::string& path) {
    struct stat st;
    if (sys_fstat(fd, &st) != 0) {
      sys_close(fd);
      return false;
    }
    // A folder already on the way down, as a mount loop can produce, is refused before it is
    // listed; otherwise the recursion might not end.
    for (const Identity& a : m_ancestors) {
      if (a.dev == st.st_dev && a.ino == st.st_ino) {
        sys_close(fd);
        return false;
      }
    }
    DIR* dir = sys_fdopendir(fd);
    if (!dir) {
      sys_close(fd);
      return false;
    }
    // The names first: removing while reading may make a folder skip entries.
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; errno, cleared first, tells the two
    // apart.
    errno = 0;
    while (struct dirent* entry = sys_readdir(dir)) {
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      names.emplace_back(n);
    }
    bool ok = errno == 0;
    const int dfd = dirfd(dir);
    m_ancestors.push_back({st.st_dev, st.st_ino});
    const size_t base = path.size();
    for (const std::string& name : names) {
      // Cuts back to the folder's own path: for "/tmp/a", base is 6, and "b" gives "/tmp/a/b".
      path.resize(base);
      if (base && path[base - 1] != '/') path.push_back('/');
      path += name;
      // entry() stands left of && so that it still runs once ok is false.
      ok = entry(dfd, name.c_str(), path) && ok;
    }
    path.resize(base);
    m_ancestors.pop_back();
    sys_closedir(dir);
    return ok;
  }

 private:
  bool entry(int dfd, const char* name, std::string& path) {
    struct stat st;
    if (sys_fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;  // gone meanwhile
      if (m_report) m_report->not_deleted(path.c_str());
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (sys_unlinkat(dfd, name, 0) == 0 || errno == ENOENT) return true;
      if (m_report) m_report->not_deleted(path.c_str());
      return false;
    }
    bool ok = true;
    int child = sys_openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The other mode bits are kept: 0050 becomes 0750, and the second open can then read the
    // folder.
    if (child < 0 && m_force && errno == EACCES && sys_fchmodat(dfd, name, (st.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW) == 0)
      child = sys_openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      // Opened without following a link: fchmod changes this very folder.
      if (m_force && (st.st_mode & 0700) != 0700) sys_fchmod(child, (st.st_mode & 07777) | 0700);
      std::string inner = path;
      ok = contents(child, inner);
    } else {
      ok = false;
    }
    if (sys_unlinkat(dfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
      if (m_report) m_report->not_removed(path.c_str());
      ok = false;
    }
    if (m_report) m_report->folder_done(ok, path.c_str());
    return ok;
  }

  RemovalReport* m_report;
  bool m_force;
  std::vector<Identity> m_ancestors;
};

}  // namespace

bool remove_contents_at(int fd, const char* path, RemovalReport* report, bool force) {
  // contents() closes the descriptor it is given, so it gets a duplicate.
  int own = sys_dup(fd);
  if (own < 0) return false;
  struct stat st;
  // The top folder never passes through entry(), so its mode is widened here.
  if (force && sys_fstat(own, &st) == 0 && (st.st_mode & 0700) != 0700) sys_fchmod(own, (st.st_mode & 07777) | 0700);
  Remover remover(report, force);
  std::string p = path ? path : "";
  try {
    return remover.contents(own, p);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

bool remove_folder_contents(const char* folder, RemovalReport* report, bool force) {
  int fd = sys_open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = remove_contents_at(fd, folder, report, force);
  sys_close(fd);
  return ok;
}

}  // namespace vostrel
