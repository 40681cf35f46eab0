// Tests of the floating-point, text, reference and array settings: their
// grammars and text forms as tables, copy on write between collections, and
// links with their targets.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

#include "support/wtext.h"
#include "sts_support.h"
#include "vostrel/setting_values.h"

using ststest::WithCollections;
using ststest::text_of;

namespace {

// --- texts -------------------------------------------------------------------------------

TEST_F(WithCollections, TextEscapesBothWays) {
  // These cases hold in both directions, so writing and then reading gives the value back. Control
  // characters below 0x20 and bytes from 0x80 up are escaped, while 0x7F is written as it is.
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"a\tb\\c\x01", "a\\tb\\\\c\\x01"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"caf\xc3\xa9", "caf\\xc3\\xa9"},
      {"\x1f\x7f", "\\x1f\x7f"},
      {"", ""},
  };
  for (auto& c : cases) {
    CStringSettingData s(0, "", nullptr);
    s.SetValue(c.value);
    EXPECT_EQ(text_of(&s), c.text) << c.value;
    CStringSettingData back(0, "", nullptr);
    EXPECT_EQ(back.SetValueAsString(c.text), 0);
    EXPECT_STREQ(back.GetValue(), c.value);
  }
  // These texts are only read, as the setting would write their values differently. A hex escape
  // takes at most two digits, so \x414 gives 'A' and then '4', and \x4g gives the byte 4 and then
  // 'g'. An unknown escape or a trailing backslash stays in the value, and none of them is an
  // error.
  const struct {
    const char* text;
    const char* value;
  } in[] = {{"\\x4g", "\x04g"}, {"\\q", "\\q"}, {"end\\", "end\\"}, {"\\x", ""}, {"a\\x00b", "a"},
            {"\\u00e9", "\\u00e9"}, {"\\x414", "A4"}};
  for (auto& c : in) {
    CStringSettingData s(0, "", nullptr);
    EXPECT_EQ(s.SetValueAsString(c.text), 0) << c.text;
    EXPECT_STREQ(s.GetValue(), c.value) << c.text;
  }
  CStringSettingData s(0, "", nullptr);
  s.SetValue("a\tb");
  // The value a, tab, b takes four characters as text plus the NUL, so five bytes are enough and a
  // size of 4 is refused with the needed 5 stored in n.
  char buf[6];
  unsigned int n = 6;
  EXPECT_EQ(s.GetValueAsString(buf, &n), 0);
  EXPECT_STREQ(buf, "a\\tb");
  n = 4;
  EXPECT_EQ(s.GetValueAsString(buf, &n), -1);
  EXPECT_EQ(n, 5u);
}

TEST_F(WithCollections, UnicodeTextsGoThroughUtf8) {
  CUStringSettingData s(0, L"x");
  const wchar_t e_acute[] = {0xE9, 0};
  s.SetValue(e_acute);
  EXPECT_EQ(text_of(&s), "\\xc3\\xa9");
  // The three spellings, a code unit escape, escaped UTF-8 bytes and raw UTF-8 bytes, must all
  // give the same single unit.
  for (const char* t : {"\\u00e9", "\\xc3\\xa9", "\xc3\xa9"}) {
    s.SetValue(L"");
    EXPECT_EQ(s.SetValueAsString(t), 0);
    EXPECT_WTEXT(s.GetValue(), e_acute);
  }
  EXPECT_EQ(s.SetValueAsString("\\uzz"), 0);
  EXPECT_EQ(vtest::WDump(s.GetValue()), "\\uzz");
  EXPECT_FALSE(s.IsDefault());
  s.SetToDefault(false);
  EXPECT_WTEXT(s.GetValue(), L"x");
}

// The counter is shared by the tests that register on_change, so each sets it to zero before the
// calls it counts.
int g_calls = 0;
void on_change(CBaseSettingData*) { ++g_calls; }

