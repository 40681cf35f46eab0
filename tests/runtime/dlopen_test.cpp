// A process that was not linked with the library loads it with dlopen (as a
// plugin host or a language binding does), calls into it from two threads,
// unloads it and loads it again. The path of the library is the argument.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <thread>

namespace {

const char* g_libraryPath = nullptr;

struct Api {
  int (*sprintf_r)(char*, int64_t, const char*, ...);
  int (*asprintf_r)(char**, const char*, ...);
  int (*D_RmFree_C)(void*);
  uint32_t (*GetCurrentThreadId)();
  void* (*GetRmTLSData)();
  void (*InitializeCriticalSection)(void*);
  void (*EnterCriticalSection)(void*);
  void (*LeaveCriticalSection)(void*);
  void (*DeleteCriticalSection)(void*);
};

template <class F>
void bind(void* library, F*& slot, const char* name) {
  slot = reinterpret_cast<F*>(dlsym(library, name));
  ASSERT_NE(slot, nullptr) << name << ": " << dlerror();
}

// What one thread does with the library: formatted text, a heap string, its
// thread id and runtime record, and a critical section shared by both.
void use_library(const Api& api, void* section, int n, std::string* failure) {
  char text[32];
  if (api.sprintf_r(text, sizeof text, "%d-%s", n, "x") != int(std::to_string(n).size()) + 2 ||
      std::string(text) != std::to_string(n) + "-x")
    *failure = "sprintf_r";
  char* heap = nullptr;
  if (api.asprintf_r(&heap, "%05d", n) != 5 || std::string(heap) != std::string(5 - std::to_string(n).size(), '0') + std::to_string(n))
    *failure = "asprintf_r";
  api.D_RmFree_C(heap);
  if (api.GetCurrentThreadId() == 0) *failure = "GetCurrentThreadId";
  void* record = api.GetRmTLSData();
  if (!record || api.GetRmTLSData() != record) *failure = "GetRmTLSData";
  for (int i = 0; i < 1000; ++i) {
    api.EnterCriticalSection(section);
    api.EnterCriticalSection(section);
    api.LeaveCriticalSection(section);
    api.LeaveCriticalSection(section);
  }
}

void load_use_and_unload() {
  void* library = dlopen(g_libraryPath, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  Api api;
  bind(library, api.sprintf_r, "sprintf_r");
  bind(library, api.asprintf_r, "asprintf_r");
  bind(library, api.D_RmFree_C, "D_RmFree_C");
  bind(library, api.GetCurrentThreadId, "nsW32_GetCurrentThreadId");
  bind(library, api.GetRmTLSData, "_Z12GetRmTLSDatav");
  bind(library, api.InitializeCriticalSection, "nsW32_InitializeCriticalSection");
  bind(library, api.EnterCriticalSection, "nsW32_EnterCriticalSection");
  bind(library, api.LeaveCriticalSection, "nsW32_LeaveCriticalSection");
  bind(library, api.DeleteCriticalSection, "nsW32_DeleteCriticalSection");

  alignas(64) unsigned char section[256] = {};
  api.InitializeCriticalSection(section);
  std::string failure1, failure2;
  std::thread t1(use_library, std::cref(api), section, 1, &failure1);
  std::thread t2(use_library, std::cref(api), section, 23, &failure2);
  t1.join();
  t2.join();
  EXPECT_EQ(failure1, "");
  EXPECT_EQ(failure2, "");
  std::string failure0;
  use_library(api, section, 456, &failure0);
  EXPECT_EQ(failure0, "");
  api.DeleteCriticalSection(section);
  EXPECT_EQ(dlclose(library), 0) << dlerror();
}

TEST(Dlopen, LoadsCallsFromTwoThreadsUnloadsAndLoadsAgain) {
  ASSERT_NE(g_libraryPath, nullptr) << "usage: dlopen_test <path of the library>";
  load_use_and_unload();
  load_use_and_unload();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_libraryPath = argv[1];
  return RUN_ALL_TESTS();
}
