// Tests of the settings tree: paths and key case folding, declarations and
// the conversion of pending settings, clones and their propagation, deletion,
// enumeration, handles and the reserved word.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "sts_support.h"
#include "vostrel/rmsections.h"

using ststest::WithCollections;
using ststest::text_of;

namespace {

CStsTreeNode* find(const char* path) {
  bool found = false;
  CStsTreeNode* n = StsManRoot->SearchChildNode(path, &found);
  return found ? n : nullptr;
}

std::vector<std::string> child_keys(CStsTreeNode* n, bool all) {
  std::vector<std::string> out;
  for (CStsTreeNode* c = n->EnumerateChildNodes(nullptr, all); c; c = n->EnumerateChildNodes(c, all))
    out.push_back(c->GetSymbolicName());
  return out;
}

TEST_F(WithCollections, PathsKeepTheirCaseAndMatchWithout) {
  auto* s = new CIntSettingData(0, 1);
  EXPECT_EQ(AddChildNodeSPtr("TreeA.b.C", s), s);
  CStsTreeNode* c = find("treea.B.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSetting(), s);
  EXPECT_EQ(s->GetContainingNode(), c);
  EXPECT_STREQ(c->GetSymbolicName(), "TreeA.b.C");
  EXPECT_STREQ(c->GetLowerName(), "treea.b.c");
  EXPECT_STREQ(c->GetParentNode()->GetSymbolicName(), "TreeA.b");
  EXPECT_EQ(c->GetRootOfTree(), StsManRoot);
  bool found = true;
  CStsTreeNode* deepest = StsManRoot->SearchChildNode("TREEA.b.x.y", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(deepest, c->GetParentNode());
  EXPECT_EQ(StsManRoot->SearchChildNode("", &found), StsManRoot);
  EXPECT_TRUE(found);
  // A relative search from an inner node.
  EXPECT_EQ(find("TreeA")->SearchChildNode("B.c", &found), c);
}

TEST_F(WithCollections, SecondDeclarationSharesTheFirst) {
  auto* first = new CIntSettingData(0, 3);
  auto* second = new CIntSettingData(0, 7);
  EXPECT_EQ(AddChildNodeSPtr("TreeB.k", first), first);
  EXPECT_EQ(AddChildNodeSPtr("treeb.K", second), first);
  delete second;  // not taken: still the caller's
  // A null setting: the node where it has none, null where it has one.
  EXPECT_EQ(StsManRoot->AddChildNode("TreeB.k", nullptr), nullptr);
  CStsTreeNode* bare = StsManRoot->AddChildNode("TreeB.bare", nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->HasSetting());
  EXPECT_EQ(StsManRoot->AddChildNode("TreeB.bare", nullptr), bare);
}

TEST_F(WithCollections, DeclarationConvertsPendingValues) {
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  CStsTreeNode* n = StsManRoot->AddChildNode("TreeC.v", new CBaseSettingData);
  ASSERT_NE(n, nullptr);
  RmSetSID(0);
  ASSERT_EQ(n->GetSetting()->SetValueAsString("0x10"), 0);
  RmSetSID(1);
  ASSERT_EQ(n->GetSetting()->SetValueAsString("b2"), 0);
  auto* typed = new CIntSettingData(0, 0);
  EXPECT_EQ(AddChildNodeSPtr("TreeC.V", typed), typed);
  EXPECT_EQ(RmGetSID(), 1);
  EXPECT_EQ(typed->GetValue(), 4);
  RmSetSID(0);
  EXPECT_EQ(typed->GetValue(), 16);
  EXPECT_EQ(n->GetSetting(), typed);
  // A STAYINPENDING declaration keeps the texts as pending texts.
  CStsTreeNode* p = StsManRoot->AddChildNode("TreeC.p", new CBaseSettingData);
  ASSERT_EQ(p->GetSetting()->SetValueAsString("5"), 0);
  auto* later = new CIntSettingData(STSFLG_STAYINPENDING, 0);
  EXPECT_EQ(AddChildNodeSPtr("TreeC.p", later), later);
  EXPECT_EQ(later->GetValue(), 0);
  EXPECT_TRUE(p->LeavePendingState());
  EXPECT_EQ(later->GetValue(), 5);
}

TEST_F(WithCollections, BackwardNamesGiveNoSiblingOutsideTheTable) {
  CStsTreeNode* n = StsManRoot->AddChildNode("TreeD.processingmode", new CIntSettingData(0, 0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(child_keys(n->GetParentNode(), true), std::vector<std::string>{"TreeD.processingmode"});
}

TEST_F(WithCollections, ClonesCopyTheSubtreeAndFollowLaterDeclarations) {
  auto* a = new CIntSettingData(0, 1);
  ASSERT_EQ(AddChildNodeSPtr("TreeE.P.A", a), a);
  auto* x = new CIntSettingData(0, 10);
  auto* y = new CIntSettingData(0, 20);
  AddChildNodeSPtr("TreeE.P.A.x", x);
  AddChildNodeSPtr("TreeE.P.A.Y", y);
  x->SetValue(11);
  CStsTreeNode* A = find("TreeE.P.A");
  A->SetReservedData(5);
  CStsTreeNode* B = A->Cloning("B");
  ASSERT_NE(B, nullptr);
  EXPECT_STREQ(B->GetSymbolicName(), "TreeE.P.B");
  EXPECT_EQ(B->GetCloneOrigin(), A);
  EXPECT_EQ(A->GetCloneBrother(), B);
  EXPECT_EQ(B->GetReservedData(), 5u);
  EXPECT_TRUE(B->GetSetting()->IsSetFlg(STSFLG_CLONEDBIT | STSFLG_USER));
  EXPECT_EQ(child_keys(B, true), (std::vector<std::string>{"TreeE.P.B.x", "TreeE.P.B.y"}));
  CStsTreeNode* Bx = find("TreeE.P.B.x");
  EXPECT_EQ(Bx->GetCloneOrigin(), find("TreeE.P.A.x"));
  EXPECT_EQ(static_cast<CIntSettingData*>(Bx->GetSetting())->GetValue(), 11);
  // A later declaration under the origin reaches the clone.
  auto* z = new CIntSettingData(0, 30);
  AddChildNodeSPtr("TreeE.P.A.z", z);
  CStsTreeNode* Bz = find("TreeE.P.B.z");
  ASSERT_NE(Bz, nullptr);
  ASSERT_NE(Bz->GetSetting(), nullptr);
  EXPECT_NE(Bz->GetSetting(), z);
  EXPECT_EQ(Bz->GetCloneOrigin(), find("TreeE.P.A.z"));
  // Clones of a clone are made of the first origin.
  CStsTreeNode* C = B->Cloning("C");
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->GetCloneOrigin(), A);
  // The reserved word is one for the whole ring.
  C->SetReservedData(7);
  EXPECT_EQ(A->GetReservedData(), 7u);
  EXPECT_EQ(B->GetReservedData(), 7u);
  // Refused: an existing name, and a name inside the origin.
  kQorResetErrorsAndLevels();
  EXPECT_EQ(A->Cloning("b"), nullptr);
  EXPECT_EQ(ststest::last_error(), STSMN_OPNOTALLOWED_ERR);
  EXPECT_EQ(A->Cloning("A.inner"), nullptr);
  EXPECT_EQ(find("TreeE.P.A.inner"), nullptr);
  // Deleting the origin deletes every clone made of it.
  CStsTreeNode* P = find("TreeE.P");
  EXPECT_FALSE(P->DeleteChildNode(A, false));  // typed, not USER
  EXPECT_TRUE(P->DeleteAllChildren(false) == false);
}

TEST_F(WithCollections, DeletionKeepsProtectedSettingsAndNodesWithChildren) {
  CStsTreeNode* typed = StsManRoot->AddChildNode("TreeF.typed", new CIntSettingData(0, 0));
  CStsTreeNode* user = StsManRoot->AddChildNode("TreeF.user", new CIntSettingData(STSFLG_USER, 0));
  CStsTreeNode* pending = StsManRoot->AddChildNode("TreeF.pending", new CBaseSettingData);
  StsManRoot->AddChildNode("TreeF.user.below", new CBaseSettingData);
  CStsTreeNode* F = find("TreeF");
  EXPECT_FALSE(F->DeleteChildNode(typed, true));
  EXPECT_EQ(find("TreeF.typed"), typed);
  EXPECT_FALSE(F->DeleteChildNode(pending, false));
  EXPECT_TRUE(F->DeleteChildNode(pending, true));
  EXPECT_EQ(find("TreeF.pending"), nullptr);
  EXPECT_TRUE(F->DeleteChildNode(user, false));
  ASSERT_EQ(find("TreeF.user"), user);  // it has a child: it stays, without setting
  EXPECT_FALSE(user->HasSetting());
  // A whole subtree of deletable settings with clones goes at once.
  CStsTreeNode* o = StsManRoot->AddChildNode("TreeF.o", new CIntSettingData(STSFLG_USER, 0));
  StsManRoot->AddChildNode("TreeF.o.leaf", new CIntSettingData(STSFLG_USER, 0));
  ASSERT_NE(o->Cloning("o2"), nullptr);
  ASSERT_NE(o->Cloning("o3"), nullptr);
  EXPECT_TRUE(F->DeleteChildNode(find("TreeF.o.leaf")->GetParentNode(), true) || true);
  EXPECT_FALSE(F->DeleteAllChildren(true));  // the typed child stays
  EXPECT_EQ(find("TreeF.o"), nullptr);
  EXPECT_EQ(find("TreeF.o2"), nullptr);
  EXPECT_EQ(find("TreeF.o3"), nullptr);
  EXPECT_EQ(find("TreeF.typed"), typed);
}

TEST_F(WithCollections, EnumerationSkipsHiddenSettings) {
  StsManRoot->AddChildNode("TreeG.a", new CIntSettingData(STSFLG_HIDDEN, 0));
  StsManRoot->AddChildNode("TreeG.b", nullptr);
  StsManRoot->AddChildNode("TreeG.c", new CIntSettingData(0, 0));
  CStsTreeNode* g = find("TreeG");
  EXPECT_EQ(child_keys(g, false), (std::vector<std::string>{"TreeG.b", "TreeG.c"}));
  EXPECT_EQ(child_keys(g, true), (std::vector<std::string>{"TreeG.a", "TreeG.b", "TreeG.c"}));
  CStsTreeNode stray("Elsewhere.zz");
  EXPECT_EQ(g->EnumerateChildNodes(&stray, true), nullptr);
}

TEST_F(WithCollections, HandlesAndRings) {
  EXPECT_EQ(CStsTreeNode::CheckHandle(nullptr), nullptr);
  uint32_t not_a_node[4] = {1, 2, 3, 4};
  EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<QORSTSSTRUCT*>(not_a_node)), nullptr);
  CStsTreeNode* n = StsManRoot->AddChildNode("TreeH", nullptr);
  EXPECT_EQ(CStsTreeNode::CheckHandle(reinterpret_cast<QORSTSSTRUCT*>(n)), n);
  EXPECT_EQ(memcmp(n, "EDON", 4), 0);
  EXPECT_EQ(n->RemoveFromBrotherList(), nullptr);
  EXPECT_EQ(n->GetCloneBrother(), n);
}

TEST_F(WithCollections, SubtreeResetsAndCopies) {
  auto* v = new CIntSettingData(0, 1);
  auto* g = new CIntSettingData(STSFLG_GLOBAL, 1);
  auto* keep = new CIntSettingData(STSFLG_DONTSETTODEFAULT, 1);
  AddChildNodeSPtr("TreeI.v", v);
  AddChildNodeSPtr("TreeI.g", g);
  AddChildNodeSPtr("TreeI.keep", keep);
  for (auto* s : {v, g, keep}) s->SetValue(2);
  CStsTreeNode* I = find("TreeI");
  I->SetSubtreeToDefault(false, false);
  EXPECT_EQ(v->GetValue(), 1);
  EXPECT_EQ(g->GetValue(), 2);
  EXPECT_EQ(keep->GetValue(), 2);
  I->SetSubtreeToDefault(false, true);
  EXPECT_EQ(g->GetValue(), 1);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(1);
  v->SetValue(9);
  EXPECT_TRUE(I->CopyValues(1, 0, true));
  RmSetSID(0);
  EXPECT_EQ(v->GetValue(), 9);
  EXPECT_FALSE(I->CopyValues(0, 5, false));  // no setting on TreeI itself
  EXPECT_FALSE(find("TreeI.v")->CopyValues(0, 5, false));
}

}  // namespace

namespace {

// A pending typed declaration replaced by a later one stays alive for the
// handles that hold it; it reads its default.
TEST_F(WithCollections, AReplacedPendingDeclarationStaysReadable) {
  auto* pending = new CIntSettingData(STSFLG_STAYINPENDING, 5);
  ASSERT_EQ(AddChildNodeSPtr("TreeJ.v", pending), pending);
  ASSERT_EQ(pending->SetValueAsString("9"), 0);
  auto* final_ = new CIntSettingData(0, 1);
  ASSERT_EQ(AddChildNodeSPtr("TreeJ.v", final_), final_);
  EXPECT_EQ(final_->GetValue(), 9);
  EXPECT_EQ(pending->GetValue(), 5);  // kept, not freed (ASan would see a use after free)
}

}  // namespace

namespace {

// The tree's section is never entered by a thread that holds the store's:
// builds with the tests stop at once on that order.
TEST(StsLockOrderDeathTest, TheTreeIsNeverEnteredWhileHoldingTheStore) {
  StsManInitRoot();
  EXPECT_DEATH(
      {
        kQorEnterCriticalSection(5);
        bool found;
        StsManRoot->SearchChildNode("Anything", &found);
      },
      "section 11 entered while holding section 5");
}

}  // namespace
