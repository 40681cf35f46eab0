// mem_growth.h - how much a memory file's block grows for a write.
#pragma once

#include <stdint.h>

namespace vostrel {

// The bytes to add to a block of `capacity` bytes so that a write ending at
// `end` fits: none while end stays below the capacity (a write that ends
// exactly at it grows too); otherwise end - capacity plus a step that widens
// with the block (8 KiB below 128 KiB, 64 KiB below 1 MiB, then 512 KiB),
// rounded down to a multiple of 8 KiB. Appending costs few reallocations.
constexpr uint64_t mem_growth(uint64_t capacity, uint64_t end) {
  if (end < capacity) return 0;
  const uint64_t step = capacity < 0x20000 ? 0x2000 : capacity < 0x100000 ? 0x10000 : 0x80000;
  return (end - capacity + step) & ~uint64_t(0x1FFF);
}

}  // namespace vostrel
