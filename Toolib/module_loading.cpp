// module_loading.cpp - LoadLibrary and its kin over the dynamic loader, and module names.
//
// Every module object is a member of moduleHandleList while it is loaded;
// the list, the members' reference counts and their deletion are guarded by
// g_HandleLock. A handle is looked up in the list before it is read, so a
// handle freed before is refused without touching freed memory.
#include "Toolib/module_names.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <set>

#include "Toolib/critical_section.h"
#include "Toolib/file_names.h"
#include "Toolib/native_handle.h"
#include "Toolib/port.h"
#include "platform/app_folders.h"
#include "platform/syscalls.h"
#include "runtime/trace.h"
#include "vostrel/crt.h"
#include "vostrel/modules.h"
#include "vostrel/strings_r.h"
#include "vostrel/tls.h"

namespace vostrel {

namespace {

constexpr const char kSrcFile[] = "module_loading";
constexpr int kErrorWord = log_failure_word(QORMOD_KERNEL);

// Owns m_key, which must come from malloc because the destructor uses free. It does not close
// m_library; whoever deletes the object has to do that first.
class CNativeModuleHandle : public CNativeBaseHandle {
 public:
  CNativeModuleHandle(char* key, void* library) : CNativeBaseHandle(kTagModule), m_key(key), m_library(library) {}
  ~CNativeModuleHandle() override { free(m_key); }

  char* m_key;
  // Starts at 1 for the load that made the object; later loads of the same key add to it.
  int32_t m_references = 1;
  void* m_library;
};

// Made on the first load, deleted when its last member leaves.
std::set<CNativeModuleHandle*>* moduleHandleList = nullptr;

// Takes the length separately because NormalizeModuleKey shortens names by length alone, without
// writing a terminator.
bool ends_with_icase(const char* text, size_t length, const char* tail) {
  size_t n = strlen(tail);
  return length >= n && strnicmp_r(text + length - n, tail, int64_t(n)) == 0;
}

// The key of a module name: the base name without a leading "lib" and a
// trailing module suffix (for base names of four characters or more), with
// ".dll" appended unless it ends with it already. Null when out of memory.
char* NormalizeModuleKey(const char* name) {
  const char* base = find_name(name);
  size_t length = strlen(base);
  if (length >= 4) {
    if (strncmp(base, "lib", 3) == 0) {
      base += 3;
      length -= 3;
    }
    const size_t suffix = strlen(port::kLoadableModuleSuffix);
    // The length is tested again because removing "lib" may leave very little: "lib1" is down to 1
    // byte, and looking 3 bytes back from its end would read before `base`.
    if (length >= 3 && strncmp(base + length - 3, ".so", 3) == 0) {
      length -= 3;
    } else if (length >= suffix && strncmp(base + length - suffix, port::kLoadableModuleSuffix, suffix) == 0) {
      length -= suffix;
    }
  }
  const bool hasDll = ends_with_icase(base, length, ".dll");
  // Room for ".dll" and the terminator.
  char* key = static_cast<char*>(malloc(length + 5));
  if (!key) return nullptr;
  memcpy(key, base, length);
  strcpy(key + length, hasDll ? "" : ".dll");
  return key;
}

// The list member `h` names, or null. With g_HandleLock held.
CNativeModuleHandle* find_member(HANDLE h) {
  // Needs no list to exist: before the first load and after the last free, each handle is refused
  // here.
  if (!moduleHandleList || !h || h == INVALID_HANDLE_VALUE) return nullptr;
  // Found by address first; only a member is read.
  auto it = moduleHandleList->find(static_cast<CNativeModuleHandle*>(h));
  if (it == moduleHandleList->end() || (*it)->tag() != kTagModule) return nullptr;
  return *it;
}

// Formats through LogV with the function, source and line recorded in the scope; does nothing when
// that log module is not available.
void error_line(const TraceScope& scope, const char* fmt, ...) {
  ILogModule* log = log_module(QORMOD_KERNELAPI);
  if (!log) return;
  va_list args;
  va_start(args, fmt);
  log->LogV("[%i] %s:", RmGetSID4Log(), scope.record().function, fmt, args, "", kErrorWord,
            scope.record().srcFile, scope.record().line);
  va_end(args);
}

void exit_line(const TraceScope& scope, unsigned int result) {
  log_exit_line(scope.log(), scope.record().function, result, LOG_TRACE, scope.record().srcFile,
                scope.record().line);
}

void file_line(const char* name) {
  if (ILogModule* log = log_module(QORMOD_KERNEL)) log->Log(LOG_TRACE, kSrcFile, __LINE__, "file: '%s'", name);
}

// Copies `text` into `out` (`size` elements); returns the elements copied, or
// `size` when the text was cut to fit.
DWORD copy_name(const char* text, char* out, DWORD size) {
  if (size == 0) return 0;
  size_t n = strlen(text);
  if (n < size) {
    memcpy(out, text, n + 1);
    return DWORD(n);
  }
  memcpy(out, text, size - 1);
  out[size - 1] = 0;
  return size;
}

}  // namespace

// Either edits a copy of the name or, once `suffix` is set, builds a new name in the library
// folder. `destination` needs kNameBytes bytes and is valid only when the result is true, since it
// is written before the last length check.
bool MapLibraryFileName(const char* source, char* destination, bool forLoading) {
  const size_t n = strlen(source);
  if (n >= size_t(kNameBytes)) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(destination, source, n + 1);
  const char* dot = strrchr(source, '.');
  const char* suffix = nullptr;  // the extension a placed name gets
  size_t stem = n;               // the bytes of the source before the extension
  // A trailing dot is the Windows way to say "no extension": "foo." becomes "foo" and is not
  // placed in the library folder.
  if (dot && dot[1] == 0) {
    destination[n - 1] = 0;
  } else if (dot && (stricmp_r(dot, ".dll") == 0 || stricmp_r(dot, ".dlc") == 0)) {
    suffix = port::kLoadableModuleSuffix;
    stem = size_t(dot - source);
  } else if (dot && stricmp_r(dot, ".exe") == 0) {
    destination[dot - source] = 0;
  } else if (forLoading && dot && (strcmp(dot, ".so") == 0 || strcmp(dot, port::kLoadableModuleSuffix) == 0)) {
    suffix = dot;
    stem = size_t(dot - source);
  } else if (forLoading && !dot) {
    suffix = port::kLoadableModuleSuffix;
  }
  if (suffix) {
    buff_of<char> placed;
    library_folder(placed);
    // Only the base name is used, so a folder given in the source is dropped. With "x/foo.dll" the
    // stem ends before ".dll", which leaves "foo" with a length of 3.
    const char* base = find_name(source);
    const size_t baseLength = size_t(source + stem - base);
    // A name that already starts with "lib" does not get the prefix twice.
    if (strncmp(base, "lib", 3) != 0) placed.add("lib");
    placed.add(base, baseLength);
    placed.add(suffix);
    if (placed.size() >= size_t(kNameBytes)) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(destination, placed.str(), placed.size() + 1);
  }
  file_line(destination);
  return true;
}

}  // namespace vostrel

