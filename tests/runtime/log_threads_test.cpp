// Eight threads write 10,000 lines each into one log file, some lines built
// from pieces with BeginMessage, AppendMessage and EndMessage, others
// filtered off: every written line appears once and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "vostrel/vostrel.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLines = 10000;

TEST(LogThreads, EveryLineOnceAndWhole) {
  vtest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  ReleaseLogMan();
  // Cleared together with the release above, so that CreateLogMan starts from nothing and the
  // final ReleaseLogMan destroys this test's manager.
  g_ILogManager = nullptr;
  ILogMan* man = nullptr;
  ASSERT_EQ(CreateLogMan(&man), 0);
  ASSERT_TRUE(vtest::write_file(dir / "t.ini", "messageformat = lognumber\n"
                                               "begin_moduledef\nname = Kernel\nstate = active\nloglevel = event\n"
                                               "end_moduledef\n"));
  ASSERT_EQ(man->Init((dir / "t.ini").c_str()), 0);
  ILogModule* log = nullptr;
  ASSERT_EQ(man->CreateModule("Kernel", &log), 0);

  // A starting gate: each thread counts itself off and spins until all eight have arrived, so that
  // their writes really overlap.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; waiting is shared by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([t, log, &waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      for (int n = 0; n < kLines; ++n) {
        // One line in ten (3, 13, 23 and so on) is built in four calls. Another thread's line must
        // not get in between them.
        if (n % 10 == 3) {
          log->BeginMessage("thread %d", t);
          log->AppendMessage(" line %d", n);
          log->AppendMessage(" %s", "pieces");
          log->EndMessage(4, "threads", n);
        } else {
          log->Log(4, "threads", n, "thread %d line %d %s", t, n, "whole");
        }
        log->Log(5, "threads", n, "filtered %d", n);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Must come before the file is read: it adds the exit line at which the loop below stops.
  ReleaseLogMan();

  std::string text = vtest::read_file(dir / "t.log");
  std::set<std::string> seen;
  int lines = 0;
  int number = 1;
  size_t at = 0;
  // Skips the four header lines.
  for (int header = 0; header < 4; ++header) at = text.find('\n', at) + 1;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("<LOG_SYS> Process exit:", 0) == 0) break;
    // The line numbers count up without a gap: no line is lost or doubled.
    const std::string lead = std::to_string(number++) + "  <Event> thread ";
    ASSERT_EQ(line.compare(0, lead.size(), lead), 0) << line;
    int t = -1, n = -1;
    char kind[16] = "";
    // %15s leaves room for the terminating zero in kind.
    ASSERT_EQ(sscanf(line.c_str() + lead.size(), "%d line %d %15s", &t, &n, kind), 3) << line;
    std::string message = "thread " + std::to_string(t) + " line " + std::to_string(n) + " " +
                          (n % 10 == 3 ? "pieces" : "whole");
    std::string expected = lead.substr(0, lead.size() - 7) + message +
                           std::string(70 - message.size(), ' ') + "Src: threads Line: " + std::to_string(n);
    EXPECT_EQ(line, expected);
    EXPECT_TRUE(seen.insert(message).second) << message;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

}  // namespace
