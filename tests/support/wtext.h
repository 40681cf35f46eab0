// wtext.h - wide text in test asserts.
//
// GoogleTest's wide asserts and printers assume a 32-bit wchar_t; tests turn
// 16-bit text into a readable narrow form first and compare that.
#pragma once

#include <string>

namespace vtest {

// UTF-8 for every unit outside the surrogate range, "\uXXXX" for surrogate
// units (paired or not), so that any unit sequence compares exactly.
std::string WDump(const wchar_t* s);
std::string WDump(const wchar_t* s, size_t n);
std::string WDump(const std::u16string& s);

// The units of a 16-bit text, for comparisons against u"..." literals.
std::u16string U16(const wchar_t* s);
std::u16string U16(const wchar_t* s, size_t n);

}  // namespace vtest

// Compares a 16-bit text with an expected 16-bit text.
#define EXPECT_WTEXT(actual, expected) EXPECT_EQ(::vtest::WDump(actual), ::vtest::WDump(expected))
#define ASSERT_WTEXT(actual, expected) ASSERT_EQ(::vtest::WDump(actual), ::vtest::WDump(expected))