using namespace vostrel;

HMODULE nsW32_LoadLibraryA(char const* name) {
  TraceScope trace(QORMOD_KERNEL, "LoadLibrary", kSrcFile, __LINE__);
  if (trace.log()) trace.enter("FileName='%s'", name ? name : "");
  if (!name) return nullptr;
  // Held until the return, across the search, the open and the insert, so two threads asking for
  // the same module cannot both open it.
  CriticalSectionLock lock(&g_HandleLock);
  char* key = NormalizeModuleKey(name);
  if (!key) {
    exit_line(trace, 0xFFFFFFFFu);
    return nullptr;
  }
  if (moduleHandleList) {
    for (CNativeModuleHandle* member : *moduleHandleList) {
      // A module already loaded only gains a reference, and the caller gets the same handle again.
      // The new key is not needed then and is freed.
      if (stricmp_r(member->m_key, key) == 0) {
        free(key);
        ++member->m_references;
        exit_line(trace, 0);
        return to_handle(member);
      }
    }
  }
  char file[kNameBytes];
  if (!MapLibraryFileName(name, file, true)) {
    error_line(trace, "dlopen: %s!", "file name too long");
    free(key);
    exit_line(trace, 0xFFFFFFFFu);
    return nullptr;
  }
  if (trace.log()) trace.message(LOG_TRACE, "open file: %s", file);
  // Clears any older error, so the text fetched after a failure belongs to this open.
  dlerror();
  void* library = sys_dlopen(file, RTLD_LAZY);
  if (!library) {
    const char* why = dlerror();
    // dlerror may have no text, and then errno supplies the reason.
    error_line(trace, "dlopen: %s!", why ? why : strerror(errno));
    free(key);
    exit_line(trace, 0xFFFFFFFFu);
    return nullptr;
  }
  CNativeModuleHandle* module = new (std::nothrow) CNativeModuleHandle(key, library);
  // The list is created only if the module object exists. From here on the object owns the key, so
  // deleting it frees the key too; without an object the key is freed directly. The library is
  // closed in both cases.
  if (!module || (!moduleHandleList && !(moduleHandleList = new (std::nothrow) std::set<CNativeModuleHandle*>))) {
    if (module) {
      delete module;
    } else {
      free(key);
    }
    sys_dlclose(library);
    exit_line(trace, 0xFFFFFFFFu);
    return nullptr;
  }
  try {
    moduleHandleList->insert(module);
  } catch (...) {
    delete module;
    sys_dlclose(library);
    if (moduleHandleList->empty()) {
      delete moduleHandleList;
      moduleHandleList = nullptr;
    }
    exit_line(trace, 0xFFFFFFFFu);
    return nullptr;
  }
  exit_line(trace, 0);
  return to_handle(module);
}

HMODULE nsW32_LoadLibraryExA(char const* name, HANDLE, DWORD) { return nsW32_LoadLibraryA(name); }

