// Tests of the text buffer's Unicode, XML, module-name, extension and line-reading members.
#include <expat.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "support/reports.h"
#include "support/wtext.h"
#include "vostrel/buff_of.h"
#include "vostrel/crt.h"

namespace {

typedef buff_of<char> Narrow;
typedef buff_of<wchar_t> Wide;

std::string text_of(const Narrow& b) { return std::string(b.str(), b.size()); }
std::u16string text_of(const Wide& b) { return vtest::U16(b.str(), b.size()); }

// 16-bit text of a u"" literal, terminated.
std::vector<wchar_t> wide(const std::u16string& s) {
  std::vector<wchar_t> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

// UTF-8 of valid 16-bit text, NULs included.
std::string utf8_of(const std::u16string& s) {
  std::vector<wchar_t> w = wide(s);
  const int n = nsW32_WideCharToMultiByte(65001, 0, w.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  EXPECT_EQ(nsW32_WideCharToMultiByte(65001, 0, w.data(), int(s.size()), &out[0], n, nullptr, nullptr), n);
  return out;
}

// --- escaping -------------------------------------------------------------------

TEST(BuffOfXml, EscapeCases) {
  struct Case {
    std::u16string text;
    int n;
    std::u16string escaped;
  };
  const Case cases[] = {
      {u"a<b & \"c\"", -1, u"a&lt;b &amp; &quot;c&quot;"},
      {u"tab\there\nline", -1, u"tab&#x09;here&#x0a;line"},
      {u"it's", -1, u"it's"},                                  // the apostrophe stays
      {u"<<<", 2, u"&lt;&lt;"},
      {u"abc", 0, u""},
      {u"ab", 10, u"ab"},                                      // the NUL ends it first
      {u"\x01\x1f\x7f>", -1, u"&#x01;&#x1f;\x7f&gt;"},
      {u"caf\u00E9 \u4E2D\U0001F600", -1, u"caf\u00E9 \u4E2D\U0001F600"},  // copied unchanged
      {u"plain", -1, u"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.text));
    Wide w(L"[");
    w.add_escaped(wide(c.text).data(), c.n);
    EXPECT_EQ(vtest::WDump(text_of(w)), vtest::WDump(u"[" + c.escaped));
    // The narrow buffer escapes the UTF-8 form the same way (n counts bytes,
    // the same here wherever n limits).
    Narrow b("[");
    b.add_escaped(utf8_of(c.text).c_str(), c.n);
    EXPECT_EQ(text_of(b), "[" + utf8_of(c.escaped));
  }
}

// Parses `xml` with expat; returns the value of the attribute "v" of the
// root element and its character data, or fails.
struct Parsed {
  std::string attribute;
  std::string data;
  bool ok = false;
};

Parsed parse(const std::string& xml) {
  Parsed out;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &out);
  XML_SetStartElementHandler(parser, [](void* user, const XML_Char*, const XML_Char** attrs) {
    for (int i = 0; attrs[i]; i += 2) {
      if (std::string(attrs[i]) == "v") static_cast<Parsed*>(user)->attribute = attrs[i + 1];
    }
  });
  XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* s, int len) {
    static_cast<Parsed*>(user)->data.append(s, size_t(len));
  });
  out.ok = XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
  EXPECT_TRUE(out.ok) << XML_ErrorString(XML_GetErrorCode(parser)) << " in " << xml;
  XML_ParserFree(parser);
  return out;
}

// Random text of characters that XML 1.0 can carry (tab, line feed and
// carriage return among the controls), rich in the characters that need
// escaping.
std::u16string random_xml_text(std::mt19937& rng) {
  static const std::u16string specials = u"<>&\"'\t\n\r ;#x";
  std::u16string s;
  const int n = int(rng() % 60);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 5) {
      case 0:
      case 1:
        s += specials[rng() % specials.size()];
        break;
      case 2:
        s += char16_t(0x20 + rng() % 0x5F);
        break;
      case 3: {
        char16_t u = char16_t(0xA0 + rng() % 0xD000);
        s += u;
        break;
      }
      default:
        s += u"\U0001F600";
    }
  }
  return s;
}

