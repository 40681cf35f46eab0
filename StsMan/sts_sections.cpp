// sts_sections.cpp - the report of a wrong lock order.
#include "StsMan/sts_sections.h"

#include <stdio.h>
#include <stdlib.h>

namespace vostrel {

void sts_lock_order_fault(int idx) {
  fprintf(stderr, "settings manager: section %d entered while holding section %d\n", idx, kStsStore);
  abort();
}

}  // namespace vostrel
