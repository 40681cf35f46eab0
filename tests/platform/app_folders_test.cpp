// Tests of the library, executable and data folders.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/folder_hooks.h"
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_log.h"
#include "support/reports.h"
#include "support/temp_folder.h"
#include "support/wtext.h"
#include "vostrel/folders.h"
#include "vostrel/qorerr.h"

namespace {

// Keeps the final slash, as the library's folder texts do: "/usr/lib/x.so" gives "/usr/lib/".
// Without any slash, rfind gives npos, adding one wraps to 0, and the result is empty.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string dll_path() {
  char buffer[4096];
  EXPECT_EQ(RmGetDllPath(buffer, sizeof buffer), QOR_OK);
  return buffer;
}

std::string data_path() {
  char buffer[4096];
  EXPECT_EQ(RmGetDataPath(buffer, sizeof buffer), QOR_OK);
  return buffer;
}

// Makes a folder at each slash, so "/a/b/" creates "/", "/a" and "/a/b". Whatever follows the last
// slash is not created, which is why callers end the path with one. Folders that exist already are
// accepted.
bool make_path(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

TEST(AppFolders, LibraryFolderHoldsTheLibrary) {
  // Found in a fresh process, before any override.
  EXPECT_EQ(vtest::in_child([] {
              Dl_info info;
              // Looking up one of the library's own functions tells which file it was loaded from.
              // Each step returns its own number, so the child's status names the one that failed.
              if (!dladdr(reinterpret_cast<void*>(&RmGetDllPath), &info)) return 2;
              char real[PATH_MAX];
              // The expected path is resolved, because the loader may report a relative name or
              // one that passes through links.
              if (!realpath(folder_of(info.dli_fname).c_str(), real)) return 3;
              if (dll_path() != std::string(real) + "/") return 4;
              wchar_t wide[4096];
              if (RmGetDllPathW(wide, 4096) != QOR_OK || vtest::WDump(wide) != dll_path()) return 5;
              return 0;
            }),
            0);
  EXPECT_EQ(RmGetDllPath(nullptr, 10), API_PARAMETER_ERR);
  EXPECT_EQ(RmGetDllPathW(nullptr, 10), API_PARAMETER_ERR);
  EXPECT_EQ(RmGetDataPath(nullptr, 10), API_PARAMETER_ERR);
  EXPECT_EQ(RmGetDataPathW(nullptr, 10), API_PARAMETER_ERR);
}

TEST(AppFolders, ExecutableFolder) {
  // readlink writes no terminator. The zeroed array and the byte held back supply it.
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  char buffer[4096];
  EXPECT_EQ(RmGetExePath(buffer, sizeof buffer), QOR_OK);
  EXPECT_EQ(buffer, folder_of(exe));
  wchar_t wide[4096];
  EXPECT_EQ(RmGetExePathW(wide, 4096), QOR_OK);
  EXPECT_EQ(vtest::WDump(wide), folder_of(exe));
  vtest::ReportRecorder reports;
  // Four bytes hold three characters and the terminator. The call still succeeds; only the report
  // tells of the cut.
  EXPECT_EQ(RmGetExePath(buffer, 4), QOR_OK);
  EXPECT_EQ(std::string(buffer), folder_of(exe).substr(0, 3));
  EXPECT_EQ(reports.take(), std::vector<std::string>{"cpy_r small"});
}

// Overrides hold for the whole process, hence the child. An empty or null data path stands for the
// current folder, "./".
TEST(AppFolders, OverridesAddTheSlash) {
  EXPECT_EQ(vtest::in_child([] {
              RmSetDataPath("/data");
              if (data_path() != "/data/") return 2;
              RmSetDataPath("/data/");
              if (data_path() != "/data/") return 3;
              RmSetDataPath("");
              if (data_path() != "./") return 4;
              RmSetDataPath(nullptr);
              wchar_t wide[16];
              if (RmGetDataPathW(wide, 16) != QOR_OK || vtest::WDump(wide) != "./") return 5;
              RmSetLibraryPath("/lib/x");
              if (dll_path() != "/lib/x/") return 6;
              return 0;
            }),
            0);
}

// A framework-style tree: the library in .../Versions/A/Libraries/.
class DataProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    root = dir.path() + "/E.app/Contents/Frameworks/F.framework/Versions/A/";
    ASSERT_TRUE(make_path(root + "Libraries/"));
    ASSERT_TRUE(make_path(root + "Resources/"));
  }
  // The data folder that a fresh process finds.
  std::string found(int* backupLines = nullptr) {
    std::string result;
    // The child can hand back only a status, so the folder text travels through a pipe.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<pipe>";
    int status = vtest::in_child([&] {
      vostrel_forget_folders();
      vtest::ScopedLogModule errors(QORMOD_KERNELAPI);
      // The search for the data folder starts from this library folder, so the override comes
      // before the first question.
      RmSetLibraryPath((root + "Libraries").c_str());
      std::string d = data_path();
      int backups = 0;
      for (const std::string& t : errors->texts())
        if (t.find("find_data_dir fails, using library path as a backup") != std::string::npos) ++backups;
      // Sent as the path, a newline and the count of backup messages.
      d += "\n" + std::to_string(backups);
      return write(pipeEnds[1], d.data(), d.size()) == ssize_t(d.size()) ? 0 : 1;
    });
    // With the parent's write end closed, a child that sent nothing leads to an end of file and
    // not to a read that waits forever. The text is short enough to sit in the pipe until it is
    // read.
    close(pipeEnds[1]);
    char buffer[8192];
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    close(pipeEnds[0]);
    if (status != 0 || n <= 0) return "<child failed>";
    result.assign(buffer, size_t(n));
    // The last newline is the separator, even if the path itself contained one.
    size_t nl = result.rfind('\n');
    if (backupLines) *backupLines = atoi(result.c_str() + nl + 1);
    return result.substr(0, nl);
  }
  vtest::TempFolder dir;
  std::string root;
};