TEST_F(WithCollections, TextWritesKeepTheirSourceAndCallBackOnChange) {
  CStringSettingData g(STSFLG_GLOBAL, "same", nullptr);
  g.AddOnChangeCallback(on_change);
  g_calls = 0;
  g.SetValue(g.GetValue());  // the very buffer: nothing happens
  EXPECT_EQ(g_calls, 0);
  // An equal text from another buffer is no change either, so the comparison goes by content and
  // not only by pointer.
  g.SetValue("same");
  EXPECT_EQ(g_calls, 0);
  g.SetValue("other");
  EXPECT_EQ(g_calls, 1);
  // A new text that lies inside the old value is read before the old goes.
  CStringSettingData c(0, "", nullptr);
  // The part "prefix-" is seven characters long, so the pointer passed next starts at "and-rest"
  // inside the stored value.
  c.SetValue("prefix-and-rest");
  c.SetValue(c.GetValue() + 7);
  EXPECT_STREQ(c.GetValue(), "and-rest");
  // A value of 10 MB in both directions.
  std::string big(10 << 20, 'v');
  big[12345] = '\n';
  EXPECT_EQ(c.SetValueAsString(big.c_str()), 0);
  EXPECT_EQ(strlen(c.GetValue()), big.size());
  // The one newline is written as two characters, so the text is one longer than the value.
  EXPECT_EQ(text_of(&c).size(), big.size() + 1);
}

// --- doubles -------------------------------------------------------------------------------

TEST_F(WithCollections, DoubleTextMatchesPercentG15) {
  CDoubleSettingData d(0, 0.0);
  std::mt19937_64 rng(42);
  for (int i = 0; i < 2000; ++i) {
    // Random bits reach the whole exponent range, subnormal numbers included; infinities and NaNs
    // are skipped below.
    uint64_t bits = rng();
    double v;
    memcpy(&v, &bits, sizeof v);
    if (!isfinite(v)) continue;
    // Odd rounds use multiples of 1/1024 up to 976.5625 in size. They need at most 13 significant
    // digits, so %.15g shows them exactly, unlike most random bit patterns.
    if (i % 2) v = double(int64_t(rng() % 2000001) - 1000000) / 1024.0;
    d.SetValue(v);
    char want[64];
    snprintf(want, sizeof want, "%.15g", v);
    ASSERT_EQ(text_of(&d), want) << want;
  }
  // Negative zero must keep its sign in the text, and 5e-324 is the smallest subnormal number.
  for (double v : {0.1, 1.0 / 3.0, -0.0, 1e300, 5e-324}) {
    d.SetValue(v);
    char want[64];
    snprintf(want, sizeof want, "%.15g", v);
    EXPECT_EQ(text_of(&d), want);
  }
  // Reading stops at the first character that does not fit, so "2.5kg" gives 2.5 and "abc" gives
  // 0, both with success. Only a number out of range is refused.
  const struct {
    const char* text;
    int rc;
    double value;
  } in[] = {{"2.5kg", 0, 2.5}, {"abc", 0, 0.0}, {"1e999", -3, 0.0}, {" -7.25", 0, -7.25}, {"0x10", 0, 16.0}};
  for (auto& c : in) {
    // The 99 shows whether the setter wrote: after the refused "1e999" it must still be there.
    d.SetValue(99.0);
    EXPECT_EQ(d.SetValueAsString(c.text), c.rc) << c.text;
    EXPECT_EQ(d.GetValue(), c.rc ? 99.0 : c.value) << c.text;
    EXPECT_EQ(errno, 0);
  }
  char buf[32];
  // The text "1" needs only two bytes, yet 21 are refused and 22 asked for, so the size demanded
  // does not follow the length of this value.
  unsigned int n = 21;
  d.SetValue(1.0);
  EXPECT_EQ(d.GetValueAsString(buf, &n), -1);
  EXPECT_EQ(n, 22u);
  d.AddOnChangeCallback(on_change);
  g_calls = 0;
  // A NaN is unequal to itself, so storing it a second time still counts as a change and calls
  // back again.
  d.SetValue(NAN);
  d.SetValue(NAN);
  EXPECT_EQ(g_calls, 2);
}

