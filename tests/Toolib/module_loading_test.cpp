// Tests of module loading by Windows names, against modules built for the test.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/recording_log.h"
#include "support/wtext.h"
#include "vostrel/files.h"
#include "vostrel/folders.h"
#include "vostrel/modules.h"

namespace {

class ModuleLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RmSetLibraryPath(VT_MODULE_DIR); }
};

bool has_line(const vtest::RecordingLog& log, const std::string& part) {
  for (const std::string& t : log.texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(ModuleLoading, LoadsByWindowsNameAndCountsReferences) {
  vtest::ScopedLogModule trace(QORMOD_KERNEL);
  HMODULE a = nsW32_LoadLibraryA("vtalpha.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(has_line(trace.log(), std::string("open file: ") + VT_MODULE_DIR + "libvtalpha.so"));
  EXPECT_TRUE(has_line(trace.log(), ">LoadLibrary(FileName='vtalpha.dll');"));
  EXPECT_TRUE(has_line(trace.log(), "LoadLibrary Return 0x0"));
  // The same key, however it is spelled: the same module, one more reference.
  HMODULE again = nsW32_LoadLibraryA("/elsewhere/libvtalpha.so");
  EXPECT_EQ(again, a);
  HMODULE wide = nsW32_LoadLibraryW(L"VTALPHA.DLL");
  EXPECT_EQ(wide, a);

  typedef int (*Value)(void);
  Value value = reinterpret_cast<Value>(nsW32_GetProcAddress(a, "vt_alpha_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);
  EXPECT_EQ(nsW32_GetProcAddress(a, "vt_no_such_symbol"), nullptr);
  EXPECT_EQ(nsW32_GetProcAddress(a, nullptr), nullptr);
  EXPECT_EQ(nsW32_GetProcAddress(nullptr, "vt_alpha_value"), nullptr);
  EXPECT_EQ(nsW32_GetProcAddress(INVALID_HANDLE_VALUE, "vt_alpha_value"), nullptr);

  trace->clear();
  EXPECT_TRUE(nsW32_FreeLibrary(a));
  EXPECT_TRUE(has_line(trace.log(), "moduleReferences: 2"));
  EXPECT_TRUE(nsW32_FreeLibrary(a));
  EXPECT_EQ(nsW32_GetModuleHandleA("vtalpha.dll"), a);  // still loaded
  EXPECT_TRUE(nsW32_FreeLibrary(a));
  EXPECT_EQ(nsW32_GetModuleHandleA("vtalpha.dll"), nullptr);
  EXPECT_EQ(nsW32_GetProcAddress(a, "vt_alpha_value"), nullptr);

  // Freed before: refused, and the freed object is not read.
  vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
  EXPECT_FALSE(nsW32_FreeLibrary(a));
  EXPECT_TRUE(has_line(errors.log(), "invalid moduleHandleList") || has_line(errors.log(), "handle not found"));
  EXPECT_FALSE(nsW32_FreeLibrary(nullptr));
  EXPECT_TRUE(has_line(errors.log(), "invalid hLibModule"));
}

TEST_F(ModuleLoading, KeysAndNames) {
  HMODULE g = nsW32_LoadLibraryA("libvtgamma.so");
  ASSERT_NE(g, nullptr);
  HMODULE a = nsW32_LoadLibraryA("vtalpha");  // no '.' at all: the module suffix is added
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(nsW32_GetModuleHandleA("VTGAMMA.DLL"), g);
  EXPECT_EQ(nsW32_GetModuleHandleW(L"vtgamma.dll"), g);
  EXPECT_EQ(nsW32_GetModuleHandleA("vtgamma"), nullptr);
  EXPECT_EQ(nsW32_GetModuleHandleA(nullptr), nullptr);
  // A name that ends in ".dll" gets no second one.
  EXPECT_EQ(nsW32_LoadLibraryA("vtgamma.dll"), g);
  char name[64];
  EXPECT_EQ(nsW32_GetModuleFileNameA(g, name, sizeof name), 11u);
  EXPECT_STREQ(name, "vtgamma.dll");
  // Cut to fit: the buffer size comes back.
  EXPECT_EQ(nsW32_GetModuleFileNameA(g, name, 5), 5u);
  EXPECT_STREQ(name, "vtga");
  wchar_t wide[64];
  EXPECT_EQ(nsW32_GetModuleFileNameW(g, wide, 64), 11u);
  EXPECT_WTEXT(wide, L"vtgamma.dll");
  EXPECT_EQ(nsW32_GetModuleFileNameW(g, wide, 3), 3u);
  EXPECT_WTEXT(wide, L"vt");
  EXPECT_EQ(nsW32_GetModuleFileNameA(INVALID_HANDLE_VALUE, name, sizeof name), 0u);
  EXPECT_STREQ(name, "");

  // Module 0 is the executable, as the system reports its path.
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  char path[4096];
  EXPECT_EQ(nsW32_GetModuleFileNameA(nullptr, path, sizeof path), strlen(exe));
  EXPECT_STREQ(path, exe);
  wchar_t wpath[4096];
  EXPECT_EQ(nsW32_GetModuleFileNameW(nullptr, wpath, 4096), strlen(exe));
  EXPECT_EQ(vtest::WDump(wpath), exe);

  EXPECT_TRUE(nsW32_FreeLibrary(g));
  EXPECT_TRUE(nsW32_FreeLibrary(g));
  EXPECT_TRUE(nsW32_FreeLibrary(a));
}

TEST_F(ModuleLoading, FailuresSayWhy) {
  vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
  vtest::ScopedLogModule trace(QORMOD_KERNEL);
  EXPECT_EQ(nsW32_LoadLibraryA("vtbroken.dll"), nullptr);
  EXPECT_TRUE(has_line(errors.log(), "LoadLibrary:dlopen: ")) << ::testing::PrintToString(errors->texts());
  EXPECT_TRUE(has_line(errors.log(), "vt_nowhere_defined"));
  EXPECT_TRUE(has_line(trace.log(), "LoadLibrary Return 0xffffffff"));
  errors->clear();
  EXPECT_EQ(nsW32_LoadLibraryA("vtmissing.dll"), nullptr);
  EXPECT_TRUE(has_line(errors.log(), "libvtmissing.so"));
  EXPECT_EQ(nsW32_LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(nsW32_GetModuleHandleA("vtbroken.dll"), nullptr);
  // A name that does not fit the loader's buffer.
  std::u16string longName(1100, u'm');
  EXPECT_EQ(nsW32_LoadLibraryW(reinterpret_cast<const wchar_t*>(longName.c_str())), nullptr);
}

TEST_F(ModuleLoading, NameMappingForFileTests) {
  vtest::ScopedLogModule trace(QORMOD_KERNEL);
  // ".dll" names are tested as the module in the library folder, any folder
  // and any case of the extension; ".exe" is dropped; other names stay as they are.
  EXPECT_EQ(nsWCrt_waccess(L"vtalpha.dll", F_OK), 0);
  EXPECT_EQ(nsWCrt_waccess(L"/win/path/vtalpha.DLL", F_OK), 0);
  EXPECT_EQ(nsWCrt_waccess(L"vtalpha.dlc", F_OK), 0);
  EXPECT_EQ(nsWCrt_waccess(L"vtalpha", F_OK), -1);  // no suffix added when not loading
  nsWCrt_waccess(L"tool.exe", F_OK);
  nsWCrt_waccess(L"readme.txt", F_OK);
  nsWCrt_waccess(L"/x/y/libz.DLL", F_OK);
  nsWCrt_waccess(L"trailing.", F_OK);
  const std::string dir = VT_MODULE_DIR;
  for (const std::string& expected : {"file: '" + dir + "libvtalpha.so'", std::string("file: 'tool'"),
                                      std::string("file: 'readme.txt'"), "file: '" + dir + "libz.so'",
                                      std::string("file: 'trailing'")})
    EXPECT_TRUE(has_line(trace.log(), expected)) << expected;
}

}  // namespace
