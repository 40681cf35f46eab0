// The library's life cycle in child processes that load it with dlopen: the
// search for the log ini file and its order, later searches, loading and
// unloading twice, the steps after the shutdown, and an exit while threads
// are still logging. The path of the library is the first argument.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "vostrel/logmodule.h"

namespace {

const char* g_libraryPath = nullptr;
std::string g_self;

using vtest::read_file;
using vtest::write_file;

struct Library {
  void* handle = nullptr;
  ILogModule** modules = nullptr;
  int (*init)(const char*) = nullptr;
  void (*pathChanged)() = nullptr;
  int (*release)() = nullptr;
  void (*shutdown)() = nullptr;
  void (*createModule)(int) = nullptr;
  int (*getDocuments)(char*, int) = nullptr;
  int (*getUserApp)(char*, int) = nullptr;

  bool load() {
    handle = dlopen(g_libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    modules = static_cast<ILogModule**>(dlsym(handle, "g_QorLogModules"));
    init = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "VostrelInit"));
    pathChanged = reinterpret_cast<void (*)()>(dlsym(handle, "VostrelPathChanged"));
    release = reinterpret_cast<int (*)()>(dlsym(handle, "VostrelRelease"));
    shutdown = reinterpret_cast<void (*)()>(dlsym(handle, "VostrelShutdown"));
    createModule = reinterpret_cast<void (*)(int)>(dlsym(handle, "VostrelCreateModule"));
    getDocuments = reinterpret_cast<int (*)(char*, int)>(dlsym(handle, "RmGetMyDocumentsPath"));
    getUserApp = reinterpret_cast<int (*)(char*, int)>(dlsym(handle, "RmGetUserAppPath"));
    return modules && init && pathChanged && release && shutdown && createModule && getDocuments && getUserApp;
  }
  ILogModule* module(int m) const { return __atomic_load_n(&modules[m], __ATOMIC_ACQUIRE); }
  int loggers() const {
    int n = 0;
    for (int m = 0; m < QORMOD_COUNT; ++m) n += module(m) != nullptr;
    return n;
  }
};

const char kIni[] =
    "logfilename = ini_path \"%s\"\n"
    "begin_moduledef\nname = Default\nstate = active\nloglevel = trace\nend_moduledef\n"
    "begin_moduledef\nname = Kernel\nstate = active\nloglevel = error\nend_moduledef\n";

std::string ini_naming(const std::string& logName) {
  char text[512];
  snprintf(text, sizeof text, kIni, logName.c_str());
  return text;
}

bool ends_with_exit_line(const std::string& log) {
  size_t last = log.rfind("<LOG_SYS> Process exit: ");
  return last != std::string::npos && log.find('\n', last) == log.size() - 1;
}

// Each child sets HOME to a fresh folder before it loads the library, so the
// documents and per-user folders are its own.
class LifeCycle : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_libraryPath, nullptr) << "usage: life_cycle_test <path of the library>";
    ASSERT_TRUE(m_home.ok());
    ASSERT_EQ(mkdir(documents().c_str(), 0700), 0);
  }
  std::string documents() const { return m_home / "Documents"; }
  int child(const std::function<int()>& body, bool unload = false) {
    return vtest::in_child([&] {
      setenv("HOME", m_home.path().c_str(), 1);
      return body();
    }, unload);
  }
  vtest::TempFolder m_home;
};

TEST_F(LifeCycle, NoIniFileLeavesLoggingOff) {
  EXPECT_EQ(child([&] {
    Library lib;
    if (!lib.load()) return 10;
    if (lib.loggers() != 0) return 11;
    if (lib.init(nullptr) != 0) return 12;  // at once: no path change since
    if (lib.release() != 1) return 13;
    lib.createModule(3);
    if (lib.module(3) != nullptr) return 14;  // the loggers were never made
    return dlclose(lib.handle) == 0 ? 0 : 15;
  }), 0);
}