// --- arrays -----------------------------------------------------------------------------------

TEST_F(WithCollections, IntegerArrayTexts) {
  // Each array starts as 8,8,8, so an 8 in the expected values marks an element the text left
  // alone. A bad or empty element gives -3 but does not stop the others from being stored, and
  // surplus elements are dropped without an error.
  const struct {
    const char* text;
    int rc;
    int a, b, c;
  } cases[] = {
      {"1,0x10,-2", 0, 1, 16, -2}, {"5", 0, 5, 8, 8},       {"1,x,3", -3, 1, 8, 3}, {"1,2,3,4", 0, 1, 2, 3},
      {"yes,NO,true", 0, 1, 0, 1}, {"1 ,2", -3, 8, 2, 8},   {",,7", -3, 8, 8, 7},   {"99999999999999999999,1", -3, 8, 1, 8},
  };
  for (auto& c : cases) {
    // The 99 is the end mark of the default list; it is not among the defaults, so all three are
    // read.
    CIntArraySettingData a(0, 3, 99, 8, 8, 8);
    EXPECT_EQ(a.SetValueAsString(c.text), c.rc) << c.text;
    const int* v = a.GetValue();
    EXPECT_EQ(v[0], c.a) << c.text;
    EXPECT_EQ(v[1], c.b) << c.text;
    EXPECT_EQ(v[2], c.c) << c.text;
  }
  CIntArraySettingData a(0, 3, 99, 1, 16, -2);
  EXPECT_EQ(text_of(&a), "1,16,-2");
  // An index outside the array is answered with a fixed value, a different one for the default
  // than for the current value.
  EXPECT_EQ(a.GetDefaultAt(-1), int(0xEFFFFFFF));
  EXPECT_EQ(a.GetValAt(3), -1);
  // The list ends at the -1, so 30 is not read and the remaining elements become 0.
  CIntArraySettingData ends(0, 5, -1, 10, 20, -1, 30);
  EXPECT_EQ(std::vector<int>(ends.GetDefault(), ends.GetDefault() + 5), (std::vector<int>{10, 20, 0, 0, 0}));
  // The first default is taken even when it equals the end mark.
  CIntArraySettingData first(0, 3, -1, -1, 4, 5);
  EXPECT_EQ(first.GetDefault()[0], -1);
}

