// CManager.h - the file manager's process-wide manager and its hooks.
#pragma once

#include "FileManager/CFMFileBuffered.h"
#include "FileManager/CFile.h"
#include "vostrel/settings.h"

namespace vostrel {
namespace fm {

class CNormalFile;

// Builds the manager with its back-end (the library's load does it, in its
// place of the load order); whether that has happened.
FM_INTERNAL void BuildFileManager();
FM_INTERNAL bool FileManagerBuilt();

// The next handle id (the first is 1).
FM_INTERNAL unsigned NewHandleId();
// The only back-end instance.
FM_INTERNAL CNormalFile& GlobalBackEnd();

// A wrapper without cache over the back-end for a normal path's kind word;
// any other kind (compound and '*' paths) throws FILE_SYNTAX_ERR.
FM_INTERNAL CFMFileBuffered GetFileSystemForKind(uint32_t kind);
FM_INTERNAL CFMFileBuffered GetFileSystemForPath(const CPath& path);
// The names of the set open flags in bit order, each followed by a comma.
FM_INTERNAL void FMFlagsToText(unsigned flags, WStr& out);
// Copies `source` into `target`, lowering units below 0x80.
FM_INTERNAL void CopyLowerCase(const wchar_t* source, wchar_t* target);

// "Kernel.FileManager.SimulateWriteError": with S >= 0 the S-th write of the
// process (counting from 1) and every later one fail after writing their data.
FM_INTERNAL int SimulateWriteError();
// Sets the setting (tests).
FM_INTERNAL void SetSimulateWriteError(int value);
// The setting's handle, built in its place of the load order.
FM_INTERNAL extern CIntSetting sts_simulateWriteError;

}  // namespace fm
}  // namespace vostrel