TEST(BuffOfXml, EscapedTextParsesBackWithExpat) {
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    const std::u16string text = random_xml_text(rng);
    const std::string utf8 = utf8_of(text);
    SCOPED_TRACE(utf8);

    // Narrow: an attribute value and character data.
    Narrow doc("<e");
    doc.add_attribute("v", utf8.c_str(), -1);
    doc.add(">");
    doc.add_escaped(utf8.c_str(), -1);
    doc.add("</e>");
    Parsed p = parse(text_of(doc));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.attribute, utf8);
    EXPECT_EQ(p.data, utf8);

    // 16-bit: the same text escaped unit by unit.
    Wide wdoc(L"<e");
    wdoc.add_attribute(L"v", wide(text).data(), -1);
    wdoc.add(L"/>");
    p = parse(utf8_of(text_of(wdoc)));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.attribute, utf8);
  }
}

// A value taken from the buffer itself, while the append makes the buffer
// move to a larger block (and, inline, to its first block).
TEST(BuffOfXml, ValuesInsideTheBufferItself) {
  for (size_t start : {size_t(20), size_t(60), size_t(3000)}) {
    SCOPED_TRACE(start);
    std::string seed;
    for (size_t i = 0; i < start; ++i) seed += "a<&\""[i % 4];
    const std::string value = seed.substr(2, start - 4);
    std::string escaped;
    for (char c : value) escaped += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);

    Narrow a(seed.c_str());
    a.add_attribute("v", a.str() + 2, int(value.size()));
    EXPECT_EQ(text_of(a), seed + " v=\"" + escaped + "\"");
    Narrow e(seed.c_str());
    e.add_escaped(e.str() + 2, int(value.size()));
    EXPECT_EQ(text_of(e), seed + escaped);
    std::string escaped_whole = "a&lt;&amp;&quot;";
    while (escaped_whole.size() < seed.size() / 4 * 16) escaped_whole += escaped_whole.substr(0, 16);
    Narrow whole(seed.c_str());
    whole.add_escaped(whole.str(), -1);
    EXPECT_EQ(text_of(whole), seed + escaped_whole);

    std::vector<wchar_t> wseed(seed.begin(), seed.end());
    wseed.push_back(0);
    Wide w(wseed.data());
    w.add_attribute(L"v", w.str() + 2, int(value.size()));
    EXPECT_EQ(utf8_of(text_of(w)), seed + " v=\"" + escaped + "\"");
  }
}

TEST(BuffOfXml, Attributes) {
  Narrow b("<e");
  b.add_attribute("id", 255);
  b.add_attribute("zero", 0);
  b.add_attribute("neg", -1);
  b.add_attribute("v", "a\"b", -1);
  b.add_attribute("cut", "<<<", 2);
  b.add_attribute("empty", "", -1);
  EXPECT_EQ(text_of(b), "<e id=\"0xff\" zero=\"0\" neg=\"0xffffffff\" v=\"a&quot;b\" cut=\"&lt;&lt;\" empty=\"\"");
  b.add("/>");
  Parsed p = parse(text_of(b));
  EXPECT_TRUE(p.ok);

  Wide w(L"<e");
  w.add_attribute(L"id", 255);
  w.add_attribute(L"zero", 0);
  w.add_attribute(L"v", L"a\"b\u00E9", -1);
  EXPECT_EQ(vtest::WDump(text_of(w)), "<e id=\"0xff\" zero=\"0\" v=\"a&quot;b\xC3\xA9\"");
}

// --- unescaping -----------------------------------------------------------------

