// Tests of the settings collections: numbering and reuse, the session data,
// slots and their reuse, inheritance, resets and the 1,000-collection limit.
#include <gtest/gtest.h>
#include <string.h>

#include <stdexcept>

#include "sts_support.h"

using ststest::SlotProbe;
using ststest::WithCollections;

namespace {

TEST(StsStoreBefore, NothingBeforeInit) {
  kQorResetErrorsAndLevels();
  EXPECT_EQ(RmCreateSettingsCollection(0), -1);
  EXPECT_EQ(ststest::last_error(), STSMN_NOSESSION_ERR);
  EXPECT_FALSE(SessionValid(0));
  EXPECT_EQ(SessionData(0), nullptr);
  // Without a collection a typed write is dropped and the default stays.
  CIntSettingData s(0, 4);
  s.SetValue(9);
  EXPECT_EQ(s.GetValue(), 4);
  EXPECT_EQ(SlotProbe::slot_of(&s), STS_SLOT_DEFAULT);
  // An untyped text cannot be kept either: result 5, then it is "default".
  CBaseSettingData u;
  EXPECT_EQ(u.SetValueAsString("abc"), 5);
  EXPECT_TRUE(u.IsDefault());
}

TEST(StsStoreBefore, InitIsCountedAndQuitBalances) {
  RmInitSettingsCollection();
  RmInitSettingsCollection();
  EXPECT_TRUE(SessionValid(0));
  RmQuitSettingsCollection();
  EXPECT_TRUE(SessionValid(0));
  RmQuitSettingsCollection();
  EXPECT_FALSE(SessionValid(0));
}

TEST(ImgInitTls, WritesAndReturnsTheImageRecord) {
  uint32_t record[2] = {0, 0};
  EXPECT_EQ(ImgInitTls(record), 0x0000000CFFFFFFFFull);
  EXPECT_EQ(record[0], 0xFFFFFFFFu);
  EXPECT_EQ(record[1], 12u);
}

TEST_F(WithCollections, NumbersSessionDataAndReuse) {
  SSessionData* zero = SessionData(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->Parent, -2);
  EXPECT_EQ(zero->Own, 0);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  SSessionData* one = SessionData(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Value80, 300);
  EXPECT_EQ(one->Value84, 300);
  EXPECT_EQ(one->Value96, 1);
  EXPECT_EQ(one->ImageRecord[0], -1);
  EXPECT_EQ(one->ImageRecord[1], 12);
  EXPECT_EQ(one->Value124, 1);
  EXPECT_EQ(one->Parent, 0);
  EXPECT_EQ(one->Own, 1);
  EXPECT_EQ(RmCreateSettingsCollection(-5), 2);
  EXPECT_EQ(SessionData(2)->Parent, -1);
  EXPECT_EQ(RmCreateSettingsCollection(77), 3);  // no such parent
  EXPECT_EQ(SessionData(3)->Parent, -1);
  EXPECT_EQ(RmDeleteSettingsCollection(1), 0);
  EXPECT_EQ(SessionData(1), nullptr);
  EXPECT_FALSE(SessionValid(1));
  EXPECT_EQ(RmCreateSettingsCollection(0), 1);
  // Collection 0, negative and out-of-range numbers are never deleted.
  for (int sid : {0, -1, 999, 4}) EXPECT_EQ(RmDeleteSettingsCollection(sid), 0);
  EXPECT_TRUE(SessionValid(0));
}

TEST_F(WithCollections, TheThousandthRecordIsTheLast) {
  for (int i = 1; i < 1000; ++i) ASSERT_EQ(RmCreateSettingsCollection(0), i);
  kQorResetErrorsAndLevels();
  EXPECT_EQ(RmCreateSettingsCollection(0), -1);
  EXPECT_EQ(ststest::last_error(), STSMN_NOSESSION_ERR);
  RmDeleteSettingsCollection(500);
  EXPECT_EQ(RmCreateSettingsCollection(0), 500);
}

int g_deleted = 0;
void count_delete() { ++g_deleted; }
void refuse_delete() { throw std::runtime_error("busy"); }

TEST_F(WithCollections, OnDeleteCallbackRunsInTheDeletedCollection) {
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  SessionData(1)->OnDelete = count_delete;
  g_deleted = 0;
  RmDeleteSettingsCollection(1);
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(RmGetSID(), 0);
  // A callback that throws ends the deletion: the collection stays.
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  SessionData(1)->OnDelete = refuse_delete;
  EXPECT_EQ(RmDeleteSettingsCollection(1), 0);
  EXPECT_TRUE(SessionValid(1));
  EXPECT_EQ(RmGetSID(), 0);
  SessionData(1)->OnDelete = nullptr;
}

TEST_F(WithCollections, SlotsAreFirstFitAndReleasableSlotsAreReused) {
  auto* a = new CBaseSettingData;
  auto* b = new CBaseSettingData;
  ASSERT_EQ(a->SetValueAsString("a"), 0);
  ASSERT_EQ(b->SetValueAsString("b"), 0);
  const int32_t base = SlotProbe::slot_of(a);
  ASSERT_GE(base, 0);
  EXPECT_EQ(SlotProbe::slot_of(b), base + 8);
  CIntSettingData fixed(0, 1);
  fixed.SetValue(2);
  EXPECT_EQ(SlotProbe::slot_of(&fixed), base + 16);
  // A pending-text slot is releasable: the next INT slot takes its place.
  delete a;
  CIntSettingData next(0, 1);
  next.SetValue(3);
  EXPECT_EQ(SlotProbe::slot_of(&next), base);
  // A typed slot without USER stays allocated after its setting is gone.
  const int32_t kept = SlotProbe::slot_of(&fixed);
  {
    CIntSettingData gone(0, 0);
    gone.SetValue(1);
    EXPECT_EQ(SlotProbe::slot_of(&gone), base + 4);
  }
  CIntSettingData after(0, 0);
  after.SetValue(1);
  EXPECT_NE(SlotProbe::slot_of(&after), base + 4);
  EXPECT_NE(SlotProbe::slot_of(&after), kept);
  // A USER slot is released with its setting.
  int32_t user_slot;
  {
    CIntSettingData user(STSFLG_USER, 0);
    user.SetValue(1);
    user_slot = SlotProbe::slot_of(&user);
  }
  CIntSettingData reuse(0, 0);
  reuse.SetValue(1);
  EXPECT_EQ(SlotProbe::slot_of(&reuse), user_slot);
  delete b;
}

TEST_F(WithCollections, GrowthKeepsEveryCollectionsValues) {
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  std::vector<CIntSettingData*> many;
  for (int i = 0; i < 700; ++i) {  // 2,800 bytes: the map grows twice
    many.push_back(new CIntSettingData(STSFLG_USER, -i));
    RmSetSID(0);
    many.back()->SetValue(i);
    RmSetSID(1);
    many.back()->SetValue(i * 2);
  }
  for (int i = 0; i < 700; ++i) {
    RmSetSID(0);
    EXPECT_EQ(many[i]->GetValue(), i);
    RmSetSID(1);
    EXPECT_EQ(many[i]->GetValue(), i * 2);
  }
  ASSERT_EQ(RmCreateSettingsCollection(1), 2);
  RmSetSID(2);
  for (int i = 0; i < 700; i += 77) EXPECT_EQ(many[i]->GetValue(), i * 2);
  for (auto* s : many) delete s;
}

TEST_F(WithCollections, InheritanceDontInheritAndResets) {
  // Resets reach the settings of the tree.
  auto declare = [](const char* key, uint32_t flags) {
    return static_cast<CIntSettingData*>(AddChildNodeSPtr(key, new CIntSettingData(flags, 1)));
  };
  CIntSettingData& plain = *declare("StoreInherit.plain", 0);
  CIntSettingData& noinherit = *declare("StoreInherit.noinherit", STSFLG_DONTINHERIT);
  CIntSettingData& global = *declare("StoreInherit.global", STSFLG_GLOBAL);
  CIntSettingData& keep = *declare("StoreInherit.keep", STSFLG_DONTSETTODEFAULT);
  for (auto* s : {&plain, &noinherit, &global, &keep}) s->SetValue(5);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(1);
  EXPECT_EQ(plain.GetValue(), 5);
  EXPECT_EQ(noinherit.GetValue(), 0);  // zeros, not the default
  RmSetSID(0);
  EXPECT_EQ(noinherit.GetValue(), 5);
  // Without a parent: every setting at its default, except GLOBAL and
  // DONTSETTODEFAULT settings.
  plain.SetValue(6);
  ASSERT_EQ(RmCreateSettingsCollection(-5), 2);
  EXPECT_EQ(RmGetSID(), 0);
  RmSetSID(2);
  EXPECT_EQ(plain.GetValue(), 1);
  EXPECT_EQ(global.GetValue(), 5);
  EXPECT_EQ(keep.GetValue(), 5);
  // A write in one collection leaves the others alone.
  plain.SetValue(7);
  RmSetSID(1);
  EXPECT_EQ(plain.GetValue(), 5);
  RmSetSID(0);
  EXPECT_EQ(plain.GetValue(), 6);
  // A thread in a deleted collection reads -1 and writes nothing.
  RmDeleteSettingsCollection(1);
  RmSetSID(1);
  EXPECT_EQ(plain.GetValue(), -1);
  plain.SetValue(8);
  RmSetSID(0);
  EXPECT_EQ(plain.GetValue(), 6);
}

TEST_F(WithCollections, PendingTextsAreSharedUntilWritten) {
  CBaseSettingData pending;
  ASSERT_EQ(pending.SetValueAsString("first"), 0);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(1);
  EXPECT_EQ(ststest::text_of(&pending), "first");
  ASSERT_EQ(pending.SetValueAsString("second"), 0);
  RmSetSID(0);
  EXPECT_EQ(ststest::text_of(&pending), "first");
  RmSetSID(1);
  EXPECT_EQ(ststest::text_of(&pending), "second");
  // The copy of a slot between collections shares the text.
  EXPECT_TRUE(pending.CopyBetweenSessions(1, 0));
  RmSetSID(0);
  EXPECT_EQ(ststest::text_of(&pending), "second");
  EXPECT_TRUE(pending.CopyBetweenSessions(0, 0));  // onto itself: nothing changes
  EXPECT_EQ(ststest::text_of(&pending), "second");
  EXPECT_FALSE(pending.CopyBetweenSessions(0, 9));
}

TEST_F(WithCollections, QuitLeavesEverySettingWithoutStoredValue) {
  CIntSettingData s(0, 3);
  s.SetValue(4);
  ASSERT_GE(SlotProbe::slot_of(&s), 0);
  CIntSettingData* declared = static_cast<CIntSettingData*>(AddChildNodeSPtr("StoreQuit.x", new CIntSettingData(0, 3)));
  declared->SetValue(4);
  RmQuitSettingsCollection();
  EXPECT_EQ(SlotProbe::slot_of(declared), STS_SLOT_DEFAULT);
  EXPECT_EQ(declared->GetValue(), 3);
  RmInitSettingsCollection();
  EXPECT_EQ(declared->GetValue(), 3);
  s.DontCareJustSetToDefault();
}

}  // namespace

