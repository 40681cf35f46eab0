// Tests of the growable text buffer, over char and wchar_t alike.
#include "vostrel/buff_of.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/memory_faults.h"
#include "support/reports.h"
#include "support/wtext.h"

namespace {

using vtest::ReportRecorder;

// Upper bound of a capacity in elements, terminator included. A set-up is refused once its length
// plus one reaches this value: kMax - 2 still gets a block of kMax, while kMax - 1 is turned down.
constexpr size_t kMax = size_t(1) << 30;

// Exposes whether the text is in the inline array.
template <class T>
class Probe : public buff_of<T> {
 public:
  using buff_of<T>::buff_of;
  using buff_of<T>::operator=;
  // Compares addresses, not capacities, so that Sound can hold the one against the other.
  bool is_inline() const { return this->m_text == this->m_inline; }
};

// An ASCII text as elements of T, with its terminator; embedded NULs allowed
// through the counted form.
template <class T>
class Lit {
 public:
  explicit Lit(const char* s) : Lit(s, strlen(s)) {}
  Lit(const char* s, size_t n) {
    // Goes through unsigned char so that a byte such as 0xE9 becomes the unit 0x00E9; where char
    // is signed, a direct cast to wchar_t would extend the sign.
    for (size_t i = 0; i < n; ++i) units_.push_back(T(static_cast<unsigned char>(s[i])));
    units_.push_back(0);
  }
  Lit(const std::string& s) : Lit(s.data(), s.size()) {}
  // The pointer leads into units_, so it holds only while the Lit lives. A temporary passed as an
  // argument lasts until the full expression ends, which covers the call.
  operator const T*() const { return units_.data(); }
  size_t size() const { return units_.size() - 1; }

 private:
  std::vector<T> units_;
};

// The text as narrow characters (units above 0x7F become '?'), embedded NULs
// included, so that char and wchar_t results compare alike.
template <class T>
std::string Narrow(const T* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned type a char of 0xE9 could be negative, pass the test against 0x80 and
    // reach the output raw instead of as '?'.
    auto u = static_cast<typename std::make_unsigned<T>::type>(s[i]);
    out += u < 0x80 ? char(u) : '?';
  }
  return out;
}

template <class T>
std::string Text(const buff_of<T>& b) {
  // Reads by the stored length, so an embedded NUL does not cut the text and a lost terminator
  // goes unnoticed here; Sound checks for that.
  return Narrow(b.str(), b.size());
}

// The invariants every member keeps.
template <class T>
testing::AssertionResult Sound(const Probe<T>& b) {
  // Comes first because the next check reads the element at index size(), which lies within the
  // storage only if the length is below the capacity.
  if (b.size() >= b.capacity()) return testing::AssertionFailure() << "length " << b.size() << " >= capacity";
  if (b.str()[b.size()] != 0) return testing::AssertionFailure() << "not terminated";
  // A capacity of 32 identifies the inline array, since heap blocks are multiples of 64. The
  // comparison fails in both directions: for a block of 32 and for an inline text claiming more.
  if (b.is_inline() != (b.capacity() == 32)) return testing::AssertionFailure() << "capacity " << b.capacity();
  if (!b.is_inline() && (b.capacity() % 64 != 0 || b.capacity() > kMax))
    return testing::AssertionFailure() << "heap capacity " << b.capacity();
  return testing::AssertionSuccess();
}

