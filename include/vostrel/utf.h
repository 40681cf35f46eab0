// utf.h - UTF-8 and UTF-16 conversions with raw-byte units.
//
// A UTF-8 byte that does not begin a legal one- to three-byte sequence decodes
// to the unit 0xEC00 + byte (U+EC80..U+ECFF), and every unit of that range
// encodes back to its single byte, so any byte string survives a round trip.
// Four-byte sequences travel as four such units. Malformed input and short
// outputs are reported ("illeg utf8", "illeg surr", "u8str small",
// "wcs small") to the invalid-parameter callback; nothing allocates or locks.
#pragma once

#include "vostrel/types.h"

// Length pairs: low 32 bits count source elements consumed, high 32 bits the
// elements of the other form; neither counts a terminator.
inline uint32_t u8len_source(uint64_t pair) { return uint32_t(pair); }
inline uint32_t u8len_target(uint64_t pair) { return uint32_t(pair >> 32); }

// UTF-8 length of a unit of 0x80 or above: 2 below 0x800, 1 for a raw-byte
// unit, else 3.
VOSTREL_API int w80_u8len(wchar_t u);
// Length of the sequence at a lead byte of 0x80 or above: 2 or 3, or 1 (with
// a report) when it is not legal.
VOSTREL_API int u880_u8len(char const* p);
// Decodes the sequence at a lead byte of 0x80 or above and advances `p` past
// the bytes used.
VOSTREL_API wchar_t u880_to_w(char const*& p);
// Encodes a unit of 0x80 or above into `out` (room for 3 bytes, no
// terminator). Returns the bytes written.
VOSTREL_API int w80_to_u8(wchar_t u, char* out);

VOSTREL_API uint64_t wcslen_u8len(wchar_t const* s);
VOSTREL_API uint64_t wcsnlen_u8len(wchar_t const* s, int maxUnits);
// Longest run of whole units whose UTF-8 form fits in `maxBytes`.
VOSTREL_API uint64_t wcsu8nlen_u8len(wchar_t const* s, int maxBytes);
VOSTREL_API uint64_t strlen_wlen(char const* s);
// At most `maxBytes` bytes; a sequence that would end beyond them is not taken.
// Reads no byte beyond the `maxBytes`.
VOSTREL_API uint64_t strnlen_wlen(char const* s, int maxBytes);
// At most `maxUnits` decoded characters.
VOSTREL_API uint64_t strwnlen_wlen(char const* s, int maxUnits);

// 0 for a non-surrogate; the code point for a high surrogate followed by a
// low one; 0 with "illeg surr" otherwise.
VOSTREL_API unsigned int check_surrogate(wchar_t const* p);
// Writes the pair of a code point 0x10000..0x10FFFF; returns the first unit.
VOSTREL_API wchar_t surrogate_to_double_u16(unsigned int cp, wchar_t* out);
// Writes the four-byte UTF-8 form of a code point.
VOSTREL_API void surrogate_to_4bytes_u8(unsigned int cp, char* out);

// Encodes a terminated text into `out`, sized by the caller (the byte count of
// wcslen_u8len + 1 suffices); surrogate pairs become four-byte sequences,
// lone surrogates '?'.
VOSTREL_API void wcs_to_u8str_nocheck(wchar_t const* s, char* out);
// Encodes unit by unit into `size` bytes, never cutting a sequence; always
// terminated; "u8str small" when units are left. A size below 1 writes
// nothing and reports "u8str small".
VOSTREL_API void wcs_to_u8str(wchar_t const* s, char* out, int size);
// Decodes a terminated text into `out`, sized by the caller (the unit count
// of strlen_wlen + 1).
VOSTREL_API void u8str_to_wcs_nocheck(char const* s, wchar_t* out);
// Decodes into `size` units; always terminated; "wcs small" when bytes are
// left. A size below 1 writes nothing and reports "wcs small".
VOSTREL_API void u8str_to_wcs(char const* s, wchar_t* out, int size);
// True when the `n` bytes hold at least one legal multi-byte sequence (four-
// byte ones included) and no control byte other than 0x08..0x0D, nor any
// illegal sequence. Reads only the `n` bytes: a legal start of a sequence cut
// by their end neither qualifies nor disqualifies them.
VOSTREL_API bool isu8str(char const* s, int n);
