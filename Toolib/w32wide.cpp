// w32wide.cpp - emulated functions that hand 16-bit text to and from the
// system: the wide start-up arrays, wsystem and the wide time and date texts.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/syscalls.h"
#include "vostrel/crt.h"
#include "vostrel/memory.h"
#include "vostrel/w32sys.h"

namespace {

void free_array(wchar_t** array) {
  if (!array) return;
  for (wchar_t** p = array; *p; ++p) D_RmFree(*p);
  D_RmFree(array);
}

// A null-terminated array of 16-bit copies of the count (or, for a negative
// count, null-terminated) narrow texts; null when memory is short.
wchar_t** widen_array(char** texts, int count) {
  if (count < 0) {
    count = 0;
    if (texts)
      while (texts[count]) ++count;
  }
  wchar_t** array = static_cast<wchar_t**>(D_RmAlloc((size_t(count) + 1) * sizeof(wchar_t*)));
  if (!array) return nullptr;
  for (int i = 0; i <= count; ++i) array[i] = nullptr;
  for (int i = 0; i < count; ++i) {
    // Never more units than bytes, plus the terminator.
    const size_t units = strlen(texts[i]) + 1;
    if (units > size_t(INT32_MAX)) {
      free_array(array);
      return nullptr;
    }
    array[i] = static_cast<wchar_t*>(D_RmAlloc(units * sizeof(wchar_t)));
    if (!array[i]) {
      free_array(array);
      return nullptr;
    }
    ConvertUtf8ToUtf16(texts[i], -1, array[i], int(units), 0);
  }
  return array;
}

wchar_t* now_as_text(const char* format, wchar_t* buffer) {
  time_t now = vostrel::sys_time(nullptr);
  tm t;
  char text[9] = "";
  if (localtime_r(&now, &t)) strftime(text, sizeof text, format, &t);
  ConvertUtf8ToUtf16(text, -1, buffer, 9, 0);
  return buffer;
}

}  // namespace

int beginwmain(int argc, char** argv, char** envp, wchar_t*** wargv, wchar_t*** wenvp) {
  wchar_t** args = widen_array(argv, argv ? argc : 0);
  wchar_t** env = args ? widen_array(envp, -1) : nullptr;
  if (!env) {
    free_array(args);
    args = nullptr;
  }
  *wargv = args;
  *wenvp = env;
  return env ? 0 : -1;
}

void endwmain(wchar_t** wargv, wchar_t** wenvp) {
  free_array(wargv);
  free_array(wenvp);
}

int nsWCrt_wsystem(wchar_t const* command) {
  if (!command) return system(nullptr);
  char narrow[1024];
  if (ConvertUtf16ToUtf8(command, -1, narrow, sizeof narrow, 1) != 0) return -1;
  return system(narrow);
}

wchar_t* nsWCrt_wstrtime(wchar_t* buffer) { return now_as_text("%T", buffer); }

wchar_t* nsWCrt_wstrdate(wchar_t* buffer) { return now_as_text("%D", buffer); }
