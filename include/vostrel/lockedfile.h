// lockedfile.h - whole-file reads and writes under an advisory file lock
// shared with other processes.
//
// A locked file is opened with a shared lock (flags 2, read only) or an
// exclusive one (flags 6, read and write, created 0666 when missing whatever
// the process's file-creation mask), read whole into a text buffer, replaced
// whole or appended to, then unlocked and closed. The lock is flock's: it
// excludes only other users of flock on the same file, in this or other
// processes; two handles in one process contend like two processes.
// Failures are told by the results and by log lines (module 84), never
// recorded in the thread's error state.
#pragma once

#include "vostrel/buff_of.h"
#include "vostrel/types.h"

// The descriptor plus 1; 0 means no file.
typedef void* LockedFileHandle;

enum : unsigned int {
  kLockedRead = 2,            // low byte: read only, shared lock
  kLockedReadWrite = 6,       // low byte: read and write, exclusive lock
  kLockedNoWait = 0x100,      // give up locking at once
  kLockedWait2s = 0x200,      // give up after 2 seconds (beats kLockedNoWait)
  kLockedAllBitsOnOpenFail = 0x400,  // all bits set, not 0, when the file cannot be opened
};

VOSTREL_BEGIN_C

// Opens and locks `path`. Without kLockedNoWait or kLockedWait2s, locking is
// retried for 30 seconds. Any low byte other than 2 or 6 does nothing and
// gives 0.
VOSTREL_API LockedFileHandle RmOpenLockedFile(char const* path, unsigned int flags);
// Unlocks and closes; true when the descriptor closed.
VOSTREL_API bool RmCloseLockedFile(LockedFileHandle handle);
// Appends the whole file to `buffer`; false (buffer's length unchanged) when
// it cannot be read whole.
VOSTREL_API bool RmReadFullLockedFile(LockedFileHandle handle, buff_of<char>& buffer);
// Replaces the file's contents by `contents`.
VOSTREL_API bool RmWriteFullLockedFile(LockedFileHandle handle, buff_of<char> const& contents);
// Appends `contents` to the file.
VOSTREL_API bool RmAppendLockedFile(LockedFileHandle handle, buff_of<char> const& contents);

VOSTREL_END_C