// An empty file will do: its presence marks the data folder, not its content.
TEST_F(DataProbe, ResourcesBesideLibraries) {
  ASSERT_TRUE(vtest::write_file(root + "Resources/ErrMsg.txz", ""));
  EXPECT_EQ(found(), root + "Resources/");
}

// Resources exists here too but holds no marker, so the search has to pass over it.
TEST_F(DataProbe, DataFolderOfTheParent) {
  ASSERT_TRUE(make_path(root + "Data/"));
  ASSERT_TRUE(vtest::write_file(root + "Data/ErrMsg.txz", ""));
  EXPECT_EQ(found(), root + "Data/");
}

// A different marker file, one level deeper, is enough as well.
TEST_F(DataProbe, SecondFileAndLaterProbes) {
  ASSERT_TRUE(make_path(root + "Resources/Data/"));
  ASSERT_TRUE(vtest::write_file(root + "Resources/Data/charsettable.chr", ""));
  EXPECT_EQ(found(), root + "Resources/Data/");
}

TEST_F(DataProbe, NothingNearGivesTheStartFolderOnce) {
  int backups = 0;
  EXPECT_EQ(found(&backups), root + "Resources/");
  EXPECT_EQ(backups, 1);
}

// Overrides race with readers: every reader sees one whole text or the other.
TEST(AppFolders, ReadersNeverSeeHalfAText) {
  EXPECT_EQ(vtest::in_child([] {
              // The two texts differ in length, 232 and 309 characters, and in their letters, so
              // any mixture matches neither. Both fit the readers' buffers and already end in a
              // slash, so neither is changed on the way.
              const std::string a = "/first/folder/with/a/long/name/" + std::string(200, 'a') + "/";
              const std::string b = "/second/" + std::string(300, 'b') + "/";
              // Set before any reader starts; otherwise an early read would return the default
              // folder and count as torn.
              RmSetDataPath(a.c_str());
              std::atomic<bool> stop{false};
              std::atomic<int> torn{0};
              std::vector<std::thread> readers;
              for (int i = 0; i < 3; ++i)
                readers.emplace_back([&] {
                  char buffer[1024];
                  wchar_t wide[1024];
                  while (!stop.load()) {
                    RmGetDataPath(buffer, sizeof buffer);
                    if (buffer != a && buffer != b) ++torn;
                    RmGetDataPathW(wide, 1024);
                    std::string w = vtest::WDump(wide);
                    if (w != a && w != b) ++torn;
                  }
                });
              for (int i = 0; i < 2000; ++i) RmSetDataPath((i % 2 ? a : b).c_str());
              stop = true;
              // All readers must have finished before the count is read.
              for (std::thread& t : readers) t.join();
              return torn.load() == 0 ? 0 : 2;
            }),
            0);
}

}  // namespace
