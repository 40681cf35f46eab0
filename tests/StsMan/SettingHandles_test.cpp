// Tests of the typed handles, the plain enumeration functions and the
// factories, including handles declared statically by a module loaded with
// dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/wtext.h"
#include "sts_support.h"
#include "vostrel/settings.h"

using ststest::WithCollections;

namespace {

// Keys ignore case, so both handles reach one setting. It was created with the default 3, and the
// 7 of the second declaration has no effect.
TEST_F(WithCollections, HandlesOfOneKeyShareOneSetting) {
  CIntSetting a("Handles.Shared", 0, 3);
  CIntSetting b("handles.shared", 0, 7);
  EXPECT_EQ(int(a), 3);
  EXPECT_EQ(int(b), 3);
  b = 9;
  EXPECT_EQ(int(a), 9);
  EXPECT_EQ(a.GetIntSettingData(), b.GetIntSettingData());
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(1);
  // The new collection starts with the value 9 of collection 0, so the sum is 14. Later changes in
  // collection 1 do not reach collection 0, which still reads 9.
  a += 5;
  EXPECT_EQ(int(b), 14);
  a -= 1;
  RmSetSID(0);
  EXPECT_EQ(int(a), 9);
  CBoolSetting flag("Handles.Flag", STSFLG_GLOBAL, true);
  EXPECT_TRUE(bool(flag));
  flag = false;
  EXPECT_FALSE(bool(flag));
  EXPECT_EQ(flag->GetType(), STSTYPE_BOOL);
  CDoubleSetting d("Handles.D", 0, 1.5);
  d += 1.0;
  EXPECT_EQ(double(d), 2.5);
  CUStringSetting u("Handles.U", 0, L"abc");
  EXPECT_WTEXT(static_cast<wchar_t const*>(u), L"abc");
  EXPECT_FALSE(u.is_empty());
  u = L"";
  EXPECT_TRUE(u.is_empty());
}

TEST_F(WithCollections, AHandleOfAnotherClassBehavesAsAReferenceWithoutTarget) {
  CStringSetting text("Handles.Mixed", 0, "text");
  // Clears earlier errors so that the code checked below must come from the next declaration.
  kQorResetErrorsAndLevels();
  CIntSetting wrong("Handles.Mixed", 0, 5);
  EXPECT_EQ(ststest::last_error(), STSMN_BADTYPE_ERR);
  // A handle without a target reads as -1 and ignores writes. The string setting under the same
  // key must stay untouched.
  EXPECT_EQ(int(wrong), -1);
  wrong = 12;
  wrong += 1;
  EXPECT_STREQ(static_cast<char const*>(text), "text");
  EXPECT_EQ(wrong.GetIntSettingData(), nullptr);
  const SEnumTypeElement e[] = {{"A", 1}, {nullptr, 0}};
  EXPECT_EQ(CreateEnumSetting("Handles.Mixed", 0, e, 1), nullptr);
}

TEST_F(WithCollections, ArrayHandlesAndEndMarkers) {
  // The value list ends at the marker -1, so 30 is never read, and the elements left of the five
  // are filled with 0.
  CIntArraySetting ints("Handles.Ints", 0, 5, -1, nullptr, false, false, 10, 20, -1, 30);
  EXPECT_EQ(std::vector<int>(static_cast<int const*>(ints), static_cast<int const*>(ints) + 5),
            (std::vector<int>{10, 20, 0, 0, 0}));
  // The first value is taken as data even if it equals the marker. Otherwise an array could not
  // start with -1.
  CIntArraySetting first("Handles.First", 0, 2, -1, nullptr, false, false, -1, 4);
  EXPECT_EQ(static_cast<int const*>(first)[0], -1);
  CIntArraySetting filled(7, "Handles.Filled", 0, 3, nullptr, true, false);
  EXPECT_EQ(filled->GetType(), STSTYPE_SET);
  // No marker follows the values here; the list ends because all three elements are filled.
  CDoubleArraySetting ds("Handles.Doubles", 0, 3, -9.0, 1.5, 2.5, 3.5);
  EXPECT_EQ(static_cast<double const*>(ds)[2], 3.5);
  const int values[] = {4, 5, 6, 7, 8};
  // The source must hold at least as many elements as the setting, five here, because a bare array
  // carries no length to check.
  ints = values;  // count elements are copied
  EXPECT_EQ(static_cast<int const*>(ints)[4], 8);
}

// A text stored under a key before its type is known waits in an untyped setting. The later
// declaration replaces it with a typed one and converts the text, so the handle reads 32 and not
// its default 1.
TEST_F(WithCollections, PendingFileValuesReachTheHandleDeclaredLater) {
  CStsTreeNode* n = StsManRoot->AddChildNode("Handles.Late", new CBaseSettingData);
  ASSERT_EQ(n->GetSetting()->SetValueAsString("0x20"), 0);
  CIntSetting late("Handles.Late", 0, 1);
  EXPECT_EQ(int(late), 32);
  CStringSetting empty("Handles.Empty", 0, "");
  EXPECT_TRUE(empty.is_empty());
}

TEST_F(WithCollections, ReferenceHandlesBelowLinks) {
  AddChildNodeSPtr("HLinkT.v", new CIntSettingData(0, 4));
  // The value of a link setting is the key of its target. "HLink.v" therefore leads to "HLinkT.v",
  // and a write through the link shows under the direct key.
  AddChildNodeSPtr("HLink", new CStringSettingData(STSFLG_SLINK, "HLinkT", nullptr));
  CIntSetting ref("HLink.v", STSFLG_CREATEREF, 0);
  EXPECT_EQ(int(ref), 4);
  ref = 6;
  CIntSetting direct("HLinkT.v", 0, 0);
  EXPECT_EQ(int(direct), 6);
  // With CREATEREF a missing key creates no setting from the default "x". The handle has no target
  // and reads as a null text.
  CStringSetting missing("HLink.nothing", STSFLG_CREATEREF, "x");
  EXPECT_TRUE(missing.is_empty());
  EXPECT_EQ(static_cast<char const*>(missing), nullptr);
  const SEnumTypeElement e[] = {{"A", 1}, {nullptr, 0}};
  CBaseSettingData* first = CreateEnumSetting("Handles.Enum", 0, e, 1);
  // The second call returns the existing setting and ignores its default 0, as the value 1 below
  // shows.
  EXPECT_EQ(CreateEnumSetting("Handles.Enum", 0, e, 0), first);
  EXPECT_EQ(EnumGetVal(static_cast<CIntSettingData*>(first)), 1);
  EnumSetVal(static_cast<CIntSettingData*>(first), 0);
  EXPECT_EQ(EnumGetVal(static_cast<CIntSettingData*>(first)), 0);
  // The plain functions accept null: reading gives -1, and writing does nothing.
  EXPECT_EQ(EnumGetVal(nullptr), -1);
  EnumSetVal(nullptr, 1);
}

TEST_F(WithCollections, Factories) {
  DeleteSettingData(nullptr);
  int values[3] = {1, 2, 3};
  CIntArraySettingData* a = CreateIntArraySettingData(0, 3, values);
  // Changing the caller's array afterwards shows that the factory copied the values and did not
  // keep the pointer.
  values[1] = 9;
  EXPECT_EQ(a->GetDefault()[1], 2);
  DeleteSettingData(a);
  CIntSettingData* g = CreateIntSettingData(STSFLG_GLOBAL, 5);
  EXPECT_EQ(ststest::SlotProbe::slot_of(g), STS_SLOT_GLOBAL);
  EXPECT_EQ(g->GetValue(), 5);
  DeleteSettingData(g);
  // A null value array is accepted, so the defaults may be left out.
  DeleteSettingData(CreateDoubleArraySettingData(0, 2, nullptr));
  DeleteSettingData(CreateUStringSettingData(0, L"x"));
  DeleteSettingData(CreateStringSettingData(0, "x", nullptr));
  DeleteSettingData(CreateIntSettingData(0, &et_BOOL, false, 1));
  const SEnumTypeElement e[] = {{"A", 1}, {nullptr, 0}};
  DeleteSettingData(CreateIntArraySettingData(0, 2, values, true, e));
  DeleteSettingData(CreateBaseSettingData());
}

// Loading the module runs the constructors of its static handles, which put their settings into
// the tree shared with this program. The test then reaches the same settings by key alone: 41 plus
// the added 1 reads as 42 through a handle declared here.
TEST(SettingHandlesModule, StaticHandlesOfALoadedModule) {
  EXPECT_NE(sts_LogLoad.GetIntSettingData(), nullptr);
  EXPECT_TRUE(sts_LogLoad->IsSetFlg(STSFLG_HIDDEN | STSFLG_GLOBAL | STSFLG_DONTSETTODEFAULT));
  void* module = dlopen(VOSTREL_HANDLES_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto count = reinterpret_cast<int (*)()>(dlsym(module, "module_count"));
  auto add = reinterpret_cast<void (*)(int)>(dlsym(module, "module_add"));
  ASSERT_TRUE(count && add);
  EXPECT_EQ(count(), 41);
  add(1);
  CIntSetting same("Module.Handles.Count", 0, 0);
  EXPECT_EQ(int(same), 42);
  // The null default plays no part, since the array already exists with the module's values.
  CDoubleArraySetting weights("Module.Handles.Weights", 0, 3, nullptr);
  EXPECT_EQ(static_cast<double const*>(weights)[1], 0.25);
  // The settings stay in the tree after the module is gone.
  dlclose(module);
  EXPECT_EQ(int(same), 42);
}

}  // namespace

namespace {

// The error-dump settings are declared by their place of the load order,
// before the library's init object: they are in the tree, GLOBAL, and work
// without any collection.
TEST(SettingHandlesLoadOrder, SettingsDeclaredBeforeTheInitObject) {
  ASSERT_NE(StsManRoot, nullptr);
  bool found = false;
  CStsTreeNode* n = StsManRoot->SearchChildNode("kernel.dumperror", &found);
  ASSERT_TRUE(found);
  ASSERT_NE(n->GetSetting(), nullptr);
  EXPECT_EQ(n->GetSetting()->GetType(), STSTYPE_BOOL);
  EXPECT_EQ(n->GetSetting()->GetFlags(), 0x20Du);
  EXPECT_EQ(static_cast<CIntSettingData*>(n->GetSetting())->GetValue(), 0);
  n = StsManRoot->SearchChildNode("Kernel.DumpErrorFile", &found);
  ASSERT_TRUE(found);
  EXPECT_WTEXT(static_cast<CUStringSettingData*>(n->GetSetting())->GetValue(), L"QorErr.log");
  n = StsManRoot->SearchChildNode("Global.StsMan.LogLoad", &found);
  ASSERT_TRUE(found);
  // The node in the tree and the static handle must hold the same object, not two settings with
  // equal values.
  EXPECT_EQ(n->GetSetting(), sts_LogLoad.GetIntSettingData());
  EXPECT_TRUE(sts_splVertDicts.is_empty());
}

}  // namespace
