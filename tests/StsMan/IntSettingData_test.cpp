// Tests of enumeration types and of INT, ENUM and BOOL settings: the integer
// and enumeration grammars as tables, the text forms, defaults, callbacks,
// the untyped pending setting and the pending state.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "sts_support.h"
#include "vostrel/enum_type.h"

using ststest::SlotProbe;
using ststest::WithCollections;
using ststest::text_of;

namespace {

// --- enumeration types ------------------------------------------------------------

std::vector<std::string> by_value(const CEnumType& t) {
  // The value index shows through the spelling of each single value.
  std::vector<std::string> out;
  for (int i = 0; i < t.GetNumOfAllEnums(); ++i) out.push_back(t.GetElements()[i].name);
  return out;
}

TEST(CEnumType, CountsLookupsAndTheEndOfValidElements) {
  // A null name ends the array and "---" ends the valid elements. All four entries before the null
  // are counted, but only A and B are valid. An element behind "---" is still found by its name,
  // as "C" at index 3 shows.
  const SEnumTypeElement e[] = {{"A", 1}, {"B", 4}, {"---", 0}, {"C", 2}, {nullptr, 0}};
  CEnumType t(e, nullptr);
  EXPECT_EQ(t.GetNumOfAllEnums(), 4);
  EXPECT_EQ(t.GetNumOfValidEnums(), 2);
  EXPECT_EQ(t.GetIndexOfName("B"), 1);
  EXPECT_EQ(t.GetIndexOfName("b"), -1);
  EXPECT_EQ(t.GetIndexOfName("C"), 3);
  // The terminating element is copied too, so a caller can walk the elements up to the null name.
  EXPECT_EQ(t.GetElements()[4].name, nullptr);
  // The "---" element never spells a value, even 0.
  EXPECT_EQ(t.GetIndexOfGreatestSet(0), -1);
  // 7 contains the bits of both A (1) and B (4), and the greater value wins.
  EXPECT_EQ(t.GetIndexOfGreatestSet(7), 1);
  EXPECT_NE(t.GetElements()[0].name, e[0].name);  // names are copies
}

// GetIndexOfGreatestSet returns the index of the greatest value whose bits are all set in the
// argument. For 3 that is AB and not A or B. For 4 no element fits, and the result is -1.
TEST(CEnumType, GreatestSetAndUnsignedValueOrder) {
  // The list carries no count, so a null name has to close it.
  CEnumType t("A", 1, "B", 2, "AB", 3, static_cast<char const*>(nullptr));
  EXPECT_EQ(t.GetIndexOfGreatestSet(3), 2);
  EXPECT_EQ(t.GetIndexOfGreatestSet(2), 1);
  EXPECT_EQ(t.GetIndexOfGreatestSet(4), -1);
  EXPECT_EQ(t.GetIndexOfGreatestSet(0), -1);
  CEnumType neg("M", -1, "F", 5, static_cast<char const*>(nullptr));
  EXPECT_EQ(neg.GetIndexOfGreatestSet(0xFFFFFFFFu), 0);  // -1 sorts after 5
  EXPECT_EQ(neg.GetIndexOfGreatestSet(5), 1);
  EXPECT_EQ(neg.GetIndexOfGreatestSet(4), -1);  // below the smallest value
  // The first name of a variable-argument list is never the end marker.
  CEnumType first("---", 1, "X", 2, static_cast<char const*>(nullptr));
  EXPECT_EQ(first.GetNumOfValidEnums(), 2);
}

// A parser returns an index into the elements, not a value, and -1 for a name it does not know.
// This one looks at the first character alone.
int parse_digits(char const* name) { return (name[0] >= '0' && name[0] <= '9') ? name[0] - '0' : -1; }
// Returns null for even values. The range constructor below turns that into an empty name.
char const* name_odd(int v) { return (v % 2) ? "odd" : nullptr; }

TEST(CEnumType, ParsersEmptyArraysRangesAndCopies) {
  const SEnumTypeElement none[] = {{nullptr, 0}};
  CEnumType empty(none, parse_digits);
  EXPECT_EQ(empty.GetNumOfAllEnums(), 0);
  EXPECT_EQ(empty.GetElements()[0].name, nullptr);
  EXPECT_EQ(empty.GetIndexOfName("1"), -1);  // the parser's index lies outside
  CEnumType three(parse_digits, "x", 10, "y", 20, "z", 30, static_cast<char const*>(nullptr));
  // The parser answers 2, which is the index of "z" and not the value 2. For "7" it answers 7,
  // outside the three elements, so the lookup fails.
  EXPECT_EQ(three.GetIndexOfName("2"), 2);
  EXPECT_EQ(three.GetIndexOfName("7"), -1);
  CEnumType copy(&three, nullptr);
  EXPECT_EQ(copy.GetIndexOfName("1"), 1);  // the source's parser is kept
  // The parser rejects "y", yet the name is still found among the elements.
  EXPECT_EQ(copy.GetIndexOfName("y"), 1);
  // The range is half open: 0 to 4 gives the values 0, 1, 2 and 3, and equal bounds give no
  // elements. Elements without a name keep their place in the count but cannot be looked up by the
  // empty text.
  CEnumType range(0, 4, name_odd, nullptr);
  EXPECT_EQ(range.GetNumOfAllEnums(), 4);
  EXPECT_STREQ(range.GetElements()[0].name, "");
  EXPECT_EQ(range.GetIndexOfName(""), -1);
  EXPECT_EQ(range.GetElements()[3].value, 3);
  CEnumType backwards(5, 5, name_odd, nullptr);
  EXPECT_EQ(backwards.GetNumOfAllEnums(), 0);
}

// Several words share one index, 1 for true and 0 for false, and their case does not matter. "on"
// is not among them.
TEST(CEnumType, BuiltInBoolean) {
  EXPECT_EQ(et_BOOL.GetIndexOfName("TRUE"), 1);
  EXPECT_EQ(et_BOOL.GetIndexOfName("Yes"), 1);
  EXPECT_EQ(et_BOOL.GetIndexOfName("no"), 0);
  EXPECT_EQ(et_BOOL.GetIndexOfName("on"), -1);
  EXPECT_EQ(ParseBoolWord("FALSE"), 0);
}

// --- the integer grammar ------------------------------------------------------------

struct IntCase {
  const char* text;
  bool accepted;
  // Not used for refused texts, where the setting has to keep its former value.
  int value;
};

// Operators have no precedence and apply from left to right, so "2+3*4" is (2+3)*4 = 20. "bN" is a
// single bit with N taken modulo 32: "b33" is bit 1, value 2, and "b-1" is bit 31. Results wrap to
// 32 bits, so "4294967295" reads as -1, but a number too long even for 64 bits is refused. There
// is no division.
TEST_F(WithCollections, IntegerGrammar) {
  const IntCase cases[] = {
      {"YES", true, 1},          {"no", true, 0},          {"True", true, 1},     {"0x10+b3", true, 24},
      {"0b101*3", true, 15},     {"2+3*4", true, 20},      {"10-3-2", true, 5},   {"1 + 2", true, 3},
      {"1 +2", true, 3},         {"1 +22", true, 23},      {"b33", true, 2},      {"b-1", true, INT32_MIN},
      {"010", true, 8},          {"-7", true, -7},         {"  42", true, 42},    {"4294967295", true, -1},
      {"2147483647+1", true, INT32_MIN},                   {"0x", false, 0},       {"7 / 2", false, 0},
      {"", false, 0},            {"0b", false, 0},         {"b", false, 0},       {"1+", false, 0},
      {"1 + b3", false, 0},      {"12abc", false, 0},      {"99999999999999999999", false, 0},
      {"1\t+\t1", true, 2},      {"yes please", false, 0}, {"0b102", false, 0},
  };
  for (const IntCase& c : cases) {
    CIntSettingData s(0, 1234);
    // 1234 marks the state before the call. A refused text must return -3 and leave this value in
    // place, with no partial result stored.
    s.SetValue(1234);
    EXPECT_EQ(s.SetValueAsString(c.text), c.accepted ? 0 : -3) << c.text;
    EXPECT_EQ(s.GetValue(), c.accepted ? c.value : 1234) << c.text;
  }
}

// strtol with base 0 serves as the reference for signs, leading blanks and the hex and octal
// prefixes. Its result is cut to 32 bits, so where long has 64 bits "2147483648" becomes the
// smallest int, as in the setting.
TEST_F(WithCollections, SingleTermsReadAsTheCLibraryReadsThem) {
  for (const char* t : {"0", "17", "-17", "+5", "0x7fffffff", "0XaB", "0777", "  -0x10", "2147483648", "-2147483649"}) {
    CIntSettingData s(0, 0);
    ASSERT_EQ(s.SetValueAsString(t), 0) << t;
    errno = 0;
    EXPECT_EQ(s.GetValue(), int32_t(strtol(t, nullptr, 0))) << t;
  }
}

// The longest value, "-2147483648", has 11 characters and needs a twelfth byte for the terminator.
// The length goes in as the buffer size and comes back as the size needed. When the buffer is too
// small the call returns -1 and stores an empty text. A null buffer only asks for the size and
// counts as success.
TEST_F(WithCollections, DecimalTextNeedsTwelveBytes) {
  CIntSettingData s(0, 0);
  s.SetValue(INT32_MIN);
  char buf[12];
  unsigned int n = 11;
  EXPECT_EQ(s.GetValueAsStringWithoutEncrypt(buf, &n), -1);
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(buf[0], 0);
  n = 12;
  EXPECT_EQ(s.GetValueAsStringWithoutEncrypt(buf, &n), 0);
  EXPECT_STREQ(buf, "-2147483648");
  n = 0;
  EXPECT_EQ(s.GetValueAsStringWithoutEncrypt(nullptr, &n), 0);
  EXPECT_EQ(n, 12u);
  char untouched = 'x';
  n = 0;
  EXPECT_EQ(s.GetValueAsStringWithoutEncrypt(&untouched, &n), -1);
  EXPECT_EQ(untouched, 'x');  // a buffer of length 0 is not written
}

// --- enumeration settings ------------------------------------------------------------

TEST_F(WithCollections, EnumerationTextBothWays) {
  // Values are spelled with the greatest contained element first, and a rest without a name
  // follows as a number. 9 contains A (1) but neither B (2) nor C (4), so it reads "A+8". Since no
  // element here is 0, that value is written as a plain number.
  const SEnumTypeElement abc[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};
  CIntSettingData s(0, abc, 0);
  EXPECT_EQ(s.GetType(), STSTYPE_ENUM);
  const struct {
    int value;
    const char* text;
  } out[] = {{3, "B|A"}, {9, "A+8"}, {8, "8"}, {0, "0"}, {7, "C|B|A"}, {-8, "-8"}};
  for (auto& c : out) {
    s.SetValue(c.value);
    EXPECT_EQ(text_of(&s), c.text) << c.value;
  }
  // Names and numbers mix and are evaluated from left to right: "B|A+A" is (2|1)+1 = 4. "+" really
  // adds, so "A+A" is 2 where "A|A" would be 1. Names are case-sensitive, and a trailing blank is
  // refused.
  const IntCase in[] = {{"A|B", true, 3},     {"A+A", true, 2},   {"A|0x10", true, 17}, {"C", true, 4},
                        {"A|", false, 0},     {"D", false, 0},    {"", false, 0},       {"a", false, 0},
                        {"B+1 ", false, 0},   {"7", true, 7},     {"B|A+A", true, 4}};
  for (const IntCase& c : in) {
    s.SetValue(100);
    EXPECT_EQ(s.SetValueAsString(c.text), c.accepted ? 0 : -3) << c.text;
    EXPECT_EQ(s.GetValue(), c.accepted ? c.value : 100) << c.text;
  }
  CIntSettingData z(0, 0, "Z", 0, "A", 1, static_cast<char const*>(nullptr));
  // An element with value 0 spells the value 0 when it is the only match.
  EXPECT_EQ(text_of(&z), "Z");
  unsigned int n = 2;
  char small[2];
  s.SetValue(7);
  EXPECT_EQ(s.GetValueAsStringWithoutEncrypt(small, &n), -1);
  // "C|B|A" needs five characters and a terminator. The size reported may be larger than that, so
  // the check is a lower bound.
  EXPECT_GE(n, 6u);
}

TEST_F(WithCollections, BooleanSettings) {
  // A null enumeration type selects the built-in boolean type.
  CIntSettingData b(0, nullptr, false, 0);
  EXPECT_EQ(b.GetType(), STSTYPE_BOOL);
  EXPECT_EQ(b.GetEnumTypePtr(), &et_BOOL);
  for (const char* t : {"TRUE", "true", "Yes", "1"}) {
    // Starts from 0 so that the 1 read afterwards must come from the text.
    b.SetValue(0);
    EXPECT_EQ(b.SetValueAsString(t), 0) << t;
    EXPECT_EQ(b.GetValue(), 1) << t;
  }
  // The setting stores the number and not the word, so it reads back as "TRUE" whichever word set
  // it.
  EXPECT_EQ(text_of(&b), "TRUE");
  EXPECT_EQ(b.SetValueAsString("on"), -3);
  CIntSettingData viaBool(0, &et_BOOL, true, 1);
  EXPECT_EQ(viaBool.GetEnumTypePtr(), &et_BOOL);  // never copied
  EXPECT_EQ(text_of(&viaBool), "TRUE");
}

// A type built from an element array belongs to its settings and is counted. A copied setting
// points to the same type and raises the count to 2, and each deletion lowers it, so the copy can
// still spell "X" after the first setting is gone.
TEST_F(WithCollections, OwnedEnumerationsAreSharedByCopies) {
  const SEnumTypeElement e[] = {{"X", 1}, {nullptr, 0}};
  auto* s = new CIntSettingData(0, e, 1);
  CEnumType const* type = s->GetEnumTypePtr();
  EXPECT_EQ(type->GetNumOfOwners(), 1);
  auto* copy = new CIntSettingData(s, false);
  EXPECT_EQ(copy->GetEnumTypePtr(), type);
  EXPECT_EQ(type->GetNumOfOwners(), 2);
  delete s;
  EXPECT_EQ(type->GetNumOfOwners(), 1);
  EXPECT_EQ(text_of(copy), "X");
  delete copy;  // the last owner destroys the type (LeakSanitizer checks)
  CEnumType shared("P", 1, static_cast<char const*>(nullptr));
  {
    // With true the setting makes a private copy of the type, with false it refers to the
    // caller's. The caller's type lives on the stack here and must outlive ref.
    CIntSettingData priv(0, &shared, true, 1), ref(0, &shared, false, 1);
    EXPECT_NE(priv.GetEnumTypePtr(), &shared);
    EXPECT_EQ(ref.GetEnumTypePtr(), &shared);
  }
  EXPECT_EQ(shared.GetNumOfOwners(), 0);
}

// --- defaults, callbacks, globals ------------------------------------------------------

int g_calls = 0;
// The callback is a plain function without a context argument, so the count has to be a global.
void on_change(CBaseSettingData*) { ++g_calls; }

// The same steps run for a setting with one value per collection and for a GLOBAL one, which must
// behave alike. Storing the value already held does not run the callbacks.
TEST_F(WithCollections, CallbacksDefaultsAndGlobals) {
  for (uint32_t flags : {0u, uint32_t(STSFLG_GLOBAL)}) {
    CIntSettingData s(flags, 3);
    s.AddOnChangeCallback(on_change);
    g_calls = 0;
    s.SetValue(3);
    EXPECT_EQ(g_calls, 0);
    s.SetValue(4);
    EXPECT_EQ(g_calls, 1);
    EXPECT_FALSE(s.IsDefault());
    s.SetToDefault(false);
    EXPECT_EQ(s.GetValue(), 3);
    EXPECT_TRUE(s.IsDefault());
    // The plain call refuses to change the default of this typed setting. The AtMyOwnRisk form
    // does it and returns the former default, here 3.
    EXPECT_FALSE(s.ChangeDefaultValue(5));
    EXPECT_EQ(s.ChangeDefaultValueAtMyOwnRisk(6), 3);
    EXPECT_EQ(s.GetDefault(), 6);
  }
  // GLOBAL drops the clone and link flags passed with it, and such a setting has no reserved data:
  // reading gives 0xFFFFFFFF and writing is refused.
  CIntSettingData g(STSFLG_GLOBAL | STSFLG_CLONEDBIT | STSFLG_SLINK, 2);
  EXPECT_EQ(SlotProbe::slot_of(&g), STS_SLOT_GLOBAL);
  EXPECT_EQ(g.GetFlags(), uint32_t(STSFLG_GLOBAL));
  EXPECT_FALSE(g.IsSetFlg(0x9));
  EXPECT_EQ(g.GetReservedData(), 0xFFFFFFFFu);
  EXPECT_FALSE(g.SetReservedData(1));
  // A clone copy keeps its value on a plain reset; a forced one resets it.
  CIntSettingData original(0, 1);
  original.SetValue(9);
  // The clone takes over the current value 9 and also the default 1, which the forced reset below
  // brings back.
  CIntSettingData clone(&original, true);
  EXPECT_TRUE(clone.IsSetFlg(STSFLG_CLONEDBIT | STSFLG_USER));
  EXPECT_EQ(clone.GetValue(), 9);
  clone.SetToDefault(false);
  EXPECT_EQ(clone.GetValue(), 9);
  clone.SetToDefault(true);
  EXPECT_EQ(clone.GetValue(), 1);
}

// --- the untyped setting and the pending state -----------------------------------------

TEST_F(WithCollections, UntypedPendingTexts) {
  CBaseSettingData u;
  EXPECT_FALSE(u.IsDefault());
  unsigned int n = 99;
  // 4 means that no text is stored. It differs from the 0 of a successful read, and the length is
  // set to 0.
  EXPECT_EQ(u.GetValueAsString(nullptr, &n), 4);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(u.SetValueAsString("abc"), 0);
  EXPECT_GE(SlotProbe::slot_of(&u), 0);
  char buf[4] = "zzz";
  // "abc" needs 4 bytes with its terminator. The failed call puts that size into n and empties the
  // buffer.
  n = 2;
  EXPECT_EQ(u.GetValueAsString(buf, &n), -1);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(buf[0], 0);
  n = 4;
  EXPECT_EQ(u.GetValueAsString(buf, &n), 0);
  EXPECT_STREQ(buf, "abc");
  // A reset drops the text itself, so the setting reports again that nothing is stored.
  u.SetToDefault(false);
  EXPECT_EQ(u.GetValueAsString(buf, &n), 4);
}

TEST_F(WithCollections, LeavingThePendingState) {
  CIntSettingData plain(0, 0);
  // A setting that is not pending has nothing to convert and answers false.
  EXPECT_FALSE(plain.LeavePendingState());
  // With STAYINPENDING the texts are stored unparsed, one per collection, and GetValue returns the
  // default until the state is left.
  CIntSettingData s(STSFLG_STAYINPENDING, 1);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  RmSetSID(0);
  EXPECT_EQ(s.SetValueAsString("7"), 0);
  s.SetValue(5);  // typed writes are ignored while pending
  EXPECT_EQ(s.GetValue(), 1);
  RmSetSID(1);
  EXPECT_EQ(s.SetValueAsString("9"), 0);
  const int32_t pending_slot = SlotProbe::slot_of(&s);
  ASSERT_GE(pending_slot, 0);
  RmSetSID(0);
  // The call converts the waiting text of each collection, 7 in collection 0 and 9 in collection
  // 1, and leaves the current collection selected as before.
  EXPECT_TRUE(s.LeavePendingState());
  EXPECT_EQ(RmGetSID(), 0);
  EXPECT_EQ(s.GetValue(), 7);
  RmSetSID(1);
  EXPECT_EQ(s.GetValue(), 9);
  EXPECT_NE(SlotProbe::slot_of(&s), pending_slot);
  // The pending slot was freed: a USER slot of 8 bytes fits there again.
  CBaseSettingData next;
  ASSERT_EQ(next.SetValueAsString("x"), 0);
  EXPECT_EQ(SlotProbe::slot_of(&next), pending_slot);
  CIntSettingData g(STSFLG_STAYINPENDING | STSFLG_GLOBAL, 0);
  // While the setting is pending its default may still be changed, unlike that of the typed
  // setting above. Reads return the new default 2 until the text "0x20" is converted to 32.
  EXPECT_TRUE(g.ChangeDefaultValue(2));
  EXPECT_EQ(g.SetValueAsString("0x20"), 0);
  EXPECT_EQ(g.GetValue(), 2);
  EXPECT_TRUE(g.LeavePendingState());
  EXPECT_EQ(g.GetValue(), 32);
}

TEST_F(WithCollections, ConvertingPendingValues) {
  CIntSettingData target_g(STSFLG_GLOBAL, 0);
  ASSERT_EQ(RmCreateSettingsCollection(0), 1);
  CBaseSettingData u;
  RmSetSID(0);
  ASSERT_EQ(u.SetValueAsString("11"), 0);
  RmSetSID(1);
  ASSERT_EQ(u.SetValueAsString("12"), 0);
  RmSetSID(0);
  CIntSettingData typed(0, 0);
  // The text of each collection is converted into the same collection of the target, whichever one
  // is current at the call.
  typed.SetValuesFromPendingSetting(&u);
  EXPECT_EQ(typed.GetValue(), 11);
  RmSetSID(1);
  EXPECT_EQ(typed.GetValue(), 12);
  EXPECT_EQ(RmGetSID(), 1);
  // A GLOBAL target takes the text most recently stored.
  target_g.SetValuesFromPendingSetting(&u);
  EXPECT_EQ(target_g.GetValue(), 12);
  // A STAYINPENDING copy keeps the texts as texts.
  CIntSettingData keeps(STSFLG_STAYINPENDING, 0);
  keeps.CopyPendingValues(&u);
  RmSetSID(0);
  EXPECT_EQ(text_of(&keeps), "11");
  CBaseSettingData copy(&u, false);
  EXPECT_EQ(text_of(&copy), "11");
}

}  // namespace
