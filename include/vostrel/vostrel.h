// vostrel.h - the whole exported interface of libvostrel.
#pragma once

#include "vostrel/export.h"
#include "vostrel/types.h"
#include "vostrel/memory.h"
#include "vostrel/fastmem.h"
#include "vostrel/wcs.h"
#include "vostrel/strings_r.h"
#include "vostrel/buff_of.h"
#include "vostrel/utf.h"
#include "vostrel/printf_r.h"
#include "vostrel/logmodule.h"
#include "vostrel/critsec.h"
#include "vostrel/handles.h"
#include "vostrel/sync.h"
#include "vostrel/threads.h"
#include "vostrel/w32sys.h"
