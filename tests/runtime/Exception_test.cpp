// Tests of the exception base class. Runs in a process of its own: serial
// numbers count from the process start.
#include "vostrel/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Overrides the description so that the test can see the virtual call work through a reference to
// the base class.
struct Described : CQorException {
  const char* GetErrDescription() override { return "own text"; }
};

// Must stay the first test of this program.
TEST(CQorException, SerialNumbersStartAtOneAndDefaults) {
  CQorException first;
  CQorException second;
  EXPECT_EQ(first.GetID(), 1);
  EXPECT_EQ(second.GetID(), 2);
  // The static counter holds the last number given out, not the next one.
  EXPECT_EQ(CQorException::m_lExcID, 2);

  EXPECT_EQ(first.GetErrCode(), 0);
  EXPECT_STREQ(first.GetSourceFile(), "Unknown");
  EXPECT_EQ(first.GetSourceLine(), -1);
  EXPECT_EQ(first.GetQorModID(), 0);
  EXPECT_STREQ(first.GetErrDescription(), "Unspecified error.");
}

TEST(CQorException, SettersDescriptionAndThrow) {
  static const char kFile[] = "f";
  CQorException e;
  e.SetModulInfo(kFile, 12, QORMOD_FILEMANAGER);
  e.SetErrCode(int(0x8004C103u));
  // Compares pointers, not text: the exception keeps the pointer it was given, so the string must
  // outlive it.
  EXPECT_EQ(e.GetSourceFile(), kFile);
  EXPECT_EQ(e.GetSourceLine(), 12);
  EXPECT_EQ(e.GetQorModID(), 6);
  EXPECT_EQ(unsigned(e.GetErrCode()), 0x8004C103u);

  // The default text is one static pointer for all exceptions and is read at the time of the call,
  // so e, built earlier, shows the change. It is put back for the tests that follow.
  const char* saved = CQorException::m_sDefErrString;
  CQorException::m_sDefErrString = "changed";
  EXPECT_STREQ(e.GetErrDescription(), "changed");
  CQorException::m_sDefErrString = saved;

  try {
    really_try();
    throw Described();
  } catch (CQorException& caught) {
    EXPECT_STREQ(caught.GetErrDescription(), "own text");
    EXPECT_GT(caught.GetID(), e.GetID());
  }
}

TEST(CQorException, SerialNumbersAreDistinctAcrossThreads) {
  constexpr int kThreads = 8, kEach = 1000;
  std::vector<std::vector<int>> ids(kThreads);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, and the outer vector is not resized meanwhile. The
  // serial counter is thus the state the threads compete for.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(CQorException().GetID());
    });
  for (std::thread& t : threads) t.join();
  std::vector<int> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // After sorting, a number given out twice would sit next to its copy.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

}  // namespace