TEST(BuffOfXml, UnescapeCases) {
  vtest::ReportRecorder rec;
  struct Case {
    std::u16string text;
    int n;
    std::u16string plain;
    bool reported;
  };
  const std::u16string nul(1, u'\0');
  const Case cases[] = {
      {u"a&lt;b&#x41;c", -1, u"a<bAc", false},
      {u"&gt;&amp;&quot;&apos;", -1, u">&\"'", false},
      {u"&#xe9;&#xE9;&#x00e9;", -1, u"\u00E9\u00E9\u00E9", false},  // digits of either case
      {u"&#x10000;", -1, u"@", true},
      {u"&#x1000000000041;", -1, u"@", true},        // long digit runs do not wrap
      {u"&#xFFFF;", -1, u"\uFFFF", false},
      {u"&#X41;&#65;", -1, u"&#X41;&#65;", false},   // decimal and upper-case X stay
      {u"AT&T", -1, u"AT&T", false},
      {u"&lt", -1, u"&lt", false},                   // no semicolon
      {u"&#x41", -1, u"&#x41", false},
      {u"&#xg;", -1, u"&#xg;", false},
      {u"&lt;&lt;&lt;", 2, u"<<", false},            // n counts whole entities
      {u"ab&lt;cd", 3, u"ab<", false},
      {u"&#x;", -1, nul, false},                      // no digits: one NUL element
      {u"abc", 0, u"", false},
      {u"", -1, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vtest::WDump(c.text));
    Wide w;
    w.add_unescaped(wide(c.text).data(), c.n);
    EXPECT_EQ(vtest::WDump(text_of(w)), vtest::WDump(c.plain));
    EXPECT_EQ(rec.take().size(), c.reported ? 1u : 0u);
    Narrow b;
    b.add_unescaped(utf8_of(c.text).c_str(), c.n);
    EXPECT_EQ(text_of(b), utf8_of(c.plain));
    EXPECT_EQ(rec.take().size(), c.reported ? 1u : 0u);
  }

  // A narrow buffer appends each character as UTF-8; raw-byte units become
  // their single byte.
  Narrow b;
  b.add_unescaped("&#xe9;&#x4e2d;&#xECFF;", -1);
  EXPECT_EQ(text_of(b), "\xC3\xA9\xE4\xB8\xAD\xFF");
  b.reset();
  b.add_unescaped("&#x10000;", -1);
  EXPECT_REPORTS(rec, "unescape wch");
  EXPECT_EQ(text_of(b), "@");
}

TEST(BuffOfXml, UnescapeAgreesWithExpatAndUndoesEscape) {
  std::mt19937 rng(6);
  const char* named[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
  for (int round = 0; round < 500; ++round) {
    // Attribute text of plain characters, named entities and hexadecimal
    // references to characters that XML allows (raw-byte units excluded:
    // a narrow buffer gives them as single bytes by design).
    std::string text;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 4) {
        case 0:
          text += named[rng() % 5];
          break;
        case 1: {
          unsigned v;
          do {
            v = rng() % 3 ? 0x20 + rng() % 0x60 : 0x80 + rng() % 0xFF00;
          } while ((v >= 0xD800 && v <= 0xDFFF) || (v >= 0xEC80 && v <= 0xECFF) || v >= 0xFFFE);
          if (rng() % 4 == 0) v = "\t\n\r"[rng() % 3];
          char ref[16];
          snprintf(ref, sizeof ref, rng() % 2 ? "&#x%x;" : "&#x%04X;", v);
          text += ref;
          break;
        }
        default:
          text += "abc xyz()=;#"[rng() % 12];
      }
    }
    SCOPED_TRACE(text);
    Parsed p = parse("<e v=\"" + text + "\"/>");
    ASSERT_TRUE(p.ok);
    Narrow b;
    b.add_unescaped(text.c_str(), -1);
    EXPECT_EQ(text_of(b), p.attribute);

    // And escaping what expat read, then unescaping it, gives it back.
    Narrow round_trip;
    Narrow escaped;
    escaped.add_escaped(p.attribute.c_str(), -1);
    round_trip.add_unescaped(escaped.str(), -1);
    EXPECT_EQ(text_of(round_trip), p.attribute);
  }
}

TEST(BuffOfText, AddUni) {
  Narrow b;
  for (wchar_t c : {wchar_t('a'), wchar_t(0), wchar_t(0xE9), wchar_t(0x7FF), wchar_t(0x800), wchar_t(0x20AC),
                    wchar_t(0xEC80), wchar_t(0xECFF), wchar_t(0xFFFF)})
    b.add_uni(c);
  EXPECT_EQ(text_of(b), std::string("a\0\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\x80\xFF\xEF\xBF\xBF", 17));
  Wide w;
  w.add_uni(0x20AC);
  w.add_uni(0xD800);  // units go in unchanged, even a lone surrogate
  w.add_uni(0);
  EXPECT_EQ(text_of(w), std::u16string(u"\u20AC\xD800\0", 3));
}

// --- module names, extensions and paths -------------------------------------

