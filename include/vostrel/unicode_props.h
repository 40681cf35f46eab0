// unicode_props.h - locale-free properties of Basic Multilingual Plane units.
//
// Every answer comes from constant tables of Unicode 11.0 (and the HKSCS-2008
// private-use map) compiled into the library; nothing depends on the locale,
// nothing allocates or locks, and every function is safe from any thread.
#pragma once

#include "vostrel/export.h"

// Bidirectional classes as bidiclass_uni returns them.
enum {
  BIDI_L = 0, BIDI_R = 1, BIDI_AL = 2, BIDI_EN = 3, BIDI_ES = 4, BIDI_ET = 5,
  BIDI_AN = 6, BIDI_CS = 7, BIDI_NSM = 8, BIDI_BN = 9, BIDI_B = 10, BIDI_S = 11,
  BIDI_WS = 12, BIDI_ON = 13,
  BIDI_EMBEDDING = 14,  // LRE, RLE, LRO, RLO and PDF
  BIDI_ISOLATE = 15     // LRI, RLI, FSI and PDI
};

// Two-bit character classes of isclass_uni.
enum { UNI_CLASS_NONE = 0, UNI_CLASS_UPPER = 1, UNI_CLASS_LOWER = 2, UNI_CLASS_DIGIT = 3 };

VOSTREL_BEGIN_C

// The simple lower-case form of `c` (c itself when it has none). With bit 0 of
// `flags` set, 'I' gives U+0131 (the Turkish dotless i).
VOSTREL_API wchar_t tolower_uni(wchar_t c, int flags);

// Upper case (Lu), lower case (Ll) and digits (Nd and twelve ideographic
// numerals such as U+4E00). Title-case letters are neither upper nor lower.
VOSTREL_API bool isupper_uni(wchar_t c);
VOSTREL_API bool islower_uni(wchar_t c);
VOSTREL_API bool isdigit_uni(wchar_t c);
// True when the two-bit class of `c` is `k` (one of UNI_CLASS_*).
VOSTREL_API bool isclass_uni(wchar_t c, unsigned char k);

// The decimal value of a unit for which isdigit_uni is true; for any other
// unit the result means nothing (it is c mod 16 in most places).
VOSTREL_API int tovalue_uni(wchar_t c);

// U+0020, U+00A0 and the other space separators (Zs); TAB, LF and CR are not.
VOSTREL_API bool isspace_uni(wchar_t c);

// Units that the character at index `i` of `n` units occupies: 2 for a
// surrogate pair, else 1 plus the nonspacing marks that follow it, and 0 when
// i is not below n. `stride` is the distance in bytes between consecutive
// units (2 for a plain string). Reads no unit at or beyond n.
VOSTREL_API int onechar_length_uni(const wchar_t* text, unsigned long stride, int n, int i);

// The bidi class of `c` (BIDI_*). Units unassigned in Unicode 11.0 take the
// class of the assigned unit before them.
VOSTREL_API int bidiclass_uni(wchar_t c);

// c + ismirror_uni(c) is the mirrored character of `c`; 0 when it has none.
// Only units up to U+2FFF and from U+FE00 are covered.
VOSTREL_API int ismirror_uni(wchar_t c);

// For an opening bracket the (positive) distance to its closing partner; for
// a closing bracket the (negative) distance to its opening partner, which has
// bit 31 set; 0 for any other unit or one outside the mirror pages.
VOSTREL_API int isbracket_uni(wchar_t c);

// True when `c` is a mapped HKSCS private-use unit. `pair` (may be null)
// receives (0, c) when it is not, (0, the BMP character), the surrogate pair
// of a plane-2 character, or the two characters of a composed sequence.
VOSTREL_API bool hkscs_PUAconvert_uni(wchar_t c, wchar_t* pair);

// True when `c` has an HKSCS preferred form, which goes to `out` (may be
// null); otherwise `out` receives c.
VOSTREL_API bool hkscs_HKpreferred_uni(wchar_t c, wchar_t* out);

VOSTREL_END_C