#include <memory>

#include "runtime/memory_faults.h"

namespace {

// Growing the slot map is all or nothing: a refused allocation on the way
// leaves the map, every block and every value as they were.
TEST_F(WithCollections, AMapThatCannotGrowChangesNothing) {
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  std::vector<std::unique_ptr<CIntSettingData>> full;
  for (int i = 0; i < 256; ++i) {
    full.emplace_back(new CIntSettingData(0, -1));
    full.back()->SetValue(i);
  }
  ASSERT_EQ(SlotProbe::slot_of(full.back().get()), 1020);  // the first 1,024 bytes are used
  CIntSettingData extra(0, 7);
  for (unsigned nth : {1u, 2u, 3u}) {
    vostrel::MemFaultScope scope;
    vostrel_mem_refuse(nth, 1);
    extra.SetValue(8);
    EXPECT_EQ(SlotProbe::slot_of(&extra), STS_SLOT_DEFAULT) << nth;
  }
  EXPECT_EQ(extra.GetValue(), 7);
  for (int sid : {0, 1}) {
    RmSetSID(sid);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(full[i]->GetValue(), sid == 0 ? i : -1);
  }
  RmSetSID(0);
  extra.SetValue(8);
  EXPECT_EQ(SlotProbe::slot_of(&extra), 1024);
  EXPECT_EQ(extra.GetValue(), 8);
  RmSetSID(1);
  EXPECT_EQ(extra.GetValue(), 7);
  RmSetSID(0);
  // A collection whose block cannot be had is not made.
  {
    vostrel::MemFaultScope scope;
    vostrel_mem_refuse(1, 1);
    EXPECT_EQ(RmCreateSettingsCollection(0), -1);
  }
  EXPECT_FALSE(SessionValid(2));
  EXPECT_EQ(RmCreateSettingsCollection(1), 2);
  RmSetSID(2);
  EXPECT_EQ(full[5]->GetValue(), -1);
}

}  // namespace
