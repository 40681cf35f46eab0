// Stress of the settings manager from many threads at once: declarations,
// collections created and deleted, collection switches, typed writes and
// reads and tree walks, for a bounded number of rounds. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sts_support.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 300;
constexpr int kShared = 16;

TEST(SettingsStress, ThreadsDeclareSwitchWriteReadAndWalk) {
  StsManInitRoot();
  RmInitSettingsCollection();
  std::vector<CIntSettingData*> shared;
  for (int i = 0; i < kShared; ++i) {
    auto* s = new CIntSettingData(0, -1000);
    shared.push_back(static_cast<CIntSettingData*>(AddChildNodeSPtr(("Stress.shared." + std::to_string(i)).c_str(), s)));
  }
  auto* global = static_cast<CIntSettingData*>(AddChildNodeSPtr("Stress.global", new CIntSettingData(STSFLG_GLOBAL, 0)));
  std::atomic<int> bad{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        // Own collection: every value read is one this thread wrote, or the
        // value it inherited from collection 0 (the default).
        const int sid = RmCreateSettingsCollection(0);
        if (sid < 0) {
          bad++;
          continue;
        }
        RmSetSID(sid);
        const int mine = t * 100000 + r;
        CIntSettingData* s = shared[(t + r) % kShared];
        const int before = s->GetValue();
        if (before != -1000 && before % 100000 != 0 && before / 100000 >= 0 && before > 0) {
          // collection 0 is written by nobody: a fresh collection reads the default
          bad++;
        }
        s->SetValue(mine);
        if (s->GetValue() != mine) bad++;
        global->SetValue(mine);
        const int g = global->GetValue();
        if (g % 100000 >= kRounds || g / 100000 >= kThreads) bad++;
        // A declaration of a thread's own key and a shared one.
        auto* d = new CIntSettingData(0, r);
        const std::string key = "Stress.t" + std::to_string(t) + ".k" + std::to_string(r % 20);
        CBaseSettingData* kept = AddChildNodeSPtr(key.c_str(), d);
        if (kept != d) delete d;
        auto* e = new CIntSettingData(0, 5);
        CBaseSettingData* k2 = AddChildNodeSPtr("Stress.common", e);
        if (k2 != e) delete e;
        // Walks of the tree under the tree's lock.
        bool found;
        CStsTreeNode* n = StsManRoot->SearchChildNode("Stress.shared", &found);
        int children = 0;
        for (CStsTreeNode* c = n->EnumerateChildNodes(nullptr, true); c; c = n->EnumerateChildNodes(c, true))
          ++children;
        if (!found || children != kShared) bad++;
        RmSetSID(0);
        RmDeleteSettingsCollection(sid);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  for (auto* s : shared) EXPECT_EQ(s->GetValue(), -1000);
  RmQuitSettingsCollection();
}

}  // namespace
