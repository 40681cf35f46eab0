// virtual_memory.cpp - emulated reservations, memory clearing and the heap-check stubs.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vostrel/w32sys.h"

namespace {

constexpr uintptr_t kPage = 4096;
// Room to move the start to a page boundary with the block's own address
// kept in the eight bytes before it.
constexpr size_t kBookkeeping = kPage + 7;

}  // namespace

void* nsW32_VirtualAlloc(void* address, size_t size, DWORD type, DWORD) {
  if (address) return address;  // a commit inside a reservation: all of it is usable
  if (type != MEM_RESERVE || size > SIZE_MAX - kBookkeeping) return nullptr;
  void* block = calloc(1, size + kBookkeeping);
  if (!block) return nullptr;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 8 + kPage - 1) & ~(kPage - 1);
  reinterpret_cast<void**>(aligned)[-1] = block;
  return reinterpret_cast<void*>(aligned);
}

BOOL nsW32_VirtualFree(void* address, size_t, DWORD type) {
  if (type == MEM_RELEASE && address) free(static_cast<void**>(address)[-1]);
  return TRUE;
}

void nsW32_ZeroMemory(void* block, size_t size) { memset(block, 0, size); }

int _heapchk(void) { return -2; }

void nsWCrt__CrtMemCheckpoint(_CrtMemState* state) { memset(state, 0, sizeof *state); }