TEST_F(WithCollections, EnumerationAndSetArrays) {
  const SEnumTypeElement abc[] = {{"A", 0}, {"B", 1}, {"C", 2}, {nullptr, 0}};
  // In a set the index of an element is the enumeration value and its content says whether it is a
  // member, so "C,A" marks elements 2 and 0 and is written back in index order.
  CIntArraySettingData set(0, 4, new int[4](), true, abc);
  EXPECT_EQ(set.GetType(), STSTYPE_SET);
  EXPECT_EQ(set.SetValueAsString("C,A"), 0);
  EXPECT_EQ(std::vector<int>(set.GetValue(), set.GetValue() + 4), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(text_of(&set), "A,C");
  // Element 3 has no name in the table and is written as its number.
  set.SetValAt(3, 1);
  EXPECT_EQ(text_of(&set), "A,C,3");
  EXPECT_EQ(set.SetValueAsString(""), 0);
  EXPECT_EQ(text_of(&set), "");
  // The unknown name gives -3, but B before it is still stored.
  EXPECT_EQ(set.SetValueAsString("B,Q"), -3);
  EXPECT_EQ(text_of(&set), "B");
  const SEnumTypeElement flags[] = {{"X", 1}, {"Y", 2}, {nullptr, 0}};
  CIntArraySettingData en(0, 2, new int[2](), false, flags);
  EXPECT_EQ(en.GetType(), STSTYPE_ARRAY_ENUM);
  // Names joined by | are combined, so X|Y is 3 and comes back with Y first. A part without a name
  // is added as a number.
  EXPECT_EQ(en.SetValueAsString("X|Y,Y+4"), 0);
  EXPECT_EQ(text_of(&en), "Y|X,Y+4");
  // With neither names nor the set flag the elements are booleans; the cast selects the overload
  // that takes a CEnumType.
  CIntArraySettingData b(0, 2, new int[2](), false, static_cast<CEnumType const*>(nullptr), false);
  EXPECT_EQ(b.GetType(), STSTYPE_ARRAY_BOOL);
  EXPECT_EQ(b.SetValueAsString("yes,FALSE"), 0);
  EXPECT_EQ(text_of(&b), "TRUE,FALSE");
}

TEST_F(WithCollections, ArraysAreSharedUntilWritten) {
  auto* a = static_cast<CIntArraySettingData*>(AddChildNodeSPtr("Values.arr", new CIntArraySettingData(0, 3, 99, 1, 2, 3)));
  // This write comes before the collection is created, so collection 1 inherits the 5.
  a->SetValAt(0, 5);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(1);
  const int* in1 = a->GetValue();
  RmSetSID(0);
  EXPECT_EQ(a->GetValue(), in1);  // one buffer for both collections
  // The first write after sharing gives collection 0 its own buffer, and collection 1 goes on
  // reading the old one.
  a->SetValAt(1, 7);
  EXPECT_NE(a->GetValue(), in1);
  RmSetSID(1);
  EXPECT_EQ(a->GetValAt(1), 2);
  EXPECT_EQ(a->GetValAt(0), 5);
  RmSetSID(0);
  EXPECT_EQ(a->GetValAt(1), 7);
  CDoubleArraySettingData d(0, 3, -1.0, 1.5, -1.0);
  // As with a single double, "abc" reads as 0 without an error; the -3 comes from the number out
  // of range.
  EXPECT_EQ(d.SetValueAsString("1.5,abc,1e999"), -3);
  EXPECT_EQ(d.GetValAt(0), 1.5);
  EXPECT_EQ(d.GetValAt(1), 0.0);
  EXPECT_EQ(d.GetValAt(2), 0.0);
  EXPECT_EQ(text_of(&d), "1.5,0,0");
  EXPECT_EQ(d.GetDefaultAt(3), 4294967295.0);
  // A clone ignores a reset to its default unless forced.
  CIntArraySettingData clone(a, true);
  clone.SetValue(nullptr);
  EXPECT_EQ(clone.GetValAt(1), 7);
  clone.SetToDefault(true);
  EXPECT_EQ(clone.GetValAt(1), 2);
}

// --- links and references -----------------------------------------------------------------

CStsTreeNode* node(const char* path) {
  // The flag decides and not the pointer, so a path that is only partly there counts as missing.
  bool found = false;
  CStsTreeNode* n = StsManRoot->SearchChildNode(path, &found);
  return found ? n : nullptr;
}

TEST_F(WithCollections, LinksResolveToTheTargetSubtree) {
  // The target is declared before the link, because a link whose target is missing stores an empty
  // text, as the orphan below shows.
  auto* x = static_cast<CIntSettingData*>(AddChildNodeSPtr("LinkB.x", new CIntSettingData(0, 5)));
  auto* link = static_cast<CStringSettingData*>(
      AddChildNodeSPtr("LinkA", new CStringSettingData(STSFLG_SLINK, "LinkB", nullptr)));
  EXPECT_STREQ(link->GetValue(), "LinkB");
  CStsTreeNode* ax = node("LinkA.x");  // the search through the link makes the REF node
  ASSERT_NE(ax, nullptr);
  CBaseSettingData* ref = ax->GetSetting();
  ASSERT_EQ(ref->GetType(), STSTYPE_REF);
  EXPECT_TRUE(ref->IsSetFlg(STSFLG_DONTSAVE));
  EXPECT_EQ(ref->GetSLinkNode(), node("LinkA"));
  EXPECT_EQ(text_of(ref), "5");
  EXPECT_EQ(ref->SetValueAsString("7"), 0);
  EXPECT_EQ(x->GetValue(), 7);
  // A new link value resets the REF settings below; C.x does not exist.
  AddChildNodeSPtr("LinkC.y", new CIntSettingData(0, 1));
  link->SetValue("LinkC");
  // text_of shows a failing getter as its code in angle brackets; here -2 says that the REF
  // setting has no target.
  EXPECT_EQ(text_of(ref), "<-2>");
  EXPECT_EQ(ref->SetValueAsString("1"), -2);
  // A link to a node that does not exist, or to a link, stores "".
  link->SetValue("Nowhere.at.all");
  EXPECT_STREQ(link->GetValue(), "");
  // The same REF object serves again once the link is back, and it reads the 7 written through it
  // earlier.
  link->SetValue("LinkB");
  EXPECT_EQ(text_of(ref), "7");
  CStringSettingData* other = static_cast<CStringSettingData*>(
      AddChildNodeSPtr("LinkD", new CStringSettingData(STSFLG_SLINK, "LinkB", nullptr)));
  link->SetValue("LinkD");
  EXPECT_STREQ(link->GetValue(), "");
  (void)other;
  CStringSettingData orphan(STSFLG_SLINK, "No.such.node", nullptr);
  EXPECT_STREQ(orphan.GetDefault(), "");
}

TEST_F(WithCollections, ReferencesPerCollectionAndCycles) {
  AddChildNodeSPtr("RefB.v", new CIntSettingData(0, 3));
  auto* link = static_cast<CStringSettingData*>(
      AddChildNodeSPtr("RefA", new CStringSettingData(STSFLG_SLINK, "RefB", nullptr)));
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  ASSERT_EQ(RmCreateSettingsCollection(0), 2);
  auto* ref = static_cast<CRefSettingData*>(node("RefA.v")->GetSetting());
  EXPECT_TRUE(ref->IsDefault());  // no target stored yet
  // Targets are stored per collection: this read resolves and keeps the target for collection 2
  // alone.
  RmSetSID(2);
  EXPECT_NE(ref->GetValue(), nullptr);
  RmSetSID(0);
  ref->SetToDefault(true);  // clears collection 0's target only
  int examined = 0;
  RmSetSID(1);
  ref->SetToDefault(true);
  RmSetSID(0);
  link->GetValue();
  // Collections 0 and 1 have no stored target; GetFirstValidValue resolves
  // again in 0, so the answer comes from there.
  EXPECT_NE(ref->GetFirstValidValue(&examined), nullptr);
  // The count of 1 shows that the search ended before it needed the target stored for collection
  // 2.
  EXPECT_EQ(examined, 1);
  // Two links naming each other: no target, and no endless lookup.
  AddChildNodeSPtr("CycleP", new CStringSettingData(STSFLG_SLINK, "", nullptr));
  AddChildNodeSPtr("CycleQ", new CStringSettingData(STSFLG_SLINK, "", nullptr));
  // CycleQ is itself a link, so it is refused as a target and the cycle never forms.
  static_cast<CStringSettingData*>(node("CycleP")->GetSetting())->SetValue("CycleQ");
  EXPECT_STREQ(static_cast<CStringSettingData*>(node("CycleP")->GetSetting())->GetValue(), "");
}

TEST_F(WithCollections, BackwardNameLinks) {
  auto* mode = new CIntSettingData(0, 2);
  AddChildNodeSPtr("Converters.Text.Pdf.ProcessingMode", mode);
  // Nothing here declares this misspelt key, yet the search finds a string setting that holds the
  // proper key in lower case.
  CStsTreeNode* old = node("converters.text.pdf.ProccesingMode");
  ASSERT_NE(old, nullptr);
  CBaseSettingData* s = old->GetSetting();
  ASSERT_EQ(s->GetType(), STSTYPE_STRING);
  EXPECT_EQ(s->GetFlags(), 0x60Fu);
  EXPECT_STREQ(static_cast<CStringSettingData*>(s)->GetValue(), "converters.text.pdf.processingmode");
}

}  // namespace
