// tree_removal.h - removal of a folder's contents that never leaves the folder.
//
// Entries are classified with lstat; a symbolic link is removed itself and
// never followed; each folder is opened relative to its already opened
// parent without following a link (openat with O_NOFOLLOW), so a link
// planted or swapped in meanwhile cannot lead the walk out of the tree; and a
// folder whose (device, inode) is already on the path from the start is not
// entered again.
#pragma once

#include <sys/types.h>

namespace vostrel {

// What the removal tells its caller about each entry; paths are the folder
// given joined with the entry's names by '/'.
class RemovalReport {
 public:
  virtual ~RemovalReport() {}
  // A file, link or other non-folder that could not be unlinked.
  virtual void not_deleted(const char* path) {}
  // A folder that could not be removed after its contents were handled.
  virtual void not_removed(const char* path) {}
  // A folder's contents and the folder itself were handled; `ok` is the
  // result so far.
  virtual void folder_done(bool ok, const char* path) {}
};

// Removes everything inside `folder` (the folder itself stays). With
// `force`, a folder that refuses its entries' removal for lack of write
// permission gets owner write and search permission first (never through a
// link). Returns true when everything inside was removed; failures go to
// `report` (may be null) and the walk goes on with the next entry.
bool remove_folder_contents(const char* folder, RemovalReport* report, bool force);
// The same for a folder opened by the caller (`fd` stays open).
bool remove_contents_at(int fd, const char* path, RemovalReport* report, bool force);

}  // namespace vostrel