TEST_F(LifeCycle, DocumentsFolderComesFirstAndOneReadingIsAll) {
  EXPECT_EQ(child([&] {
    Library lib;
    if (!lib.load() || lib.loggers() != 0) return 10;
    char folder[4096];
    lib.getUserApp(folder, sizeof folder);
    const std::string userApp = folder;
    lib.getDocuments(folder, sizeof folder);
    if (std::string(folder) != documents() + "/") return 11;
    if (!write_file(userApp + "vostrel_log.ini", ini_naming("user")) ||
        !write_file(documents() + "/vostrel_log.ini", ini_naming("doc")))
      return 12;
    // Found files are read only after a path change.
    if (lib.init(nullptr) != 0 || lib.loggers() != 0) return 13;
    lib.pathChanged();
    if (lib.init(nullptr) != 1) return 14;
    if (read_file(documents() + "/doc.log") == "<missing>" || read_file(userApp + "user.log") != "<missing>")
      return 15;
    ILogModule* kernel = lib.module(QORMOD_KERNEL);
    if (lib.loggers() != 2 || !lib.module(QORMOD_DEFAULT) || !kernel) return 16;
    // A later search reads nothing again.
    unlink((documents() + "/vostrel_log.ini").c_str());
    lib.pathChanged();
    if (lib.init(nullptr) != 0 || read_file(userApp + "user.log") != "<missing>") return 17;
    // A module's logger made later.
    lib.modules[QORMOD_KERNEL] = nullptr;
    lib.createModule(QORMOD_KERNEL);
    if (!lib.module(QORMOD_KERNEL) || lib.module(QORMOD_KERNEL) == kernel) return 18;
    lib.createModule(QORMOD_FILEMANAGER);
    lib.createModule(-1);
    lib.createModule(QORMOD_COUNT);
    if (lib.module(QORMOD_FILEMANAGER)) return 19;
    lib.module(QORMOD_KERNEL)->Log(2, "lc", 1, "kernel line");
    if (dlclose(lib.handle) != 0) return 20;
    const std::string log = read_file(documents() + "/doc.log");
    if (log.find(" <Error> kernel line") == std::string::npos) return 21;
    return 0;
  }), 0);
}

TEST_F(LifeCycle, ExecutableFolderAfterTheDocumentsFolder) {
  // A copy of this program in a folder of its own, with an ini file beside
  // it: the documents folder's file wins, then the executable's.
  vtest::TempFolder bin;
  ASSERT_TRUE(bin.ok());
  const std::string copy = bin / "life_cycle_copy";
  ASSERT_TRUE(write_file(copy, read_file(g_self), 0700));
  ASSERT_TRUE(write_file(bin / "vostrel_log.ini", ini_naming("exe")));
  ASSERT_TRUE(write_file(documents() + "/vostrel_log.ini", ini_naming("doc")));
  const std::string run = "HOME='" + m_home.path() + "' '" + copy + "' --load-once '" + g_libraryPath + "'";
  EXPECT_EQ(system(run.c_str()), 0);
  EXPECT_NE(read_file(documents() + "/doc.log"), "<missing>");
  EXPECT_EQ(read_file(bin / "exe.log"), "<missing>");
  ASSERT_EQ(unlink((documents() + "/vostrel_log.ini").c_str()), 0);
  EXPECT_EQ(system(run.c_str()), 0);
  EXPECT_NE(read_file(bin / "exe.log"), "<missing>");
}

constexpr int kStaysMapped = 99;

// The loading thread gets its runtime record at load, whose thread-exit
// destructor keeps the library mapped while that thread lives; so each round
// loads on a thread of its own, and the last reference goes after it ended.
int load_log_and_unload(int round) {
  int result = 0;
  std::thread([&] {
    Library lib;
    if (!lib.load()) {
      result = 10;
      return;
    }
    ILogModule* log = lib.module(QORMOD_DEFAULT);
    if (!log || lib.loggers() != 2) result = 20;
    if (log) log->Log(6, "lc", round, "round %d", round);
    if (dlclose(lib.handle) != 0) result = 30;
  }).join();
  if (void* still = dlopen(g_libraryPath, RTLD_NOW | RTLD_NOLOAD)) dlclose(still);
  // ThreadSanitizer's runtime keeps libraries mapped after dlclose.
  if (dlopen(g_libraryPath, RTLD_NOW | RTLD_NOLOAD)) return kStaysMapped;
  return result;
}