// "abcdefghij..." repeated to length n.
std::string Pattern(size_t n) {
  std::string s;
  // The letters depend on the index alone, so a shorter pattern is a prefix of a longer one. A
  // source of Pattern(50) cut after 28 elements can therefore be expected as Pattern(28).
  for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

// Carries the element type and holds no state: each typed test runs once for char and once for
// wchar_t.
template <class T>
class BuffOf : public testing::Test {};
using ElementTypes = testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(BuffOf, ElementTypes);

TYPED_TEST(BuffOf, SetUpCapacities) {
  using T = TypeParam;
  ReportRecorder rec;
  Probe<T> fresh;
  EXPECT_TRUE(fresh.is_inline());
  EXPECT_EQ(fresh.capacity(), 32u);
  EXPECT_EQ(fresh.size(), 0u);
  EXPECT_EQ(fresh.str()[0], T(0));

  struct Case {
    size_t n, capacity;
  };
  // The terminator counts toward the room: 31 + 1 just fits the inline 32, 32 + 1 rounds up to 64,
  // 127 + 1 is exactly 128, and 4000 + 1 rounds up to 4032.
  for (Case c : {Case{0, 32}, {31, 32}, {32, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}, {4000, 4032}}) {
    Probe<T> b(c.n);
    EXPECT_EQ(b.capacity(), c.capacity) << c.n;
    EXPECT_TRUE(Sound(b)) << c.n;
    Probe<T> again;
    // init must choose as the constructor does. It runs here on an inline buffer, and in Detach
    // after the block was given away, so neither call replaces an owned block.
    again.init(c.n);
    EXPECT_EQ(again.capacity(), c.capacity) << c.n;
  }
  // 2^30 - 1 elements and a terminator do not fit; the all-ones size neither.
  for (size_t n : {kMax - 1, kMax, SIZE_MAX}) {
    // Adding one for the terminator to SIZE_MAX wraps to 0, which a plain comparison with the
    // limit would let through. The refused buffer must still be a sound inline text.
    Probe<T> b(n);
    EXPECT_TRUE(b.is_inline()) << n;
    EXPECT_TRUE(Sound(b));
    // Checked inside the loop so that each refused size answers for its own report.
    EXPECT_REPORTS(rec, "buff_r alloc");
  }
  EXPECT_REPORTS(rec);
}

TYPED_TEST(BuffOf, OneElementAtATimeCrossesThresholds) {
  using T = TypeParam;
  Probe<T> b;
  const T x = 'x';
  for (size_t length = 1; length <= 700; ++length) {
    b.add(&x, 1);
    ASSERT_EQ(b.size(), length);
    // Inline up to 31; then the smallest multiple of 64 above the length.
    size_t expected = length < 32 ? 32 : (length + 64) & ~size_t(63);
    // Length 63 still gives 64, as (63 + 64) & ~63, but length 64 gives 128 because the terminator
    // needs one element past the text. ASSERT ends the test at the first wrong length, since later
    // ones would fail with it.
    ASSERT_EQ(b.capacity(), expected) << length;
    ASSERT_TRUE(Sound(b));
  }
}

TYPED_TEST(BuffOf, GrowthAddsTheShortfallRoundedTo64) {
  using T = TypeParam;
  // Each append of k grows, when capacity - length <= k, to the multiple of
  // 64 at or above capacity + k.
  struct Step {
    size_t k, capacity;
  };
  std::string model;
  Probe<T> b;
  // Traced: 31 fits the inline 32 with the terminator. One more leaves no place for it, so 32 + 1
  // rounds to 64. At length 63 another one gives 64 + 1, rounded to 128; 64 more gives 192; 200
  // more gives 392, rounded to 448. Zero changes nothing, and 448 + 1000 rounds to 1472.
  for (Step s : {Step{31, 32}, {1, 64}, {31, 64}, {1, 128}, {64, 192}, {200, 448}, {0, 448}, {1000, 1472}}) {
    std::string piece = Pattern(s.k);
    b.add(Lit<T>(piece), s.k);
    model += piece;
    EXPECT_EQ(b.capacity(), s.capacity) << "after adding " << s.k;
    EXPECT_EQ(Text(b), model);
    EXPECT_TRUE(Sound(b));
  }
  // reset, remove and resize never shrink the block.
  b.remove(10);
  b.resize(5);
  b.reset();
  EXPECT_EQ(b.capacity(), 1472u);
  EXPECT_EQ(Text(b), "");
}

TYPED_TEST(BuffOf, ConstructorsCopyAndAssign) {
  using T = TypeParam;
  Lit<T> with_nul("a\0b", 3);
  Probe<T> src;
  src.set(with_nul, with_nul.size());
  // The copy must go by the length of 3; one that measured up to the first NUL would end up with
  // just the 'a'.
  Probe<T> copy(src);
  EXPECT_EQ(Text(copy), std::string("a\0b", 3));

  Probe<T> from_text(Lit<T>("hello"));
  EXPECT_EQ(Text(from_text), "hello");
  Probe<T> roomy(100, Lit<T>("hi"));
  EXPECT_EQ(Text(roomy), "hi");
  // Room for 100 elements and the terminator, 101, rounds to 128; the short text then goes in
  // without growth.
  EXPECT_EQ(roomy.capacity(), 128u);

  // A copy appends to an inline start, so a 100-element text grows 32 + 100.
  Probe<T> long_src(Lit<T>(Pattern(100)));
  Probe<T> long_copy(long_src);
  EXPECT_EQ(Text(long_copy), Pattern(100));
  EXPECT_EQ(long_copy.capacity(), 192u);

  Probe<T> b;
  b = Lit<T>("first");
  EXPECT_EQ(Text(b), "first");
  b = src;
  EXPECT_EQ(Text(b), std::string("a\0b", 3));
  b.set(Lit<T>("xyz"), 2);
  EXPECT_EQ(Text(b), "xy");
  b += Lit<T>("12");
  b += src;
  b.add(Lit<T>("!"));
  EXPECT_EQ(Text(b), std::string("xy12a\0b!", 8));
  // Source and target are the same object here and in the assignment below, so clearing the target
  // before reading the source would lose the text.
  b.set(b);
  EXPECT_EQ(Text(b), std::string("xy12a\0b!", 8));
  b = b;
  EXPECT_EQ(Text(b), std::string("xy12a\0b!", 8));
  EXPECT_EQ(b[4], T('a'));
  b[4] = 'A';
  // Subscripts a const buffer, which the checks above do not do. The conversion below must give
  // the same pointer as str(), not a copy.
  EXPECT_EQ(static_cast<const Probe<T>&>(b)[4], T('A'));
  EXPECT_EQ(static_cast<const T*>(b), b.str());
  EXPECT_TRUE(Sound(b));
}

TYPED_TEST(BuffOf, RepeatedElement) {
  using T = TypeParam;
  ReportRecorder rec;
  struct Case {
    char c;
    int n;
    size_t added;
    bool reported;
  };
  // Negative counts are reported and add nothing; zero adds nothing in silence. An 'x' repeated
  // 200 times passes without a report, while 201 is reported and yet added in full. 500 NULs go in
  // unreported, so the check on large counts spares the NUL element.
  for (Case c : {Case{'x', -1, 0, true}, {'x', INT32_MIN, 0, true}, {'x', 0, 0, false}, {'x', 1, 1, false},
                 {'x', 200, 200, false}, {'x', 201, 201, true}, {'\0', 500, 500, false}}) {
    SCOPED_TRACE(testing::Message() << "'" << c.c << "' x " << c.n);
    Probe<T> b(Lit<T>("ab"));
    b.add(T(c.c), c.n);
    EXPECT_EQ(Text(b), "ab" + std::string(c.added, c.c));
    EXPECT_TRUE(Sound(b));
    Probe<T> s(Lit<T>("ab"));
    s.set(T(c.c), c.n);
    EXPECT_EQ(Text(s), std::string(c.added, c.c));
    // The count went once to add and once to set, so a reported case leaves two entries.
    if (c.reported)
      EXPECT_REPORTS(rec, "buff_r addch", "buff_r addch");
    else
      EXPECT_REPORTS(rec);
  }
}

TYPED_TEST(BuffOf, InsertAt) {
  using T = TypeParam;
  ReportRecorder rec;
  struct Case {
    std::string text;
    size_t pos;
    std::string insert;
    std::string expected;
    bool reported;
  };
  const std::string p30 = Pattern(30), p100 = Pattern(100);
  // A position equal to the length is a plain append. One beyond it, 5 in a text of 3, is reported
  // and the insert still goes to the end. p30 plus 10 exceeds the 31 elements that fit inline;
  // p100 sits in a block of 192, which 100 more elements outgrow.
  std::vector<Case> cases = {
      {"abc", 1, "XY", "aXYbc", false},
      {"abc", 0, "XY", "XYabc", false},
      {"abc", 3, "XY", "abcXY", false},
      {"abc", 5, "ab", "abcab", true},
      {"abc", 1, "", "abc", false},
      {"", 0, "XY", "XY", false},
      {p30, 5, "0123456789", p30.substr(0, 5) + "0123456789" + p30.substr(5), false},  // inline to heap
      {p100, 50, p100, p100.substr(0, 50) + p100 + p100.substr(50), false},          // heap regrows
      {p100, 1, "Z", "a" + std::string("Z") + p100.substr(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10) + " @" + std::to_string(c.pos) + " + " + c.insert.substr(0, 10));
    Probe<T> b(Lit<T>(c.text));
    b.insert_at(c.pos, Lit<T>(c.insert), c.insert.size());
    EXPECT_EQ(Text(b), c.expected);
    EXPECT_TRUE(Sound(b));
    Probe<T> z(Lit<T>(c.text));
    // This form takes no count and measures up to the NUL. It matches the counted one because none
    // of these inserts holds a NUL; the counted call at the end of the test carries one through.
    z.insert_at(c.pos, Lit<T>(c.insert));
    EXPECT_EQ(Text(z), c.expected);
    if (c.reported)
      EXPECT_REPORTS(rec, "buff_r insert_at", "buff_r insert_at");
    else
      EXPECT_REPORTS(rec);
  }
  Probe<T> b(Lit<T>("ac"));
  b.insert_at(1, T('b'));
  EXPECT_EQ(Text(b), "abc");
  Lit<T> nul("x\0y", 3);
  b.insert_at(0, nul, 3);
  EXPECT_EQ(Text(b), std::string("x\0yabc", 6));
}

TYPED_TEST(BuffOf, RemoveAtRemoveResize) {
  using T = TypeParam;
  ReportRecorder rec;
  struct Case {
    const char* op;
    size_t a, b;
    const char* expected;
    const char* report;
  };
  // remove_at clips a count that runs past the end, so (3, 10) leaves "abc". It accepts a position
  // equal to the length without a report and refuses one beyond it. Removing 7 of 6 elements is
  // reported but still empties the text, whereas resize to 7 is reported and changes nothing,
  // because resize does not lengthen.
  for (Case c : {Case{"remove_at", 3, 10, "abc", nullptr},
                 {"remove_at", 1, 2, "adef", nullptr},
                 {"remove_at", 0, 6, "", nullptr},
                 {"remove_at", 6, 1, "abcdef", nullptr},
                 {"remove_at", 2, 0, "abcdef", nullptr},
                 {"remove_at", 7, 1, "abcdef", "buff_r remove_at"},
                 {"remove", 2, 0, "abcd", nullptr},
                 {"remove", 6, 0, "", nullptr},
                 {"remove", 7, 0, "", "buff_r remove"},
                 {"resize", 4, 0, "abcd", nullptr},
                 {"resize", 6, 0, "abcdef", nullptr},
                 {"resize", 7, 0, "abcdef", "buff_r resize"}}) {
    SCOPED_TRACE(testing::Message() << c.op << "(" << c.a << ", " << c.b << ")");
    Probe<T> b(Lit<T>("abcdef"));
    // A std::string makes the comparisons below go by text; comparing two const char* would
    // compare addresses.
    std::string op = c.op;
    if (op == "remove_at")
      b.remove_at(c.a, c.b);
    else if (op == "remove")
      b.remove(c.a);
    else
      b.resize(c.a);
    EXPECT_EQ(Text(b), c.expected);
    EXPECT_TRUE(Sound(b));
    if (c.report)
      EXPECT_REPORTS(rec, c.report);
    else
      EXPECT_REPORTS(rec);
  }
}

// Runs `op` on a buffer holding `text`; returns the text afterwards.
template <class T>
std::string After(const std::string& text, const std::function<void(Probe<T>&)>& op) {
  // Braces are needed: with parentheses around text, the line would declare a function named b
  // that takes a parameter named text.
  Probe<T> b(Lit<T>{text});
  op(b);
  EXPECT_TRUE(Sound(b));
  return Text(b);
}

TYPED_TEST(BuffOf, LineEnds) {
  using T = TypeParam;
  struct Case {
    std::string text, closed, removed;
  };
  // A line end is one LF with the CRs directly before it. close_line turns it into a bare LF or
  // appends one, and remove_eol takes it off. A final CR without an LF is ordinary text, so
  // "abc\r" becomes "abc\r\n" when closed. Of two LFs just the last goes, and a CR inside the line
  // stays.
  for (const Case& c : std::vector<Case>{{"abc", "abc\n", "abc"},
                                         {"abc\n", "abc\n", "abc"},
                                         {"abc\r\n", "abc\n", "abc"},
                                         {"abc\r\r\n", "abc\n", "abc"},
                                         {"abc\r", "abc\r\n", "abc\r"},
                                         {"abc\n\n", "abc\n\n", "abc\n"},
                                         {"a\rb\n", "a\rb\n", "a\rb"},
                                         {"\r\n", "\n", ""},
                                         {"", "\n", ""}}) {
    // After gives both calls a fresh buffer, so closing the line does not affect the removal.
    // PrintToString shows the line ends as escapes in a failure message.
    EXPECT_EQ(After<T>(c.text, [](Probe<T>& b) { b.close_line(); }), c.closed) << testing::PrintToString(c.text);
    EXPECT_EQ(After<T>(c.text, [](Probe<T>& b) { b.remove_eol(); }), c.removed) << testing::PrintToString(c.text);
  }
  // A 31-element line grows out of the inline array for its line end.
  EXPECT_EQ(After<T>(Pattern(31), [](Probe<T>& b) { b.close_line(); }), Pattern(31) + "\n");
}

TYPED_TEST(BuffOf, PathSeparators) {
  using T = TypeParam;
  ReportRecorder rec;
  struct Case {
    std::string text, closed, no_sep, no_name;
    size_t name;
  };
  // The name starts right after the last slash, so it is empty, with its index equal to the
  // length, when the text ends in one. remove_name keeps that slash, while remove_pathsep strips
  // the whole trailing run: "a//" becomes "a" and "/" becomes empty. close_path adds a slash where
  // none ends the text.
  for (const Case& c : std::vector<Case>{{"/tmp", "/tmp/", "/tmp", "/", 1},
                                         {"/tmp/", "/tmp/", "/tmp", "/tmp/", 5},
                                         {"a//", "a//", "a", "a//", 3},
                                         {"/", "/", "", "/", 1},
                                         {"name", "name/", "name", "", 0},
                                         {"a/b/c.txt", "a/b/c.txt/", "a/b/c.txt", "a/b/", 4}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(After<T>(c.text, [](Probe<T>& b) { b.close_path(); }), c.closed);
    EXPECT_EQ(After<T>(c.text, [](Probe<T>& b) { b.remove_pathsep(); }), c.no_sep);
    EXPECT_EQ(After<T>(c.text, [](Probe<T>& b) { b.remove_name(); }), c.no_name);
    EXPECT_EQ(Probe<T>(Lit<T>(c.text)).find_name(), c.name);
  }
  EXPECT_REPORTS(rec);
  // A slash added to an empty path would name the root directory, so the text stays empty and the
  // attempt is reported. The removals below accept an empty text in silence.
  EXPECT_EQ(After<T>("", [](Probe<T>& b) { b.close_path(); }), "");
  EXPECT_REPORTS(rec, "buff_r /");
  EXPECT_EQ(After<T>("", [](Probe<T>& b) { b.remove_pathsep(); }), "");
  EXPECT_EQ(After<T>("", [](Probe<T>& b) { b.remove_name(); }), "");
  EXPECT_EQ(Probe<T>().find_name(), 0u);
  EXPECT_REPORTS(rec);
}

TYPED_TEST(BuffOf, RemoveFolder) {
  using T = TypeParam;
  struct Case {
    std::string text, expected;
    bool remains;
  };
  // The result is the parent with its slash, and the return value tells whether text remains. Dots
  // are resolved first: in "a/b/c/.." the ".." cancels c, and the parent of a/b is "a/". "/a"
  // still leaves "/", but "/" itself leaves nothing. ".hidden" and "..." are plain names, and a
  // path made up of ".." alone ends up empty.
  for (const Case& c : std::vector<Case>{{"a/b/", "a/", true},
                                         {"a/b", "a/", true},
                                         {"a/b/c/..", "a/", true},
                                         {"a/b/..", "", false},
                                         {"a", "", false},
                                         {"/a", "/", true},
                                         {"/", "", false},
                                         {"", "", false},
                                         {"a/b/.", "a/", true},
                                         {"a/b/./", "a/", true},
                                         {"a/b/c/./../", "a/", true},
                                         {"a/b/c/d/../..", "a/", true},
                                         {"x/a/b/c/../../..", "", false},
                                         {"a/.hidden", "a/", true},
                                         {"a/...", "a/", true},
                                         {"../..", "", false},
                                         {"/a/b//", "/a/", true}}) {
    Probe<T> b(Lit<T>(c.text));
    EXPECT_EQ(b.remove_folder(), c.remains) << c.text;
    EXPECT_EQ(Text(b), c.expected) << c.text;
    EXPECT_TRUE(Sound(b));
  }
  // A long run of ".." resolves without deep recursion.
  std::string deep = "root/";
  for (int i = 0; i < 200000; ++i) deep += "d/";
  // The 200000 ".." cancel as many "d", leaving root, whose removal empties the text; hence the
  // false below. The path is 1000005 elements long.
  for (int i = 0; i < 200000; ++i) deep += "../";
  // Braces for the same reason as in After: parentheses around deep would declare a function.
  Probe<T> b(Lit<T>{deep});
  EXPECT_FALSE(b.remove_folder());
  EXPECT_EQ(Text(b), "");
}

TYPED_TEST(BuffOf, FindExt) {
  using T = TypeParam;
  struct Case {
    std::string text;
    size_t ext;
  };
  // The result is the index of the last dot in the name, or the length if there is no extension. A
  // dot in a folder does not count, so "dir.d/file" gives 10, nor does the first character of the
  // name, so ".profile" gives 8. In "a/.." the second dot is not the first character and gives 3.
  for (const Case& c : std::vector<Case>{{"dir.d/file", 10},
                                         {"a.b.c", 3},
                                         {"dir/.profile", 12},
                                         {".profile", 8},
                                         {"a.", 1},
                                         {"file.txt", 4},
                                         {"dir/file.txt", 8},
                                         {"dir/", 4},
                                         {"", 0},
                                         {".", 1},
                                         {"a/..", 3}}) {
    EXPECT_EQ(Probe<T>(Lit<T>(c.text)).find_ext(), c.ext) << c.text;
  }
}

TYPED_TEST(BuffOf, Detach) {
  using T = TypeParam;
  Probe<T> b(Lit<T>("abc"));
  // The inline array is part of the object and cannot be given away, so the text must come back in
  // a block of its own. The caller then owns that block and releases it with D_RmFree.
  T* block = b.detach();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Narrow(block, 4), std::string("abc\0", 4));
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.capacity(), 32u);
  EXPECT_EQ(Text(b), "");
  D_RmFree(block);

  b.add(Lit<T>(Pattern(100)));
  // Taken before detach to show that a heap text is handed over as the same block, not as a copy.
  T* heap = b.str();
  EXPECT_EQ(b.detach(), heap);
  // Counts 101 elements so that the terminator is compared too.
  EXPECT_EQ(Narrow(heap, 101), Pattern(100) + '\0');
  EXPECT_TRUE(Sound(b));
  EXPECT_EQ(Text(b), "");
  D_RmFree(heap);

  // Storage that no longer owns a block can be set up afresh.
  b.add(Lit<T>(Pattern(40)));
  D_RmFree(b.detach());
  // 64 elements and the terminator need 65, which rounds to 128.
  b.init(64);
  EXPECT_EQ(b.capacity(), 128u);
  b.add(Lit<T>("reused"));
  EXPECT_EQ(Text(b), "reused");
}

