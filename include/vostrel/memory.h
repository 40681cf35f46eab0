// memory.h - allocator entry points, aligned blocks and the memory-diagnostic stubs.
#pragma once

#include "vostrel/types.h"

class ARmDumperClient;
struct _CrtMemBlockHeader;
struct QORPAGESTRUCT;

// Plain blocks on the C heap. Any block from D_RmAlloc, D_RmReAlloc,
// D_rm_strdup or D_rm_wcsdup is freed with D_RmFree (or D_RmFree_C).

// Returns a block of `size` bytes, or null (after the "MEM!" layout report)
// when the heap refuses it.
VOSTREL_API void* D_RmAlloc(unsigned long size);
// Resizes `p` like realloc (a null `p` allocates). Returns null and leaves
// `p` valid on failure. Size 0 never frees: the result is a valid block
// (free it as any other).
VOSTREL_API void* D_RmReAlloc(void* p, unsigned long size);
// Frees `p` (null allowed). Returns 1.
VOSTREL_API int D_RmFree(void* p);
// Heap copy of `s` with its terminator; null for a null `s` or when the copy
// cannot be had.
VOSTREL_API char* D_rm_strdup(char const* s);
VOSTREL_API wchar_t* D_rm_wcsdup(wchar_t const* s);

// Aligned blocks: the address is a multiple of 2^(n mod 32); exponents 0 to 7
// are served, larger ones give null. The byte just before the block records
// its distance from the underlying heap block.
VOSTREL_API void* D_RmAllocPad2n(unsigned int n, unsigned long size);
// Resizes an aligned block keeping min(oldSize, newSize) bytes; a null `p`
// allocates. Returns null and leaves `p` valid on failure.
VOSTREL_API void* D_RmResizePad2n(unsigned long oldSize, void* p, unsigned int n, unsigned long newSize);
// Frees an aligned block (null allowed). Returns 1.
VOSTREL_API int D_RmFreePad2n(void* p);

// Stack-buffer pair: the caller supplies storage of at least `size` bytes
// (made with alloca); D_RmAllocA returns it unchanged, D_RmFreeA does nothing.
VOSTREL_API void* D_RmAllocA(void* buffer, unsigned long size);
VOSTREL_API int D_RmFreeA(void* p);

// Array delete of a block made by array new; null does nothing.
VOSTREL_API void delete_mfc_data(unsigned char* p);

// Heap checks, usage and layout reports keep their interface and do nothing here.
VOSTREL_API unsigned long max_mem_usage();
VOSTREL_API unsigned long ReserveLargeMemBlocks(unsigned long n);
VOSTREL_API void ReleaseLargeMemBlocks();
VOSTREL_API void RmMemDumpAllObjectsBeetween(_CrtMemBlockHeader* from, _CrtMemBlockHeader* to,
                                             ARmDumperClient& client, unsigned int flags);
VOSTREL_API unsigned long RmMemSizeOfAllObjectsBeetween(_CrtMemBlockHeader* from, _CrtMemBlockHeader* to,
                                                        unsigned int flags);
VOSTREL_API int RmMemDumpMemOwners();
VOSTREL_API int RmLogMemoryLayoutEnable(int enable, int (*callback)(QORPAGESTRUCT*));
VOSTREL_API void RmLogMemoryLayoutHPAGE(QORPAGESTRUCT* page);
VOSTREL_API void RmLogMemoryLayout(char const* tag, QORPAGESTRUCT* page);

VOSTREL_BEGIN_C
// The three plain allocators under unmangled names.
VOSTREL_API void* D_RmAlloc_C(unsigned long size);
VOSTREL_API void* D_RmReAlloc_C(void* p, unsigned long size);
VOSTREL_API int D_RmFree_C(void* p);
VOSTREL_API int RmMemCheckHeap(void);
VOSTREL_API int RmMemCheckPtr(void const* p);
VOSTREL_API int RmHeapdump(void);
VOSTREL_END_C
