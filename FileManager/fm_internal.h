// fm_internal.h - visibility of the file manager's internal classes.
//
// The back-end, its handles and the buffering layer are internal to the
// library. Builds that build the tests also export them, so that the tests
// reach them directly; release builds without tests keep them hidden.
#pragma once

#ifdef VOSTREL_TEST_HOOKS
#define FM_INTERNAL __attribute__((visibility("default")))
#else
#define FM_INTERNAL
#endif