TYPED_TEST(BuffOf, ReserveAddedReinit) {
  using T = TypeParam;
  ReportRecorder rec;
  Probe<T> b(Lit<T>("ab"));
  // reserve_add makes room and returns the place just after the text, but the length stays at 2
  // until added() is called.
  T* at = b.reserve_add(40);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at, b.str() + 2);
  // 40 elements and the terminator.
  EXPECT_GE(b.capacity() - b.size(), 41u);
  // No terminator is written here; the Sound check after added() shows that added() puts it in
  // place.
  for (int i = 0; i < 40; ++i) at[i] = T('0' + i % 10);
  b.added(40);
  EXPECT_EQ(Text(b), "ab" + std::string("0123456789") + "0123456789" + "0123456789" + "0123456789");
  EXPECT_TRUE(Sound(b));

  // Room already there: no growth, the same position.
  size_t capacity = b.capacity();
  EXPECT_EQ(b.reserve_add(3), b.str() + 42);
  EXPECT_EQ(b.capacity(), capacity);

  // Overrunning added() keeps what fits.
  size_t room = b.capacity() - b.size();
  // With 42 elements in a block of 128 the room is 86. Taking all of it would leave no place for
  // the terminator, so the length stops at 127.
  b.added(room);
  EXPECT_EQ(b.size(), b.capacity() - 1);
  EXPECT_TRUE(Sound(b));
  EXPECT_REPORTS(rec, "buff_r added");

  // Refusals carry different names: "buff_r extend" for a text already in a heap block, as here,
  // and "buff_r alloc" for one that is still inline.
  EXPECT_EQ(b.reserve_add(kMax), nullptr);
  EXPECT_REPORTS(rec, "buff_r extend");

  Probe<T> in(Lit<T>("abc"));
  EXPECT_FALSE(in.reinit(kMax));
  EXPECT_TRUE(in.is_inline());
  EXPECT_EQ(Text(in), "abc");
  EXPECT_REPORTS(rec, "buff_r alloc");
  // Moves the short text to the heap although it would fit inline: 32 + 100 rounds to 192.
  EXPECT_TRUE(in.reinit(100));
  EXPECT_FALSE(in.is_inline());
  EXPECT_EQ(in.capacity(), 192u);
  EXPECT_EQ(Text(in), "abc");
  EXPECT_TRUE(Sound(in));
  // On a heap text it only grows; the block and the text survive.
  EXPECT_TRUE(in.reinit(100));
  // reinit grows by the request without counting free room: 192 already had space for 100 more,
  // yet 192 + 100 gives 320.
  EXPECT_EQ(in.capacity(), 320u);
  EXPECT_EQ(Text(in), "abc");
  EXPECT_REPORTS(rec);
}

