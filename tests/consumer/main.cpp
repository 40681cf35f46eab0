// A caller of the installed library: 16-bit wide text through the umbrella header.
#include <vostrel/vostrel.h>

#include <stdio.h>
#include <string.h>

int main() {
  static_assert(sizeof(wchar_t) == 2, "the package must carry -fshort-wchar");
  wchar_t w[8];
  if (wcscpy_r(w, 8, L"vostrel") != 0 || nsWCrt_wcslen(w) != 7) return 1;
  char* copy = D_rm_strdup("ok");
  if (!copy || strcmp(copy, "ok") != 0) return 2;
  D_RmFree(copy);
  puts("consumer: ok");
  return 0;
}
