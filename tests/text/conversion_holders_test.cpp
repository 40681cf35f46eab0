// Tests of the conversion holders.
#include "vostrel/conversion_holders.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/reports.h"
#include "support/wtext.h"
#include "vostrel/memory.h"

namespace {

std::string bytes_of(const char* s) { return s ? std::string(s) : std::string("(null)"); }

TEST(ConversionHolders, Utf8StrKinds) {
  vtest::ReportRecorder rec;
  {
    Utf8Str empty(L"", 2);  // an empty text is a one-byte block, not null
    ASSERT_NE(empty.str, nullptr);
    EXPECT_EQ(empty.str[0], 0);
  }
  // Kind 2 reads a wide source. U+ECFF is 0xEC00 + 0xFF, the unit that carries the undecodable
  // byte 0xFF, so it leaves as that single byte and not as a three-byte sequence.
  Utf8Str wide(L"a\u00E9\u20AC\U0001F600\uECFF", 2);
  EXPECT_EQ(bytes_of(wide.str), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF");
  const wchar_t lone[] = {'x', 0xD800, 'y', 0};
  Utf8Str surrogate(lone, 2);
  EXPECT_EQ(bytes_of(surrogate.str), "x?y");
  EXPECT_REPORTS(rec, "illeg surr");

  // The current code page widens bytes by value: 0x80 is U+0080, not the euro sign.
  Utf8Str acp("caf\xE9 \x80", 1);
  EXPECT_EQ(bytes_of(acp.str), "caf\xC3\xA9 \xC2\x80");

  // These kinds copy the bytes as they are: the stray 0xFF survives and nothing is reported. The
  // copy must still be a block of its own, never the source pointer.
  for (int kind : {0, 3, -1}) {
    const char* source = "d\xC3\xA9j\xFF";
    Utf8Str copy(source, kind);
    ASSERT_NE(copy.str, nullptr);
    EXPECT_NE(copy.str, source);
    EXPECT_EQ(bytes_of(copy.str), source);
  }
  EXPECT_REPORTS(rec);

  for (int kind : {0, 1, 2}) EXPECT_EQ(Utf8Str(nullptr, kind).str, nullptr);

  // One holder is reused here. set is called over a held text and replaces it, while ctorwide and
  // ctoracp are called only when str is null. Keep that order when adding steps.
  Utf8Str holder(nullptr, 0);
  holder.ctorwide(L"first");
  EXPECT_EQ(bytes_of(holder.str), "first");
  holder.set(L"second");
  EXPECT_EQ(bytes_of(holder.str), "second");
  holder.set(nullptr);
  EXPECT_EQ(holder.str, nullptr);
  holder.ctoracp("\xE9");
  EXPECT_EQ(bytes_of(holder.str), "\xC3\xA9");
}

TEST(ConversionHolders, Utf8ToUtf16KeepsUndecodableBytes) {
  vtest::ReportRecorder rec;
  // The literal is split because \xFFb would be read as one longer hex escape.
  Utf8toUtf16 h("a\xFF" "b");
  EXPECT_EQ(vtest::U16(h.str), std::u16string(u"a\uECFFb"));
  EXPECT_REPORTS(rec, "illeg utf8", "illeg utf8");  // measured, then decoded
  Utf8toUtf16 cjk("\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(vtest::U16(cjk.str), std::u16string(u"\u4E2D\u6587"));
  EXPECT_EQ(Utf8toUtf16(nullptr).str, nullptr);
  Utf8toUtf16 empty("");
  ASSERT_NE(empty.str, nullptr);
  EXPECT_EQ(empty.str[0], 0);
}

TEST(ConversionHolders, CurrentCodePage) {
  vtest::ReportRecorder rec;
  AcptoUtf16 widened("\xE9\x80z");
  EXPECT_EQ(vtest::U16(widened.str), std::u16string(u"\u00E9\u0080z"));
  EXPECT_EQ(AcptoUtf16(nullptr).str, nullptr);

  // Narrowing follows Windows-1252; what has no byte becomes '~'.
  AcpStr from_wide(L"\u20AC\u00E9\u0100\U0001F600");
  EXPECT_EQ(bytes_of(from_wide.str), "\x80\xE9~~");
  // The char overload reads UTF-8, so E2 82 AC is first U+20AC and then byte 0x80. Replacing the
  // CJK character with '~' is silent, as the empty report check below shows.
  AcpStr from_utf8("\xE2\x82\xAC\xC3\xA9-\xE4\xB8\xAD");
  EXPECT_EQ(bytes_of(from_utf8.str), "\x80\xE9-~");
  EXPECT_REPORTS(rec);
  AcpStr raw("\xFF");  // a raw-byte unit has no byte in the code page
  EXPECT_EQ(bytes_of(raw.str), "~");
  EXPECT_REPORTS(rec, "illeg utf8", "illeg utf8");
  // The casts pick the overload; a bare nullptr would fit both pointer types.
  EXPECT_EQ(AcpStr(static_cast<const char*>(nullptr)).str, nullptr);
  EXPECT_EQ(AcpStr(static_cast<const wchar_t*>(nullptr)).str, nullptr);
}

TEST(ConversionHolders, Utf8FullnameNormalisesOnlyWhatTheRoundTripChanges) {
  vtest::ReportRecorder rec;
  struct Case {
    const char* source;
    const char* held;
    std::vector<std::string> reports;
  };
  // Each source goes to UTF-16 and back. ED A0 BD and ED B8 80 decode to D83D and DE00, which pair
  // up as U+1F600. The plain four-byte form is instead taken as four undecodable bytes, each
  // reported once in each of two passes, hence eight reports.
  const Case cases[] = {
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80", {}},  // an encoded pair joins
      {"a/../b/./c", "a/../b/./c", {}},                     // no path is resolved
      {"x\xED\xA0\x80y", "x?y", {"illeg surr"}},            // a lone encoded surrogate
      {"\xEE\xB2\x80", "\x80", {}},                          // U+EC80 becomes its raw byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80",              // four-byte sequences survive unchanged
       {"illeg utf8", "illeg utf8", "illeg utf8", "illeg utf8", "illeg utf8", "illeg utf8", "illeg utf8",
        "illeg utf8"}},
      {"caf\xC3\xA9", "caf\xC3\xA9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Utf8Fullname h(c.source);
    EXPECT_EQ(bytes_of(h.str), c.held);
    // One recorder serves the whole table, so take must empty it for each case to see only its own
    // reports.
    EXPECT_EQ(rec.take(), c.reports);
  }
  EXPECT_EQ(Utf8Fullname(nullptr).str, nullptr);
}

TEST(ConversionHolders, CopiesAndDetach) {
  const wchar_t* source = L"path/\u00E9";
  Utf16Fullname copy(source);
  ASSERT_NE(copy.str, nullptr);
  EXPECT_NE(copy.str, source);
  EXPECT_WTEXT(copy.str, source);
  EXPECT_EQ(Utf16Fullname(nullptr).str, nullptr);

  // A detached block outlives its holder and belongs to the caller.
  char* kept;
  wchar_t* kept16;
  {
    Utf8Str h(L"kept", 2);
    kept = h.detach();
    // The null str leaves the destructor nothing to free, so the block can be read after the scope
    // closes and is then released with D_RmFree.
    EXPECT_EQ(h.str, nullptr);
    Utf16Fullname w(L"kept16");
    kept16 = w.detach();
  }
  EXPECT_STREQ(kept, "kept");
  EXPECT_WTEXT(kept16, L"kept16");
  D_RmFree(kept);
  D_RmFree(kept16);

  Utf8toUtf16 a("x");
  AcptoUtf16 b("y");
  AcpStr c("z");
  Utf8Fullname d("w");
  wchar_t* pa = a.detach();
  wchar_t* pb = b.detach();
  char* pc = c.detach();
  char* pd = d.detach();
  EXPECT_TRUE(a.str == nullptr && b.str == nullptr && c.str == nullptr && d.str == nullptr);
  EXPECT_WTEXT(pa, L"x");
  EXPECT_WTEXT(pb, L"y");
  EXPECT_STREQ(pc, "z");
  EXPECT_STREQ(pd, "w");
  // The casts give the list one element type, since it mixes wchar_t and char pointers.
  for (void* p : {static_cast<void*>(pa), static_cast<void*>(pb), static_cast<void*>(pc), static_cast<void*>(pd)})
    D_RmFree(p);
}

}  // namespace