TYPED_TEST(BuffOf, LimitRefusesAndCuts) {
  using T = TypeParam;
  ReportRecorder rec;
  // Inline: capacity + n must stay below 2^30.
  Probe<T> b(Lit<T>("abc"));
  // 32 + (kMax - 32) is exactly kMax and so just refused. SIZE_MAX - 16 plus the capacity of 32
  // wraps to 15, which would look like a small request if the sum were formed first.
  for (size_t n : {kMax - 32, kMax, SIZE_MAX - 16, SIZE_MAX}) {
    EXPECT_FALSE(b.extend(n)) << n;
    EXPECT_TRUE(b.is_inline());
    EXPECT_EQ(Text(b), "abc");
    EXPECT_REPORTS(rec, "buff_r alloc");
  }
  // Heap: the same, with sizes that would wrap around.
  Probe<T> h(Lit<T>(Pattern(40)));
  // The sizes below are chosen around this capacity, so a different one would make them test
  // something else.
  ASSERT_EQ(h.capacity(), 128u);
  // SIZE_MAX - 127 plus 128 wraps to exactly 0 and SIZE_MAX - 64 plus 128 to 63; kMax - 128
  // reaches the limit without wrapping.
  for (size_t n : {kMax - 128, kMax, SIZE_MAX - 64, SIZE_MAX - 127, SIZE_MAX}) {
    EXPECT_FALSE(h.extend(n)) << n;
    EXPECT_EQ(h.capacity(), 128u);
    EXPECT_EQ(Text(h), Pattern(40));
    EXPECT_REPORTS(rec, "buff_r extend");
  }

  // An append past the limit keeps what fits: it reads only that much of the
  // source, so a short source stands in for a huge one.
  std::string source = Pattern(200);
  Probe<T> cut_inline(Lit<T>("abc"));
  cut_inline.add(Lit<T>(source), kMax);
  // 31 elements fit inline beside the terminator, and 3 are taken, which leaves 28.
  EXPECT_EQ(Text(cut_inline), "abc" + source.substr(0, 28));
  EXPECT_TRUE(Sound(cut_inline));
  EXPECT_REPORTS(rec, "buff_r alloc");
  h.add(Lit<T>(source), kMax - 100);
  // The block of 128 holds 127 elements; 40 are taken, so 87 of the source go in.
  EXPECT_EQ(Text(h), Pattern(40) + source.substr(0, 87));
  EXPECT_EQ(h.capacity(), 128u);
  EXPECT_TRUE(Sound(h));
  EXPECT_REPORTS(rec, "buff_r extend");

  // A huge repeated element: reported for its count, then cut.
  Probe<T> r;
  r.add(T('z'), INT32_MAX);
  EXPECT_EQ(Text(r), std::string(31, 'z'));
  EXPECT_REPORTS(rec, "buff_r addch", "buff_r alloc");
}