HMODULE nsW32_LoadLibraryW(wchar_t const* name) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, kNameBytes)) return nullptr;
  return nsW32_LoadLibraryA(converted);
}

HMODULE nsW32_LoadLibraryExW(wchar_t const* name, HANDLE, DWORD) { return nsW32_LoadLibraryW(name); }

FARPROC nsW32_GetProcAddress(HMODULE h, char const* symbol) {
  if (!symbol) return nullptr;
  // Keeps another thread from freeing the module between the lookup and the symbol search.
  CriticalSectionLock lock(&g_HandleLock);
  CNativeModuleHandle* module = find_member(h);
  if (!module) return nullptr;
  return reinterpret_cast<FARPROC>(sys_dlsym(module->m_library, symbol));
}

BOOL nsW32_FreeLibrary(HMODULE h) {
  TraceScope trace(QORMOD_KERNEL, "FreeLibrary", kSrcFile, __LINE__);
  if (trace.log()) trace.enter("hLibModule=%p", h);
  if (!h || h == INVALID_HANDLE_VALUE) {
    error_line(trace, "invalid hLibModule");
    exit_line(trace, 0xFFFFFFFFu);
    return FALSE;
  }
  CriticalSectionLock lock(&g_HandleLock);
  if (!moduleHandleList) {
    error_line(trace, "invalid moduleHandleList");
    exit_line(trace, 0xFFFFFFFFu);
    return FALSE;
  }
  CNativeModuleHandle* module = find_member(h);
  if (!module) {
    error_line(trace, "handle not found");
    exit_line(trace, 0xFFFFFFFFu);
    return FALSE;
  }
  if (trace.log()) trace.message(LOG_TRACE, "module name: '%s'", module->m_key);
  // Each successful load needs its own free; only the last one goes on to close the library.
  if (module->m_references >= 2) {
    --module->m_references;
    if (trace.log()) trace.message(LOG_TRACE, "moduleReferences: %d", module->m_references);
    exit_line(trace, 0);
    return TRUE;
  }
  BOOL result = TRUE;
  int rc = sys_dlclose(module->m_library);
  // A failed close changes the result but not the cleanup: the module leaves the list all the
  // same, and its handle is no longer valid.
  if (rc != 0) {
    error_line(trace, "dlclose failed: %d", rc);
    result = FALSE;
  }
  // Taken out of the list before it is deleted, so the list never holds a dead address.
  moduleHandleList->erase(module);
  delete module;
  if (moduleHandleList->empty()) {
    delete moduleHandleList;
    moduleHandleList = nullptr;
  }
  exit_line(trace, result ? 0 : 0xFFFFFFFFu);
  return result;
}

HMODULE nsW32_GetModuleHandleA(char const* name) {
  TraceScope trace(QORMOD_KERNEL, "GetModuleHandle", kSrcFile, __LINE__);
  if (trace.log()) trace.enter("lpModuleName=%s", name ? name : "");
  if (!name) return nullptr;
  CriticalSectionLock lock(&g_HandleLock);
  if (!moduleHandleList) return nullptr;
  for (CNativeModuleHandle* member : *moduleHandleList) {
    // The name is compared with the stored keys as it is given, so it needs their form, such as
    // "foo.dll"; case does not matter. The reference count is not raised, and the result must not
    // be freed for this call.
    if (member->tag() == kTagModule && stricmp_r(member->m_key, name) == 0) {
      exit_line(trace, unsigned(uintptr_t(member)));
      return to_handle(member);
    }
  }
  return nullptr;
}

HMODULE nsW32_GetModuleHandleW(wchar_t const* name) {
  char converted[kNameBytes];
  if (!utf8_name(name, converted, kNameBytes)) return nullptr;
  return nsW32_GetModuleHandleA(converted);
}

DWORD nsW32_GetModuleFileNameA(HMODULE h, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  // A null handle means the program itself, which is not in the module list and needs no lock.
  if (!h) return copy_name(find_exe(), buffer, size);
  CriticalSectionLock lock(&g_HandleLock);
  CNativeModuleHandle* module = find_member(h);
  if (!module || !module->m_key) {
    buffer[0] = 0;
    return 0;
  }
  // A loaded module is reported by its key, such as "foo.dll", and not by a path.
  return copy_name(module->m_key, buffer, size);
}

DWORD nsW32_GetModuleFileNameW(HMODULE h, wchar_t* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  char name[kNameBytes];
  if (nsW32_GetModuleFileNameA(h, name, kNameBytes) == 0) {
    buffer[0] = 0;
    return 0;
  }
  // The converter takes an int, and a size above 0x7FFFFFFF would turn negative in the cast.
  const int room = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
  // Text that does not fit returns the full size, the same sign of a cut name that copy_name
  // gives.
  if (ConvertUtf8ToUtf16(name, -1, buffer, room, 1) != 0) return size;
  return DWORD(nsWCrt_wcslen(buffer));
}