TEST_F(LifeCycle, LoadAndUnloadTwice) {
  ASSERT_TRUE(write_file(documents() + "/vostrel_log.ini", ini_naming("twice")));
  const int status = child([&] {
    for (int round = 0; round < 2; ++round) {
      if (int failed = load_log_and_unload(round)) return failed == kStaysMapped ? failed : failed + round;
      const std::string text = read_file(documents() + "/twice.log");
      // Each load starts the file again and each unload ends it.
      if (text.rfind("Log file generated on ", 0) != 0 || !ends_with_exit_line(text)) return 50 + round;
      if (text.find("round " + std::to_string(round)) == std::string::npos) return 60 + round;
      if (round == 1 && text.find("round 0") != std::string::npos) return 70;
    }
    return 0;
  });
  if (status == kStaysMapped) GTEST_SKIP() << "this process's runtime keeps an unloaded library mapped";
  EXPECT_EQ(status, 0);
}

TEST_F(LifeCycle, StepsAfterTheShutdownDoNothing) {
  ASSERT_TRUE(write_file(documents() + "/vostrel_log.ini", ini_naming("after")));
  EXPECT_EQ(child([&] {
    Library lib;
    if (!lib.load()) return 10;
    ILogModule* log = lib.module(QORMOD_DEFAULT);
    if (!log) return 11;
    lib.shutdown();
    if (lib.loggers() != 0) return 12;
    // A logger held from before stays valid and writes nothing.
    if (log->Log(6, "lc", 1, "after shutdown") != 0 || std::string(log->GetLogDir()) != "") return 13;
    lib.pathChanged();
    if (lib.init(nullptr) != 0) return 14;
    lib.createModule(QORMOD_DEFAULT);
    if (lib.loggers() != 0) return 15;
    lib.shutdown();
    const std::string text = read_file(documents() + "/after.log");
    if (!ends_with_exit_line(text) || text.find("after shutdown") != std::string::npos) return 16;
    return 0;  // exit() runs the unload steps once more
  }, true), 0);
}

TEST_F(LifeCycle, ExitWhileThreadsAreLogging) {
  ASSERT_TRUE(write_file(documents() + "/vostrel_log.ini", ini_naming("exit")));
  EXPECT_EQ(child([&] {
    Library lib;
    if (!lib.load() || !lib.module(QORMOD_DEFAULT)) return 10;
    static std::atomic<int> written{0};
    for (int t = 0; t < 4; ++t) {
      std::thread([lib, t] {
        for (unsigned n = 0;; ++n) {
          // As every caller does: the entry is read for each line.
          if (ILogModule* log = lib.module(QORMOD_DEFAULT)) {
            log->BeginMessage("thread %d", t);
            log->AppendMessage(" line %u", n);
            log->EndMessage(6, "lc", t);
            log->Log(6, "lc", t, "thread %d whole %u", t, n);
          }
          written.fetch_add(1);
        }
      }).detach();
    }
    while (written.load() < 1000) std::this_thread::yield();
    return 0;  // exit() unloads while the threads go on
  }, true), 0);
  const std::string text = read_file(documents() + "/exit.log");
  EXPECT_TRUE(ends_with_exit_line(text));
  // Every line after the header is whole.
  size_t at = 0;
  for (int header = 0; header < 4; ++header) at = text.find('\n', at) + 1;
  int lines = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("<LOG_SYS> Process exit: ", 0) == 0) break;
    ++lines;
    EXPECT_TRUE(line.rfind(" thread ", 0) == 0 && line.find(" Src: lc Line: ") != std::string::npos) << line;
  }
  EXPECT_GE(lines, 1000);
  EXPECT_EQ(at, text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "--load-once") == 0) {
    g_libraryPath = argv[2];
    void* library = dlopen(g_libraryPath, RTLD_NOW | RTLD_LOCAL);
    return library && dlclose(library) == 0 ? 0 : 1;
  }
  g_self = "/proc/self/exe";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) g_self.assign(self, size_t(n));
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_libraryPath = argv[1];
  return RUN_ALL_TESTS();
}