TEST(BuffOfNearLimit, OneGibibyteCapacity) {
  // A block of 2^30 chars is mapped but never touched.
  ReportRecorder rec;
  // One below the first refused size: kMax - 2 and the terminator make kMax - 1, which rounds up
  // to the full kMax.
  Probe<char> b(kMax - 2);
  ASSERT_FALSE(b.is_inline()) << "the heap refused 1 GiB";
  EXPECT_EQ(b.capacity(), kMax);
  b.add("x");
  EXPECT_STREQ(b.str(), "x");
  // Even an extension by 0 is refused, because the capacity already equals the limit and must stay
  // below it to grow. The append above succeeded since it needed no growth.
  EXPECT_FALSE(b.extend(0));
  EXPECT_EQ(b.capacity(), kMax);
  EXPECT_REPORTS(rec, "buff_r extend");
}

template <class T>
struct Fills {
  // The fill functions take no context argument, so Nothing leaves what it saw in statics for the
  // test to read. T has its own pair for char and for wchar_t.
  static int seen_size;
  static bool seen_empty;
  static QORERR Nothing(T* work, int size) {
    seen_size = size;
    // Nothing writes no text, so the buffer can be empty afterwards only if the work array already
    // began with a terminator.
    seen_empty = work[0] == 0;
    return QOR_OK;
  }
  static QORERR WritesXAndFails(T* work, int) {
    // Leaves a proper text and then returns a failure, which lets the test tell a fill whose text
    // is dropped from one whose text is used.
    work[0] = 'x';
    work[1] = 0;
    return 0x80004005u;
  }
  static QORERR Forty(T* work, int) {
    for (int i = 0; i < 40; ++i) work[i] = 'f';
    work[40] = 0;
    return QOR_OK;
  }
  static QORERR Capital(T* work, int) {
    work[0] = 'F';
    work[1] = 0;
    return QOR_OK;
  }
  // Leaves no terminator anywhere in the work array.
  static QORERR Whole(T* work, int size) {
    for (int i = 0; i < size; ++i) work[i] = 'w';
    return QOR_OK;
  }
};
template <class T>
int Fills<T>::seen_size = 0;
template <class T>
bool Fills<T>::seen_empty = false;

