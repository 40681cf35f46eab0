// CManager.h - the file manager's process-wide manager and its hooks.
#pragma once

#include "FileManager/CFile.h"

namespace vostrel {
namespace fm {

class CNormalFile;

// The next handle id (the first is 1).
FM_INTERNAL unsigned NewHandleId();
// The only back-end instance.
FM_INTERNAL CNormalFile& GlobalBackEnd();

// "Kernel.FileManager.SimulateWriteError": with S >= 0 the S-th write of the
// process (counting from 1) and every later one fail after writing their data.
FM_INTERNAL int SimulateWriteError();
// Sets the value the back-end reads (tests).
FM_INTERNAL void SetSimulateWriteError(int value);

}  // namespace fm
}  // namespace vostrel