TEST(BuffOfText, AddDllBuildsThePlatformModuleName) {
  const std::string suffix = VTEST_MODULE_SUFFIX;  // the platform's, from the build
  struct Case {
    const char* before;
    const char* name;
    std::string result;
  };
  const Case cases[] = {
      {"", "foo", "libfoo" + suffix},
      {"", "foo.dll", "libfoo" + suffix},
      {"", "libfoo.so", "libfoo" + suffix},
      {"", "libz", "libz" + suffix},
      {"", "foo.1.dll", "libfoo.1" + suffix},
      {"/opt/", "z.dll", "/opt/libz" + suffix},
      {"/opt.d/", "lib", "/opt.d/lib" + suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Narrow b(c.before);
    b.add_dll(c.name);
    EXPECT_EQ(text_of(b), c.result);
    Wide w(wide(std::u16string(c.before, c.before + strlen(c.before))).data());
    w.add_dll(wide(std::u16string(c.name, c.name + strlen(c.name))).data());
    EXPECT_EQ(vtest::WDump(text_of(w)), c.result);
  }
}

TEST(BuffOfText, RemoveExtAndFreePathFunctions) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;  // what find_ext points at
    const char* without_ext;
  };
  const Case cases[] = {
      {"a/b/c.txt", "c.txt", ".txt", "a/b/c"},
      {"dir/.profile", ".profile", "", "dir/.profile"},
      {".profile", ".profile", "", ".profile"},
      {"a.b/c", "c", "", "a.b/c"},
      {"a.b.c", "a.b.c", ".c", "a.b"},
      {"name.", "name.", ".", "name"},
      {"dir/", "", "", "dir/"},
      {"", "", "", ""},
      {"/x.tar.gz", "x.tar.gz", ".gz", "/x.tar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(find_name(c.path), c.name);
    EXPECT_STREQ(find_ext(c.path), c.ext);
    Narrow b(c.path);
    b.remove_ext();
    EXPECT_EQ(text_of(b), c.without_ext);

    std::vector<wchar_t> w = wide(std::u16string(c.path, c.path + strlen(c.path)));
    EXPECT_EQ(find_name(w.data()) - w.data(), find_name(c.path) - c.path);
    EXPECT_EQ(find_ext(w.data()) - w.data(), find_ext(c.path) - c.path);
    Wide wb(w.data());
    wb.remove_ext();
    EXPECT_EQ(vtest::WDump(text_of(wb)), c.without_ext);
  }
}

// --- reading lines ----------------------------------------------------------------

FILE* stream_of(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

TEST(BuffOfText, FgetlineReadsWholeLinesAcrossChunks) {
  const std::string hundred(100, 'x');
  const std::string long_line(1000, 'y');
  const std::string cr_at_chunk_end = std::string(62, 'z') + "\r\r\n";  // the CRs fall in the first chunk
  FILE* f = stream_of(hundred + "\r\n" + "a\r\r\n" + std::string("n\0ul\n", 5) + "\n" + cr_at_chunk_end +
                      long_line + "\n" + "cr\ronly\n" + "last");
  Narrow line("left over");
  EXPECT_EQ(fgetline_r(line, f), 101u);
  EXPECT_EQ(text_of(line), hundred + "\n");
  EXPECT_EQ(fgetline_r(line, f), 2u);
  EXPECT_EQ(text_of(line), "a\n");
  EXPECT_EQ(fgetline_r(line, f), 5u);
  EXPECT_EQ(text_of(line), std::string("n\0ul\n", 5));  // NUL bytes stay in the line
  EXPECT_EQ(fgetline_r(line, f), 1u);
  EXPECT_EQ(text_of(line), "\n");
  EXPECT_EQ(fgetline_r(line, f), 63u);
  EXPECT_EQ(text_of(line), std::string(62, 'z') + "\n");
  EXPECT_EQ(fgetline_r(line, f), 1001u);
  EXPECT_EQ(text_of(line), long_line + "\n");
  EXPECT_EQ(fgetline_r(line, f), 8u);
  EXPECT_EQ(text_of(line), "cr\ronly\n");  // only the CRs before the LF go
  EXPECT_EQ(fgetline_r(line, f), 4u);
  EXPECT_EQ(text_of(line), "last");
  EXPECT_EQ(fgetline_r(line, f), 0u);
  EXPECT_EQ(line.size(), 0u);
  EXPECT_EQ(line.str()[0], 0);
  fclose(f);
}

}  // namespace