TYPED_TEST(BuffOf, FillFunctions) {
  using T = TypeParam;
  using F = Fills<T>;
  using fill_fn = typename buff_of<T>::fill_fn;
  ReportRecorder rec;

  Probe<T> none(&F::Nothing);
  EXPECT_EQ(Text(none), "");
  EXPECT_EQ(F::seen_size, 4096);
  EXPECT_TRUE(F::seen_empty);
  EXPECT_REPORTS(rec);

  // The set-up takes the filled length as its room.
  Probe<T> forty(&F::Forty);
  EXPECT_EQ(Text(forty), std::string(40, 'f'));
  // 40 and the terminator round to 64. Growing from the inline array would give 32 + 40, rounded
  // to 128, so this tells the two ways apart.
  EXPECT_EQ(forty.capacity(), 64u);

  Probe<T> whole(&F::Whole);
  // The fill covers the whole work array of 4096, and its last element must give way to the
  // terminator, which leaves 4095.
  EXPECT_EQ(Text(whole), std::string(4095, 'w'));
  EXPECT_TRUE(Sound(whole));
  EXPECT_REPORTS(rec);

  // Every member, with a failing fill: the text is used, one report each.
  Lit<T> suffix("-s");
  struct Case {
    const char* member;
    std::function<std::string(fill_fn)> run;
    std::string expected;
    const char* report;
  };
  // The constructor that takes just a fill reports as "buff_r func ctor", the other members as
  // "buff_r func". The old text shows whether a member replaces or appends: set drops "old", add
  // keeps it in front of the filled text.
  std::vector<Case> cases = {
      {"buff_of(fill)", [](fill_fn f) { return Text(Probe<T>(f)); }, "x", "buff_r func ctor"},
      {"buff_of(n, fill)", [](fill_fn f) { return Text(Probe<T>(size_t(40), f)); }, "x", "buff_r func"},
      {"buff_of(fill, s)", [&](fill_fn f) { return Text(Probe<T>(f, suffix)); }, "x-s", "buff_r func"},
      {"buff_of(n, fill, s)", [&](fill_fn f) { return Text(Probe<T>(size_t(40), f, suffix)); }, "x-s",
       "buff_r func"},
      {"set(fill)",
       [](fill_fn f) {
         Probe<T> b(Lit<T>("old"));
         b.set(f);
         return Text(b);
       },
       "x", "buff_r func"},
      {"set(fill, s)",
       [&](fill_fn f) {
         Probe<T> b(Lit<T>("old"));
         b.set(f, suffix);
         return Text(b);
       },
       "x-s", "buff_r func"},
      {"add(fill)",
       [](fill_fn f) {
         Probe<T> b(Lit<T>("old"));
         b.add(f);
         return Text(b);
       },
       "oldx", "buff_r func"},
      {"add(fill, s)",
       [&](fill_fn f) {
         Probe<T> b(Lit<T>("old"));
         b.add(f, suffix);
         return Text(b);
       },
       "oldx-s", "buff_r func"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(&F::WritesXAndFails), c.expected) << c.member;
    EXPECT_REPORTS(rec, c.report) << c.member;
    std::string ok = c.expected;
    // The same case runs again with a fill that succeeds. The first 'x' is the filled letter,
    // since neither "old" nor the suffix has one, so "oldx-s" becomes "oldF-s".
    ok.replace(ok.find('x'), 1, "F");
    EXPECT_EQ(c.run(&F::Capital), ok) << c.member;
    EXPECT_REPORTS(rec) << c.member;
  }
}

