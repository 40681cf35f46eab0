// descriptors_table.h - the descriptor table and its place in the load order.
#pragma once

#include "vostrel/fileaccess.h"
#include "vostrel/rmsections.h"

namespace vostrel {

// Descriptor i names slots[i] (0: free) for i below count. The lock guards
// count and slots only; the handle functions run outside it.
struct DescriptorTable {
  GuardedSection lock;
  int count;
  int capacity;
  FileApiHandle* slots;  // D_RmReAlloc block, grown 8 slots at a time
};

extern DescriptorTable g_descriptors;

// The load-time initialiser (the lock) and the exit clean-up.
void init_descriptor_table();
void free_descriptor_table();

// The open-file table's exit clean-up.
void free_file_table();

}  // namespace vostrel
