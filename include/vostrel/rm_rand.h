// rm_rand.h - the library's three random generators. None is meant for
// cryptography.
//
// rm_rand and its family: one process-wide combined Tausworthe generator
// (LFSR113), seeded from the clock, the process and the tick count on first
// use unless a seed was set; calls from several threads are serialised.
// private_rand_r: a 64-bit linear congruential generator on the caller's state.
// rand_rr: one value drawn through the operating system's random source.
#pragma once

#include "vostrel/types.h"

// The next 32-bit value (n 0), or that value modulo n (unsigned).
VOSTREL_API unsigned int rm_rand(int n);
// lo + value modulo (hi - lo + 1) in unsigned 32-bit arithmetic; the raw
// value added to lo when that range is the whole 32-bit range.
VOSTREL_API int rm_rand(int lo, int hi);
// x * value * 2^-32: uniform in [0, x).
VOSTREL_API double rm_rand(double x);

VOSTREL_BEGIN_C
// Fills n bytes, one value per four bytes (little-endian) and one for a tail.
VOSTREL_API void rm_rand_bytes(void* p, int n);
// Seeds the generator: a seed set before the first draw holds, so the
// values after rm_rand_set_seed(s) are the same every time.
VOSTREL_API void rm_rand_set_seed(unsigned int seed);
// Draws v, reseeds as rm_rand_set_seed(v) and returns v: setting v later
// repeats what follows.
VOSTREL_API unsigned int rm_rand_get_seed(void);
// Mixes n bytes into the generator.
VOSTREL_API void rm_rand_add_entropy(const void* p, int n);
// A seed for private_rand_r in 1..0x7FFFFFFE.
VOSTREL_API unsigned int generate_private_seed(void);
// Advances *state and returns 31 random bits, or those modulo n when n is not 0.
VOSTREL_API unsigned int private_rand_r(unsigned long long* state, int n);
// A value in 0..0x7FFFFFFF from the operating system's random source;
// throws std::system_error when the source cannot be read.
VOSTREL_API int rand_rr(void);
VOSTREL_END_C