// A source inside the buffer itself reads as it was before the call.
TYPED_TEST(BuffOf, SourceInsideTheBuffer) {
  using T = TypeParam;
  using F = Fills<T>;
  struct Case {
    const char* op;
    // Both functions perform one operation, ours on the buffer and oracle on a std::string. The
    // oracle takes its source as a separate string first, so overlap cannot affect the expected
    // text.
    std::function<void(Probe<T>&)> ours;
    std::function<void(std::string&)> oracle;
  };
  // The inserts differ in where the source lies. Four elements from index 3 inserted at 1 lie
  // wholly in the part that moves; inserted at 5 the source is split, with 3 and 4 staying while 5
  // and 6 move up. In the add with a fill, the source must still read as the old text once the
  // fill is appended.
  std::vector<Case> cases = {
      {"set(str)", [](Probe<T>& b) { b.set(b.str()); }, [](std::string&) {}},
      {"set(str+3)", [](Probe<T>& b) { b.set(b.str() + 3); }, [](std::string& s) { s = s.substr(3); }},
      {"set(str+2, 5)", [](Probe<T>& b) { b.set(b.str() + 2, 5); }, [](std::string& s) { s = s.substr(2, 5); }},
      {"set(str+len)", [](Probe<T>& b) { b.set(b.str() + b.size()); }, [](std::string& s) { s.clear(); }},
      {"b = b.str()+1", [](Probe<T>& b) { b = b.str() + 1; }, [](std::string& s) { s = s.substr(1); }},
      {"b += b", [](Probe<T>& b) { b += b; }, [](std::string& s) { s += std::string(s); }},
      {"b += str", [](Probe<T>& b) { b += b.str(); }, [](std::string& s) { s += std::string(s); }},
      {"add(b)", [](Probe<T>& b) { b.add(b); }, [](std::string& s) { s += std::string(s); }},
      {"add(str+2, len-2)", [](Probe<T>& b) { b.add(b.str() + 2, b.size() - 2); },
       [](std::string& s) { s += s.substr(2); }},
      // Reaches the terminator, which is copied as an element.
      {"add(str+1, len)", [](Probe<T>& b) { b.add(b.str() + 1, b.size()); },
       [](std::string& s) { s += (s + '\0').substr(1); }},
      {"insert_at(2, str, len)", [](Probe<T>& b) { b.insert_at(2, b.str(), b.size()); },
       [](std::string& s) { s.insert(2, std::string(s)); }},
      {"insert_at(1, str+3, 4)", [](Probe<T>& b) { b.insert_at(1, b.str() + 3, 4); },
       [](std::string& s) { s.insert(1, s.substr(3, 4)); }},
      {"insert_at(5, str+3, 4)", [](Probe<T>& b) { b.insert_at(5, b.str() + 3, 4); },
       [](std::string& s) { s.insert(5, s.substr(3, 4)); }},
      {"insert_at(len-1, str)", [](Probe<T>& b) { b.insert_at(b.size() - 1, b.str()); },
       [](std::string& s) { s.insert(s.size() - 1, std::string(s)); }},
      {"insert_at(0, b[2])", [](Probe<T>& b) { b.insert_at(0, b.str()[2]); },
       [](std::string& s) { s.insert(0, 1, s[2]); }},
      {"set(fill, str+1)", [](Probe<T>& b) { b.set(&F::Capital, b.str() + 1); },
       [](std::string& s) { s = "F" + s.substr(1); }},
      {"add(fill, str)", [](Probe<T>& b) { b.add(&F::Capital, b.str()); },
       [](std::string& s) { s = s + "F" + s; }},
      {"set(b)", [](Probe<T>& b) { b.set(b); }, [](std::string&) {}},
  };
  // Texts of `length` in a buffer set up with room for `room`: inline with
  // room (10) or growing out of it (20); a block with room (40), one that is
  // full (63 in 64) and must be copied into a larger one (100), and one large
  // enough to be reallocated (1100; always moved under ASan).
  struct Start {
    size_t length, room;
  };
  // Set-up room decides the capacity before the text goes in: room 32 gives 64, which 63 elements
  // then fill, while room 0 starts inline and 40 elements bring it to 128. The shortest length,
  // 10, still covers the fixed offsets used by the cases.
  for (Start start : {Start{10, 0}, {20, 0}, {40, 0}, {63, 32}, {100, 0}, {1100, 1100}}) {
    size_t length = start.length;
    for (const Case& c : cases) {
      std::string expected = Pattern(length);
      c.oracle(expected);
      Probe<T> b(start.room);
      b.add(Lit<T>(Pattern(length)));
      c.ours(b);
      EXPECT_EQ(Text(b), expected) << c.op << " on " << length;
      EXPECT_TRUE(Sound(b)) << c.op << " on " << length;
    }
  }
}

