// unicode_lookup.h - the bidi class and mirror lookups, inline for the
// library's own hot loops (bidi_page) and behind the exported functions.
#pragma once

#include <cstdint>

#include "text/unicode_tables.h"

namespace vostrel::unitab {

// Index of the last element of sorted[first..last] not above c; `first` when
// none is (callers make sure sorted[first] <= c).
inline int last_not_above(const uint16_t* sorted, int first, int last, unsigned c) {
  // The trip count depends only on the window, and the step is a conditional
  // move, so a lookup costs no mispredicted branch.
  int length = last - first + 1;
  while (length > 1) {
    int half = length / 2;
    first = sorted[first + half] <= c ? first + half : first;
    length -= half;
  }
  return first;
}

inline int mirror_entry(unsigned c) {
  unsigned page_index = c >> 8;
  const MirrorPage* page;
  if (page_index < unsigned(kMirrorLowPages))
    page = kMirrorPages[page_index];
  else if (page_index >= 0xFE)
    page = kMirrorPages[kMirrorLowPages + (page_index - 0xFE)];
  else
    return 0;
  if (!page) return 0;
  unsigned low = c & 0xFF;
  if (low >= page->first1 && low <= page->last1) return page->entries[low - page->first1];
  if (low >= page->first2 && low <= page->last2) {
    unsigned first_count = page->first1 <= page->last1 ? page->last1 - page->first1 + 1 : 0;
    return page->entries[first_count + (low - page->first2)];
  }
  return 0;
}

inline int bidi_class(unsigned c) { return kBidiBlocks[kBidiBlockOfPage[(c >> 8) & 0xFF]][c & 0xFF]; }

}  // namespace vostrel::unitab
