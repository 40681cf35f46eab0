// bidi_page.h - one line of text reordered and shaped for display.
//
// bidi_page turns a line in logical order into display order (left to right)
// with a two-level subset of the Unicode Bidirectional Algorithm, Arabic
// letters in their contextual presentation forms with Lam-Alef ligatures, and
// mirrored glyphs for right-to-left brackets. It works on clusters: a base
// unit with the nonspacing marks after it is one record.
//
// Ownership: the owner creates the object with null arrays and its flags set,
// and releases the three arrays with delete[] when done. set_line releases all
// three before it copies a new line; every conversion releases and replaces
// the display order. The object is not safe to share between threads.
#pragma once

#include <cstdint>

#include "vostrel/export.h"
#include "vostrel/unicode_props.h"

struct bidi_record {
  int32_t start;       // index of the cluster's first unit
  int32_t has_base;    // 0 only for a leading cluster of nonspacing marks
  int32_t mark_count;  // nonspacing marks after the base
  uint8_t cls;         // working bidi class, resolved by convert_ordering
  uint8_t table_class; // the class of the base as looked up
  uint16_t shape;      // the unit to display for the base; 0: nothing
};
static_assert(sizeof(bidi_record) == 16, "bidi_record layout is ABI");

class VOSTREL_API bidi_page {
 public:
  wchar_t* text = nullptr;            // copy of the line, terminated by 0
  bidi_record* records = nullptr;     // one per cluster, in logical order
  bidi_record** display = nullptr;    // the records in display order
  int32_t unit_count = 0;
  int32_t record_count = 0;
  uint8_t left_to_right = 1;          // 0: the paragraph is right to left
  uint8_t no_brackets = 0;            // 1: bracket pairs are not resolved
  uint8_t keep_tatweel = 0;           // 1: a ligated Lam displays as U+0640
  uint8_t separator_flag = 0;         // 1: paragraph separators resolve to L
                                      //    and follow their paragraph
  uint8_t reverse_w_pass = 0;         // 1: the W2/W3 pass runs last to first

  // Releases the three arrays and copies `length` units (-1: up to the
  // terminating 0) read `stride` bytes apart, then builds the records.
  // Returns the record count.
  int set_line(const wchar_t* line, int length, unsigned long stride);
  // Fills every record's shape: contextual forms and Lam-Alef ligatures when
  // `contextual`, else the units themselves (isolated forms for non-joining
  // Arabic entries only when contextual).
  void convert_shapes(bool contextual);
  // Shapes, then orders the whole line right to left, each paragraph
  // separator after its paragraph.
  void convert_oneway_to_display_ordering(bool contextual);
  // As the one-way order, then turns runs of text that is neither Arabic nor
  // Hebrew back to left to right.
  void convert_mixedway_to_display_ordering(bool contextual);
  // Resolves the bidi classes, shapes, orders and mirrors. Returns the
  // record count.
  int convert_ordering(bool contextual);
};
static_assert(sizeof(bidi_page) == 40, "bidi_page layout is ABI");
