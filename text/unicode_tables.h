// unicode_tables.h - layouts of the generated character-property, HKSCS and
// Arabic shaping tables.
//
// The data files that define these objects are written by
// tools/gen_unicode_tables.py and committed; never edit them by hand. All
// tables are constant-initialised and read-only, so lookups are safe from any
// thread at any time, load time included.
#pragma once

#include <cstdint>

namespace vostrel::unitab {

// A range of units above U+00FF with lower-case forms. Either `deltas` points
// at one delta index per unit of the range, or `word` holds a delta index in
// bits 0-7 plus at most one of the unit filters below.
struct CaseRange {
  uint16_t start;
  uint16_t end;
  uint16_t word;
  const uint8_t* deltas;
};
constexpr uint16_t kCaseEvenOnly = 0x100;
constexpr uint16_t kCaseOddOnly = 0x200;
constexpr uint16_t kCaseBit3Only = 0x400;

extern const CaseRange kCaseRanges[];
extern const int kCaseRangeCount;
// Index 0 is the delta 0.
extern const int16_t kCaseDeltas[];
// Entry p: the last range starting below page p (-1: none). The range of a
// unit of page p is among entries p and p + 1 of it, which narrows the search.
extern const int16_t kCasePageWindows[257];

// Two-bit classes (0 none, 1 upper, 2 lower, 3 digit) of the units
// (page << 8) + first .. + last, four per byte, lowest bit pair first. A page
// without such units points at a page whose one unit (low byte 0) has class 0.
struct ClassPage {
  uint8_t first;  // a multiple of 4
  uint8_t last;
  const uint8_t* bits;
};
extern const ClassPage* const kClassPages[256];

extern const uint16_t kZeroDigits[];
extern const int kZeroDigitCount;

struct IdeographicNumeral {
  uint16_t unit;
  uint16_t value;
};
extern const IdeographicNumeral kIdeographicNumerals[];
extern const int kIdeographicNumeralCount;

// Space separators above U+00A0.
extern const uint16_t kSpaceSeparators[];
extern const int kSpaceSeparatorCount;

// The bidi class of unit c: kBidiBlocks[kBidiBlockOfPage[c >> 8]][c & 0xFF].
// Made from the sorted class ranges of the character database; pages of one
// class share a block.
extern const uint8_t kBidiBlockOfPage[256];
extern const uint8_t kBidiBlocks[][256];
extern const int kBidiBlockCount;

// Entries of the low bytes first1..last1, then first2..last2 (an empty range
// has first > last): bits 2-15 the signed distance to the mirrored or paired
// character, bit 0 an opening bracket, bit 1 a closing one.
struct MirrorPage {
  uint8_t first1, last1, first2, last2;
  const int16_t* entries;
};
constexpr int kMirrorLowPages = 0x30;  // pages 0x00..0x2F; then 0xFE and 0xFF
extern const MirrorPage* const kMirrorPages[kMirrorLowPages + 2];

// One entry per unit of U+E000 .. U+E000 + kHkscsPuaCount - 1.
extern const uint16_t kHkscsPua[];
extern const int kHkscsPuaCount;
constexpr uint16_t kHkscsFirstBmpEntry = 0xF9D5;
extern const uint16_t kHkscsBmp[];
extern const int kHkscsBmpCount;
extern const uint16_t kHkscsSequences[4][2];
// Sorted by the first unit.
extern const uint16_t kHkscsPreferred[][2];
extern const int kHkscsPreferredCount;

// Joining types of the shaping entries.
constexpr uint16_t kJoinNone = 1;
constexpr uint16_t kJoinRight = 2;
constexpr uint16_t kJoinDual = 4;

struct ShapeEntry {
  uint16_t ch, isolated, final, medial, initial, joining;
};
struct ShapeBlock {
  uint16_t first, last;
  int count;
  const ShapeEntry* entries;
};
// The entries of all blocks, one after the other; each block points into it.
extern const ShapeEntry kShapeEntries[];
extern const ShapeBlock kShapeBlocks[];
extern const int kShapeBlockCount;
extern const ShapeEntry kShapeSpecials[];
extern const int kShapeSpecialCount;
// The entry of each unit of U+0600..U+06FF and of U+200C..U+200F, found
// without a search: 0 none, 1..0x7F kShapeEntries[k - 1], 0x80 + i
// kShapeSpecials[i]. No other unit has an entry.
extern const uint8_t kShapeIndex0600[256];
extern const uint8_t kShapeIndex200C[4];

// LAM followed by one of the Alefs.
struct LamAlef {
  uint16_t alef, isolated, final;
};
extern const LamAlef kLamAlefs[];
extern const int kLamAlefCount;

}  // namespace vostrel::unitab