TEST(BuffOfWide, MeasuresSixteenBitUnits) {
  // The first character is one unit and the second a surrogate pair, hence a size of 3 for two
  // characters.
  buff_of<wchar_t> b(L"\u4e2d\U0001F600");
  EXPECT_EQ(b.size(), 3u);
  b += L"/\u00e9";
  // Index 1 lies between the two characters, so the pair stays whole. The text is then six units
  // long with the slash at index 4, which puts the name at 5.
  b.insert_at(1, L"\xFFFF", 1);
  EXPECT_WTEXT(b.str(), L"\u4e2d\xFFFF\U0001F600/\u00e9");
  EXPECT_EQ(b.find_name(), 5u);
  // Half a pair is stored like an ordinary unit, without being replaced or dropped; WDump shows it
  // as an escape.
  b.add(wchar_t(0xD800), 2);
  EXPECT_EQ(b.size(), 8u);
  EXPECT_WTEXT(b.str() + 6, L"\xD800\xD800");
}

// Makes the next `n` allocations of the library fail.
class RefuseHeap {
 public:
  explicit RefuseHeap(int n) { m_scope.refuse(1, unsigned(n)); }

 private:
  // Held as a member so that the scope lasts as long as this object. The tests wrap it in inner
  // braces, around just the calls that are to meet the refusal.
  vostrel::MemFaultScope m_scope;
};

TYPED_TEST(BuffOf, HeapRefusals) {
  using T = TypeParam;
  ReportRecorder rec;
  {
    RefuseHeap refuse(1);
    Probe<T> b(100);
    EXPECT_TRUE(b.is_inline());
  }
  EXPECT_REPORTS(rec, "buff_r alloc");

  // An inline text that cannot move keeps the 31 elements that fit.
  Probe<T> in(Lit<T>("abc"));
  Lit<T> source(Pattern(50));
  {
    RefuseHeap refuse(1);
    in.add(source);
  }
  // The 3 elements present and 28 of the source fill the 31 that fit.
  EXPECT_EQ(Text(in), "abc" + Pattern(28));
  EXPECT_TRUE(Sound(in));
  EXPECT_REPORTS(rec, "buff_r alloc");

  // A heap text that cannot grow keeps its block and what fits.
  Probe<T> h(Lit<T>(Pattern(40)));
  T* block = h.str();
  {
    // The first add needs no memory: 40 + 50 is 90 in a block of 128. The second would need 140,
    // meets the refusal and keeps 37, up to the 127 that fit. Hence the single report.
    RefuseHeap refuse(1);
    h.add(source);
    h.add(source);
  }
  EXPECT_EQ(h.str(), block);
  EXPECT_EQ(Text(h), Pattern(40) + Pattern(50) + Pattern(37));
  EXPECT_REPORTS(rec, "buff_r extend");
  // The same for a block large enough to be reallocated rather than copied.
  Probe<T> big(Lit<T>(Pattern(2000)));
  ASSERT_EQ(big.capacity(), 2048u);
  block = big.str();
  {
    RefuseHeap refuse(1);
    big.add(source);
  }
  EXPECT_EQ(big.str(), block);
  // 2048 holds 2047 elements and the terminator, so 47 of the 50 go in.
  EXPECT_EQ(Text(big), Pattern(2000) + Pattern(47));
  EXPECT_REPORTS(rec, "buff_r extend");

  // Detaching an inline text that cannot be copied out keeps it.
  Probe<T> d(Lit<T>("abc"));
  T* result;
  {
    RefuseHeap refuse(1);
    // A caller must test the result for null. The text then still belongs to the buffer, so
    // nothing is lost by the failed attempt.
    result = d.detach();
  }
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Text(d), "abc");
  EXPECT_REPORTS(rec, "buff_r detach");

  Probe<T> r(Lit<T>("abc"));
  bool moved;
  {
    RefuseHeap refuse(1);
    // 10 elements would fit inline, but reinit asks for a block regardless, so it meets the
    // refusal and returns false.
    moved = r.reinit(10);
  }
  EXPECT_FALSE(moved);
  EXPECT_TRUE(r.is_inline());
  EXPECT_EQ(Text(r), "abc");
  EXPECT_REPORTS(rec, "buff_r alloc");

  // The tail put aside by a growing insert is cut after the inserted text.
  Probe<T> ins(Lit<T>(Pattern(20)));
  {
    RefuseHeap refuse(1);
    ins.insert_at(2, source, 20);
  }
  // The limit of 31 is shared out in order: 2 elements before the insert, the 20 inserted, and 9
  // of the 18 in the tail.
  EXPECT_EQ(Text(ins), "ab" + Pattern(20) + Pattern(20).substr(2, 9));
  EXPECT_TRUE(Sound(ins));
  EXPECT_REPORTS(rec, "buff_r alloc");
}

}  // namespace
