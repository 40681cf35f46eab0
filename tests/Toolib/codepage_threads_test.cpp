// Threaded tests of the code pages: the one-time Windows-1252 table and the per-thread getenv buffer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/wtext.h"
#include "vostrel/crt.h"

namespace {

// Runs first in its own process, so the threads meet the table unbuilt.
TEST(CodePageThreads, Cp1252TableIsBuiltOnceUnderContention) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      const wchar_t src[] = {0x20AC, 0x0178, 0x2122, 0x0100, 0};
      for (int i = 0; i < 200; ++i) {
        char out[5];
        if (ConvertUtf16ToCp1252(src, -1, out, sizeof out) != 0 || std::string(out, 5) != std::string("\x80\x9F\x99~\0", 5))
          ++wrong;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CodePageThreads, WgetenvResultBelongsToTheCallingThread) {
  ASSERT_EQ(setenv("VOSTREL_CP_A", "first value", 1), 0);
  ASSERT_EQ(setenv("VOSTREL_CP_B", "second \xC3\xA9", 1), 0);
  std::atomic<int> wrong{0};
  auto reader = [&](const wchar_t* name, std::u16string expected) {
    const wchar_t* first = nullptr;
    for (int i = 0; i < 2000; ++i) {
      const wchar_t* v = nsWCrt_wgetenv(name);
      if (!v || vtest::U16(v) != expected) ++wrong;
      if (!first) first = v;
      if (v != first) ++wrong;  // the same buffer on every call of one thread
    }
  };
  std::thread a(reader, L"VOSTREL_CP_A", u"first value");
  std::thread b(reader, L"VOSTREL_CP_B", u"second \u00E9");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
